// The statement tests' session: a local session of the process's engine
// on the scratch folders.
#include "support/sql_database.h"

#include "core/engine/data_engine.h"

namespace vortaq::testing {

int CartesianJoinQueries() {
  return 150;
}

// A local session needs nothing beside it.
struct SqlDatabase::Host {};

SqlDatabase::SqlDatabase() = default;
SqlDatabase::~SqlDatabase() = default;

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
