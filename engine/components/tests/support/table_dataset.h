// A dataset on one named table of its database, for the dataset tests
// until the table component exists: its cursor is the table's own, opened
// with the index named IndexName (the primary index when empty).
#pragma once

#include <memory>
#include <string>

#include "components/databases/vortaq_database.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "support/served_folder.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components::testing {

class TTableDataSet : public TVORTAQDBDataSet {
 public:
  explicit TTableDataSet(db::TComponent* Owner = nullptr) : TVORTAQDBDataSet(Owner) {}
  ~TTableDataSet() override;
  std::string ClassName() const override { return "TTableDataSet"; }

  std::string TableName;
  std::string IndexName;
  bool ReadOnly = false;
  // Opens the cursor, then gives it back as "none" (the open must fail
  // with "Error creating table handle").
  bool FailCreate = false;

  // The framework's fetch, for tests of its result codes.
  db::TGetResult Fetch(db::TGetMode Mode, bool DoCheck) {
    return GetRecord(TempBuffer(), Mode, DoCheck);
  }
  db::TRecordBuffer Temp() const { return TempBuffer(); }
  // The buffer field access would use in State.
  db::TRecordBuffer BufferIn(db::TDataSetState State) {
    const db::TDataSetState saved = SetTempState(State);
    db::TRecordBuffer buffer = GetActiveRecBuf();
    RestoreState(saved);
    return buffer;
  }
  // A key edit on key buffer 0, as the table component's SetKey starts
  // one; EndKeyEdit leaves it.
  void BeginKeyEdit() {
    FKeyBuffer = FKeyBuffers[0].get();
    savedState_ = SetTempState(db::dsSetKey);
  }
  void EndKeyEdit() {
    RestoreState(savedState_);
    FKeyBuffer = nullptr;
  }
  bool CurrentRecordInto(db::TRecordBuffer Buffer) { return GetCurrentRecord(Buffer); }
  db::TBookmarkFlag FlagOf(db::TRecordBuffer Buffer) const { return GetBookmarkFlag(Buffer); }

 protected:
  TDataCursor* CreateCursorHandle() override;

 private:
  db::TDataSetState savedState_ = db::dsInactive;
};

// A dataset test: the components unit, a database "Loja" on a scratch
// folder (private files in another), and SQL to set tables up. In a
// remote run (served_folder.h) the default session reaches the folder
// through an in-process server instead, and the SQL goes there too as
// remote statements.
class DataSetTest : public UnitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs SQL on the database's directory.
  void Sql(const std::string& Text);
  // A closed dataset on Table of "Loja" in the default session.
  std::unique_ptr<TTableDataSet> Table(const std::string& Name);
  // The name an export or import gives for the file folder.System(Name):
  // that path locally; through a server the bare name, since the server
  // keeps the files of a user who is not an administrator inside the
  // database's folder.
  std::string TransferFile(const std::string& Name) const;
  // The database a result is saved to: the folder locally, the server's
  // name for it remotely.
  std::string SavedDatabase() const;

  ::vortaq::testing::TempFolder folder;
  ::vortaq::testing::TempFolder privateFolder;
  std::unique_ptr<ServedFolder> served;
  std::unique_ptr<TVORTAQDatabase> database;
};

}  // namespace vortaq::components::testing
