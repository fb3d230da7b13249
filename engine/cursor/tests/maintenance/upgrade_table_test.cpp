// Upgrading tables of the old formats: the fixtures under
// data/old_tables/ were written by data/make_old_tables.py straight from
// the old layouts; each upgrades to a table that verifies, with its values,
// BLOBs, texts and counters as the old table held them, also when the
// upgrading process is killed with SIGKILL part way through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/files/engine_file.h"
#include "cursor/maintenance/old_tables.h"
#include "core/tables/table_swap.h"
#include "library/values/bcd.h"
#include "library/values/format_settings.h"
#include "maintenance/maintenance_support.h"
#include "support/restructure_fixture.h"
#include "testing/long_tests.h"

namespace vortaq::testing {
namespace {
namespace upgrade_table_test {

// A test typically installs an old table, upgrades it through one cursor and reads the result back
// through others. The expected values follow from what the fixture files hold, so a change to the
// fixtures needs one here as well.
class UpgradeTableTest : public MaintenanceFixture {
 protected:
  void SetUp() override {
    MaintenanceFixture::SetUp();
    session->SetPrivateDirectory(folder.Engine());
  }

  // Copies a fixture's three files into the test's folder.
  void Install(const std::string& Name) {
    const std::filesystem::path from = std::filesystem::path(TEST_DATA_DIR) / "old_tables";
    for (const char* e : {".dat", ".idx", ".blb"}) {
      // Overwriting lets a test install the same table again over what an earlier upgrade left, as
      // the kill test does at each step.
      std::filesystem::copy_file(from / (Name + e), folder.System(Name + e),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // Asks for exclusive use, since a shared cursor is refused. The callbacks get the address of
  // outcome and gather log lines and stage names in it. The result becomes true only when
  // UpgradeTable returns; an engine error leaves by exception. A table that needs no upgrade also
  // ends as true, so callers must look at the log.
  RepairOutcome Upgrade(const std::string& Name) {
    RepairOutcome outcome;
    TDataCursor& c = Cursor(Name);
    c.SetExclusive(true);
    c.SetLogCallback(reinterpret_cast<TClientData>(&outcome), CollectLog);
    c.SetSteppedProgressCallback(reinterpret_cast<TClientData>(&outcome), CollectStage);
    c.UpgradeTable(true, true);
    outcome.result = true;
    return outcome;
  }

  // The stored value of a BLOB field of a record.
  std::string BlobValue(TDataCursor& c, const std::vector<std::uint8_t>& Record,
                        std::uint16_t Field) {
    const TFieldDefinition* d = c.GetFieldDefinitionByPos(Field);
    std::int32_t first = 0;
    std::int32_t signature = 0;
    // After one leading byte the field holds the first block number and then the signature, four
    // bytes each; memcpy because a field's offset need not be aligned.
    std::memcpy(&first, Record.data() + d->Offset + 1, 4);
    std::memcpy(&signature, Record.data() + d->Offset + 5, 4);
    TBlobBuffer blob(&c);
    blob.SetFieldDefinition(d);
    blob.SetBlockNumber(first);
    blob.SetSignature(signature);
    // One call need not finish the chain, so it is repeated on the same buffer until it reports
    // Done.
    while (c.DataTable()->BlobFile().ReadBlobChain(&c, blob) != TBlobFile::TChainResult::Done) {
    }
    c.ReadUnlockTable();
    return std::string(reinterpret_cast<const char*>(blob.Buffer()),
                       static_cast<std::size_t>(blob.Size()));
  }

  // The memo expected for record i: 150 letters per i, running through the alphabet from an offset
  // of i. Memo(1) has 150 letters and starts with b, Memo(6) has 900 and starts with g.
  static std::string Memo(int i) {
    std::string text;
    for (int k = 0; k < i * 150; ++k) text += static_cast<char>('a' + (k + i) % 26);
    return text;
  }
};

TEST_F(UpgradeTableTest, EveryOldVersionUpgradesToASoundTable) {
  struct Case {
    const char* name;
    std::uint8_t version;
  };
  // The version picks the expectations that differ below. antigo3p is a second table of version 3,
  // whose first index names 0xFFFF where the others name field 1.
  const Case cases[] = {{"antigo0", 0}, {"antigo1", 1}, {"antigo2", 2}, {"antigo3", 3},
                        {"antigo4", 4}, {"antigo5", 5}, {"antigo3p", 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string t = k.name;
    Install(t);
    const RepairOutcome u = Upgrade(t);
    EXPECT_TRUE(u.LoggedPrefix("Upgrade of table " + t + " to version 4.00 started at "))
        << u.Text();
    EXPECT_TRUE(
        u.Logged("Field name 'recordhash' is a reserved field name and has been changed "
                 "to '_recordhash'"))
        << u.Text();
    // Six records are reported although one is free: the count is of slots, not of live records.
    // The last text is made a std::string because the range-for deduces a single element type from
    // the list.
    for (const std::string& line :
         {"Field definitions of " + t + " upgraded to latest table version 4.00",
          "6 records of " + t + " upgraded to latest table version 4.00",
          "Index definitions of " + t + " upgraded to latest table version 4.00",
          "BLOB header of " + t + " upgraded to latest table version 4.00",
          std::string("Invalid total record count of 0, error fixed")}) {
      EXPECT_TRUE(u.Logged(line)) << line << "\n" << u.Text();
    }
    EXPECT_TRUE(u.LoggedPrefix("Upgrade of table " + t + " to version 4.00 completed at "))
        << u.Text();
    EXPECT_TRUE(std::find(u.stages.begin(), u.stages.end(), "Upgrading records for " + t) !=
                u.stages.end());
    for (const char* e : {".dup", ".iup", ".bup"}) {
      EXPECT_TRUE(std::filesystem::exists(folder.System(t + e))) << e;
    }
    const RepairOutcome v = Verify(t);
    EXPECT_TRUE(v.result) << v.Text();
    if (std::getenv("SHOW_UPGRADE_LOG") != nullptr) std::printf("%s", u.Text().c_str());

    TDataCursor& c = Cursor(t);
    c.OpenCursor();
    EXPECT_EQ(c.VersionNum(), "4.00");
    // Six slots with the fourth free give five live records and a last ID of 6. The total of 0
    // reported in the log must have been replaced by a real count.
    EXPECT_EQ(c.TotalRecordCount(), 5);
    EXPECT_EQ(c.LastRecordID(), 6);
    const TFieldDefinition* nome = c.GetFieldDefinitionByPos(7);
    EXPECT_EQ(nome->FieldName.Str(), "_recordhash");
    EXPECT_EQ(c.GetFieldDefinitionByPos(4)->Default.Str(), "CURRENT_TIMESTAMP");
    EXPECT_EQ(c.GetFieldDefinitionByPos(5)->Default.Str(), "2020-12-25");
    EXPECT_EQ(c.GetFieldDefinitionByPos(6)->Default.Str(), "1.5");
    EXPECT_EQ(c.GetFieldDefinitionByPos(3)->Minimum.Str(), "0.5");
    EXPECT_EQ(c.GetFieldDefinitionByPos(2)->CharCase, k.version >= 4 ? 2 : 0);
    for (int i = 1; i <= 6; ++i) {
      SCOPED_TRACE(i);
      const std::vector<std::uint8_t> r = Read(c, i);
      // The freed slot keeps its place, so the later records keep their numbers; its other bytes
      // are not looked at.
      if (i == 4) {
        EXPECT_EQ(r[0], kRecordFree);
        continue;
      }
      EXPECT_EQ(r[0], kRecordInUse);
      EXPECT_EQ(GetRecordID(r.data()), i);
      std::int32_t codigo = 0;
      bool blank = true;
      c.GetField(1, r.data(), &codigo, blank);
      EXPECT_EQ(codigo, i);
      EXPECT_EQ(Text(c, r, 2), "NOME " + std::to_string(i));
      TBcd bcd{};
      c.GetField(3, r.data(), &bcd, blank);
      Currency value = 0;
      ASSERT_TRUE(BCDToCurr(bcd, value));
      EXPECT_EQ(value, i * 12500);
      std::int32_t day = 0;
      c.GetField(5, r.data(), &day, blank);
      EXPECT_EQ(day, 43000 + i);
      EXPECT_EQ(BlobValue(c, r, 8), Memo(i));
      EXPECT_EQ(BlobValue(c, r, 9).size(), i % 2 == 1 ? 3u : 0u);
      // Up to version 3 the signatures are expected to go by slot, two to each: slot i has 2i - 1
      // and 2i, with the free slot and the empty BLOBs counted in. Slot 5 therefore has 9 and 10,
      // and the last signature is 12.
      if (k.version <= 3 && i == 5) {
        std::int32_t obs = 0;
        std::int32_t foto = 0;
        std::memcpy(&obs, r.data() + c.GetFieldDefinitionByPos(8)->Offset + 5, 4);
        std::memcpy(&foto, r.data() + c.GetFieldDefinitionByPos(9)->Offset + 5, 4);
        EXPECT_EQ(obs, 9);
        EXPECT_EQ(foto, 10);
      }
    }
    if (k.version <= 3) {
      EXPECT_EQ(c.LastBlobSignature(), 2 * 6);
    }
    TIndexDefinition* primary = c.GetIndexDefinition(0);
    EXPECT_EQ(primary->KeyFields.Fields[0], std::string(k.name) == "antigo3p" ? 0xFFFF : 1);
    EXPECT_EQ(c.GetIndexDefinition(1)->IndexName.Str(), "PorNome");
    c.CloseCursor(false);
  }
}

// Reading the parameters is itself the check of the chain: the 400 stop words and the characters
// must come back, which a break in the copied links would cut short.
TEST_F(UpgradeTableTest, FullTextParameterChainIsCopiedAndLinkedAgain) {
  Install("antigo5");
  const RepairOutcome u = Upgrade("antigo5");
  EXPECT_FALSE(u.LoggedPrefix("Invalid or corrupt text indexing parameters")) << u.Text();
  TDataCursor& c = Cursor("antigo5");
  c.OpenCursor();
  c.GetTextIndexParams();
  ASSERT_EQ(c.TextStopWords().Count(), 400);
  EXPECT_TRUE(c.TextSpaceChars().Contains(';'));
  EXPECT_TRUE(c.TextIncludeChars().Contains('7'));
  c.CloseCursor(false);
}

TEST_F(UpgradeTableTest, EncryptedTableNeedsItsPassword) {
  Install("antigo4x");
  const std::string before = Bytes("antigo4x", ".dat");
  TDataCursor& refused = Cursor("antigo4x");
  refused.SetExclusive(true);
  // Without the password the upgrade must fail before its first write, so the data file is
  // compared byte for byte and no upgrade copy may exist.
  EXPECT_EQ(CatchEngineError([&] { refused.UpgradeTable(false, false); }).ErrorCode(), 10498);
  EXPECT_EQ(Bytes("antigo4x", ".dat"), before) << "a refused upgrade wrote";
  EXPECT_FALSE(std::filesystem::exists(folder.System("antigo4x.dup")));

  session->AddPassword("segredo");
  Upgrade("antigo4x");
  EXPECT_TRUE(Verify("antigo4x").result);
  TDataCursor& c = Cursor("antigo4x");
  c.OpenCursor();
  EXPECT_TRUE(c.Encrypted());
  EXPECT_EQ(c.Description(), "tabela antiga v4");
  const std::vector<std::uint8_t> r = Read(c, 3);
  EXPECT_EQ(Text(c, r, 2), "NOME 3");
  EXPECT_EQ(BlobValue(c, r, 8), Memo(3));
  c.CloseCursor(false);
  // The record area on disk is enciphered.
  EXPECT_EQ(Bytes("antigo4x", ".dat").find("NOME 3"), std::string::npos);
}

TEST_F(UpgradeTableTest, CurrentTableIsLeftAloneWithALine) {
  MakeCustomers("atual", 2);
  const std::string before = Bytes("atual", ".dat");
  const RepairOutcome u = Upgrade("atual");
  ASSERT_EQ(u.log.size(), 1u);
  EXPECT_EQ(u.log[0], "atual is already at the highest table version of 4.00, upgrade aborted");
  EXPECT_EQ(Bytes("atual", ".dat"), before);
  // Offset 8 of the data file holds the table version, and 7 is above the engine's own. Upgrade
  // returns normally in both cases, so the single log line is what shows that nothing was done.
  PatchInt32("atual", ".dat", 8, 7);
  const RepairOutcome newer = Upgrade("atual");
  ASSERT_EQ(newer.log.size(), 1u);
  EXPECT_EQ(newer.log[0],
            "atual is already at a higher table version then the current engine version, upgrade "
            "aborted");
}

TEST_F(UpgradeTableTest, GuardsComeFirst) {
  Install("antigo3");
  const std::string before = Bytes("antigo3", ".dat");
  TDataCursor& shared = Cursor("antigo3");
  EXPECT_EQ(CatchEngineError([&] { shared.UpgradeTable(false, false); }).ErrorCode(), 10253);
  TDataCursor& readOnly = Cursor("antigo3");
  // Exclusive use is granted here so that the read-only setting is the one thing left to refuse.
  readOnly.SetExclusive(true);
  readOnly.SetReadOnly(true);
  EXPECT_EQ(CatchEngineError([&] { readOnly.UpgradeTable(false, false); }).ErrorCode(), 11013);
  EXPECT_EQ(Bytes("antigo3", ".dat"), before);
}

TEST_F(UpgradeTableTest, InMemoryTablesUpgradeToo) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  const std::filesystem::path from = std::filesystem::path(TEST_DATA_DIR) / "old_tables";
  for (const char* e : {".dat", ".idx", ".blb"}) {
    const std::string bytes = ReadSystemFile((from / (std::string("antigo3") + e)).string());
    // An in-memory table has no files on disk to copy over, so the fixture's bytes are written
    // through the engine's own file class.
    TEngineFile file(engine);
    file.SetFileName(memory->Directory() + "antigo3" + e);
    file.SetInMemory(true);
    file.CreateFile();
    file.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    file.CloseFile();
  }
  TDataCursor& c = Cursor("antigo3", memory);
  c.SetExclusive(true);
  c.UpgradeTable(false, false);
  TDataCursor& v = Cursor("antigo3", memory);
  v.SetExclusive(true);
  EXPECT_TRUE(v.RepairTable(true, false, false, false, false, false));
  EXPECT_TRUE(engine->FileExists(memory->Directory() + "antigo3.dup", true, false));
  TDataCursor& r = Cursor("antigo3", memory);
  r.OpenCursor();
  EXPECT_EQ(r.TotalRecordCount(), 5);
  r.CloseCursor(false);
}

int gKillAtStep = 0;

// Called by the swap with the number of the step it is at. SIGKILL cannot be caught, so no
// destructor or handler tidies up and the files stay as they were at that moment.
void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
}

// Upgrades run in a child process killed at one file operation of the
// swap; the parent holds nothing open meanwhile.
class UpgradeKillTest : public UpgradeTableTest {
 protected:
  void CloseSessions() {
    cursors.clear();
    for (TDataSession* s : sessions) engine->CloseDataSession(s);
    sessions.clear();
    session = nullptr;
    directory = nullptr;
  }
  void OpenSession() {
    session = NewSession();
    session->SetPrivateDirectory(privateFolder.empty() ? folder.Engine() : privateFolder);
    directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  }

  // Where the new table is built: the session's private folder.
  std::string privateFolder;

  // True when the child was killed before the upgrade ended.
  bool RunKilledUpgrade(const std::string& Table, int KillAt) {
    // This must come before the fork: the child would otherwise inherit open sessions and files,
    // and files still open in the parent could stand in the way of the child's exclusive open.
    CloseSessions();
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      int code = 0;
      try {
        OpenSession();
        gKillAtStep = KillAt;
        SetTableSwapStepHook(KillAtStep);
        TDataCursor& c = Cursor(Table);
        c.SetExclusive(true);
        c.UpgradeTable(false, false);
      } catch (...) {
        code = 3;
      }
      // _exit ends the child without running exit handlers or flushing buffers copied from the
      // parent, and keeps it from returning into the test run.
      _exit(code);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    OpenSession();
    if (WIFSIGNALED(status)) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return false;
  }

  // The upgraded table opens with every record and its BLOBs, and verifies.
  void ExpectWholeUpgraded(const std::string& Table) {
    TDataCursor& c = Cursor(Table);
    c.OpenCursor();
    EXPECT_EQ(c.VersionNum(), "4.00");
    EXPECT_EQ(c.TotalRecordCount(), 5);
    for (int i : {1, 2, 3, 5, 6}) {
      const std::vector<std::uint8_t> r = Read(c, i);
      EXPECT_EQ(Text(c, r, 2), "NOME " + std::to_string(i)) << i;
      EXPECT_EQ(BlobValue(c, r, 8), Memo(i)) << i;
    }
    c.CloseCursor(false);
    const RepairOutcome v = Verify(Table);
    EXPECT_TRUE(v.result) << v.Text();
  }

  void ExpectEveryStepLeavesOneTable();
};

// Killed at each file operation of the swap in turn: the next look at the
// table finds the old table, its files as they were (and it upgrades
// then), or the upgraded one with the old files kept as its upgrade
// copies.
TEST_F(UpgradeKillTest, EveryStepOfTheSwapLeavesTheOldOrTheUpgradedTable) {
  const std::unique_ptr<TempFolder> elsewhere = FolderOnAnotherFileSystem();
  ASSERT_TRUE(elsewhere->ok());
  for (const std::string& work : {folder.Engine(), elsewhere->Engine()}) {
    SCOPED_TRACE(work);
    // Set before the walk because OpenSession reads it in the child and in the parent alike. A
    // rename cannot bring files over from another file system, so there the swap has to copy them.
    privateFolder = work;
    ExpectEveryStepLeavesOneTable();
  }
}

void UpgradeKillTest::ExpectEveryStepLeavesOneTable() {
  const std::string t = "antigo4";
  const char* extensions[] = {".dat", ".idx", ".blb"};
  const char* copies[] = {".dup", ".iup", ".bup"};
  // A sample of the steps (every one in the long form); step 6 is always
  // among them, so that a walk of fewer steps shows.
  const SampledWalk sample(3, {6});
  int lastKilled = 0;
  for (int step = 1; step < 100; ++step) {
    if (!sample.Takes(step)) continue;
    SCOPED_TRACE(step);
    // The step before left an upgraded table, so each step starts again from the old files.
    Install(t);
    std::vector<std::string> before;
    for (const char* e : extensions) before.push_back(Bytes(t, e));
    const bool wasKilled = RunKilledUpgrade(t, step);
    // The next look at the closed table finishes a committed swap.
    TDataHeader header{};
    std::string password;
    // Must come before the bytes are read, which could otherwise show a swap half done.
    Cursor(t).GetDataHeader(header, password);
    EXPECT_FALSE(std::filesystem::exists(folder.System(t + ".swp")));
    const bool upgraded =
        static_cast<std::uint8_t>(Bytes(t, ".dat")[8]) == TDataEngine::kCurrentTableVersion;
    EXPECT_TRUE(upgraded || wasKilled);
    // The old bytes are sought in the upgrade copies when the swap went through, and under the
    // original names when it did not.
    for (std::size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(Bytes(t, upgraded ? copies[k] : extensions[k]), before[k]) << extensions[k];
    }
    if (!upgraded) Upgrade(t);
    ExpectWholeUpgraded(t);
    // The child got through without meeting its step, so there are no further steps to try.
    if (!wasKilled) break;
    lastKilled = step;
  }
  // Staging, the journal and the roll forward each had their steps.
  EXPECT_GE(lastKilled, 6);
}

TEST(UpgradeDefaultValueTest, LocaleTextsBecomeLocaleIndependent) {
  TLocaleSettings saved;
  GetLocaleSettings(saved);
  TLocaleSettings brazil;
  GetDefaultLocaleSettings(1046, brazil);
  // The settings outlive this test, hence they are saved first and put back at the end. These read
  // dates day first and take the comma as decimal sign.
  SetLocaleSettings(brazil);
  struct Case {
    const char* text;
    std::uint8_t type;
    const char* expected;
  };
  // A text is converted only if it suits the field type: DATE stays as it is in a string field,
  // NOW in an integer one. Keywords match in any case. What does not parse, such as 31/02/2020, is
  // kept unchanged. A timestamp without a time gets 00:00, seconds of zero are dropped, and a BCD
  // value keeps four decimals, so 0,12345 gives 0.1234.
  const Case cases[] = {
      {"", ftDate, ""},
      {"abc", ftString, "abc"},
      {"DATE", ftString, "DATE"},
      {"date", ftDate, "CURRENT_DATE"},
      {"25/12/2020", ftDate, "2020-12-25"},
      {"31/02/2020", ftDate, "31/02/2020"},
      {"TIME", ftTime, "CURRENT_TIME"},
      {"13:45:10", ftTime, "13:45:10"},
      {"Now", ftTimeStamp, "CURRENT_TIMESTAMP"},
      {"DATE", ftTimeStamp, "CURRENT_DATE"},
      {"TIME", ftTimeStamp, "CURRENT_TIME"},
      {"25/12/2020 08:30:00", ftTimeStamp, "2020-12-25 08:30"},
      {"25/12/2020", ftTimeStamp, "2020-12-25 00:00"},
      {"1,5", ftFloat, "1.5"},
      {"x", ftFloat, "x"},
      {"12,345", ftBCD, "12.345"},
      {"0,12345", ftBCD, "0.1234"},
      {"NOW", ftInteger, "NOW"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(UpgradeDefaultValue(k.text, k.type), k.expected) << k.text;
  }
  SetLocaleSettings(saved);
}

TEST(OldBlobReferenceTest, PositionsBecomeBlockNumbers) {
  struct Case {
    std::int32_t reference;
    std::int32_t size;
    std::uint8_t version;
    std::int32_t block;
  };
  // Up to version 4 a reference is a byte position behind a header of 512 bytes, whatever the
  // block size, and blocks count from 1: 1412 with blocks of 300 is (1412 - 512) / 300 + 1 = 4.
  // Positions inside the header, 0 and 100, give block 0. In version 5 the reference already is
  // the block number.
  const Case cases[] = {
      {0, 512, 4, 0},   {512, 512, 4, 1}, {512 + 3 * 512, 512, 4, 4}, {512 + 3 * 300, 300, 2, 4},
      {100, 512, 3, 0}, {7, 512, 5, 7}};
  for (const Case& k : cases) {
    EXPECT_EQ(OldBlobReferenceToBlock(k.reference, k.size, k.version), k.block) << k.reference;
  }
}

}  // namespace upgrade_table_test
}  // namespace
}  // namespace vortaq::testing
