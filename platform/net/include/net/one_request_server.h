// The one-request HTTP server: it lets a peer fetch one file of this machine
// while an upload to that peer is under way.
//
// Start binds and listens at once (so a port that is taken is known before
// anything is sent to the peer), then a connection thread of the server waits
// for one connection. The first connection accepted from an allowed peer is
// the only one: the listening socket is closed as soon as it is accepted, so
// any later connection is refused. The request is read (request line, at most
// 35535 header lines, a form body), its query and form parameters are handed
// to the caller's chooser, and the file the chooser names is sent with status
// 200 and its Content-Length when the serve policy allows it; otherwise the
// connection is closed without a reply. Either way the server is then done.
//
// What may be served is fixed at Start and checked here, after the chooser,
// on the file's real path (links and ".." resolved):
//   - onlyFile: exactly that file, named by an absolute path;
//   - rootFolder: a regular file inside that folder, named by a path relative
//     to it, with no ".." component.
// With neither set nothing is served.
//
// Stop (or the destructor) closes the server and waits for its thread; it
// must be called from another thread than the connection thread, which is why
// the chooser must not call it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vortaq::net {

struct ServedRequest {
  // The client's dotted IPv4 address.
  std::string peer;
  std::string method;
  // The request target as sent ("/?a=b").
  std::string target;
  // The query's parameters, then the form body's, split at "&" and
  // percent-decoded ("+" a blank), in the order sent.
  std::vector<std::string> params;
};

struct ServePolicy {
  std::string onlyFile;
  std::string rootFolder;
};

struct OneRequestServerOptions {
  // 0 takes a free port (see OneRequestServer::port).
  std::uint16_t port = 80;
  // Empty listens on every address.
  std::string bindAddress;
  // When not empty, connections from other addresses are closed unanswered
  // and do not count as the one request.
  std::string allowedPeer;
  ServePolicy policy;
  // The accepted connection is dropped when it is silent this long, or
  // when its whole request has not arrived within requestDeadlineMs.
  long readTimeoutMs = 5000;
  long requestDeadlineMs = 10000;
};

// The path of the file to send for a request, as the request named it; empty
// sends nothing.
using FileChooser = std::function<std::string(const ServedRequest&)>;

class OneRequestServer {
 public:
  OneRequestServer();
  ~OneRequestServer();
  OneRequestServer(const OneRequestServer&) = delete;
  OneRequestServer& operator=(const OneRequestServer&) = delete;

  // Stops a server still running, then listens anew. False (with the reason
  // in error) when the address cannot be bound.
  bool Start(const OneRequestServerOptions& options, FileChooser chooser,
             std::string* error = nullptr);
  // Closes the server, waiting for a request being served.
  void Stop();
  // Listening and not yet done with its one request.
  bool Active() const;
  // A file was sent in full.
  bool Served() const;
  // The port bound by the last Start.
  std::uint16_t port() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The real path of the file a request may have, or empty when the policy
// refuses it (see the header comment).
std::string ServableFile(const std::string& requested, const ServePolicy& policy);

}  // namespace vortaq::net
