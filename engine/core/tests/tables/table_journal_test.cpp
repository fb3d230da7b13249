// The table's redo journal: a commit stopped at each of its steps, or a
// journal cut short or damaged, is taken up by a later recovery that leaves
// the three files byte for byte either as they were or as the commit meant.
#include "core/tables/table_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/buffers/buffered_file.h"
#include "core/engine/data_engine.h"
#include "files/files_test_support.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace table_journal_test {

using testing::Pattern;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

struct TStop {};
int gStopAt = 0;

void StopAt(int Step) {
  if (Step == gStopAt) throw TStop{};
}

// One write of the commit: a slot's bytes at a position, or (Cut) the end
// of the file there.
struct TWrite {
  std::size_t Slot;
  std::int64_t Position;
  std::string Bytes;
  bool Cut = false;
};

constexpr std::array<const char*, 3> kNames = {"t.dat", "t.idx", "t.blb"};

class TableJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    old_ = {Pattern(600, 1), Pattern(700, 2), Pattern(300, 3)};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      WriteSystemFile(folder_.System(kNames[i]), old_[i]);
    }
    unlink(JournalPath().c_str());
    // Rewrites in place, growth past the end, a cut, and the data header
    // written twice (the later one wins).
    writes_ = {{1, 100, Pattern(64, 4)}, {0, 0, Pattern(32, 5)}, {0, 200, Pattern(50, 6)},
               {2, 280, Pattern(90, 7)}, {1, 500, "", true},     {0, 0, Pattern(16, 8)},
               {1, 10, Pattern(8, 9)}};
    meant_ = old_;
    for (const TWrite& w : writes_) {
      std::string& file = meant_[w.Slot];
      const auto at = static_cast<std::size_t>(w.Position);
      if (w.Cut) {
        file.resize(at);
        continue;
      }
      if (file.size() < at + w.Bytes.size()) file.resize(at + w.Bytes.size());
      file.replace(at, w.Bytes.size(), w.Bytes);
    }
  }

  void TearDown() override { SetTableJournalStepHook(nullptr); }

  std::string JournalName() const { return folder_.Engine("t.jnl"); }
  std::string JournalPath() const { return folder_.System("t.jnl"); }

  // The three files, open; a journal over them.
  struct TTable {
    std::array<std::unique_ptr<TEngineFile>, 3> files;
    std::unique_ptr<TTableJournal> journal;
  };
  TTable Open() {
    TTable table;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      table.files[i] = std::make_unique<TEngineFile>(&engine_);
      table.files[i]->SetFileName(folder_.Engine(kNames[i]));
      table.files[i]->OpenFile();
    }
    table.journal = std::make_unique<TTableJournal>(engine_);
    table.journal->SetFileName(JournalName());
    table.journal->SetFiles(table.files[0].get(), table.files[1].get(), table.files[2].get());
    return table;
  }

  // Gathers the writes and commits them; a step hook may stop it.
  void Commit(TTable& Table, bool OSFlush) {
    Table.journal->StartCapture();
    for (const TWrite& w : writes_) {
      TEngineFile& file = *Table.files[w.Slot];
      TFileSectionLock lock(file);
      file.Seek(w.Position, kSeekFromStart);
      file.Write(w.Cut ? nullptr : w.Bytes.data(), static_cast<std::int32_t>(w.Bytes.size()));
    }
    Table.journal->StopCapture();
    Table.journal->Commit(OSFlush);
  }

  // Byte for byte; a difference is told by its first offset.
  void ExpectFiles(const std::array<std::string, 3>& Expected, const std::string& Case) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const std::string found = ReadSystemFile(folder_.System(kNames[i]));
      std::size_t at = 0;
      while (at < found.size() && at < Expected[i].size() && found[at] == Expected[i][at]) ++at;
      EXPECT_TRUE(found == Expected[i])
          << Case << ": " << kNames[i] << " has " << found.size() << " bytes, "
          << Expected[i].size() << " expected, first difference at " << at;
    }
  }

  TempFolder folder_;
  TDataEngine engine_;
  std::array<std::string, 3> old_;
  std::array<std::string, 3> meant_;
  std::vector<TWrite> writes_;
};

TEST_F(TableJournal, ACommitWritesEveryImageAndLeavesNoJournal) {
  for (const bool osFlush : {false, true}) {
    SetUp();
    {
      TTable table = Open();
      Commit(table, osFlush);
      EXPECT_EQ(table.journal->ImageCount(), 0u);
      EXPECT_FALSE(table.journal->Pending());
    }
    ExpectFiles(meant_, osFlush ? "flushed" : "not flushed");
  }
}

TEST_F(TableJournal, WritesOutsideACaptureReachTheFileAtOnce) {
  TTable table = Open();
  table.journal->StartCapture();
  table.journal->StopCapture();
  {
    TFileSectionLock lock(*table.files[0]);
    table.files[0]->Seek(0, kSeekFromStart);
    table.files[0]->Write("abc", 3);
  }
  EXPECT_EQ(table.journal->ImageCount(), 0u);
  EXPECT_EQ(ReadSystemFile(folder_.System(kNames[0])).substr(0, 3), "abc");
}

// What a process killed at some point leaves, and what recovery makes of it.
TEST_F(TableJournal, RecoveryLeavesTheFilesOldOrWhole) {
  // Commit steps without a system flush: 1 create, 2 write, 3 room taken,
  // 4 .. 10 the seven images (both data header images first), 11 retire.
  enum TDamage { None, CutTo, Flip };
  struct TCase {
    const char* name;
    int stopAt;  // 0: no commit at all
    TDamage damage;
    std::int64_t at;  // bytes kept (CutTo) or byte flipped (Flip); < 0 from the end
    TTableJournal::TRecovery recovery;
    bool whole;
  };
  const TCase cases[] = {
      {"no journal", 0, None, 0, TTableJournal::TRecovery::None, false},
      {"killed before the write", 3, CutTo, 0, TTableJournal::TRecovery::None, false},
      {"cut inside the header", 3, CutTo, 10, TTableJournal::TRecovery::Discarded, false},
      {"cut inside an image", 3, CutTo, 90, TTableJournal::TRecovery::Discarded, false},
      {"commit mark missing", 3, CutTo, -4, TTableJournal::TRecovery::Discarded, false},
      {"a byte of an image damaged", 3, Flip, 60, TTableJournal::TRecovery::Discarded, false},
      {"checksum damaged", 3, Flip, -6, TTableJournal::TRecovery::Discarded, false},
      {"count damaged", 3, Flip, 8, TTableJournal::TRecovery::Discarded, false},
      {"whole, nothing applied", 3, None, 0, TTableJournal::TRecovery::Replayed, true},
      {"whole, data header applied", 6, None, 0, TTableJournal::TRecovery::Replayed, true},
      {"whole, half applied", 8, None, 0, TTableJournal::TRecovery::Replayed, true},
      {"whole, all applied", 11, None, 0, TTableJournal::TRecovery::Replayed, true},
  };
  for (const TCase& c : cases) {
    SetUp();
    if (c.stopAt > 0) {
      TTable table = Open();
      gStopAt = c.stopAt;
      SetTableJournalStepHook(StopAt);
      EXPECT_THROW(Commit(table, false), TStop) << c.name;

      SetTableJournalStepHook(nullptr);
    }
    if (c.damage != None) {
      std::string text = ReadSystemFile(JournalPath());
      ASSERT_GT(text.size(), 100u) << c.name;
      const auto at =
          static_cast<std::size_t>(c.at < 0 ? static_cast<std::int64_t>(text.size()) + c.at : c.at);
      if (c.damage == CutTo) text.resize(at);
      if (c.damage == Flip) text[at] = static_cast<char>(text[at] ^ 0x20);
      WriteSystemFile(JournalPath(), text);
    }
    // A new process: files and journal opened afresh.
    TTable later = Open();
    EXPECT_EQ(later.journal->Recover(), c.recovery) << c.name;
    EXPECT_FALSE(later.journal->Pending()) << c.name;
    later = TTable{};
    ExpectFiles(c.whole ? meant_ : old_, c.name);
  }
}

TEST_F(TableJournal, AReplayedJournalIsGoneBeforeTheNextCommit) {
  {
    TTable table = Open();
    gStopAt = 11;
    SetTableJournalStepHook(StopAt);
    EXPECT_THROW(Commit(table, false), TStop);
    SetTableJournalStepHook(nullptr);
  }
  TTable table = Open();
  ASSERT_EQ(table.journal->Recover(), TTableJournal::TRecovery::Replayed);
  // A later write of the data header must survive any later recovery.
  writes_ = {{0, 0, "later"}};
  Commit(table, false);
  EXPECT_EQ(table.journal->Recover(), TTableJournal::TRecovery::None);
  // A shorter journal over the longer one's bytes, stopped before its
  // image: the replay takes its own image alone.
  writes_ = {{0, 1, "again"}};
  gStopAt = 2;
  SetTableJournalStepHook(StopAt);
  EXPECT_THROW(Commit(table, false), TStop);
  SetTableJournalStepHook(nullptr);
  EXPECT_EQ(ReadSystemFile(folder_.System(kNames[0])).substr(0, 6),
            "later" + meant_[0].substr(5, 1));
  EXPECT_EQ(table.journal->Recover(), TTableJournal::TRecovery::Replayed);
  table = TTable{};
  meant_[0].replace(0, 5, "later");
  meant_[0].replace(1, 5, "again");
  ExpectFiles(meant_, "after the shorter journal");
}

TEST_F(TableJournal, AFailedJournalWriteLeavesTheFilesAndNoJournal) {
  TTable table = Open();
  // The folder holds something else under the journal's name.
  ASSERT_EQ(mkdir(JournalPath().c_str(), 0700), 0);
  EXPECT_ANY_THROW(Commit(table, false));
  rmdir(JournalPath().c_str());
  table = TTable{};
  ExpectFiles(old_, "journal refused");
}

}  // namespace table_journal_test
}  // namespace
}  // namespace vortaq
