#include "support/served_folder.h"

#include <cstdlib>
#include <string_view>

#include "core/engine/data_server.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server/server/database_server.h"
#include "server/testing/in_process_server.h"

namespace vortaq::components::testing {

bool RemoteRun() {
  const char* type = std::getenv("VORTAQ_SESSION_TYPE");
  return type != nullptr && std::string_view(type) == "remote";
}

ServedFolder::ServedFolder(const std::string& Folder, bool AdminPort)
    : previousClient_(RemoteClientFactory()) {
  // The components' remote sessions reach the server through the real
  // client while the server lives; the tests of a program without one
  // see none again afterwards.
  RegisterRemoteClient();
  // Only this engine gets a server: the factory is put back afterwards, so
  // a components' engine made a server engine elsewhere stays without one.
  const TDataServerFactory previous = GetDataServerFactory();
  RegisterDataServer();
  try {
    server =
        &vortaq::testing::StartInProcessServer(engine, own_.System("dbsrvr"), own_.System("tmp"));
  } catch (...) {
    SetDataServerFactory(previous);
    throw;
  }
  SetDataServerFactory(previous);
  TConfiguration& config = server->Configuration();
  config.AddUser("ann", "segredo", "", false, 100);
  config.AddUser("root", "raiz", "", true, 100);
  bool directoryError = false;
  config.AddDatabase("Loja", "Loja de testes", Folder, directoryError);
  config.AddDatabaseUser("Loja", "ann", kAllDatabaseRights);
  server->StartMainServer();
  if (AdminPort) server->StartAdminServer();
}

ServedFolder::~ServedFolder() {
  engine.Reset();
  SetRemoteClientFactory(previousClient_);
}

std::uint16_t ServedFolder::MainPort() const { return server->MainPort(); }
std::uint16_t ServedFolder::AdminPort() const { return server->AdminPort(); }

void ServedFolder::Aim(TVORTAQSession& Session, bool Admin) const {
  Session.SetSessionType(stRemote);
  Session.SetRemoteAddress("127.0.0.1");
  Session.SetRemotePort(Admin ? AdminPort() : MainPort());
  Session.SetRemoteEncryption(Admin);
  Session.SetRemoteUser(Admin ? "root" : "ann");
  Session.SetRemotePassword(Admin ? "raiz" : "segredo");
}

}  // namespace vortaq::components::testing
