// The remote check scripts/server-smoke runs against a server it started:
// log in, open the database, list its tables, start and roll back a
// transaction, log out. Skipped unless VORTAQ_SMOKE_PORT names the port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"

namespace vortaq {
namespace {
namespace server_smoke_test {

std::string Variable(const char* Name, const char* Default = "") {
  const char* value = std::getenv(Name);
  // Only an unset variable gives Default; one that is set but empty gives an empty string, which
  // for the port means the test is skipped.
  return value != nullptr ? value : Default;
}

TEST(ServerSmoke, RemoteCheck) {
  const std::string port = Variable("VORTAQ_SMOKE_PORT");
  if (port.empty()) GTEST_SKIP() << "run by scripts/server-smoke against a running server";
  RegisterRemoteClient();
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  {
    // The block destroys the session before engine.Reset() runs, since the session was built on
    // that engine.
    TDataSession session(engine);
    session.SetIsRemote(true);
    session.SetEncryptPassword(Variable("VORTAQ_SMOKE_WIRE_PASSWORD", "brimwastoke"));
    session.SetTimeOut(10);
    TRemoteClient* client = session.RemoteClient();
    client->SetAddress("127.0.0.1");
    // std::stoi throws when the text does not begin with a number, which fails the test here,
    // before any connection is tried.
    client->SetPort(static_cast<std::uint16_t>(std::stoi(port)));
    client->SetUserName(Variable("VORTAQ_SMOKE_USER", kDefaultAdminName));
    client->SetPassword(Variable("VORTAQ_SMOKE_PASSWORD", kDefaultAdminPassword));
    session.Connect();
    session.Login();
    TDataDirectory* dir = session.OpenDataDirectory(Variable("VORTAQ_SMOKE_DATABASE", "smoke"), "",
                                                    false, false, false);
    std::vector<std::string> tables;
    dir->ListTableNames(tables, false);
    std::cout << "Tables: " << tables.size() << "\n";
    dir->StartTransaction(false);
    dir->RollbackTransaction(false);
    session.CloseDataDirectory(dir, false);
    session.Logout();
  }
  engine.Reset();
}

}  // namespace server_smoke_test
}  // namespace
}  // namespace vortaq
