// Sending e-mail through an SMTP server, on libcurl.
//
// One call sends one message: it connects, secures the connection as the
// settings say (implicit TLS from the first byte, or STARTTLS, which must
// then succeed), logs in when a user is given (with whatever AUTH mechanism
// the server offers that libcurl has), gives the envelope (the sender, every
// recipient) and the message, and disconnects. Nothing carries over between
// calls.
//
// A call that fails before the server gave an answer, or with a transient
// (4xx) answer, is tried again from the start, up to the number of attempts;
// a permanent (5xx) answer, a refused login or a TLS failure ends it at
// once. Nothing throws; the result says how it went.
#pragma once

#include <cstdint>
#include <string>

#include "net/mail_message.h"

namespace vortaq::net {

enum class SmtpSecurity { kNone, kImplicitTls, kStartTls };

struct SmtpSettings {
  std::string host;
  // 0 takes the usual port of the security (25, or 465 for implicit TLS).
  std::uint16_t port = 0;
  // Empty logs in as nobody.
  std::string user;
  std::string password;
  SmtpSecurity security = SmtpSecurity::kNone;
  long connectTimeoutMs = 10000;
  // A dialogue fails when the server is silent this long.
  long readTimeoutMs = 30000;
  int attempts = 3;
  // Certificates to trust instead of the system's (for a server with a
  // certificate of its own).
  std::string caFile;
};

struct SmtpResult {
  bool sent = false;
  // Attempts made (0 when the message could not even be composed).
  int attempts = 0;
  // The server's last reply code, 0 when none arrived.
  long reply = 0;
  std::string error;
};

SmtpResult SendMail(const SmtpSettings& settings, const MailMessage& message);

}  // namespace vortaq::net
