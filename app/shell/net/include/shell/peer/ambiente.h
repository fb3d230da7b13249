// What the peer file service and its local twins need of the rest of the
// program: the kind of the main session, the workstation settings
// "hostserver" and "dados" of "path", the folder of the main database, the
// program's working folder, and the ports of the outside services. The data
// module gives it; the tests give their own.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq::shell {

// Ports of the outside services; a setting may move them (the tests put them
// on free loopback ports), the defaults are the services' own.
struct PortasServicos {
  // The peer file service on the server's machine.
  std::uint16_t arquivos = 12003;
  // The look-up service.
  std::uint16_t consulta = 19007;
  // The one-request server that lets the peer fetch an upload from here.
  std::uint16_t upload = 80;
};

class AmbienteArquivos {
 public:
  virtual ~AmbienteArquivos() = default;

  // The main session is remote: files go through the peer file service.
  virtual bool sessao_remota() const = 0;
  // The server's host name ("hostserver"), read anew for every request.
  virtual std::string hostserver() const = 0;
  // The data folder as the server's machine names it ("dados").
  virtual std::string dados() const = 0;
  // The folder of the main database (local session).
  virtual std::string pasta_dbdados() const = 0;
  // The data folder when no other is known.
  virtual std::string pasta_dados_padrao() const = 0;
  // The program's working folder; downloads land in its "temp", and uploads
  // are served only from inside it.
  virtual std::string pasta_trabalho() const = 0;
  virtual PortasServicos portas() const { return {}; }
};

}  // namespace vortaq::shell
