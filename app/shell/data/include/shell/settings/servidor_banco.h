// The workstation pointed at a database server: what the first row of
// "path" holds for the data module's remote start, written in one place for
// the program's command line and the tests that run over a server.
#pragma once

#include <string>

namespace vortaq::shell {

// Where the shop's database is served and who logs in. host, when given,
// is looked up by name and takes the place of endereco.
struct ServidorBanco {
  std::string endereco = "127.0.0.1";
  std::string host;
  int porta = 12005;
  std::string usuario;
  std::string senha;
  std::string banco = "tn61-k";
  // The shop's data folder as the file service names it ("dados"); empty
  // keeps the row's.
  std::string dados;
  // The server's encryption password (empty: the engine's default), and
  // whether the whole connection is enciphered.
  std::string senha_criptografia;
  bool criptografar = false;
};

// Writes s into the first row of "path" in the working folder pasta (local
// false, ipserver, hostserver, portabanco, user, banco, dados when given,
// and pw emptied); the rest of the row is kept. The passwords and the
// encryption choice go to the workstation's secrets file
// (shell/settings/segredos_servidor.h), never into the row. The folder must
// hold the workstation's tables and no data module may be running on it.
// Raises the engine's error, or std::runtime_error when the secrets cannot
// be written.
void aponta_servidor(const std::string& pasta, const ServidorBanco& s);

// Reads "endereço[:porta]" into s (the port kept when not given); false
// when the text is empty or its port is not a number from 1 to 65535.
bool le_endereco_servidor(const std::string& texto, ServidorBanco& s);

}  // namespace vortaq::shell
