// EmptyTable, CopyTable and OptimizeTable: what the emptied table keeps,
// which records, fields and indexes a copy gets and in what order, the
// optimized table's physical order, its count and backup files, and the
// progress reports; every table they make passes a verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/expression/exp_token.h"
#include "library/values/stored_value.h"
#include "support/restructure_fixture.h"

namespace vortaq::testing {
namespace {
namespace cursor_copy_test {

// Data carries the address of the caller's vector, cast back here, so that vector has to outlive
// the operation that reports into it. Each report is appended as it comes and answered with true.
bool CollectProgress(TClientData Data, std::uint16_t Percent) {
  reinterpret_cast<std::vector<std::uint16_t>*>(Data)->push_back(Percent);
  return true;
}

class CursorCopy : public RestructureFixture {
 protected:
  // The rows' record IDs and names ("ID|Codigo|Nome"), without value and memo.
  static std::vector<std::string> Heads(const std::vector<std::string>& Rows) {
    std::vector<std::string> heads;
    for (const std::string& row : Rows) {
      std::size_t cut = row.find('|');
      cut = row.find('|', cut + 1);
      cut = row.find('|', cut + 1);
      heads.push_back(row.substr(0, cut));
    }
    return heads;
  }
  // Equal neighbours pass the sort check, so 0, 50, 50, 100 is accepted, while 100, 100 fails the
  // count: the end is reported exactly once. The ASSERT stops an empty list before back() is
  // called on it, and it leaves only this helper, not the calling test.
  static void ExpectProgressEndsAt100(const std::vector<std::uint16_t>& Reports) {
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(Reports.begin(), Reports.end()));
    EXPECT_EQ(std::count(Reports.begin(), Reports.end(), 100), 1);
  }
};

// --- EmptyTable ---------------------------------------------------------------------------------

TEST_F(CursorCopy, EmptyTableKeepsTheFullTextParameters) {
  TLocaleStringList stopWords;
  stopWords.Add("PARA");
  stopWords.Add("COM");
  TCreateTableParams params;
  // The parameters hold a pointer to the list, not a copy, so stopWords must live until Customers
  // has created the table.
  params.TextIndexStopWords = &stopWords;
  params.TextIndexSpaceChars.Include('-');
  Customers("vazia", 5, false, nullptr, params);
  TDataCursor& c = Cursor("vazia");
  c.SetExclusive(true);
  c.OpenCursor();
  // Both settings are copied by value before the table is emptied. References into the cursor
  // would only compare its later state with itself.
  const TLocaleStringList words = c.TextStopWords();
  const TCharSet spaces = c.TextSpaceChars();
  c.EmptyTable();
  EXPECT_EQ(c.GetRecordCount(), 0);
  EXPECT_TRUE(c.IsBOF() && c.IsEOF());
  c.CloseCursor(false);
  // A second cursor opens the table anew, so the comparisons below rest on what the table itself
  // holds and not on what the first cursor still has in memory.
  TDataCursor& r = Cursor("vazia");
  r.OpenCursor();
  EXPECT_TRUE(SameLocaleStringLists(0, &r.TextStopWords(), &words));
  // The whole set is compared byte by byte, so the test fails on a lost '-' and equally on a
  // character that was added.
  EXPECT_EQ(std::memcmp(&r.TextSpaceChars(), &spaces, sizeof spaces), 0);
  EXPECT_EQ(r.GetRecordCount(), 0);
  // The record count is checked along with the number of physical records in use: after emptying,
  // the old five may not linger in the file as used space.
  EXPECT_EQ(r.PhysicalRecordsUsed(), 0);
  // The emptied table takes records again.
  TRecordBytes record = NewRecord(r);
  PutText(r, record, 2, "NOVO");
  r.AppendRecord(record.data());
  r.CloseCursor(false);
  EXPECT_EQ(Rows("vazia").size(), 1u);
  EXPECT_TRUE(Verify("vazia").result) << Verify("vazia").Text();
}

// The cursor is opened without SetExclusive, so EmptyTable must refuse. Reading both rows
// afterwards shows that the refusal comes before anything is removed.
TEST_F(CursorCopy, EmptyTableNeedsAnExclusiveCursor) {
  Customers("partilhada", 2);
  TDataCursor& c = Cursor("partilhada");
  c.OpenCursor();
  EXPECT_EQ(CatchEngineError([&] { c.EmptyTable(); }).ErrorCode(), VORTAQ_NEEDEXCLACCESS);
  c.CloseCursor(false);
  EXPECT_EQ(Rows("partilhada").size(), 2u);
}

// --- CopyTable
// ------------------------------------------------------------------------------------

TEST_F(CursorCopy, CopiesTheVisibleRecordsInTheCurrentOrder) {
  // Names run backwards through the file: the name order is not physical.
  Customers("origem", 9, false, [](int i) { return 10 - i; });
  // Record 1 holds name 9 and record 9 holds name 1, so a copy made in physical order would come
  // out exactly reversed and could not pass by chance.
  TDataCursor& c = Cursor("origem");
  c.OpenCursor();
  c.SetIndexName("PorNome");
  TRecordBytes low = NewRecord(c);
  TRecordBytes high = NewRecord(c);
  PutText(c, low, 2, Name(3));
  PutText(c, high, 2, Name(6));
  // Both ends belong to the range: names 3, 4, 5 and 6 stay visible, which are records 7, 6, 5 and
  // 4 in that order.
  c.SetRange(false, low.data(), 1, high.data(), 1);
  // The expected rows are read through the same cursor, with its index and range in force, before
  // the copy moves its position.
  const std::vector<std::string> visible = Rows(c);
  ASSERT_EQ(visible.size(), 4u);
  std::vector<std::uint16_t> progress;
  c.SetProgressCallback(reinterpret_cast<TClientData>(&progress), CollectProgress);
  c.CopyTable("", "copia", true, false);
  // The copy walks the source cursor itself and leaves it behind the last visible record.
  EXPECT_TRUE(c.IsEOF());
  c.CloseCursor(false);
  ExpectProgressEndsAt100(progress);
  // In the copy's physical order: the range's records in name order, with
  // their record IDs and values.
  EXPECT_EQ(Rows("copia", kPhysicalOrderIndexPos), visible);
  EXPECT_TRUE(Verify("copia").result) << Verify("copia").Text();
}

TEST_F(CursorCopy, IndexesComeOnlyWhenAskedFor) {
  struct Case {
    bool copyIndexes;
    std::uint8_t indexCount;
    bool autoPrimary;
  };
  // With the indexes the copy has the one index of the source. Without them it has none, and the
  // table then reports an automatic primary index instead.
  const Case cases[] = {{true, 1, false}, {false, 0, true}};
  Customers("idx", 4);
  // Both rounds write to the same target name, so the second copy also replaces the first, and an
  // index left over from round one would show in the count.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.copyIndexes);
    TDataCursor& c = Cursor("idx");
    c.OpenCursor();
    c.CopyTable("", "idxcopia", k.copyIndexes, false);
    c.CloseCursor(false);
    TDataCursor& r = Cursor("idxcopia");
    r.OpenCursor();
    EXPECT_EQ(r.GetIndexCount(), k.indexCount);
    EXPECT_EQ(r.GetAutoPrimaryIndex(), k.autoPrimary);
    EXPECT_EQ(r.GetRecordCount(), 4);
    r.CloseCursor(false);
    EXPECT_TRUE(Verify("idxcopia").result) << Verify("idxcopia").Text();
  }
}

TEST_F(CursorCopy, HiddenFieldsStayBehindAndTheRestPairUp) {
  Customers("oculta", 3);
  TDataCursor& c = Cursor("oculta");
  c.OpenCursor();
  const std::vector<std::string> rows = Rows(c);
  // Only this cursor's own definition of the third field is changed. The rows were read just
  // before, so they still carry the value column that the loop below cuts out.
  c.GetFieldDefinitionByPos(3)->Hidden = 1;
  c.CopyTable("", "semvalor", true, false);
  c.CloseCursor(false);
  TDataCursor& r = Cursor("semvalor");
  r.OpenCursor();
  ASSERT_EQ(r.FieldCount(), 3);
  // With the third field left out, the memo moves up from position 4 to 3. Pairing source and
  // target by position alone would put the value into it.
  EXPECT_EQ(r.GetFieldDefinitionByPos(3)->FieldName.Str(), "Obs");
  EXPECT_EQ(r.GetIndexCount(), 1);
  const std::vector<std::string> copied = Rows(r);
  r.CloseCursor(false);
  ASSERT_EQ(copied.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The value column is gone; the rest is the same.
    const std::size_t valueStart = rows[i].find('|', rows[i].find('|', rows[i].find('|') + 1) + 1);
    // For a row "1|1|CLIENTE 1|V|M" valueStart is the third bar and valueEnd the fourth. Joining
    // the text before the third to the text from the fourth on gives "1|1|CLIENTE 1|M", with a
    // single bar between name and memo.
    const std::size_t valueEnd = rows[i].find('|', valueStart + 1);
    EXPECT_EQ(copied[i], rows[i].substr(0, valueStart) + rows[i].substr(valueEnd));
  }
  EXPECT_TRUE(Verify("semvalor").result) << Verify("semvalor").Text();
}

// Codigo * 2, typed as the verifier leaves it.
TExpTokenTreePtr Double() {
  // The nodes are built bottom up and then linked both ways: the product points down to its
  // operands and each operand points up to the product. Only the root goes into the returned
  // pointer, so the operands are reached through it.
  auto* field = new TExpToken;
  field->TokenType = etFIELD;
  field->TokenOperator = eoFIELD;
  field->FieldName.Assign("Codigo");
  field->FieldNumber = 1;
  field->DataType = ftInteger;
  field->SetDataSize(4);
  auto* two = new TExpToken;
  two->TokenType = etCONST;
  two->TokenOperator = eoCONST;
  two->DataType = ftInteger;
  two->SetDataSize(4);
  // The constant is stored as four little-endian bytes, matching the data size set on the line
  // before.
  StoreLE32(two->Value(), 2);
  auto* times = new TExpToken;
  times->TokenType = etBINARY;
  times->TokenOperator = eoMUL;
  times->DataType = ftInteger;
  times->SetDataSize(4);
  times->LeftExpToken = field;
  times->RightExpToken = two;
  field->UpperExpToken = times;
  two->UpperExpToken = times;
  return TExpTokenTreePtr(times);
}

TEST_F(CursorCopy, CalculatedFieldsBecomeStoredOnes) {
  Customers("calc", 4);
  TDataCursor& c = Cursor("calc");
  c.OpenCursor();
  // A view of Codigo, Nome and Codigo * 2, as a query result has it.
  TTableDefinition mapping;
  mapping.fields.push_back(*c.GetFieldDefinitionByPos(1));
  mapping.fields.push_back(*c.GetFieldDefinitionByPos(2));
  // Value initialization zeroes every member that is not set below. The number 10 differs from the
  // field's position, 3, so a mix-up of the two would show.
  TFieldDefinition calc{};
  calc.FieldNum = 10;
  calc.FieldName.Assign("Dobro");
  calc.DataType = ftInteger;
  calc.ExpressionField = 1;
  mapping.fields.push_back(calc);
  // The pointers are taken after the last push_back, since growing the container may move its
  // elements.
  for (std::size_t i = 0; i < 3; ++i) mapping.fieldPointers[i] = &mapping.fields[i];
  TExpTokenTreePtr tree = Double();
  // One entry per mapped field, in field order, with null for fields that are read from the
  // record. The entries are raw pointers, so tree must stay alive until the copy has been made.
  std::vector<TExpToken*> trees = {nullptr, nullptr, tree.get()};
  c.SetFieldMapping(3, mapping.FieldList(), trees);
  c.CopyTable("", "dobros", true, false);
  c.CloseCursor(false);
  TDataCursor& r = Cursor("dobros");
  r.OpenCursor();
  ASSERT_EQ(r.FieldCount(), 3);
  EXPECT_FALSE(r.HasExpressionFields());
  EXPECT_EQ(r.GetFieldDefinitionByPos(3)->ExpressionField, 0);
  EXPECT_EQ(r.GetIndexCount(), 1);
  r.CloseCursor(false);
  const std::vector<std::string> rows = Rows("dobros");
  ASSERT_EQ(rows.size(), 4u);
  // The fourth column is the calculated one, now read from storage: 1 * 2 = 2 here and 4 * 2 = 8
  // in the last row. Value and memo are absent because the view did not map them.
  EXPECT_EQ(rows[0], "1|1|CLIENTE 1|2");
  EXPECT_EQ(rows[3], "4|4|CLIENTE 4|8");
  EXPECT_TRUE(Verify("dobros").result) << Verify("dobros").Text();
}

TEST_F(CursorCopy, AnExistingTargetIsReplaced) {
  Customers("nova", 3);
  // The old target has more rows than the source, so records surviving from it would make the two
  // lists differ.
  Customers("velha", 7);
  TDataCursor& c = Cursor("nova");
  c.OpenCursor();
  c.CopyTable("", "velha", true, false);
  c.CloseCursor(false);
  EXPECT_EQ(Rows("velha"), Rows("nova"));
}

TEST_F(CursorCopy, CopiesIntoAnotherDatabase) {
  TempFolder other;
  ASSERT_TRUE(other.ok());
  Customers("daqui", 3);
  TDataCursor& c = Cursor("daqui");
  c.OpenCursor();
  c.CopyTable(other.Engine(), "dali", false, false);
  c.CloseCursor(false);
  // The other folder is opened as a directory of the same session, so that Rows can read the copy
  // there just as it reads the source here.
  TDataDirectory* there = session->OpenDataDirectory("Outra", other.Engine(), false, false, false);
  EXPECT_EQ(Rows("dali", 0, there), Rows("daqui"));
  EXPECT_TRUE(Exists("daqui", ".dat"));
  EXPECT_FALSE(ReadSystemFile(other.System("dali.dat")).empty());
}

// --- OptimizeTable -----------------------------------------------------------------------------

TEST_F(CursorCopy, OptimizeWritesTheIndexOrderAndDropsTheGaps) {
  struct Case {
    const char* index;
    bool descending;
    bool suppressBackups;
  };
  // The cases cover an ascending index, a descending one with backups suppressed, and an empty
  // index name, for which the rows are expected in the order of index position 0.
  const Case cases[] = {{"PorNome", false, false}, {"PorNome", true, true}, {"", false, false}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(n);
    const std::string t = "otim" + std::to_string(n++);
    // As 4 and 9 have no common factor, this gives each name from 1 to 9 once, scattered: records
    // 1, 2, 3 and 4 get names 5, 9, 4 and 8. Neither name order then matches the physical order.
    Customers(t, 9, false, [](int i) { return (i * 4) % 9 + 1; });
    TDataCursor& w = Cursor(t);
    w.SetExclusive(true);
    if (k.descending) {
      TIndexDefinition down{};
      down.IndexName.Assign("PorNome");
      down.KeyDescending = 1;
      down.KeyDescendingFields.Descending[0] = 1;
      SetKeyField(down.KeyFields, 0, 2);
      w.OpenCursor();
      // The descending index takes over the same name, so the old one has to go first.
      // OptimizeTable and the expected rows can then use "PorNome" in both directions.
      w.DeleteIndex("PorNome");
      w.AddSecondaryIndex(down, false, false, false);
      w.CloseCursor(false);
    }
    // Every third record deleted: gaps in the file.
    w.OpenCursor();
    w.SetIndexPos(0);
    TRecordBytes record(w.RecordSize());
    w.SetToBegin();
    while (w.GetNextRecord(record.data()) == 0) {
      // Records 3, 6 and 9 go, which leaves six of nine, the count that OptimizeTable must return.
      if (TDataCursor::GetRecordID(record.data()) % 3 == 0) w.DeleteRecord(record.data());
    }
    w.CloseCursor(false);
    // The expected order is read through the index after the deletions and before the
    // optimization. Afterwards the same rows must appear when the file is read in physical order.
    const std::vector<std::string> ordered = Rows(t, k.index[0] == 0 ? 0 : 1);
    const std::size_t sizeBefore = Bytes(t, ".dat").size();

    TDataCursor& o = Cursor(t);
    o.SetExclusive(true);
    std::vector<std::uint16_t> progress;
    o.SetProgressCallback(reinterpret_cast<TClientData>(&progress), CollectProgress);
    EXPECT_EQ(o.OptimizeTable(k.index, k.suppressBackups, false), 6);
    EXPECT_FALSE(o.IsOpen());
    ExpectProgressEndsAt100(progress);
    EXPECT_EQ(Rows(t, kPhysicalOrderIndexPos), ordered);
    EXPECT_LT(Bytes(t, ".dat").size(), sizeBefore);
    // Each round has a table name of its own, so a backup file found here cannot come from an
    // earlier round.
    for (const char* e : {".dbk", ".ibk", ".bbk"}) {
      EXPECT_EQ(Exists(t, e), !k.suppressBackups) << e;
    }
    EXPECT_TRUE(Verify(t).result) << Verify(t).Text();
  }
  std::vector<std::string> tables = Tables();
  std::sort(tables.begin(), tables.end());
  // Only the three tables may be listed, so an optimization leaves no working table behind.
  // Sorting first keeps the test independent of the listing order.
  EXPECT_EQ(tables, (std::vector<std::string>{"otim0", "otim1", "otim2"}));
}

TEST_F(CursorCopy, OptimizingAnEmptyTableStillReplacesIt) {
  Customers("nada", 0);
  TDataCursor& o = Cursor("nada");
  o.SetExclusive(true);
  EXPECT_EQ(o.OptimizeTable("", false, false), 0);
  // With no records to write, the backup file is the evidence that the table was replaced and not
  // just skipped.
  EXPECT_TRUE(Exists("nada", ".dbk"));
  EXPECT_TRUE(Rows("nada").empty());
  EXPECT_TRUE(Verify("nada").result);
}

// The first cursor is neither exclusive nor open and fails on access. The second is exclusive, so
// it passes that condition and fails because it is open. The first is never opened, so it does not
// stand in the way of the exclusive opening.
TEST_F(CursorCopy, OptimizeNeedsAClosedExclusiveCursor) {
  Customers("guarda", 2);
  TDataCursor& shared = Cursor("guarda");
  EXPECT_EQ(CatchEngineError([&] { shared.OptimizeTable("", false, false); }).ErrorCode(),
            VORTAQ_NEEDEXCLACCESS);
  TDataCursor& open = Cursor("guarda");
  open.SetExclusive(true);
  open.OpenCursor();
  EXPECT_EQ(CatchEngineError([&] { open.OptimizeTable("", false, false); }).ErrorCode(),
            VORTAQ_TABLEOPEN);
}

}  // namespace cursor_copy_test
}  // namespace
}  // namespace vortaq::testing
