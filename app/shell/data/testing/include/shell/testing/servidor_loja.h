// Support of the tests that run the application over a database server: a
// server the data module's remote start can reach, serving the shop
// folders the tests make.
//
// By default the server runs in this process, on an engine of its own made
// a server engine, on a free loopback port, with its configuration in a
// scratch folder and the user "oficina" allowed on every database it
// serves. When VORTAQ_SERVIDOR_LOJA names a running server program as
// "endereço:porta de dados:porta de administração", that server is used
// instead: each folder is added to it as a database of its own through the
// administration port (by the administrator of VORTAQ_SERVIDOR_ADMIN and
// VORTAQ_SERVIDOR_ADMIN_SENHA, by default the server's first one), and
// taken away again with this object; the workstation logs in as that
// administrator, with the program's encryption password of
// VORTAQ_WIRE_PASSWORD when set. Test fixtures that can run either way ask pedido(). Both ends must run on one machine, for the folder is
// named by its path here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/settings/servidor_banco.h"

namespace vortaq::shell::testing {

class ServidorLoja {
 public:
  static constexpr const char* kUsuario = "oficina";
  static constexpr const char* kSenha = "senha da oficina";

  ServidorLoja();
  // In this process only: a server whose connections are enciphered with
  // senha_criptografia instead of the engine's default.
  explicit ServidorLoja(const std::string& senha_criptografia);
  ~ServidorLoja();
  ServidorLoja(const ServidorLoja&) = delete;
  ServidorLoja& operator=(const ServidorLoja&) = delete;

  // True when the server is the program named by the environment.
  static bool externo();
  // True when the tests of the application are asked to run over a server:
  // VORTAQ_APP_SOBRE_SERVIDOR is 1, or the server's program is named.
  static bool pedido();

  // The settings a workstation reaches the database banco with, which the
  // server program named by the environment already serves (logging in as
  // its administrator); false when none is named.
  static bool servido(const std::string& banco, ServidorBanco& s);

  // Serves the shop folder pasta (a system path) and gives the settings a
  // workstation reaches it with. Raises the engine's error.
  ServidorBanco serve(const std::string& pasta);

  // In this process only: stops the data port, as a server that went down
  // (the port refuses connections from then on).
  void para();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vortaq::shell::testing
