// Verifying and repairing a table: damage put into the files at known
// offsets gives its log lines, verification leaves the files as they were,
// and a repair brings verification back to true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "core/tables/data_table.h"
#include "core/tables/index_file.h"

#include "maintenance/maintenance_support.h"
#include "support/record_writes.h"
#include "table_fuzz.h"

namespace vortaq::testing {
namespace {
namespace repair_table_test {

class RepairTableTest : public MaintenanceFixture {
 protected:
  // Verifying the damaged table finds Expected and writes none of its
  // files.
  void ExpectVerifyFinds(const std::string& Table, const std::string& Expected) {
    const std::string dat = Bytes(Table, ".dat");
    const std::string idx = Bytes(Table, ".idx");
    const std::string blb = Bytes(Table, ".blb");
    const RepairOutcome v = Verify(Table);
    EXPECT_FALSE(v.result);
    EXPECT_TRUE(v.Logged(Expected)) << v.Text();
    EXPECT_EQ(Bytes(Table, ".dat"), dat) << "verification wrote the data file";
    EXPECT_EQ(Bytes(Table, ".idx"), idx) << "verification wrote the index file";
    EXPECT_EQ(Bytes(Table, ".blb"), blb) << "verification wrote the BLOB file";
  }

  // The memo's slot in a record of the notes table.
  static constexpr std::size_t kCorpoSlot = 25 + 5 + 42;

  // Codigo, Titulo (string of 40) and Corpo (memo), both indexed by words;
  // records written by the cursor, so that every key and word is in place.
  // Compression is the memo's compression level.
  void MakeNotes(const std::string& Table,
                 const std::vector<std::pair<std::string, std::string>>& Notes,
                 std::uint8_t Compression = 0) {
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
    t.AddField("Titulo", ftString, 40);
    t.AddField("Corpo", ftBlob, 0, fstMemo).Compression = Compression;
    t.SetIndex(0, "", {1}, true);
    t.SetIndex(31, "", {2, 3});
    TDataCursor& c = Cursor(Table);
    c.SetExclusive(true);
    c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    std::int32_t codigo = 0;
    for (const auto& [title, body] : Notes) {
      TRecordBytes record = NewRecord(c);
      PutInteger(c, record, 1, ++codigo);
      PutText(c, record, 2, title);
      PutBlobText(c, record, 3, body);
      c.AppendRecord(record.data());
      c.FreeAllBlobs(true, false);
    }
    c.CloseCursor(false);
  }
};

TEST_F(RepairTableTest, SoundTableVerifiesWithItsStagesAndFrame) {
  MakeCustomers("sound", 5, true);
  const RepairOutcome v = Verify("sound");
  EXPECT_TRUE(v.result) << v.Text();
  ASSERT_EQ(v.log.size(), 2u) << v.Text();
  EXPECT_TRUE(v.LoggedPrefix("Verification of table sound started at ")) << v.Text();
  EXPECT_TRUE(v.LoggedPrefix("Verification of table sound completed at ")) << v.Text();
  // "dd/mm/yyyy hh:nn:ss" after the frame text.
  EXPECT_EQ(v.log[0].size(), std::string("Verification of table sound started at ").size() + 19);
  const std::vector<std::string> stages = {
      "Verifying headers", "Verifying record, index, and BLOB data", "Verifying index data"};
  EXPECT_EQ(v.stages, stages);

  const RepairOutcome r = Repair("sound", {.verifyOnly = false});
  EXPECT_TRUE(r.result) << r.Text();
  EXPECT_TRUE(r.LoggedPrefix("Repair of table sound started at ")) << r.Text();
  const std::vector<std::string> repairStages = {
      "Repairing headers", "Repairing record, index, and BLOB data", "Repairing index data"};
  EXPECT_EQ(r.stages, repairStages);
}

TEST_F(RepairTableTest, ForcedRebuildOfASoundTableStaysTrue) {
  MakeCustomers("forced", 4);
  const RepairOutcome r = Repair("forced", {.verifyOnly = false, .force = true});
  EXPECT_TRUE(r.result) << r.Text();
  EXPECT_FALSE(r.Logged("Invalid indexes fixed")) << r.Text();
  EXPECT_NE(std::find(r.stages.begin(), r.stages.end(), "Rebuilding indexes"), r.stages.end());
  EXPECT_TRUE(Verify("forced").result);
}

// The byte of an index file's header that marks a rebuild, as stored.
int StoredRebuildMark(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  in.seekg(291);
  return in.get();
}

// A forced rebuild of trees many times the size of the index cache: the
// cache never grows far past its size (what it holds goes out as the trees
// grow), the index file on disk carries the rebuild's mark while those
// writes happen, and the last write takes the mark away.
TEST_F(RepairTableTest, ARebuildLargerThanTheIndexCacheWritesAsItGoesUnderItsMark) {
  constexpr int kRecords = 4000;
  MakeCustomers("grande", kRecords);
  struct Watch {
    TDataCursor* cursor = nullptr;
    std::string indexFile;
    std::int32_t most = 0;  // the index cache's largest capacity
    std::int32_t size = 0;  // its normal size
    int steps = 0;
    int marked = 0;  // steps that found the mark on disk
  } watch;
  watch.indexFile = File("grande", ".idx");
  TDataCursor& c = Cursor("grande");
  watch.cursor = &c;
  c.SetExclusive(true);
  c.SetSteppedProgressCallback(
      reinterpret_cast<TClientData>(&watch),
      [](TClientData d, const std::string& Step, std::uint16_t Percent) {
        auto& w = *reinterpret_cast<Watch*>(d);
        if (Step != "Rebuilding indexes" || Percent == 0 || Percent == 100) return true;
        TIndexFile& index = w.cursor->DataTable()->IndexFile();
        w.most = std::max(w.most, index.BufferCapacity());
        w.size = index.GetMaxBuffers();
        ++w.steps;
        if (StoredRebuildMark(w.indexFile) == 1) ++w.marked;
        return true;
      });
  const std::int32_t cacheBytes = engine->MaxIndexBufferSize();
  engine->SetMaxIndexBufferSize(1);  // the fewest pages a cache holds
  bool result = false;
  try {
    result = c.RepairTable(false, false, true, false, true, false);
  } catch (...) {
    engine->SetMaxIndexBufferSize(cacheBytes);
    throw;
  }
  engine->SetMaxIndexBufferSize(cacheBytes);
  EXPECT_TRUE(result);
  ASSERT_GT(watch.steps, 3);
  std::printf("index cache of %d pages grew to at most %d; mark on disk at %d of %d steps\n",
              watch.size, watch.most, watch.marked, watch.steps);
  // One record's keys touch a few pages of each tree, splits included.
  EXPECT_LE(watch.most, watch.size + 24);
  EXPECT_EQ(watch.marked, watch.steps);
  EXPECT_EQ(StoredRebuildMark(watch.indexFile), 0);
  EXPECT_TRUE(Verify("grande").result);
  EXPECT_EQ(ReadBackTable(*directory, "grande"), "");
}

// One kind of damage: what it does to the files, and a line verification
// must log for it.
struct Damage {
  const char* name;
  bool withBlob;
  std::function<void()> apply;
  std::string expected;
};

TEST_F(RepairTableTest, DamageIsLoggedLeftAloneByVerificationAndMendedByRepair) {
  const std::string t = "damaged";
  const std::vector<Damage> cases = {
      {"flipped data byte", false,
       [&] { Patch(t, ".dat", RecordOffset(t, 2, false) + kNomeSlot + 3, "X"); },
       "Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
       "most likely corrupted"},
      {"duplicate record ID", false,
       [&] { PatchInt32(t, ".dat", RecordOffset(t, 5, false) + 5, 3); },
       "Record ID 3 for physical record # 5 is invalid"},
      {"record ID zero", false, [&] { PatchInt32(t, ".dat", RecordOffset(t, 1, false) + 5, 0); },
       "Record ID 0 for physical record # 1 is invalid"},
      {"wrong record count", false, [&] { PatchInt32(t, ".dat", 41, 99); },
       "Invalid total record count of 99"},
      {"next record ID too low", false, [&] { PatchInt32(t, ".dat", 33, 2); },
       "Invalid next available record ID of 2"},
      {"auto-increment at its end", false, [&] { PatchInt32(t, ".dat", 37, 2147483647); },
       "Invalid next available auto-increment value of 2147483647"},
      {"text parameter page of another type", false,
       [&] {
         const std::int32_t page = ReadInt32(t, ".idx", 162 + 31 * 4);
         ASSERT_GT(page, 0);
         Patch(t, ".idx", 0x6200 + static_cast<std::size_t>(page - 1) * 4096, "\x09");
       },
       "Invalid or corrupt text indexing parameters in index"},
      {"zeroed index page", false, [&] { Patch(t, ".idx", 0x6200, std::string(4096, '\0')); },
       "Indexes do not match record data and are invalid"},
      {"BLOB past the last block", true,
       [&] { PatchInt32(t, ".dat", RecordOffset(t, 2, true) + kObsSlot + 1, 5000); },
       "Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
      {"BLOB of another signature", true,
       [&] { PatchInt32(t, ".dat", RecordOffset(t, 3, true) + kObsSlot + 5, 777); },
       "Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3)"},
      {"circular BLOB chain", true,
       [&] {
         // Record 1's chain is blocks 1, 2, 3: the last points back to the first.
         PatchInt32(t, ".blb", BlockOffset(t, 3) + 4, 1);
       },
       "Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID "
       "of 1)"},
      {"BLOB starting inside another chain", true,
       [&] {
         // Record 2 names block 2, the middle of record 1's chain, with the
         // signature middle blocks carry.
         PatchInt32(t, ".dat", RecordOffset(t, 2, true) + kObsSlot + 1, 2);
         PatchInt32(t, ".dat", RecordOffset(t, 2, true) + kObsSlot + 5, 0);
       },
       "Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)"},
      {"BLOB chain crossing into another", true,
       [&] {
         // Record 1's last block leads into the middle of record 2's chain
         // (blocks 4, 5, 6), which keeps it.
         PatchInt32(t, ".blb", BlockOffset(t, 3) + 4, 5);
       },
       "Invalid intra-block pointer in BLOB file for physical record # 1 (logical record ID of "
       "1)"},
      {"BLOB link out of the file", true,
       [&] { PatchInt32(t, ".blb", BlockOffset(t, 4) + 4, 9999); },
       "Invalid intra-block pointer in BLOB file for physical record # 2 (logical record ID of "
       "2)"},
      {"short block inside a chain", true,
       [&] {
         std::string length(2, '\0');
         length[0] = 10;
         Patch(t, ".blb", BlockOffset(t, 7) + 8, length);
       },
       "Invalid block size in BLOB file for physical record # 3 (logical record ID of 3)"},
      {"BLOB length beyond its chain", true,
       [&] { PatchInt32(t, ".blb", BlockOffset(t, 1) + 14, 2000); },
       "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1)"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    cursors.clear();
    for (const char* e : {".dat", ".idx", ".blb"}) std::remove(File(t, e).c_str());
    MakeCustomers(t, 5, d.withBlob);
    ASSERT_TRUE(Verify(t).result);
    d.apply();
    ExpectVerifyFinds(t, d.expected);

    const RepairOutcome r = Repair(t, {.verifyOnly = false});
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.Logged(d.expected + ", error fixed") || r.LoggedPrefix(d.expected.substr(0, 30)))
        << r.Text();
    const RepairOutcome again = Verify(t);
    EXPECT_TRUE(again.result) << again.Text();
    EXPECT_EQ(ReadBackTable(*directory, t), "") << r.Text();
  }
}

// Damage that opening or reading the table trips on: verification finds
// it, and one repair leaves a table that opens, reads every record back
// (each field, each BLOB) and verifies.
struct TrippingDamage {
  const char* name;
  // The notes table with a compressed memo, else the customer table with a
  // memo.
  bool compressed;
  std::function<void(const std::string&)> apply;
  std::string expected;
};

TEST_F(RepairTableTest, DamageThatTripsReadersIsFoundAndOneRepairMendsIt) {
  const std::vector<TrippingDamage> cases = {
      {"locale ID byte", false, [&](const std::string& t) { PatchInt32(t, ".dat", 189, 66582); },
       "Invalid locale ID of 66582 in table header"},
      {"BLOB block's link back", false,
       [&](const std::string& t) {
         // Record 1's chain is blocks 1, 2, 3; block 7 does not lead to 2.
         PatchInt32(t, ".blb", BlockOffset(t, 2), 7);
       },
       "Invalid intra-block pointer in BLOB file for physical record # 1 (logical record ID of "
       "1)"},
      {"compressed memo byte", true,
       [&](const std::string& t) {
         const std::size_t record = RecordOffset(t, 2, false) + kCorpoSlot;
         const std::int32_t block = ReadInt32(t, ".dat", record + 1);
         const std::int32_t stored = ReadInt32(t, ".blb", BlockOffset(t, block) + 14);
         ASSERT_GT(stored, 8);
         const std::size_t at = BlockOffset(t, block) + 18 + static_cast<std::size_t>(stored / 2);
         Patch(t, ".blb", at, std::string(1, static_cast<char>(Bytes(t, ".blb")[at] ^ 0x5A)));
       },
       "Invalid compressed BLOB data in BLOB file for physical record # 2 (logical record ID of "
       "2)"},
      {"index page's left neighbour", false,
       [&](const std::string& t) {
         const std::int32_t root = ReadInt32(t, ".idx", 34 + 4);
         const std::int32_t pageSize = ReadInt32(t, ".dat", 59);
         ASSERT_GT(root, 0);
         PatchInt32(t, ".idx", 0x6200 + static_cast<std::size_t>(root - 1) * pageSize + 3, 31744);
       },
       "Indexes do not match record data and are invalid"},
      {"index name of bytes 255", false,
       [&](const std::string& t) { Patch(t, ".idx", 512 + 768, std::string(61, '\xFF')); },
       "Invalid index name for index " + std::string(60, '\xFF')},
      {"field count 0", false,
       [&](const std::string& t) { Patch(t, ".dat", 47, std::string(2, 0)); },
       "Invalid field count of 0 in table header"},
  };
  for (const TrippingDamage& d : cases) {
    SCOPED_TRACE(d.name);
    const std::string t = d.compressed ? "compacta" : "tropeco";
    cursors.clear();
    for (const char* e : {".dat", ".idx", ".blb"}) std::remove(File(t, e).c_str());
    if (d.compressed) {
      MakeNotes(t,
                {{"UM", "primeiro texto bem comprido de prova"},
                 {"DOIS", "segundo texto, comprido o bastante para ser comprimido"},
                 {"TRES", "terceiro"}},
                6);
    } else {
      MakeCustomers(t, 5, true);
    }
    const std::int32_t records = ReadInt32(t, ".dat", 41);
    ASSERT_TRUE(Verify(t).result);
    ASSERT_EQ(ReadBackTable(*directory, t), "");
    d.apply(t);
    EXPECT_NE(ReadBackTable(*directory, t), "") << "the damage trips no reader";
    ExpectVerifyFinds(t, d.expected);

    const RepairOutcome r = Repair(t, {.verifyOnly = false});
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.Logged(d.expected + ", error fixed") ||
                r.Logged(d.expected + ", starting to fix indexes"))
        << r.Text();
    EXPECT_EQ(ReadBackTable(*directory, t), "") << r.Text();
    const RepairOutcome again = Verify(t);
    EXPECT_TRUE(again.result) << r.Text() << again.Text();
    EXPECT_EQ(ReadInt32(t, ".dat", 41), records) << "the repair lost records";
  }
  // The repair kept the four field definitions the count left out.
  EXPECT_EQ(ReadInt32("tropeco", ".dat", 47) & 0xFFFF, 4);
}

TEST_F(RepairTableTest, WordsThatNoLongerMatchTheTextAreFoundAndRebuilt) {
  MakeNotes("notas", {{"PRIMEIRA NOTA", "texto de prova"}, {"SEGUNDA", "outro corpo aqui"}});
  ASSERT_TRUE(Verify("notas").result) << Verify("notas").Text();
  // The memo's bytes, not its chain: no hash covers them, only the words.
  const std::string blb = Bytes("notas", ".blb");
  const std::size_t at = blb.find("outro corpo");
  ASSERT_NE(at, std::string::npos);
  Patch("notas", ".blb", at, "OUTRA");
  const RepairOutcome v = Verify("notas");
  EXPECT_FALSE(v.result);
  EXPECT_TRUE(v.Logged("Indexes do not match record data and are invalid")) << v.Text();
  const RepairOutcome r = Repair("notas", {.verifyOnly = false});
  EXPECT_TRUE(r.Logged("Invalid indexes fixed")) << r.Text();
  EXPECT_TRUE(Verify("notas").result);
}

// A table whose index or BLOB file is gone does not open, nor verify, as if
// sound: the error names the file as messages show paths, also for a folder
// given with "/". A repair makes the file again and says what was lost.
TEST_F(RepairTableTest, AMissingIndexFileIsNamedAndARepairMakesANewOne) {
  MakeCustomers("semindice", 3, true);
  ASSERT_EQ(std::remove(File("semindice", ".idx").c_str()), 0);
  const std::string named = folder.System("semindice.idx");
  TDataDirectory* slashes =
      session->OpenDataDirectory("Barras", folder.System(), false, false, false);
  const std::vector<std::function<void()>> attempts = {
      [&] { Verify("semindice"); },
      [&] { Cursor("semindice").OpenCursor(); },
      [&] { Cursor("semindice", slashes).OpenCursor(); },
  };
  for (const auto& attempt : attempts) {
    const EVORTAQEngineError e = CatchEngineError(attempt);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_OSENOENT);
    EXPECT_EQ(e.TableName(), named);
    EXPECT_NE(std::string(e.what()).find("'" + named + "' does not exist"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(Bytes("semindice", ".idx").empty()) << "a refused open made the file";

  const RepairOutcome r = Repair("semindice", {.verifyOnly = false});
  EXPECT_FALSE(r.result);
  EXPECT_TRUE(r.Logged("Index file " + named +
                       " missing or unreadable, error fixed with a new index file holding the "
                       "automatic primary index"))
      << r.Text();
  EXPECT_TRUE(
      r.Logged("The indexes declared for table semindice could not be recovered and "
               "must be created again"))
      << r.Text();
  const RepairOutcome v = Verify("semindice");
  EXPECT_TRUE(v.result) << v.Text();
  EXPECT_EQ(ReadBackTable(*directory, "semindice"), "");
  TDataCursor& c = Cursor("semindice");
  c.OpenCursor();
  EXPECT_EQ(c.DataTable()->IndexCount(), 0);
  EXPECT_TRUE(c.GetAutoPrimaryIndex());
  EXPECT_EQ(c.GetRecordCount(), 3);
  c.CloseCursor(false);
}

TEST_F(RepairTableTest, AMissingBlobFileIsNamedAndARepairEmptiesEveryBlob) {
  MakeNotes("semblob", {{"PRIMEIRA", "texto de prova"}, {"SEGUNDA", "outro corpo aqui"}});
  ASSERT_EQ(std::remove(File("semblob", ".blb").c_str()), 0);
  const std::string named = folder.System("semblob.blb");
  for (const auto& attempt : std::vector<std::function<void()>>{
           [&] { Verify("semblob"); }, [&] { Cursor("semblob").OpenCursor(); }}) {
    const EVORTAQEngineError e = CatchEngineError(attempt);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_OSENOENT);
    EXPECT_EQ(e.TableName(), named);
  }

  const RepairOutcome r = Repair("semblob", {.verifyOnly = false});
  EXPECT_FALSE(r.result);
  EXPECT_TRUE(r.Logged("BLOB file " + named +
                       " missing or unreadable, error fixed with a new, empty BLOB file and "
                       "every BLOB field set to empty"))
      << r.Text();
  // The words of the lost memos leave the full-text index.
  EXPECT_TRUE(r.Logged("Invalid indexes fixed")) << r.Text();
  const RepairOutcome v = Verify("semblob");
  EXPECT_TRUE(v.result) << v.Text();
  EXPECT_EQ(ReadBackTable(*directory, "semblob"), "");
  TDataCursor& c = Cursor("semblob");
  c.OpenCursor();
  EXPECT_EQ(c.GetRecordCount(), 2);
  for (std::int32_t n = 1; n <= 2; ++n) {
    TRecordBytes record = Read(c, n);
    EXPECT_EQ(Text(c, record, 2), n == 1 ? "PRIMEIRA" : "SEGUNDA");
    EXPECT_EQ(record[c.GetFieldDefinitionByPos(3)->Offset], 0) << "the memo is not blank";
    EXPECT_EQ(BlobSlot(c, record, 3), 0);
  }
  c.CloseCursor(false);
}

// A record ID counter that stood at -1 hands out 0, which is no valid ID:
// one repair must still leave every record a valid one.
TEST_F(RepairTableTest, OneRepairGivesARecordOfID0AValidID) {
  MakeCustomers("zero", 5);
  PatchInt32("zero", ".dat", RecordOffset("zero", 2, false) + 5, 0);
  PatchInt32("zero", ".dat", 33, -1);
  const RepairOutcome r = Repair("zero", {.verifyOnly = false});
  EXPECT_TRUE(r.Logged("Record ID 0 for physical record # 2 is invalid, error fixed")) << r.Text();
  const RepairOutcome v = Verify("zero");
  EXPECT_TRUE(v.result) << r.Text() << v.Text();
  EXPECT_NE(ReadInt32("zero", ".dat", RecordOffset("zero", 2, false) + 5), 0);
}

TEST_F(RepairTableTest, DuplicateRecordIDGetsTheNextIDInARepair) {
  MakeCustomers("ids", 5);
  PatchInt32("ids", ".dat", RecordOffset("ids", 5, false) + 5, 3);
  const RepairOutcome r = Repair("ids", {.verifyOnly = false});
  EXPECT_TRUE(r.Logged("Record ID 3 for physical record # 5 is invalid, error fixed")) << r.Text();
  EXPECT_EQ(ReadInt32("ids", ".dat", RecordOffset("ids", 5, false) + 5), 6);
  EXPECT_EQ(ReadInt32("ids", ".dat", 33), 6);
  EXPECT_TRUE(Verify("ids").result);
}

TEST_F(RepairTableTest, SecondRecordOfADuplicateUniqueKeyIsDeleted) {
  MakeCustomers("dups", 4);
  // Record 4 takes record 2's Codigo (the unique primary key): its hash
  // made sound again, so only the index rebuild meets it.
  {
    TDataCursor& c = Cursor("dups");
    c.SetExclusive(true);
    c.OpenCursor();
    TRecord* record = nullptr;
    while (!c.GetRecord(4, false, false, kDirectionNone, record)) {
    }
    const std::int32_t two = 2;
    c.PutField(1, record->Buffer(), &two);
    PutRecordHash(record->Buffer(), c.CalcRecordHash(record->Buffer()));
    record->SetIsDirty(true);
    c.PutRecord(record);
    c.CloseCursor(false);
  }
  const RepairOutcome r = Repair("dups", {.verifyOnly = false, .force = true});
  EXPECT_FALSE(r.result);
  EXPECT_TRUE(
      r.Logged("Error rebuilding index keys for physical record # 4 (logical record ID of "
               "4), error fixed but physical record deleted"))
      << r.Text();
  EXPECT_TRUE(r.Logged("Invalid total record count of 4, error fixed")) << r.Text();
  EXPECT_EQ(Bytes("dups", ".dat")[RecordOffset("dups", 4, false)], 1);
  const RepairOutcome v = Verify("dups");
  EXPECT_TRUE(v.result) << v.Text();
  EXPECT_EQ(ReadInt32("dups", ".dat", 41), 3);
}

TEST_F(RepairTableTest, RecoveredRecordsComeBackAndLeaveTheFreeChain) {
  MakeCustomers("undelete", 5);
  {
    TDataCursor& c = Cursor("undelete");
    c.OpenCursor();
    Delete(c, 2);
    Delete(c, 4);
    c.CloseCursor(false);
  }
  ASSERT_EQ(ReadInt32("undelete", ".dat", 41), 3);
  const RepairOutcome r = Repair("undelete", {.verifyOnly = false, .recover = true});
  EXPECT_TRUE(r.Logged("Record count adjusted to reflect undeleted records")) << r.Text();
  EXPECT_EQ(ReadInt32("undelete", ".dat", 41), 5);
  EXPECT_EQ(ReadInt32("undelete", ".dat", 25), 0) << "the free chain still holds records";
  EXPECT_TRUE(Verify("undelete").result);
}

TEST_F(RepairTableTest, FreeRecordsAreChainedOnceAfterARepair) {
  MakeCustomers("chain", 6);
  {
    TDataCursor& c = Cursor("chain");
    c.OpenCursor();
    Delete(c, 2);
    Delete(c, 5);
    c.CloseCursor(false);
  }
  // A chain that loops: record 2 pointing at record 5, 5 back at 2.
  PatchInt32("chain", ".dat", RecordOffset("chain", 2, false) + 1, 5);
  Repair("chain", {.verifyOnly = false});
  ASSERT_TRUE(Verify("chain").result);
  // Three new records: the two free slots, then one at the end.
  TDataCursor& c = Cursor("chain");
  c.OpenCursor();
  std::vector<std::int32_t> slots;
  for (int i = 0; i < 3; ++i) {
    slots.push_back(Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "NOVO"); }));
  }
  c.CloseCursor(false);
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<std::int32_t>{2, 5, 7}));
}

TEST_F(RepairTableTest, BlobSignaturesAreRenewedOnlyWhenAsked) {
  MakeCustomers("signatures", 3, true);
  PatchInt32("signatures", ".blb", BlockOffset("signatures", 4) + 10, 4242);
  const std::string blb = Bytes("signatures", ".blb");
  const RepairOutcome plain = Verify("signatures");
  EXPECT_FALSE(plain.result);
  EXPECT_EQ(Bytes("signatures", ".blb"), blb);
  // A read-only cursor writes nothing, not even signatures.
  {
    RepairOutcome readOnly;
    TDataCursor& c = Cursor("signatures");
    c.SetExclusive(true);
    c.SetReadOnly(true);
    c.SetLogCallback(reinterpret_cast<TClientData>(&readOnly), CollectLog);
    EXPECT_FALSE(c.RepairTable(true, true, false, false, false, false));
    EXPECT_TRUE(readOnly.LoggedPrefix("Invalid BLOB offset in BLOB file for physical record # 2"))
        << readOnly.Text();
    EXPECT_EQ(Bytes("signatures", ".blb"), blb);
    EXPECT_EQ(CatchEngineError([&] {
                c.RepairTable(false, false, false, false, false, false);
              }).ErrorCode(),
              11013);
  }
  const RepairOutcome fixing =
      Repair("signatures", {.verifyOnly = true, .fixBlobSignatures = true});
  EXPECT_TRUE(fixing.result) << fixing.Text();
  EXPECT_NE(Bytes("signatures", ".blb"), blb) << "the renewed signature was not written";
  EXPECT_TRUE(Verify("signatures").result);
}

TEST_F(RepairTableTest, BlobSpaceCountsChainsAndFreeBlocksOnce) {
  MakeCustomers("space", 3, true, 1200);
  TDataCursor& c = Cursor("space");
  c.SetExclusive(true);
  c.OpenCursor();
  // 1200 bytes in blocks of 494 data bytes: 3 blocks of 512 each.
  EXPECT_EQ(c.GetBlobSpaceUsed(), 3 * 3 * 512);
  c.CloseCursor(false);
  // A free-block chain that loops on itself is counted once and ends.
  PatchInt32("space", ".blb", 25, 9);
  PatchInt32("space", ".blb", BlockOffset("space", 9) + 4, 9);
  TDataCursor& d = Cursor("space");
  d.SetExclusive(true);
  d.OpenCursor();
  EXPECT_EQ(d.GetBlobSpaceUsed(), 3 * 3 * 512 + 512);
  d.CloseCursor(false);
}

TEST_F(RepairTableTest, GuardsComeFirst) {
  MakeCustomers("guards", 1);
  TDataCursor& shared = Cursor("guards");
  EXPECT_EQ(CatchEngineError([&] {
              shared.RepairTable(true, false, false, false, false, false);
            }).ErrorCode(),
            10253);
  TDataCursor& open = Cursor("guards");
  open.SetExclusive(true);
  open.OpenCursor();
  EXPECT_EQ(CatchEngineError([&] {
              open.RepairTable(true, false, false, false, false, false);
            }).ErrorCode(),
            10031);
  open.CloseCursor(false);
}

}  // namespace repair_table_test
}  // namespace
}  // namespace vortaq::testing
