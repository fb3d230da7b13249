// The statement suites' session for their second run, linked in place of
// the SQL layer's own (sql/tests/support/sql_database.cpp) under the same
// suites' objects: a remote session of an in-process server on loopback,
// whose database "Loja" is the test's scratch folder and whose session
// private folder (where canned results and other temporary tables go) is
// the test's private scratch folder. Tables are made and rows written
// through cursors of the remote session, and statements are prepared on
// it. `engine` is the server's engine: a second session a test starts
// there is a local session beside the server's, on the same folder.
#include "support/sql_database.h"

#include <memory>

#include "core/engine/data_engine.h"
#include "server/config/configuration.h"
#include "support/server_harness.h"

namespace vortaq::testing {

// Every row of a result crosses the loopback here: the cartesian join walk
// runs a shorter prefix of its queries to stay near a minute under ASan.
int CartesianJoinQueries() {
  return 70;
}

struct SqlDatabase::Host {
  ServerHarness harness;
  std::unique_ptr<TDataSession> remote;
};

SqlDatabase::SqlDatabase() = default;
SqlDatabase::~SqlDatabase() = default;

void SqlDatabase::SetUp() {
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(privateFolder.ok());
  host_ = std::make_unique<Host>();
  engine = &host_->harness.engine;
  TConfiguration& config = host_->harness.Config();
  bool directoryError = false;
  ASSERT_TRUE(config.ModifyDatabase("Loja", "", folder.System(), directoryError));
  ASSERT_FALSE(directoryError);
  // Sessions take their private folder from the server when they start.
  TConfigServerSettings settings = config.GetServer();
  settings.TemporaryDirectory = privateFolder.System();
  config.ModifyServer(settings);
  host_->remote = host_->harness.Client();
  session = host_->remote.get();
  ASSERT_TRUE(session->IsRemote());
  session->SetLockRetries(2);
  session->SetLockWait(1);
  directory = session->OpenDataDirectory("Loja", "", false, false, true);
}

void SqlDatabase::TearDown() {
  directory = nullptr;
  session = nullptr;
  if (host_ != nullptr) host_->remote.reset();
}

}  // namespace vortaq::testing
