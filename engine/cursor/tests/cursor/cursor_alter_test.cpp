// AlterTable: the way each change takes (definitions only, indexes rebuilt
// in place, or the whole table rebuilt and swapped in), what the rebuilt
// table holds, the data-lost questions and their answers, the counters, the
// backup files, and a rebuild whose work folder is on another file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/restructure_fixture.h"

namespace vortaq::testing {
namespace {
namespace cursor_alter_test {

// Alters a small customer table in many ways and checks what is left on disk and in the records.
// Most tests create the table with Customers, pass a change of its definition to Alter, and
// compare rows, file bytes, backup files and the Verify result with the state before. Questions
// about lost data reach Answer, which logs each one in a DataLostAnswers and replies from the
// settings there, so a test can accept losses, stop at once or stop after some. The backup files
// show which way an alteration took: .dbk for a full rebuild, .ibk whenever the indexes were
// rebuilt.
struct DataLostCall {
  std::uint8_t cause;
  std::string context;
};

// Answers the data-lost questions: Continue as given, and StopAsking after
// StopAfter questions (0: never).
struct DataLostAnswers {
  bool continuing = true;
  std::size_t stopAfter = 0;
  // When not 0: the first ContinueFor answers continue, the next stops.
  std::size_t continueFor = 0;
  // Every question in the order asked; its size is also the counter that stopAfter and continueFor
  // are measured against.
  std::vector<DataLostCall> calls;
};

// Data must be the address of a DataLostAnswers that lives until AlterTable returns, since each
// question is written into it.
bool Answer(TClientData Data, std::uint8_t Cause, std::string& Context, bool& Continue,
            bool& StopAsking) {
  auto* answers = reinterpret_cast<DataLostAnswers*>(Data);
  // Logged before the replies are worked out, so calls.size() already counts this question.
  answers->calls.push_back({Cause, Context});
  // A continueFor other than 0 overrides continuing. With continueFor 1 the first question gives 1
  // <= 1 and goes on, the second gives 2 <= 1 and stops.
  Continue = answers->continueFor != 0 ? answers->calls.size() <= answers->continueFor
                                       : answers->continuing;
  // With stopAfter 2 the first question gives 1 >= 2, so asking goes on; the second gives 2 >= 2
  // and ends it. Continue is answered separately, so the alteration itself can still run to its
  // end.
  StopAsking = answers->stopAfter != 0 && answers->calls.size() >= answers->stopAfter;
  return true;
}

class CursorAlter : public RestructureFixture {
 protected:
  // Alters Table to the customer definition as Change leaves it.
  void Alter(const std::string& Table, const std::function<void(TTableDefinition&)>& Change,
             DataLostAnswers* Answers = nullptr, bool SuppressBackups = false,
             TCreateTableParams Params = {}, std::uint8_t IndexCount = 1) {
    TTableDefinition t;
    CustomerDefinition(t, true);
    Change(t);
    TDataCursor& a = Cursor(Table);
    // Without exclusive use AlterTable raises VORTAQ_NEEDEXCLACCESS, as
    // ABadDefinitionFailsBeforeAnythingChanges shows. IndexCount leaves out the entry at position
    // 0: a definition with indexes 1 and 2 set passes 2.
    a.SetExclusive(true);
    if (Answers != nullptr) a.SetDataLostCallback(reinterpret_cast<TClientData>(Answers), Answer);
    a.AlterTable(Params, SuppressBackups, false, false, t.FieldCount(), t.FieldList(), IndexCount,
                 t.IndexList());
    // The cursor is expected to be closed whether the change went through or a Continue of false
    // stopped it, so tests open a new cursor to look at the result.
    EXPECT_FALSE(a.IsOpen());
  }
};

// --- The three ways ----------------------------------------------------------------------------

enum class Way { DefinitionsOnly, Indexes, Full };

struct WayCase {
  const char* name;
  std::function<void(TTableDefinition&)> change;
  Way way;
};

// Runs one change per table and reads the way it took from the backups: none for definitions only,
// .ibk for an index rebuild, .ibk and .dbk for a full one. None of these changes may lose a
// record.
TEST_F(CursorAlter, EachChangeTakesItsWayAndKeepsEveryRecord) {
  const std::vector<WayCase> cases = {
      {"field renamed", [](TTableDefinition& t) { t.fields[1].FieldName.Assign("Cliente"); },
       Way::DefinitionsOnly},
      {"description", [](TTableDefinition& t) { t.fields[2].Description.Assign("o valor"); },
       Way::DefinitionsOnly},
      {"index renamed", [](TTableDefinition& t) { t.indexes[1].IndexName.Assign("Nomes"); },
       Way::DefinitionsOnly},
      {"index made descending",
       [](TTableDefinition& t) {
         // Descending order is set twice, for the index and for its first key field.
         t.indexes[1].KeyDescending = 1;
         t.indexes[1].KeyDescendingFields.Descending[0] = 1;
       },
       Way::Indexes},
      {"index case-insensitive", [](TTableDefinition& t) { t.indexes[1].KeyCaseInsensitive = 1; },
       Way::Indexes},
      {"primary on the name", [](TTableDefinition& t) { t.SetIndex(0, "", {2}, true); },
       Way::Indexes},
      {"automatic primary", [](TTableDefinition& t) { t.indexes[0] = {}; }, Way::Indexes},
      {"default text", [](TTableDefinition& t) { t.fields[2].Default.Assign("5"); }, Way::Full},
      {"maximum text", [](TTableDefinition& t) { t.fields[2].Maximum.Assign("2000"); }, Way::Full},
      {"field longer", [](TTableDefinition& t) { t.fields[1].Length = 40; }, Way::Full},
      {"field not required", [](TTableDefinition& t) { t.fields[1].Required = 0; }, Way::Full},
  };
  int n = 0;
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a table of its own, so backups left by one case cannot be mistaken for those
    // of the next.
    const std::string t = "alt" + std::to_string(n++);
    Customers(t, 6);
    const std::vector<std::string> before = Rows(t);
    const std::string area = RecordArea(t);
    Alter(t, c.change);
    EXPECT_EQ(Exists(t, ".dbk"), c.way == Way::Full);
    EXPECT_EQ(Exists(t, ".ibk"), c.way != Way::DefinitionsOnly);
    // Short of a full rebuild the record area must stay the same byte for byte; a full rebuild
    // writes a new one, so there only the rows are compared.
    if (c.way != Way::Full) {
      EXPECT_EQ(RecordArea(t), area);
    }
    EXPECT_EQ(Rows(t), before);
    // The streamed part runs only when the expectation fails, so the second Verify costs nothing
    // on a pass.
    EXPECT_TRUE(Verify(t).result) << Verify(t).Text();
  }
}

TEST_F(CursorAlter, ABadDefinitionFailsBeforeAnythingChanges) {
  Customers("ruim", 3);
  const std::string data = Bytes("ruim", ".dat");
  const std::string index = Bytes("ruim", ".idx");
  TTableDefinition t;
  CustomerDefinition(t, true);
  // The customer definition has four fields, so an index on field 7 cannot be built.
  t.SetIndex(1, "PorNada", {7});
  TDataCursor& a = Cursor("ruim");
  a.SetExclusive(true);
  // Any error code will do here; what matters is that the file bytes compared below are unchanged.
  EXPECT_NE(CatchEngineError([&] {
              a.AlterTable({}, false, false, false, t.FieldCount(), t.FieldList(), 1,
                           t.IndexList());
            }).ErrorCode(),
            0);
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(Bytes("ruim", ".dat"), data);
  EXPECT_EQ(Bytes("ruim", ".idx"), index);
  // This cursor never asks for exclusive use. Its definition is a valid one, so only the kind of
  // access can be the reason for the refusal.
  TDataCursor& shared = Cursor("ruim");
  TTableDefinition u;
  CustomerDefinition(u, true);
  EXPECT_EQ(CatchEngineError([&] {
              shared.AlterTable({}, false, false, false, u.FieldCount(), u.FieldList(), 1,
                                u.IndexList());
            }).ErrorCode(),
            VORTAQ_NEEDEXCLACCESS);
}

TEST_F(CursorAlter, DefinitionsOnlyStoresTheNewNamesAndHeader) {
  Customers("nomes", 3);
  TCreateTableParams params;
  params.UserMajorVersion = 7;
  params.Description = "clientes da loja";
  Alter(
      "nomes",
      [](TTableDefinition& t) {
        t.fields[1].FieldName.Assign("Cliente");
        t.indexes[1].IndexName.Assign("PorCliente");
      },
      nullptr, false, params);
  TDataCursor& c = Cursor("nomes");
  c.OpenCursor();
  EXPECT_EQ(c.GetFieldDefinitionByPos(2)->FieldName.Str(), "Cliente");
  EXPECT_EQ(c.UserMajorVersion(), 7);
  EXPECT_EQ(c.Description(), "clientes da loja");
  c.SetIndexName("PorCliente");
  // The renamed index keeps its position, 1, as only its name was changed.
  EXPECT_EQ(c.IndexPos(), 1);
}

// --- Full rebuild -----------------------------------------------------------------------------

TEST_F(CursorAlter, FullRebuildConvertsCarriesAndRenumbers) {
  Customers("conv", 5);
  TDataCursor& before = Cursor("conv");
  before.OpenCursor();
  // Kept to show later that the rebuild carries the record counter over instead of starting it
  // again.
  const std::int32_t lastID = before.LastRecordID();
  before.CloseCursor(false);
  // Valor dropped, Nome cut to 8 characters, a new field numbered 9 before
  // the memo, and the name index kept on Nome.
  DataLostAnswers answers;
  // Five records would mean five questions about Valor; the second answer ends the asking, and the
  // remaining records are converted without one.
  answers.stopAfter = 2;
  Alter(
      "conv",
      [](TTableDefinition& t) {
        t.fields[1].Length = 8;
        t.fields.erase(t.fields.begin() + 2);
        TFieldDefinition& extra = t.fields.emplace_back();
        extra = {};
        extra.FieldNum = 9;
        extra.FieldName.Assign("Extra");
        extra.DataType = ftInteger;
        // Puts Extra before the memo. From here on the reference extra names the memo's element,
        // so the new field has to be filled in before this line.
        std::swap(t.fields[2], t.fields[3]);
        // Erasing and adding can shift or move the elements, so the pointers are taken again after
        // the last change to the list.
        for (std::size_t i = 0; i < t.fields.size(); ++i) t.fieldPointers[i] = &t.fields[i];
      },
      &answers);
  // Dropping Valor is asked per record until StopAsking.
  ASSERT_EQ(answers.calls.size(), 2u);
  for (const DataLostCall& call : answers.calls) {
    EXPECT_EQ(call.cause, TDataCursor::dlFieldDeletion);
    EXPECT_EQ(call.context, "Valor");
  }
  const std::vector<std::string> rows = Rows("conv");
  ASSERT_EQ(rows.size(), 5u);
  // "CLIENTE 1" cut to 8 characters loses its digit, and the blank left at the end does not show
  // in the row. The dash is the new field, which has no value yet.
  EXPECT_EQ(rows[0], "1|1|CLIENTE|-|memo 1");
  EXPECT_EQ(rows[4], "5|5|CLIENTE|-|memo 5");
  TDataCursor& after = Cursor("conv");
  after.OpenCursor();
  EXPECT_EQ(after.FieldCount(), 4);
  for (std::uint16_t f = 1; f <= 4; ++f) {
    // Fields are numbered by position again: the gap left by Valor at 3 is closed and the 9 given
    // to Extra becomes 3.
    EXPECT_EQ(after.GetFieldDefinitionByPos(f)->FieldNum, f);
  }
  EXPECT_EQ(after.LastRecordID(), lastID);
  after.SetIndexName("PorNome");
  after.CloseCursor(false);
  for (const char* e : {".dbk", ".ibk", ".bbk"}) EXPECT_TRUE(Exists("conv", e)) << e;
  EXPECT_TRUE(Verify("conv").result) << Verify("conv").Text();
  // Nothing of the work table stays behind.
  EXPECT_EQ(Tables(), std::vector<std::string>{"conv"});
}

TEST_F(CursorAlter, ContinueFalseLeavesTheOldTableWholeWithoutBackups) {
  Customers("parar", 4);
  const std::string data = Bytes("parar", ".dat");
  const std::string index = Bytes("parar", ".idx");
  const std::string blobs = Bytes("parar", ".blb");
  DataLostAnswers answers;
  // The first answer already stops the rebuild, hence one question for four records. The three
  // files must then match their earlier bytes, and no backup may exist because nothing was
  // replaced.
  answers.continuing = false;
  Alter(
      "parar",
      [](TTableDefinition& t) {
        t.fields.erase(t.fields.begin() + 2);
        for (std::size_t i = 0; i < t.fields.size(); ++i) t.fieldPointers[i] = &t.fields[i];
      },
      &answers);
  EXPECT_EQ(answers.calls.size(), 1u);
  EXPECT_EQ(Bytes("parar", ".dat"), data);
  EXPECT_EQ(Bytes("parar", ".idx"), index);
  EXPECT_EQ(Bytes("parar", ".blb"), blobs);
  for (const char* e : {".dbk", ".ibk", ".bbk"}) EXPECT_FALSE(Exists("parar", e)) << e;
  EXPECT_EQ(Tables(), std::vector<std::string>{"parar"});
}

TEST_F(CursorAlter, SuppressedBackupsLeaveNoBackupFiles) {
  Customers("semcopia", 3);
  // A changed default takes the full rebuild, which would leave a .dbk if backups were not
  // suppressed.
  Alter(
      "semcopia", [](TTableDefinition& t) { t.fields[2].Default.Assign("1"); }, nullptr, true);
  for (const char* e : {".dbk", ".ibk", ".bbk"}) EXPECT_FALSE(Exists("semcopia", e)) << e;
  EXPECT_EQ(Rows("semcopia").size(), 3u);
  EXPECT_EQ(Tables(), std::vector<std::string>{"semcopia"});
}

TEST_F(CursorAlter, ValidityFailuresAreAskedAndTheRecordsLeftOut) {
  Customers("validos", 6);
  DataLostAnswers answers;
  // Valor at most 3: records 4 to 6 fail their maximum.
  Alter(
      "validos", [](TTableDefinition& t) { t.fields[2].Maximum.Assign("3"); }, &answers);
  ASSERT_EQ(answers.calls.size(), 3u);
  for (const DataLostCall& call : answers.calls) {
    EXPECT_EQ(call.cause, TDataCursor::dlValidityCheckFail);
    EXPECT_EQ(call.context, "Valor");
  }
  // The three failing records are left out because each question was answered with Continue; the
  // other three stay.
  EXPECT_EQ(Rows("validos").size(), 3u);
  EXPECT_TRUE(Verify("validos").result);
}

TEST_F(CursorAlter, TheCounterNeverGoesDown) {
  struct Case {
    std::int32_t given;
    bool full;
    std::int32_t expected;
  };
  // Six records: the counter stands at 6.
  const Case cases[] = {{-1, false, 6}, {-1, true, 6},   {2, false, 6},
                        {2, true, 6},   {50, false, 50}, {50, true, 50}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string t = "cont" + std::to_string(n++);
    Customers(t, 6);
    TCreateTableParams params;
    params.LastAutoIncID = c.given;
    const bool full = c.full;
    Alter(
        t,
        [full](TTableDefinition& d) {
          // A new default forces the full rebuild; without it just the header has to change. The
          // .dbk check below confirms which way was taken.
          if (full) d.fields[2].Default.Assign("1");
        },
        nullptr, false, params);
    TDataCursor& a = Cursor(t);
    a.OpenCursor();
    EXPECT_EQ(a.LastAutoIncID(), c.expected);
    EXPECT_EQ(Exists(t, ".dbk"), c.full);
  }
}

TEST_F(CursorAlter, IntegerMadeAutoIncrementFillsItsBlanks) {
  TTableDefinition t;
  t.AddField("Numero", ftInteger);
  t.AddField("Nome", ftString, 20);
  TDataCursor& c = Cursor("numeros");
  c.SetExclusive(true);
  c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
  for (int i = 1; i <= 4; ++i) {
    TRecordBytes record = NewRecord(c);
    // Record 2 alone gets a number, so a blank comes both before and after the stored 10.
    if (i == 2) PutInteger(c, record, 1, 10);
    PutText(c, record, 2, Name(i));
    c.AppendRecord(record.data());
  }
  c.CloseCursor(false);
  TTableDefinition n;
  n.AddField("Numero", ftInteger, 0, fstAutoInc);
  n.AddField("Nome", ftString, 20);
  TDataCursor& a = Cursor("numeros");
  a.SetExclusive(true);
  a.AlterTable({}, false, false, false, n.FieldCount(), n.FieldList(), 0, n.IndexList());
  TDataCursor& r = Cursor("numeros");
  r.OpenCursor();
  std::vector<std::int32_t> numbers;
  TRecordBytes record(r.RecordSize());
  r.SetToBegin();
  while (r.GetNextRecord(record.data()) == 0) numbers.push_back(GetInteger(r, record, 1));
  // The stored 10 stays; the blanks take values after it, none twice.
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[1], 10);
  std::vector<std::int32_t> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, equal numbers would be neighbours, so finding no equal pair proves that none
  // was given twice.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const std::int32_t v : numbers) EXPECT_GT(v, 0);
}

// --- Index rebuild --------------------------------------------------------------------------

TEST_F(CursorAlter, NewUniqueIndexDropsTheSecondOfEachDuplicate) {
  // With the last argument true the names repeat in pairs: records 1 and 2 share one, then 3 and
  // 4, then 5 and 6.
  Customers("dupl", 6, true);
  DataLostAnswers answers;
  Alter(
      "dupl",
      [](TTableDefinition& t) {
        t.SetIndex(1, "PorNome", {2}, true);
        // A second new index, so that dropping a record must also keep its key out of an index
        // that had no violation.
        t.SetIndex(2, "PorValor", {3});
      },
      &answers, false, {}, 2);
  // One question per pair, about its second record: 2, 4 and 6 go, and 1, 3 and 5 stay.
  ASSERT_EQ(answers.calls.size(), 3u);
  for (const DataLostCall& call : answers.calls) {
    EXPECT_EQ(call.cause, TDataCursor::dlKeyViolation);
    EXPECT_EQ(call.context, "PorNome");
  }
  const std::vector<std::string> rows = Rows("dupl");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 14), "1|1|CLIENTE 1|");
  EXPECT_EQ(rows[2].substr(0, 14), "5|5|CLIENTE 3|");
  EXPECT_EQ(rows[2].substr(rows[2].size() - 7), "|memo 5");
  // No index keeps a key of a dropped record, no word and no BLOB stays.
  EXPECT_TRUE(Verify("dupl").result) << Verify("dupl").Text();
  // Records were dropped by the index rebuild in place; a .dbk would mean that the whole table had
  // been rebuilt.
  EXPECT_FALSE(Exists("dupl", ".dbk"));
}

TEST_F(CursorAlter, StoppedIndexRebuildBringsTheIndexFileBack) {
  Customers("voltar", 6, true);
  const std::string index = Bytes("voltar", ".idx");
  DataLostAnswers answers;
  answers.continuing = false;
  Alter(
      "voltar", [](TTableDefinition& t) { t.SetIndex(1, "PorNome", {2}, true); }, &answers);
  EXPECT_EQ(answers.calls.size(), 1u);
  // By the time the duplicate is found the rebuild is under way, so the old index file has to be
  // put back exactly as it was.
  EXPECT_EQ(Bytes("voltar", ".idx"), index);
  EXPECT_EQ(Rows("voltar").size(), 6u);
  EXPECT_TRUE(Verify("voltar").result) << Verify("voltar").Text();
}

TEST_F(CursorAlter, ARecordDroppedBeforeTheStopStaysWithItsKeys) {
  // The first duplicate's loss is accepted, the second stops the pass: the
  // index file comes back, and so must the first duplicate's record.
  Customers("meio", 6, true);
  const std::vector<std::string> before = Rows("meio");
  DataLostAnswers answers;
  answers.continueFor = 1;
  Alter(
      "meio", [](TTableDefinition& t) { t.SetIndex(1, "PorNome", {2}, true); }, &answers);
  // Three pairs could raise three questions, but the stop at the second means the third is never
  // reached.
  EXPECT_EQ(answers.calls.size(), 2u);
  EXPECT_EQ(Rows("meio"), before);
  EXPECT_TRUE(Verify("meio").result) << Verify("meio").Text();
}

TEST_F(CursorAlter, FewerIndexesAreDroppedFromTheTop) {
  Customers("menos", 4);
  // The entry is cleared and the count passed as 0, which leaves the table with its primary index
  // alone.
  Alter(
      "menos", [](TTableDefinition& t) { t.indexes[1] = {}; }, nullptr, false, {}, 0);
  TDataCursor& c = Cursor("menos");
  c.OpenCursor();
  EXPECT_EQ(c.GetIndexCount(), 0);
  c.CloseCursor(false);
  EXPECT_TRUE(Verify("menos").result) << Verify("menos").Text();
}

// --- In memory ------------------------------------------------------------------------------

bool CollectProgress(TClientData Data, std::uint16_t Percent) {
  // Data must be the address of a vector of std::uint16_t; each reported percentage is added to it
  // in order.
  reinterpret_cast<std::vector<std::uint16_t>*>(Data)->push_back(Percent);
  return true;
}

TEST_F(CursorAlter, InMemoryTablesAreRebuiltWithoutBackups) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, true);
  ASSERT_TRUE(memory->InMemory());
  TDataDirectory* disk = directory;
  // The fixture's helpers work on directory, so pointing it at the in-memory one lets Customers,
  // Rows and Verify run there; the disk one is put back at the end.
  directory = memory;
  // The in-memory folder is the process's: other tests' tables may be there.
  std::vector<std::string> tables = Tables();
  // The list expected after the test is what was there before plus "mem", so a work table left
  // behind shows up while tables of other tests do no harm.
  tables.push_back("mem");
  std::sort(tables.begin(), tables.end());
  Customers("mem", 5);
  const std::vector<std::string> before = Rows("mem");
  TTableDefinition t;
  CustomerDefinition(t, true);
  t.fields[2].Default.Assign("3");
  TDataCursor& a = Cursor("mem");
  a.SetExclusive(true);
  std::vector<std::uint16_t> progress;
  a.SetProgressCallback(reinterpret_cast<TClientData>(&progress), CollectProgress);
  a.AlterTable({}, false, false, false, t.FieldCount(), t.FieldList(), 1, t.IndexList());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The end is reported once and as the last value, even though a full rebuild has several stages.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
  EXPECT_EQ(Rows("mem"), before);
  for (const char* e : {".dbk", ".ibk", ".bbk"}) {
    EXPECT_FALSE(engine->FileExists(memory->Directory() + "mem" + e, true, false)) << e;
  }
  std::vector<std::string> after = Tables();
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, tables);
  TDataCursor& o = Cursor("mem");
  o.SetExclusive(true);
  // The result matches the table's five records, and the rows read the same afterwards.
  EXPECT_EQ(o.OptimizeTable("PorNome", true, false), 5);
  EXPECT_EQ(Rows("mem"), before);
  EXPECT_TRUE(Verify("mem").result) << Verify("mem").Text();
  directory = disk;
}

// --- The work folder ----------------------------------------------------------------------

// A full rebuild stages its table in the work folder; whether it is swapped
// in or dropped, no file of it (its journal included) stays there.
TEST_F(CursorAlter, AFullRebuildLeavesNothingInTheWorkFolder) {
  // One case goes through to the swap, the other stops at its first question, so both the success
  // and the abandon path have to clean up.
  struct Case {
    const char* name;
    bool continuing;
  };
  for (const Case& c : {Case{"trocada", true}, Case{"largada", false}}) {
    SCOPED_TRACE(c.name);
    Customers(c.name, 3);
    DataLostAnswers answers;
    answers.continuing = c.continuing;
    Alter(
        c.name,
        [](TTableDefinition& t) {
          t.fields.erase(t.fields.begin() + 2);
          for (std::size_t i = 0; i < t.fields.size(); ++i) t.fieldPointers[i] = &t.fields[i];
        },
        &answers);
    // With Continue true each of the three records asks about the dropped field; with false the
    // first question is the last.
    ASSERT_EQ(answers.calls.size(), c.continuing ? 3u : 1u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.System())) {
      // The folder's lock file is the directory's, not the staged table's.
      const std::string name = entry.path().filename().string();
      if (name != "vortaq.lck") left.push_back(name);
    }
    // left.front() is evaluated only if the check fails, and then the list cannot be empty.
    EXPECT_TRUE(left.empty()) << left.front();
    // Three rows either way: dropping a field loses its values but no record.
    EXPECT_EQ(Rows(c.name).size(), 3u);
  }
}

// --- The work folder on another file system --------------------------------------------------

TEST_F(CursorAlter, WorkFolderOnAnotherFileSystem) {
  const std::unique_ptr<TempFolder> elsewhere = FolderOnAnotherFileSystem();
  ASSERT_TRUE(elsewhere->ok());
  // Set before Alter so that the table is staged there. A plain rename cannot cross file systems,
  // so this exercises bringing the finished files in without one.
  session->SetPrivateDirectory(elsewhere->Engine());
  Customers("longe", 5);
  const std::vector<std::string> before = Rows("longe");
  Alter(
      "longe", [](TTableDefinition& t) { t.fields[2].Default.Assign("2"); }, nullptr, true);
  EXPECT_EQ(Rows("longe"), before);
  EXPECT_TRUE(Verify("longe").result);
  EXPECT_EQ(Tables(), std::vector<std::string>{"longe"});
}

}  // namespace cursor_alter_test
}  // namespace
}  // namespace vortaq::testing
