// FileService: the file service's listening side. It listens on the
// settings' address and port and serves each connection on a thread of its
// own, one request per connection (the reply closes it), at most
// max_connections at once: a connection beyond them is closed at once. A
// request whose body is larger than max_request gets "413" and one that is
// not HTTP "400"; a connection silent for timeout_ms is dropped.
//
// Stop wakes every wait of the listener, the connections and the upload
// fetches through one eventfd, then joins their threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fileservice/file_service_settings.h"

namespace vortaq::fileservice {

class FileService {
 public:
  // One log line: the text, and whether it is a warning.
  using Log = std::function<void(bool warning, const std::string& text)>;

  FileService(FileServiceSettings settings, Log log);
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Binds and starts listening; false with error when it cannot.
  bool Start(std::string& error);
  // The port bound by Start.
  std::uint16_t port() const;
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vortaq::fileservice
