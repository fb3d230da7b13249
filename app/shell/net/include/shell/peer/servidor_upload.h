// The one-request server of an upload: while the application's POST of an
// UPLOAD waits, the peer fetches the upload's file from here with a
// DOWNLOAD request, and the server stops after that one request.
//
// It sends only the upload's own file (origem), only from inside the root
// folder (the program's data folder: a path that leaves it, by "..", by an
// absolute path elsewhere or by a link, is refused), and only to the peer's
// address; anything else is closed without a reply. A request counts only
// when its parameters, one a line, hold "<wbx>", "</wbx>", "<req>" and
// "</req>", its tpreq is "DOWNLOAD" and its arquivo (decoded, "\" read as "/")
// names origem.
#pragma once

#include <cstdint>
#include <string>

#include "net/one_request_server.h"

namespace vortaq::shell {

// The path, relative to raiz, of the file a request asks for, or empty when
// the request is not the DOWNLOAD of origem inside raiz.
std::string arquivo_do_pedido(const net::ServedRequest& pedido, const std::string& origem,
                              const std::string& raiz);

class ServidorUpload {
 public:
  // Listens on porta for one request from peer (a dotted address); a server
  // still waiting is stopped first. False when the port cannot be bound.
  bool Inicia(std::uint16_t porta, const std::string& peer, const std::string& origem,
              const std::string& raiz, std::string* erro = nullptr);
  void Para() { servidor_.Stop(); }
  bool Ativo() const { return servidor_.Active(); }
  bool Enviou() const { return servidor_.Served(); }

 private:
  net::OneRequestServer servidor_;
};

}  // namespace vortaq::shell
