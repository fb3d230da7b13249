// The dataset over an engine cursor: the record buffer, reading and its
// result codes, bookmarks, counting, field data and its messages, the
// database use flags and the remote read size. Editing has its own file.
#include "components/datasets/vortaq_dataset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "components/engine/vortaq_engine.h"
#include "components/sessions/vortaq_session.h"
#include "components/types/trace_record.h"
#include "core/tables/data_header.h"
#include "db/datasets/data_source.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "server/server/database_server.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace vortaq_dataset_test {

using testing::DataSetTest;
using testing::EngineErrorOf;
using testing::ErrorOf;
using testing::TTableDataSet;

// Fixture for the tests below. Each starts with a table `os` of five rows keyed by n, so expected
// values can be worked out from n alone: row 3 holds 'cliente 3', valor 30.5, pago TRUE (odd n)
// and dia 2021-03-03.
class DataSet : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE os (n INTEGER, nome VARCHAR(20), valor FLOAT, pago BOOLEAN, "
        "dia DATE, PRIMARY KEY (n))");
    // The date literal puts a single digit after '2021-03-0', so the loop must stay below n = 10
    // to go on making valid days.
    for (int n = 1; n <= 5; ++n)
      Sql("INSERT INTO os VALUES (" + std::to_string(n) + ", 'cliente " + std::to_string(n) +
          "', " + std::to_string(n * 10) + ".5, " + (n % 2 ? "TRUE" : "FALSE") +
          ", '2021-03-0" + std::to_string(n) + "')");
  }

  // The values of n, row by row, through the fields.
  static std::vector<int> Numbers(TTableDataSet& Table) {
    // The walk moves the table itself and leaves it at Eof, so a caller that needs a certain row
    // must position the table again afterwards.
    std::vector<int> numbers;
    Table.First();
    while (!Table.Eof()) {
      numbers.push_back(Table.FieldByName("n")->AsInteger());
      Table.Next();
    }
    return numbers;
  }
};

TEST_F(DataSet, OpensWithTheEngineFieldsAndTheBufferLayout) {
  auto table = Table("os");
  // A calculated field takes its place between the record and its info.
  auto* twice = new db::TIntegerField(table.get());
  // Field name and kind are set before the field joins the dataset, and it joins after the
  // engine's fields, so it comes last in the field list.
  twice->SetFieldName("dobro");
  twice->SetFieldKind(db::fkCalculated);
  table->FieldDefs().Update();
  // The engine's fields are made by hand from their definitions, next to the calculated one, and
  // all are attached before Open.
  for (int i = 0; i < table->FieldDefs().Count(); ++i) {
    db::TFieldDef* def = table->FieldDefs().Items(i);
    db::TField* field = def->CreateField(table.get());
    field->SetDataSet(table.get());
  }
  twice->SetDataSet(table.get());
  // Runs for each buffer as it is filled and reads n from that same buffer: the row with n = 1
  // gets dobro = 2, checked further down.
  table->OnCalcFields = [](db::TDataSet* Self) {
    Self->FieldByName("dobro")->SetAsInteger(Self->FieldByName("n")->AsInteger() * 2);
  };
  table->Open();
  TDataCursor& cursor = *table->Handle();
  EXPECT_EQ(table->RecordSize(), cursor.RecordSize());
  // One null-flag byte plus the four bytes of the integer. The checks on the active buffer below
  // read exactly these two parts.
  EXPECT_EQ(table->CalcFieldsSize(), 5);
  EXPECT_EQ(table->RecInfoOfs(), cursor.RecordSize() + 5);
  // The record info takes five bytes, so the whole buffer is record, calculated area (5), info
  // (5), bookmark. Each offset is the end of the part before it, and a change to one size shifts
  // every part after it.
  EXPECT_EQ(table->BookmarkOfs(), table->RecInfoOfs() + 5);
  EXPECT_EQ(table->BookmarkSize(), cursor.GetBookmarkSize());
  EXPECT_EQ(table->RecBufSize(), table->BookmarkOfs() + table->BookmarkSize());
  // The old-values copy has the size of the whole buffer, calculated area and bookmark included,
  // not just that of the engine record.
  EXPECT_EQ(table->OldRecordBuffer().size(), table->RecBufSize());
  // Twelve key buffers, each an engine record image.
  for (int i = 0; i < kKeyBufferCount; ++i) {
    ASSERT_NE(table->KeyBuffer(i), nullptr);
    ASSERT_NE(table->SaveKeyBuffer(i), nullptr);
    EXPECT_EQ(table->KeyBuffer(i)->Data.size(), cursor.RecordSize());
    EXPECT_EQ(table->SaveKeyBuffer(i)->Data.size(), cursor.RecordSize());
  }

  EXPECT_EQ(table->FieldByName("nome")->AsString(), "cliente 1");
  EXPECT_DOUBLE_EQ(table->FieldByName("valor")->AsFloat(), 10.5);
  EXPECT_TRUE(table->FieldByName("pago")->AsBoolean());
  EXPECT_EQ(table->FieldByName("dia")->AsString(), "01/03/2021");
  EXPECT_EQ(table->FieldByName("dobro")->AsInteger(), 2);
  // The calculated value lives in the calculated area only: the engine
  // image of the active record is the cursor's record.
  std::vector<std::uint8_t> record(cursor.RecordSize());
  // Filling the buffers can leave the cursor on another row than the active one. This brings it
  // back, so that the record read next is the one in the active buffer.
  table->UpdateCursorPos();
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  // Compares the engine's part alone, record.size() bytes. A calculated value written inside the
  // record would show up here as a difference.
  EXPECT_EQ(std::memcmp(record.data(), table->ActiveBuffer(), record.size()), 0);
  EXPECT_EQ(table->ActiveBuffer()[table->RecordSize()], 1);  // not null
  std::int32_t doubled = 0;
  // Copied out byte by byte because the value starts one byte after the null flag and need not be
  // aligned for an int32.
  std::memcpy(&doubled, table->ActiveBuffer() + table->RecordSize() + 1, 4);
  EXPECT_EQ(doubled, 2);
  EXPECT_EQ(table->BufferRecordNumber(table->ActiveBuffer()), 1);
  EXPECT_EQ(table->FlagOf(table->ActiveBuffer()), db::bfCurrent);
}

TEST_F(DataSet, LabelsAndOriginsComeFromTheEngineDefinitions) {
  Sql("CREATE TABLE c (n INTEGER DESCRIPTION 'Numero da OS', nome VARCHAR(20), PRIMARY KEY (n))");
  auto table = Table("c");
  table->Open();
  EXPECT_EQ(table->FieldByName("n")->DisplayLabel(), "n");
  // Field definitions are numbered from 1, so definition 1 is n, the first column.
  EXPECT_EQ(table->FieldByName("n")->Origin,
            std::string(table->Handle()->GetFieldDefinition(1)->FieldOrigin.View()));
  // Switched on while the table is open, it relabels the existing fields at once. A field without
  // a description, such as nome, keeps its name as label.
  table->SetAutoDisplayLabels(true);
  EXPECT_EQ(table->FieldByName("n")->DisplayLabel(), "Numero da OS");
  EXPECT_EQ(table->FieldByName("nome")->DisplayLabel(), "nome");
  // Switching it off keeps the labels given.
  table->SetAutoDisplayLabels(false);
  EXPECT_EQ(table->FieldByName("n")->DisplayLabel(), "Numero da OS");
}

TEST_F(DataSet, ReadsEveryRowInIndexOrderBothWays) {
  auto table = Table("os");
  table->Open();
  EXPECT_EQ(Numbers(*table), (std::vector<int>{1, 2, 3, 4, 5}));
  // Numbers left the table at Eof. Last puts it on row 5, and Bof turns true only when Prior fails
  // to move, so row 1 is collected too.
  table->Last();
  std::vector<int> back;
  while (!table->Bof()) {
    back.push_back(table->FieldByName("n")->AsInteger());
    table->Prior();
  }
  EXPECT_EQ(back, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(table->RecordCount(), 5);
  // Record numbers count from 1 in the current order, so number 4 is the row with n = 4.
  table->SetRecNo(4);
  EXPECT_EQ(table->RecNo(), 4);
  EXPECT_EQ(table->FieldByName("n")->AsInteger(), 4);
}

TEST_F(DataSet, ANilCursorRaisesAndLeavesNothingOpen) {
  auto table = Table("os");
  // Makes the test table hand back no cursor. The open has to undo what it had taken by then,
  // hence the checks on the database and the use flags.
  table->FailCreate = true;
  EXPECT_EQ(ErrorOf([&] { table->Open(); }), "Error creating table handle");
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(table->DBFlags(), 0);
}

TEST_F(DataSet, AMissingTableReleasesTheDatabase) {
  auto table = Table("nada");
  // Taken before the failing open, so the later comparison shows that the open gave back exactly
  // the reference it took.
  const int before = database->RefCount();
  EXPECT_NE(EngineErrorOf([&] { table->Open(); }), 0);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(database->RefCount(), before);
  EXPECT_EQ(database->DataSetCount(), 0);
  // The database still serves.
  table->TableName = "os";
  table->Open();
  EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(DataSet, GetRecordCodes) {
  auto table = Table("os");
  table->Open();
  table->Last();
  // Past the end: EOF, never an error, even when checking.
  table->UpdateCursorPos();
  EXPECT_EQ(table->Fetch(db::gmNext, true), db::grEOF);
  table->First();
  table->UpdateCursorPos();
  EXPECT_EQ(table->Fetch(db::gmPrior, true), db::grBOF);
  // The failed gmPrior left the cursor before the first row, so one step forward lands on row 1,
  // which the next check reads from the Temp buffer.
  EXPECT_EQ(table->Fetch(db::gmNext, true), db::grOK);
  EXPECT_EQ(table->BufferRecordNumber(table->Temp()), 1);
  // The record under the cursor, read again.
  table->SetRecNo(2);
  std::vector<std::uint8_t> again(table->RecBufSize());
  EXPECT_TRUE(table->CurrentRecordInto(again.data()));
  // Limited to the engine record. The rest of the buffer, such as info and bookmark, is not part
  // of what this check promises.
  EXPECT_EQ(std::memcmp(again.data(), table->ActiveBuffer(), table->RecordSize()), 0);

  // An empty view has no current record: an error code, raised only when
  // checking.
  Sql("DELETE FROM os");
  auto empty = Table("os");
  empty->Open();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->Fetch(db::gmCurrent, false), db::grError);
  EXPECT_EQ(EngineErrorOf([&] { empty->Fetch(db::gmCurrent, true); }), 8709);
  // With no rows there is no active buffer to hand out, so code that asks for one while browsing
  // must be ready for null.
  EXPECT_EQ(empty->BufferIn(db::dsBrowse), nullptr);
  std::vector<std::uint8_t> none(empty->RecBufSize());
  EXPECT_FALSE(empty->CurrentRecordInto(none.data()));
}

// A callback filter that fails, when asked to, with an exception that is
// not the engine's.
bool gFilterThrows = false;
// A plain function registered with empty client data, so the switch that makes it fail has to be a
// global.
bool PassesUnlessAsked(TClientData, std::int32_t, const std::uint8_t*, std::int32_t) {
  if (gFilterThrows) throw std::runtime_error("filtro quebrado");
  return true;
}

TEST_F(DataSet, AFailureInsideTheCursorBecomesItsEngineCode) {
  auto table = Table("os");
  table->Open();
  TFilter* filter = nullptr;
  // The switch outlives a single test, so it is set here rather than taken as false. A leftover
  // true would make the first read below fail too soon.
  gFilterThrows = false;
  // No expression is given, just the callback. The filter comes back through the last argument and
  // is needed again to activate and drop it.
  table->Handle()->AddFilter(0, nullptr, nullptr, PassesUnlessAsked, {}, filter);
  table->Handle()->ActivateFilter(filter);
  table->First();
  // Another cursor's write makes this one rebuild its filter on the next
  // read, which fails there.
  gFilterThrows = true;
  Sql("UPDATE os SET nome = 'x' WHERE n = 5");
  try {
    table->Fetch(db::gmNext, true);
    // Reached only if Fetch returns normally. Without it a missing exception would let the test
    // pass.
    ADD_FAILURE() << "no error";
  } catch (const EVORTAQEngineError& e) {
    // The foreign exception arrives as an engine error: a fixed code, the text of its what(), and
    // the name of the table being read.
    EXPECT_EQ(e.ErrorCode(), 11047);
    EXPECT_EQ(e.ErrorMessage(), "filtro quebrado");
    EXPECT_EQ(e.TableName(), "os");
  }
  // A second write calls for another rebuild, so the same failure comes up again, this time with
  // checking off: a result code and no exception.
  Sql("UPDATE os SET nome = 'y' WHERE n = 5");
  EXPECT_EQ(table->Fetch(db::gmNext, false), db::grError);
  // Switched off before the filter is dropped, so nothing done from here on can run into the
  // exception.
  gFilterThrows = false;
  table->Handle()->DropFilter(filter);
}

TEST_F(DataSet, BookmarksCompareAndGoBack) {
  auto table = Table("os");
  table->Open();
  table->SetRecNo(2);
  const db::TBookmark second = table->GetBookmark();
  table->SetRecNo(4);
  const db::TBookmark fourth = table->GetBookmark();
  ASSERT_EQ(static_cast<int>(second.size()), table->BookmarkSize());
  const db::TBookmark none;
  // An empty bookmark sorts after any real one and equals another empty one. These cases are
  // settled without the cursor having to read a bookmark.
  EXPECT_EQ(table->CompareBookmarks(none, none), 0);
  EXPECT_EQ(table->CompareBookmarks(none, second), 1);
  EXPECT_EQ(table->CompareBookmarks(second, none), -1);
  // Real bookmarks follow row order: row 2 before row 4 gives -1, and the swapped call gives 1.
  EXPECT_EQ(table->CompareBookmarks(second, fourth), -1);
  EXPECT_EQ(table->CompareBookmarks(fourth, second), 1);
  EXPECT_EQ(table->CompareBookmarks(second, second), 0);
  // A bookmark of another size cannot be ordered.
  EXPECT_EQ(table->CompareBookmarks(db::TBookmark{1}, second), 0);

  table->GotoBookmark(second);
  EXPECT_EQ(table->FieldByName("n")->AsInteger(), 2);
  EXPECT_TRUE(table->BookmarkValid(fourth));
  // The row goes by a separate SQL statement, not through this table, so BookmarkValid has to look
  // at the current data to notice.
  Sql("DELETE FROM os WHERE n = 4");
  EXPECT_FALSE(table->BookmarkValid(fourth));
  // Two bytes are not the cursor's bookmark size, and the answer is false rather than an error.
  EXPECT_FALSE(table->BookmarkValid(db::TBookmark{1, 2}));
}

TEST_F(DataSet, RecordCountFollowsFilterRecordCounts) {
  auto table = Table("os");
  table->Open();
  TFilter* filter = nullptr;
  // Of n = 1 to 5, the expression passes 4 and 5, hence the count of 2.
  table->Handle()->AddFilter(0, "n > 3", nullptr, nullptr, {}, filter);
  table->Handle()->ActivateFilter(filter);
  table->First();
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_TRUE(table->IsSequenced());

  // With the setting off, RecordCount ignores the filter and gives 5 while two rows are visible.
  // Record numbers then no longer match the count, so IsSequenced turns false. FilterRecordCount
  // still counts the filtered rows.
  Engine().SetFilterRecordCounts(false);
  EXPECT_EQ(table->RecordCount(), 5);
  EXPECT_FALSE(table->IsSequenced());
  EXPECT_EQ(table->FilterRecordCount(), 2);

  // The setting is still off here. Without an active filter it makes no difference, and the table
  // is sequenced again.
  table->Handle()->DropFilter(filter);
  EXPECT_EQ(table->RecordCount(), 5);
  EXPECT_TRUE(table->IsSequenced());
}

TEST_F(DataSet, ActiveBufferByState) {
  auto table = Table("os");
  table->Open();
  // An edit gives the active buffer and the old-values copy their separate roles, which the state
  // table below tells apart.
  table->Edit();
  struct Case {
    db::TDataSetState State;
    db::TRecordBuffer Expected;
  };
  // Editing, browsing and block reading share the active buffer, while old values and calculation
  // have their own. The last three states have no buffer, so a caller must expect null.
  const std::vector<Case> cases{
      {db::dsEdit, table->ActiveBuffer()},
      {db::dsInsert, table->ActiveBuffer()},
      {db::dsNewValue, table->ActiveBuffer()},
      {db::dsBrowse, table->ActiveBuffer()},
      {db::dsBlockRead, table->ActiveBuffer()},
      {db::dsOldValue, const_cast<std::uint8_t*>(table->OldRecordBuffer().data())},
      {db::dsCalcFields, table->CalcBuffer()},
      {db::dsCurValue, nullptr},
      {db::dsInternalCalc, nullptr},
      {db::dsOpening, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(table->BufferIn(c.State), c.Expected) << c.State;
  // A key edit takes precedence over the row edit still in progress: the fields now work on key
  // buffer 0 until EndKeyEdit.
  table->BeginKeyEdit();
  EXPECT_EQ(table->GetActiveRecBuf(), table->KeyBuffer(0)->Data.data());
  table->EndKeyEdit();
  table->Cancel();
}

TEST_F(DataSet, FieldWritesCheckStateIndexAndReadOnly) {
  auto table = Table("os");
  table->Open();
  // The table is browsing, so the state check refuses the write before anything in the row
  // changes.
  EXPECT_EQ(ErrorOf([&] { table->FieldByName("nome")->SetAsString("x"); }),
            "Table is not in edit or insert mode");
  table->Edit();
  // Set during the edit, so the state check passes and the field's own read-only check is the one
  // that answers.
  table->FieldByName("nome")->SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { table->FieldByName("nome")->SetAsString("x"); }),
            "Field 'nome' cannot be modified");
  table->Cancel();
  // In a key edit only the current index's fields take values.
  table->BeginKeyEdit();
  EXPECT_EQ(ErrorOf([&] { table->FieldByName("valor")->SetAsFloat(1); }),
            "Field 'valor' is not in the current index");
  // n is the primary key, so it is accepted. The value goes to the key buffer, which is why the
  // row still shows 1 once the key edit ends.
  table->FieldByName("n")->SetAsInteger(3);
  EXPECT_EQ(table->FieldByName("n")->AsInteger(), 3);
  table->EndKeyEdit();
  EXPECT_EQ(table->FieldByName("n")->AsInteger(), 1);
}

TEST_F(DataSet, UseFlagsBindTheDatabaseOnTheFirstAndReleaseOnTheLast) {
  auto table = Table("os");
  const int uses = database->RefCount();
  // The call returns what the flag was before: false the first time, true when it is set again.
  // The database's reference count rises with the first flag alone.
  EXPECT_FALSE(table->SetDatabaseUseFlag(3, true));
  EXPECT_EQ(table->Database(), database.get());
  EXPECT_EQ(database->RefCount(), uses + 1);
  EXPECT_TRUE(table->SetDatabaseUseFlag(3, true));
  EXPECT_FALSE(table->SetDatabaseUseFlag(4, true));
  // Open takes a flag of its own, bit 0. The database is already bound, so the count stays at uses
  // + 1, and the flags are 1 + 8 + 16 = 25.
  table->Open();
  EXPECT_EQ(database->RefCount(), uses + 1);
  EXPECT_EQ(table->DBFlags(), (1 << 0) | (1 << 3) | (1 << 4));
  EXPECT_TRUE(table->SetDatabaseUseFlag(3, false));
  // Close clears bit 0, but bit 4 is still set, so the database stays bound to a closed table
  // until that flag goes too.
  table->Close();
  EXPECT_EQ(table->Database(), database.get());
  EXPECT_TRUE(table->SetDatabaseUseFlag(4, false));
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(database->RefCount(), uses);
  // Clearing a flag that is not set reports false and must not release the database a second time.
  EXPECT_FALSE(table->SetDatabaseUseFlag(4, false));
  // A database name that names a folder binds a temporary database.
  auto byPath = Table("os");
  // The name is a path and not the name of a database object, so the open makes a database for it.
  byPath->SetDatabaseName(folder.System());
  byPath->Open();
  ASSERT_NE(byPath->Database(), nullptr);
  EXPECT_TRUE(byPath->Database()->Temporary());
  EXPECT_EQ(byPath->RecordCount(), 5);
}

TEST_F(DataSet, ADatabaseOfTheDefaultSessionMovesToTheNamedOne) {
  // Made while session B did not exist: it waits in the default session.
  TVORTAQDatabase loja2(nullptr);
  loja2.SetSessionName("B");
  loja2.SetDatabaseName("Loja2");
  loja2.SetDirectory(folder.System());
  // Checked before session B is created, so that the later check on loja2 proves a move and not a
  // first assignment.
  ASSERT_EQ(loja2.Session(), GetDefaultSession());
  TVORTAQSession b(nullptr);
  b.SetSessionName("B");
  b.SetPrivateDir(privateFolder.System());
  auto table = Table("os");
  table->SetSessionName("B");
  table->SetDatabaseName("Loja2");
  // The open looks for Loja2 on behalf of session B, takes it over from the default session and
  // binds the table to it.
  table->Open();
  EXPECT_EQ(table->Database(), &loja2);
  EXPECT_EQ(loja2.Session(), &b);
  EXPECT_EQ(table->DBSession(), &b);
  EXPECT_EQ(table->RecordCount(), 5);
  table->Close();
}

TEST_F(DataSet, DatabaseNameChangesOnlyWhileNothingUsesIt) {
  auto table = Table("os");
  table->SetDatabaseName("a/b/" + std::string(300, 'x'));
  EXPECT_EQ(table->DatabaseName(), "a\\b\\" + std::string(251, 'x'));
  table->SetDatabaseName("Loja");
  table->Open();
  EXPECT_EQ(ErrorOf([&] { table->SetDatabaseName("Outra"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { table->SetSessionName("B"); }),
            "Cannot perform this operation on an open dataset");
  // The same name is no change.
  table->SetDatabaseName("Loja");
  table->Close();
  // A use flag alone, with the table closed, is enough to block a rename. The message then speaks
  // of an open database, not an open dataset.
  table->SetDatabaseUseFlag(3, true);
  EXPECT_EQ(ErrorOf([&] { table->SetDatabaseName("Outra"); }),
            "Cannot perform this operation on an open database");
  table->SetDatabaseUseFlag(3, false);
  table->SetDatabaseName("Outra");
  EXPECT_EQ(table->DatabaseName(), "Outra");
}

TEST_F(DataSet, ClosingTheDatabaseClosesItsDataSets) {
  auto table = Table("os");
  table->Open();
  // Closing from the database's side also clears the table's link to it, so the open that follows
  // has to find the database by name and connect it again.
  database->Close();
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);
  table->Open();
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(DataSet, RemoteReadSizeAndTheReadAheadOfAFill) {
  auto table = Table("os");
  EXPECT_EQ(table->RemoteReadSize(), 1);
  // Values below 1 leave the size at 1, so a read always asks for at least one row.
  table->SetRemoteReadSize(0);
  table->SetRemoteReadSize(-4);
  EXPECT_EQ(table->RemoteReadSize(), 1);
  table->SetRemoteReadSize(3);
  // A calculated field shows what the cursor reads ahead while the ring
  // fills.
  table->FieldDefs().Update();
  for (int i = 0; i < table->FieldDefs().Count(); ++i)
    table->FieldDefs().Items(i)->CreateField(table.get())->SetDataSet(table.get());
  // The probe never gets a value. It exists so that OnCalcFields runs while the buffers are being
  // filled, when the read-ahead cannot be seen from outside.
  auto* probe = new db::TIntegerField(table.get());
  probe->SetFieldName("probe");
  probe->SetFieldKind(db::fkCalculated);
  probe->SetDataSet(table.get());
  int most = 0;
  // Keeps the largest read-ahead seen. The cursor's value can change during the open, so looking
  // once afterwards would not show what the fill used.
  table->OnCalcFields = [&](db::TDataSet*) {
    most = std::max(most, static_cast<int>(table->Handle()->RecordsToRead()));
  };
  db::TDataSource source(nullptr);
  source.SetDataSet(table.get());
  db::TDataLink link;
  // The link asks for 30 buffers, as a grid showing 30 rows would, and has to be in place before
  // Open for the first fill to use it.
  link.SetBufferCount(30);
  link.SetDataSource(&source);
  table->Open();
  EXPECT_EQ(most, 30);
  // A screenful stays the read-ahead while the grid shows 30 rows.
  EXPECT_EQ(table->Handle()->RecordsToRead(), 30);
  // The read-ahead is the larger of screenful and read size: max(30, 3) was 30, and now max(30,
  // 40) gives 40.
  table->SetRemoteReadSize(40);
  EXPECT_EQ(table->Handle()->RecordsToRead(), 40);
  // Block reading writes its size into the remote read size, so 40 is replaced by 12 and the
  // read-ahead falls back to max(30, 12) = 30.
  table->SetBlockReadSize(12);
  EXPECT_EQ(table->RemoteReadSize(), 12);
  EXPECT_EQ(table->Handle()->RecordsToRead(), 30);
  table->SetBlockReadSize(0);
  // Without the link no screenful is asked for. After Last and First have read again, the read
  // size alone counts, and it stayed 12 when block reading ended.
  link.SetDataSource(nullptr);
  table->Last();
  table->First();
  EXPECT_EQ(table->Handle()->RecordsToRead(), 12);
}

// A list of 3,000 rows in a grid of 30 scrolled row by row over a server,
// the requests counted through the session's trace.
TEST_F(DataSet, AListOverAServerScrollsAScreenfulPerRequest) {
  Sql("CREATE TABLE lista (n INTEGER, nome VARCHAR(20), PRIMARY KEY (n))");
  // One commit for the rows, not one each.
  database->StartTransaction();
  for (int n = 1; n <= 3000; ++n)
    Sql("INSERT INTO lista VALUES (" + std::to_string(n) + ", 'cliente')");
  database->Commit();
  // Used when the fixture has no server of its own running. Declared before the session, so the
  // server outlives the client that talks to it.
  std::unique_ptr<testing::ServedFolder> own;
  if (!served) {
    database->Close();  // the folder is the server's now
    own = std::make_unique<testing::ServedFolder>(folder.System());
  }
  TVORTAQSession session(nullptr);
  session.SetSessionName("Remota");
  (served ? *served : *own).Aim(session);
  session.SetRemoteTrace(true);
  std::atomic<int> requests{0};
  session.OnRemoteTrace = [&](db::TObject*, const TTraceRecord& Record) {
    if (Record.EventType == teRequest) ++requests;
  };
  session.Open();
  TVORTAQDatabase remote(nullptr);
  remote.SetSessionName("Remota");
  remote.SetDatabaseName("LojaRemota");
  // The local name LojaRemota stands for the database the server knows as Loja. The table refers
  // to the local name.
  remote.SetRemoteDatabase("Loja");
  remote.Open();
  {
    TTableDataSet table;
    table.SetSessionName("Remota");
    table.SetDatabaseName("LojaRemota");
    table.TableName = "lista";
    db::TDataSource source(nullptr);
    source.SetDataSet(&table);
    db::TDataLink grid;  // as a grid of 30 rows links
    grid.SetBufferCount(30);
    grid.SetDataSource(&source);
    table.Open();
    // Drops the requests made by connecting and opening, so that scrolling alone is measured.
    requests = 0;
    int seen = 0;
    while (!table.Eof()) {
      ++seen;
      table.Next();
    }
    EXPECT_EQ(seen, 3000);
    std::printf("3000 rows scrolled in a grid of 30 over a server: %d requests\n", requests.load());
    // 3000 rows at 30 per request make 100 requests, and 10 more are allowed. One request per row
    // would come to about 3000 and fail clearly.
    EXPECT_LE(requests.load(), 110);
    grid.SetDataSource(nullptr);
  }
  remote.Close();
  // The counter is declared after the session and so is destroyed before it. The handler refers to
  // it and must be gone by then.
  session.OnRemoteTrace = nullptr;
  session.Close();
}

// Work the server lost while the connection was broken (its transaction
// rolled back), told by the first row read afterwards: the error names the
// server, as it does for a post.
TEST_F(DataSet, WorkTheServerLostNamesTheServerWhileBrowsing) {
  Sql("CREATE TABLE lista (n INTEGER, nome VARCHAR(20), PRIMARY KEY (n))");
  for (int n = 1; n <= 200; ++n) Sql("INSERT INTO lista VALUES (" + std::to_string(n) + ", 'cliente')");
  std::unique_ptr<testing::ServedFolder> own;
  if (!served) {
    database->Close();  // the folder is the server's now
    own = std::make_unique<testing::ServedFolder>(folder.System());
  }
  testing::ServedFolder& server = served ? *served : *own;
  TVORTAQSession session(nullptr);
  session.SetSessionName("Perdida");
  server.Aim(session);
  session.Open();
  TVORTAQDatabase remote(nullptr);
  remote.SetSessionName("Perdida");
  remote.SetDatabaseName("LojaPerdida");
  remote.SetRemoteDatabase("Loja");
  remote.Open();
  {
    TTableDataSet table;
    table.SetSessionName("Perdida");
    table.SetDatabaseName("LojaPerdida");
    table.TableName = "lista";
    table.Open();
    // Opens the transaction the server will roll back. Without it there would be no lost work to
    // report.
    remote.StartTransaction();
    TServerSessionInfo info;
    // Server sessions are numbered from 1, so the count itself is the index of the last one, taken
    // here as the session just opened.
    ASSERT_TRUE(server.server->GetServerSessionInfo(server.server->GetServerSessionCount(), info));
    ASSERT_TRUE(server.server->DisconnectServerSession(info.SessionID));
    // Waits up to 500 times 10 ms, five seconds, for the disconnect to take effect. The fixture's
    // own connection, if it uses a server, remains and is allowed for.
    for (int i = 0; i < 500 && server.server->GetServerConnectedSessionCount() > (served ? 1 : 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Passes a time one second beyond the grace period, so the dead session is cleaned up at once
    // and the test need not wait.
    server.server->ReleaseDeadSessionLocks(std::chrono::steady_clock::now() +
                                           std::chrono::seconds(kDefaultDeadSessionLockGrace + 1));
    std::string text;
    try {
      // Rows already fetched can still be served without the server, so the error may come several
      // steps later. The limit of 400 is above the 200 rows and keeps the loop finite.
      for (int i = 0; i < 400 && !table.Eof(); ++i) table.Next();
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_REMOTEWORKLOST);
      text = e.what();
    }
    // If no error was raised, text is still empty and this check fails, so the test cannot pass by
    // simply reaching Eof.
    EXPECT_NE(text.find("The database server at '127.0.0.1' lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("at ''"), std::string::npos) << text;
  }
  remote.Close();
  session.Close();
}

TEST_F(DataSet, RecordIDAndHash) {
  auto table = Table("os");
  table->Open();
  table->SetRecNo(3);
  // The dataset's value must be the one stored in the active buffer, so it follows the row the
  // table is on.
  EXPECT_EQ(table->RecordID(), TDataCursor::GetRecordID(table->ActiveBuffer()));
  EXPECT_GT(table->RecordID(), 0);
  const std::string hash = table->RecordHash();
  EXPECT_EQ(hash, MD5DigestToHex(TDataCursor::GetRecordHash(table->ActiveBuffer())));
  // An MD5 digest is 16 bytes, two hex digits each, in upper case. The Python helper below
  // converts to the same case.
  ASSERT_EQ(hash.size(), 32u);
  for (char c : hash) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hash;
}

// The MD5 of each record's stored bytes after its prefix (Length bytes at
// each offset), by Python's hashlib reading the table's data file.
std::vector<std::string> PythonMD5(const std::string& File, std::int64_t Length,
                                   const std::vector<std::int64_t>& Offsets) {
  // The line breaks inside the script are needed: Python does not accept a for statement after a
  // semicolon on the same line. The file name is in single quotes, so a path with spaces stays one
  // argument.
  std::string command =
      "python3 -c \"import hashlib,sys; f=open(sys.argv[1],'rb'); n=int(sys.argv[2]);\n"
      "for o in sys.argv[3:]:\n f.seek(int(o)); print(hashlib.md5(f.read(n)).hexdigest().upper())\" '" +
      File + "' " + std::to_string(Length);
  for (std::int64_t offset : Offsets) command += " " + std::to_string(offset);
  std::vector<std::string> hashes;
  FILE* pipe = popen(command.c_str(), "r");
  // If the command cannot be started the list is empty, and the caller's comparison with five
  // hashes fails.
  if (pipe == nullptr) return hashes;
  char line[128] = {};
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // Each output line is one digest followed by its line end, which must go before the text can
    // equal RecordHash. 128 characters hold the 32 digits with room to spare.
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    hashes.push_back(text);
  }
  pclose(pipe);
  return hashes;
}

TEST_F(DataSet, RecordHashIsTheMD5OfTheStoredRecord) {
  // Makes one row differ from its inserted state, so the hash is also checked on a record that was
  // rewritten.
  Sql("UPDATE os SET nome = 'mudou' WHERE n = 2");
  auto table = Table("os");
  table->Open();
  TDataCursor& cursor = *table->Handle();
  // Records start after a header whose size depends on the number of fields, and each takes a slot
  // of the physical record size.
  const std::int64_t first = DataHeaderSize(cursor.PhysicalFieldCount());
  const std::int64_t slot = cursor.PhysicalRecordSize();
  std::vector<std::int64_t> offsets;
  std::vector<std::string> ours;
  table->First();
  while (!table->Eof()) {
    const std::int32_t physical = TDataCursor::GetRecordNo(table->ActiveBuffer());
    EXPECT_GT(physical, 0);
    // Physical numbers count from 1: record 3 starts at first + 2 * slot, and its hashed bytes 25
    // further on. Widening to 64 bits comes before the multiplication, so a large offset cannot
    // overflow.
    offsets.push_back(first + std::int64_t{physical - 1} * slot + 25);
    ours.push_back(table->RecordHash());
    table->Next();
  }
  ASSERT_EQ(ours.size(), 5u);
  // The helper answers in the order of the offsets, which is the order the rows were read in, so
  // the lists compare item by item. The length leaves out the 25 prefix bytes skipped above.
  EXPECT_EQ(ours, PythonMD5(folder.System("os.dat"), slot - 25, offsets));
}

}  // namespace vortaq_dataset_test
}  // namespace
}  // namespace vortaq::components
