// The in-process HTTP fake on POSIX sockets.
#include "support/fake_http_server.h"

#include <sys/socket.h>

#include <cctype>
#include <cstdlib>

namespace vortaq::net::testing {

// Plays the server side of HTTP exchanges for tests. The server's thread runs Serve for a
// connection: it reads a request, has Answer pick the reply, records the request and then carries
// out the reply's action. Test threads set replies and read the recorded requests meanwhile, so
// the script, default, handler and request list are shared under mutex_. A reply must be set
// before the client's request has been read, because Answer chooses at that moment.
FakeHttpServer::FakeHttpServer()
    : server_("the fake HTTP server",
              [this](vortaq::testing::LoopbackConnection& c) { Serve(c); }) {}

FakeHttpServer::~FakeHttpServer() = default;

std::string FakeHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakeHttpServer::Script(FakeHttpResponse response) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(response));
}

void FakeHttpServer::SetDefault(FakeHttpResponse response) {
  std::lock_guard lock(mutex_);
  default_ = std::move(response);
}

void FakeHttpServer::SetHandler(std::function<FakeHttpResponse(const RecordedRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count runs over the server's whole life, not from this call, so a number already reached
  // returns true at once.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

FakeHttpResponse FakeHttpServer::Answer(const RecordedRequest& request) {
  // Copied under the lock and called after it is released, so a handler may itself call Script or
  // Requests without deadlock, and SetHandler can replace it while it runs.
  std::function<FakeHttpResponse(const RecordedRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      FakeHttpResponse next = std::move(script_.front());
      script_.pop_front();
      return next;
    }
    if (!handler_) return default_;
    handler = handler_;
  }
  return handler(request);
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one request (head and Content-Length body); false when the client
// went or the server is stopping first. The head is parsed only once it is
// whole.
bool ReadRequest(vortaq::testing::LoopbackConnection& c, RecordedRequest& request) {
  std::vector<std::string> head;
  std::string line;
  for (;;) {
    if (!c.Line(line)) return false;
    if (line.empty()) break;
    head.push_back(line);
  }
  bool first = true;
  for (const std::string& text : head) {
    if (first) {
      first = false;
      // For "GET /x HTTP/1.1" the spaces are at 3 and 6, giving method "GET" and target "/x". With
      // a single space the two positions are equal and the target stays empty.
      const auto sp1 = text.find(' ');
      const auto sp2 = text.rfind(' ');
      request.method = text.substr(0, sp1);
      if (sp1 != std::string::npos && sp2 > sp1)
        request.target = text.substr(sp1 + 1, sp2 - sp1 - 1);
      continue;
    }
    const auto colon = text.find(':');
    if (colon == std::string::npos) continue;
    std::string value = text.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers[Lower(text.substr(0, colon))] = value;
  }
  // Without a Content-Length header the body size stays 0; a chunked body is not decoded.
  std::size_t bodySize = 0;
  const auto length = request.headers.find("content-length");
  if (length != request.headers.end())
    bodySize = std::strtoull(length->second.c_str(), nullptr, 10);
  return c.Bytes(bodySize, request.body);
}

}  // namespace

void FakeHttpServer::Serve(vortaq::testing::LoopbackConnection& connection) {
  RecordedRequest request;
  request.peer = connection.peer();
  // A request cut short is recorded and answered all the same.
  ReadRequest(connection, request);
  request.raw = connection.received();
  // A connection that sent nothing is not recorded and uses up no scripted reply.
  if (request.raw.empty()) return;
  FakeHttpResponse response = Answer(request);
  {
    // Recorded before anything is sent, so a client holding its reply can rely on Requests()
    // containing the request. A handler runs earlier and does not see its own request there.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  recorded_.notify_all();
  connection.Pause(response.delay);
  switch (response.action) {
    case FakeHttpResponse::Action::kAnswer: {
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
      for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      connection.Send(head + response.body);
      ::shutdown(connection.fd(), SHUT_WR);
      // Let the client read everything before the socket goes.
      connection.Drain(2000);
      break;
    }
    case FakeHttpResponse::Action::kReset: {
      // Linger on with a zero timeout makes the later close drop the connection with RST instead
      // of the normal FIN.
      const linger hard{1, 0};
      ::setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
    case FakeHttpResponse::Action::kClose:
      break;
    case FakeHttpResponse::Action::kNeverAnswer:
      connection.Drain(-1);
      break;
  }
}

}  // namespace vortaq::net::testing
