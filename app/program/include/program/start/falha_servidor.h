// What a start over a database server tells the clerk when the data
// module could not reach the shop: one Portuguese message naming what
// failed (the server not reachable, the log-in refused (a wrong user,
// password or encryption password, or too many failed tries from this
// computer, with the seconds to wait), an enciphered connection required,
// the database not served to that user; a log-in refused when no password
// was given says so, and how to give one) with the server's address, the user or the
// database, and the engine's code for support, in the two lines of the
// message window (each short enough for a narrow screen). Any other
// failure is not the server's and gets no message here.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vortaq::shell {

class Tdm;

struct DestinoServidor {
  std::string endereco;  // address, or the host name when no address is set
  std::int32_t porta = 0;
  std::string usuario;
  std::string banco;
  bool sem_senha = false;  // the log-in carried no password
};

struct MensagemFalha {
  std::string linha1, linha2;
  bool vazia() const { return linha1.empty(); }
};

// Empty when falha is null or not a failure to reach the shop's database.
MensagemFalha mensagem_falha_servidor(std::exception_ptr falha, const DestinoServidor& destino);

// The same for the module's start-up failure (falha_inicio), with the
// server, user and database its remote session was given.
MensagemFalha mensagem_falha_servidor(const Tdm& m);

}  // namespace vortaq::shell
