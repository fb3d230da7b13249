// The statement suites' remote session: the harness's database "Loja" is
// pointed at the test's scratch folder before the session logs in.
#include "support/sql_database.h"

#include "core/engine/data_engine.h"
#include "server/config/configuration.h"

namespace vortaq::testing {

void SqlDatabase::SetUp() {
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(privateFolder.ok());
  engine = &harness.engine;
  TConfiguration& config = harness.Config();
  bool directoryError = false;
  ASSERT_TRUE(config.ModifyDatabase("Loja", "", folder.System(), directoryError));
  ASSERT_FALSE(directoryError);
  // Sessions take their private folder from the server when they start.
  TConfigServerSettings settings = config.GetServer();
  settings.TemporaryDirectory = privateFolder.System();
  config.ModifyServer(settings);
  remote_ = harness.Client();
  session = remote_.get();
  ASSERT_TRUE(session->IsRemote());
  session->SetLockRetries(2);
  session->SetLockWait(1);
  directory = session->OpenDataDirectory("Loja", "", false, false, true);
}

void SqlDatabase::TearDown() {
  directory = nullptr;
  session = nullptr;
  remote_.reset();
}

}  // namespace vortaq::testing
