#include "shell/testing/servidor_loja.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server/host/host_settings.h"
#include "server/server/database_server.h"
#include "server/testing/in_process_server.h"
#include "testing/temp_folder.h"

namespace vortaq::shell::testing {

// Named, not anonymous: the server's state below holds one.
namespace servidor_loja {

// "endereço:dados:administração".
struct Externo {
  std::string endereco;
  int dados = 0;
  int administracao = 0;
};

}  // namespace servidor_loja

namespace {

using servidor_loja::Externo;

std::string Variavel(const char* nome, const char* padrao = "") {
  const char* v = std::getenv(nome);
  return v != nullptr && *v != '\0' ? v : padrao;
}

bool LeExterno(Externo& e) {
  const std::string texto = Variavel("VORTAQ_SERVIDOR_LOJA");
  const std::size_t b = texto.rfind(':');
  if (b == std::string::npos || b == 0) return false;
  const std::size_t a = texto.rfind(':', b - 1);
  if (a == std::string::npos || a == 0) return false;
  e.endereco = texto.substr(0, a);
  e.dados = std::atoi(texto.substr(a + 1, b - a - 1).c_str());
  e.administracao = std::atoi(texto.substr(b + 1).c_str());
  return e.dados > 0 && e.administracao > 0;
}

}  // namespace

struct ServidorLoja::Impl {
  TDataEngine motor;
  vortaq::testing::TempFolder pasta;
  TDatabaseServer* servidor = nullptr;
  // The program's, when one is named.
  bool externo = false;
  servidor_loja::Externo programa;
  std::vector<std::string> bancos;
  int servidos = 0;

  // A session on the administration port of the program.
  std::unique_ptr<TDataSession> Administrador() {
    auto s = std::make_unique<TDataSession>(motor);
    s->SetIsRemote(true);
    s->SetIsEncrypted(true);
    s->SetEncryptPassword(Variavel(kWirePasswordVariable, kDefaultWirePassword));
    s->SetTimeOut(30);
    TRemoteClient* c = s->RemoteClient();
    c->SetAddress(programa.endereco);
    c->SetPort(static_cast<std::uint16_t>(programa.administracao));
    c->SetUserName(Variavel("VORTAQ_SERVIDOR_ADMIN", kDefaultAdminName));
    c->SetPassword(Variavel("VORTAQ_SERVIDOR_ADMIN_SENHA", kDefaultAdminPassword));
    s->Connect();
    s->Login();
    return s;
  }
};

bool ServidorLoja::externo() {
  Externo e;
  return LeExterno(e);
}

bool ServidorLoja::servido(const std::string& banco, ServidorBanco& s) {
  Externo e;
  if (!LeExterno(e)) return false;
  s.endereco = e.endereco;
  s.porta = e.dados;
  s.usuario = Variavel("VORTAQ_SERVIDOR_ADMIN", kDefaultAdminName);
  s.senha = Variavel("VORTAQ_SERVIDOR_ADMIN_SENHA", kDefaultAdminPassword);
  s.banco = banco;
  // The program's own encryption password, when it has one.
  s.senha_criptografia = Variavel(kWirePasswordVariable);
  return true;
}

bool ServidorLoja::pedido() { return Variavel("VORTAQ_APP_SOBRE_SERVIDOR") == "1" || externo(); }

ServidorLoja::ServidorLoja() : ServidorLoja(kDefaultWirePassword) {}

ServidorLoja::ServidorLoja(const std::string& senha_criptografia) : impl_(std::make_unique<Impl>()) {
  RegisterRemoteClient();
  Impl& i = *impl_;
  if (LeExterno(i.programa)) {
    i.externo = true;
    i.motor.Initialize("vortaq.lck");
    return;
  }
  RegisterDataServer();
  vortaq::testing::TInProcessServerOptions opcoes;
  opcoes.Description = "Servidor da loja";
  opcoes.WirePassword = senha_criptografia;
  opcoes.Timeout = 300;
  opcoes.SweepDeadSessions = true;
  opcoes.FastLocks = false;
  i.servidor = &vortaq::testing::StartInProcessServer(i.motor, i.pasta.System("dbsrvr.scf"),
                                                      i.pasta.System("tmp"), opcoes);
  TConfiguration& config = i.servidor->Configuration();
  config.AddUser(kUsuario, kSenha, "", false, 100);
  i.servidor->StartMainServer();
}

ServidorLoja::~ServidorLoja() {
  Impl& i = *impl_;
  if (i.externo && !i.bancos.empty()) {
    try {
      auto admin = i.Administrador();
      for (const std::string& b : i.bancos) admin->DeleteRemoteDatabase(b);
      admin->Logout();
    } catch (...) {
      // A server already gone keeps nothing to take away.
    }
  }
  i.motor.Reset();
}

ServidorBanco ServidorLoja::serve(const std::string& pasta) {
  Impl& i = *impl_;
  ServidorBanco s;
  s.endereco = "127.0.0.1";
  if (i.externo) {
    // One database per folder, named after this process, so parallel test
    // programs never share one.
    const std::string banco = "os" + std::to_string(::getpid()) + "_" + std::to_string(++i.servidos);
    auto admin = i.Administrador();
    admin->AddRemoteDatabase(banco, "", pasta);
    admin->Logout();
    i.bancos.push_back(banco);
    servido(banco, s);
    return s;
  }
  s.banco = ++i.servidos == 1 ? "tn61-k" : "tn61-k-" + std::to_string(i.servidos);
  TConfiguration& config = i.servidor->Configuration();
  bool erro_pasta = false;
  if (!config.AddDatabase(s.banco, "", pasta, erro_pasta))
    throw std::runtime_error("cannot serve " + pasta);
  config.AddDatabaseUser(s.banco, kUsuario, kAllDatabaseRights);
  s.porta = i.servidor->MainPort();
  s.usuario = kUsuario;
  s.senha = kSenha;
  return s;
}

void ServidorLoja::para() {
  if (impl_->servidor != nullptr) impl_->motor.StopMainServer();
}

}  // namespace vortaq::shell::testing
