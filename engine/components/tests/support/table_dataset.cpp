// The tests' table dataset: a cursor on TableName of the bound database.
#include "support/table_dataset.h"

#include <memory>

#include "components/sessions/vortaq_session.h"
#include "db/values/engine_text.h"
#include "support/database_support.h"

namespace vortaq::components::testing {

TTableDataSet::~TTableDataSet() {
  Destroying();
  Close();
}

TDataCursor* TTableDataSet::CreateCursorHandle() {
  if (FailCreate || DBHandle() == nullptr) return nullptr;
  auto cursor = std::make_unique<TDataCursor>(*DBHandle());
  cursor->SetTableName(db::ToEngineText(TableName));
  cursor->SetReadOnly(ReadOnly);
  cursor->OpenCursor();
  if (!IndexName.empty()) cursor->SetIndexName(db::ToEngineText(IndexName));
  return cursor.release();
}

void DataSetTest::SetUp() {
  UnitTest::SetUp();
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(privateFolder.ok());
  GetDefaultSession()->SetPrivateDir(privateFolder.System());
  database = std::make_unique<TVORTAQDatabase>(nullptr);
  database->SetDatabaseName("Loja");
  if (RemoteRun()) {
    served = std::make_unique<ServedFolder>(folder.System());
    served->Aim(*GetDefaultSession());
    database->SetRemoteDatabase("Loja");
  } else {
    database->SetDirectory(folder.System());
  }
  database->Open();
}

void DataSetTest::TearDown() {
  database.reset();
  // The components' sessions log out before the server goes.
  FinalizeComponentsUnit();
  served.reset();
  UnitTest::TearDown();
}

void DataSetTest::Sql(const std::string& Text) {
  RunSql(*database->Handle(), Text);
}

std::unique_ptr<TTableDataSet> DataSetTest::Table(const std::string& Name) {
  auto table = std::make_unique<TTableDataSet>();
  table->SetDatabaseName("Loja");
  table->TableName = Name;
  return table;
}

std::string DataSetTest::TransferFile(const std::string& Name) const {
  return RemoteRun() ? Name : folder.System(Name);
}

std::string DataSetTest::SavedDatabase() const {
  return RemoteRun() ? "Loja" : folder.Engine();
}

}  // namespace vortaq::components::testing
