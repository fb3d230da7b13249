// Reads one snapshot of a network camera off the user-interface thread:
// an HTTP GET of the address (2 s to connect, 5 s of silence at most) on a
// worker thread, the reply decoded as a JPEG there, and the picture (empty
// for any failure: no answer, an HTTP error, bytes that are no JPEG)
// handed to the callback on the user-interface thread. The window keeps
// drawing and taking keys while a camera stalls.
//
// A reader dropped while its read is still running cancels the callback,
// never the read; the worker ends by itself within the time-outs.
// aguarda_leituras waits for the workers still running (tests, exit).
#pragma once

#include <QImage>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vortaq::shell {

class LeitorCamera {
 public:
  LeitorCamera();
  ~LeitorCamera();
  LeitorCamera(const LeitorCamera&) = delete;
  LeitorCamera& operator=(const LeitorCamera&) = delete;

  // Starts one read; a read still running is not doubled (false).
  bool le(const std::string& endereco, std::function<void(const QImage&)> pronto);
  bool lendo() const;

  long conexao_ms = 2000;
  long silencio_ms = 5000;

 private:
  struct Estado;
  std::shared_ptr<Estado> estado_;
};

// True when every worker ended within espera.
bool aguarda_leituras(std::chrono::milliseconds espera);

}  // namespace vortaq::shell
