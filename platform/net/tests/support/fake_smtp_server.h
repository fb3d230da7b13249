// An SMTP server for tests, in the test's own process, on an ephemeral port
// of 127.0.0.1. It speaks plain SMTP (EHLO, AUTH PLAIN, MAIL, RCPT, DATA,
// QUIT), records every message it accepts with its envelope and login, and
// can be told to fail: a busy greeting, a refused login, a refused recipient,
// or a STARTTLS that it offers and then breaks (a TLS handshake that cannot
// succeed). It has no TLS of its own. Connections are taken one at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_server.h"

namespace vortaq::net::testing {

struct FakeSmtpOptions {
  // Offer AUTH PLAIN and require a login before MAIL.
  bool requireAuth = false;
  std::string user;
  std::string password;
  // Offer STARTTLS; taking it up ends in bytes that are no TLS.
  bool offerStartTls = false;
  // The first this many connections are greeted with 421 and closed.
  int busyConnections = 0;
  // The reply to every RCPT.
  int rcptReply = 250;
};

struct ReceivedMail {
  std::string from;             // the MAIL FROM address, without brackets
  std::vector<std::string> to;  // the RCPT TO addresses, in order
  std::string data;             // the message, dot-stuffing undone
  std::string user;             // the login it came with
};

class FakeSmtpServer {
 public:
  explicit FakeSmtpServer(FakeSmtpOptions options = {});
  ~FakeSmtpServer();
  FakeSmtpServer(const FakeSmtpServer&) = delete;
  FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

  std::uint16_t port() const { return server_.port(); }
  std::vector<ReceivedMail> Mails() const;
  int connections() const;
  // Every command line received, in order, over all connections.
  std::vector<std::string> Commands() const;

 private:
  void Serve(vortaq::testing::LoopbackConnection& io);

  FakeSmtpOptions options_;
  mutable std::mutex mutex_;
  std::vector<ReceivedMail> mails_;
  std::vector<std::string> commands_;
  int connections_ = 0;
  // Last: its thread serves with the members above.
  vortaq::testing::LoopbackServer server_;
};

// Decodes Base64 (whitespace skipped); the tests read attachments with it.
std::string DecodeBase64(const std::string& text);

}  // namespace vortaq::net::testing
