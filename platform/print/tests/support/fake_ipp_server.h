// A print scheduler for tests, in the test's own process, on an ephemeral
// port of 127.0.0.1: it speaks IPP over HTTP as far as a raw job needs
// (Create-Job, Send-Document, Cancel-Job), on any number of requests per
// connection, and records every job with its document's bytes. Queues it
// does not know answer "not found", as the real scheduler does.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/loopback_server.h"

namespace vortaq::print::testing {

struct ReceivedJob {
  int id = 0;
  std::string queue;
  std::string name;    // job-name
  std::string format;  // document-format
  bool lastDocument = false;
  bool cancelled = false;
  std::string data;
};

class FakeIppServer {
 public:
  explicit FakeIppServer(std::set<std::string> queues);
  ~FakeIppServer();
  FakeIppServer(const FakeIppServer&) = delete;
  FakeIppServer& operator=(const FakeIppServer&) = delete;

  // "127.0.0.1:<port>", as CUPS_SERVER is written.
  std::string server() const;
  // Send-Document is refused from now on.
  void RefuseDocuments();
  std::vector<ReceivedJob> Jobs() const;

 private:
  void Serve(vortaq::testing::LoopbackConnection& c);
  std::string Handle(const std::string& resource, const std::string& body);

  std::set<std::string> queues_;
  mutable std::mutex mutex_;
  bool refuseDocuments_ = false;
  std::vector<ReceivedJob> jobs_;
  // Last: its thread serves with the members above.
  vortaq::testing::LoopbackServer server_;
};

}  // namespace vortaq::print::testing
