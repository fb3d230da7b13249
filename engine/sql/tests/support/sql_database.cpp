// The statement tests' session: a local session of the process's engine
// on the scratch folders.
#include "core/engine/data_engine.h"
#include "support/sql_database.h"

namespace vortaq::testing {

void SqlDatabase::SetUp() {
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(privateFolder.ok());
  engine = GetDataEngine();
  if (!engine->Initialized()) engine->Initialize("vortaq.lck");
  session = engine->StartDataSession();
  session->SetLockRetries(2);
  session->SetLockWait(1);
  session->SetPrivateDirectory(privateFolder.Engine());
  directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
}

void SqlDatabase::TearDown() {
  if (session != nullptr) engine->CloseDataSession(session);
  session = nullptr;
}

}  // namespace vortaq::testing
