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
#include <thread>
#include <utility>
#include <vector>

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

  std::uint16_t port() const { return port_; }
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
  void Run();
  void Serve(int connection, const std::string& peer);
  FakeHttpResponse Answer(const RecordedRequest& request);

  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::deque<FakeHttpResponse> script_;
  FakeHttpResponse default_;
  std::function<FakeHttpResponse(const RecordedRequest&)> handler_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound, then released).
std::uint16_t UnusedLoopbackPort();

// Helpers of the fakes: a socket listening on 127.0.0.1 at an ephemeral port
// (-1 on failure), and a wait for readability that also watches a wake fd.
int ListenOnLoopback(std::uint16_t& port);
bool WaitReadable(int fd, int wakeFd, int timeoutMs);

}  // namespace vortaq::net::testing
