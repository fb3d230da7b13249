// An HTTP server for tests, in the test's own process, on an ephemeral port
// of 127.0.0.1: it records every request as it arrived (raw bytes and
// parsed) and answers each from a script, a handler or a default answer.
// Connections are taken one at a time on the server's thread; each gets one
// answer and is closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/loopback_server.h"

namespace vortaq::net::testing {

struct FakeHttpResponse {
  enum class Action {
    kAnswer,       // the status line, headers and body below
    kReset,        // the connection is reset (RST) without a reply
    kClose,        // the connection is closed without a reply
    kNeverAnswer,  // the connection is held open, silent, until the client goes
  };
  Action action = Action::kAnswer;
  int status = 200;
  std::string reason = "OK";
  // Sent as given, after the status line; Content-Length and Connection:
  // close are added.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before the answer (the request has been read by then).
  std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
  std::string peer;
  // Everything read from the connection, as it came.
  std::string raw;
  std::string method;
  std::string target;
  // Header names in small letters; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:<port>"
  std::string url() const;

  // The answer to the next request not yet answered; queued in order.
  void Script(FakeHttpResponse response);
  // The answer when the script is empty (200 with an empty body at first).
  void SetDefault(FakeHttpResponse response);
  // Computes the answer of every request once the script is empty; it runs
  // on the server's thread.
  void SetHandler(std::function<FakeHttpResponse(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> Requests() const;
  // Waits until count requests were recorded; false on time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Serve(vortaq::testing::LoopbackConnection& connection);
  FakeHttpResponse Answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::deque<FakeHttpResponse> script_;
  FakeHttpResponse default_;
  std::function<FakeHttpResponse(const RecordedRequest&)> handler_;
  std::vector<RecordedRequest> requests_;
  // Last: its thread serves with the members above.
  vortaq::testing::LoopbackServer server_;
};

// The loopback helpers the tests use beside the fakes.
using vortaq::testing::ListenOnLoopback;
using vortaq::testing::UnusedLoopbackPort;

}  // namespace vortaq::net::testing
