// Navigation while another process writes: a child process with its own
// engine inserts and deletes records (slots and keys) of a shared table in
// rounds, and between the rounds the parent's cursor, which holds a
// position, must see exactly the live records: the next record after its
// position is the model's successor, and walks, counts and record numbers
// equal the model; in physical order a walk holds exactly the live
// records. Under strict change detection the reader notices by
// itself; otherwise it asks with Refresh. A walk by name that has the
// other process add a record just ahead of it step by step reads each
// record once. The processes take turns through pipes, so every check is
// deterministic. Nothing of the parent's is open when it forks.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "support/table_definition.h"
#include "support/process_database.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace cursor_navigation_processes_test {

constexpr int kRounds = 4;
constexpr int kConcurrentRounds = 12;
constexpr int kPerRound = 40;

std::string NameOf(int Counter) {
  char text[16];
  std::snprintf(text, sizeof text, "N%05d", (Counter * 7919) % 10007);
  return text;
}

// Names a round deletes: those of the round before in its residue class
// (so each name is deleted once at most).
bool DeletedIn(int Counter, int Round) {
  return Counter >= 0 && Counter >= (Round - 1) * kPerRound && Counter < Round * kPerRound &&
         Counter % 5 == Round % 5;
}

// The live names after a round.
std::set<std::string> Model(int Round) {
  std::set<std::string> names;
  for (int r = 0; r <= Round; ++r) {
    for (int i = 0; i < kPerRound; ++i) names.insert(NameOf(r * kPerRound + i));
    for (int counter = 0; counter < r * kPerRound; ++counter) {
      if (DeletedIn(counter, r)) names.erase(NameOf(counter));
    }
  }
  return names;
}

using cursor_processes::TProcessDatabase;

// Opens the reader on Nomes along the names' index, its range and filters
// in effect.
void OpenOnNames(TDataCursor& Reader) {
  Reader.SetTableName("Nomes");
  Reader.OpenCursor();
  Reader.SelectIndex(1);
  Reader.UpdateFiltersInEffect();
  Reader.RefreshRangeAndFilters();
}

// The writer's side: a record slot and its keys in both indexes, under the
// write lock, flushed.
class TWriter {
 public:
  explicit TWriter(const std::string& Folder) : db(Folder), cursor(*db.directory) {
    cursor.SetTableName("Nomes");
    cursor.OpenCursor();
  }

  void Insert(const std::string& Name) {
    std::vector<std::uint8_t> buffer(cursor.RecordSize());
    cursor.InitRecord(buffer.data());
    cursor.PutField(1, buffer.data(), Name.c_str());
    cursor.WriteLockTable();
    TRecord* record = nullptr;
    while (!cursor.GetFreeRecord(record)) {
    }
    const std::int32_t number = record->Number();
    cursor.SetRecordID(buffer.data(), false);
    PutRecordHash(buffer.data(), cursor.CalcRecordHash(buffer.data()));
    PutRecordStatus(buffer.data(), kRecordInUse);
    PutRecordNo(buffer.data(), 0);
    std::memcpy(record->Buffer(), buffer.data(), cursor.PhysicalRecordSize());
    record->SetIsDirty(true);
    cursor.PutRecord(record);
    cursor.IncRecordCount();
    cursor.SetRecordID(buffer.data(), true);
    Keys(buffer.data(), [&](const std::uint8_t* Key) { cursor.AddKey(Key, number); });
    cursor.FlushBuffers(false, false, true, true, false);
    cursor.WriteUnlockTable();
    slots[Name] = number;
  }

  void Delete(const std::string& Name) {
    const std::int32_t number = slots.at(Name);
    cursor.WriteLockTable();
    TRecord* record = nullptr;
    while (!cursor.GetRecord(number, false, false, kDirectionNone, record)) {
    }
    const std::vector<std::uint8_t> bytes(record->Buffer(), record->Buffer() + cursor.RecordSize());
    Keys(bytes.data(), [&](const std::uint8_t* Key) { cursor.RemoveKey(Key); });
    cursor.PutFreeRecord(*record);
    cursor.PutRecord(record);
    cursor.DecRecordCount();
    cursor.FlushBuffers(false, false, true, true, false);
    cursor.WriteUnlockTable();
    slots.erase(Name);
  }

  void Round(int Number) {
    for (int i = 0; i < kPerRound; ++i) Insert(NameOf(Number * kPerRound + i));
    for (int counter = (Number - 1) * kPerRound; counter < Number * kPerRound; ++counter) {
      if (DeletedIn(counter, Number)) Delete(NameOf(counter));
    }
  }

 private:
  void Keys(const std::uint8_t* Record, const std::function<void(const std::uint8_t*)>& Step) {
    std::array<std::uint8_t, kKeyBufferSize> key{};
    for (std::uint8_t pos = 0; pos <= 1; ++pos) {
      cursor.SelectIndex(pos);
      cursor.GetKeyValues(Record, key.data());
      Step(key.data());
    }
  }

  TProcessDatabase db;
  TDataCursor cursor;
  std::map<std::string, std::int32_t> slots;
};



// On a parent's early return: closes the child's command pipe, so that it
// stops waiting and ends, and collects it.
struct TChildGuard {
  int CommandFd = -1;
  pid_t Child = 0;
  ~TChildGuard() {
    if (CommandFd >= 0) close(CommandFd);
    if (Child > 0) FinishChild(Child);
  }
};

class NavigationProcesses : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    TProcessDatabase db(folder.Engine());
    TTableDefinition t;
    t.AddField("Nome", ftString, 10);
    t.SetIndex(0, "", {kRecordIDFieldNum}, true);
    t.SetIndex(1, "PorNome", {1});
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    TDataCursor maker(*db.directory);
    maker.SetTableName("Nomes");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
  }

  // A writer child that writes its next round each time the parent asks,
  // and says when the round is written. A child that dies ends the
  // parent's waits instead of blocking them.
  struct TLockstepWriter {
    pid_t Child = 0;
    int Ask = -1;
    int Done = -1;
    bool NextRound() const {
      TellStep(Ask);
      return HeardStep(Done);
    }
    // Tells the child there is no more, and collects it.
    int Finish() {
      close(Ask);
      const int status = vortaq::testing::FinishChild(Child);
      close(Done);
      return status;
    }
  };
  void StartWriter(TLockstepWriter& Writer) {
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const std::string path = folder.Engine();
    Writer.Child = StartChild([&] {
      close(toChild[1]);
      close(toParent[0]);
      TWriter writer(path);
      for (int round = 0; round < kRounds; ++round) {
        if (!HeardStep(toChild[0])) return 2;
        writer.Round(round);
        TellStep(toParent[1]);
      }
      return 0;
    });
    close(toChild[0]);
    close(toParent[1]);
    Writer.Ask = toChild[1];
    Writer.Done = toParent[0];
  }

  TempFolder folder;
};

std::string NameIn(TDataCursor& c, const std::vector<std::uint8_t>& Record) {
  std::string value(11, '\0');
  bool blank = false;
  c.GetField(1, Record.data(), value.data(), blank);
  return value.c_str();
}

TEST_P(NavigationProcesses, AHeldPositionSeesTheOtherProcesssWrites) {
  const bool strict = GetParam();
  const std::string path = folder.Engine();
  TLockstepWriter writer;
  ASSERT_NO_FATAL_FAILURE(StartWriter(writer));
  TChildGuard guard{writer.Ask, writer.Child};
  {
    TProcessDatabase db(path);
    db.session->SetStrictChangeDetection(strict);
    TDataCursor reader(*db.directory);
    OpenOnNames(reader);
    std::vector<std::uint8_t> buffer(reader.RecordSize());
    std::string held;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_TRUE(writer.NextRound());
      if (!strict) reader.Refresh();
      const std::set<std::string> model = Model(round);
      if (!held.empty()) {
        // The next record after the held one.
        const auto next = model.upper_bound(held);
        ASSERT_NE(next, model.end());
        ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
        EXPECT_EQ(NameIn(reader, buffer), *next);
        EXPECT_EQ(reader.GetRecordNumber(),
                  static_cast<std::int32_t>(std::distance(model.begin(), next)) + 1);
      }
      std::vector<std::string> forward;
      reader.SetToBegin();
      while (reader.GetNextRecord(buffer.data()) == 0) forward.push_back(NameIn(reader, buffer));
      EXPECT_EQ(forward, std::vector<std::string>(model.begin(), model.end()));
      // The count is as of the last read, which saw the round.
      EXPECT_EQ(reader.GetRecordCount(), static_cast<std::int32_t>(model.size()));
      std::vector<std::string> backward;
      reader.SetToEnd();
      while (reader.GetPriorRecord(buffer.data()) == 0) backward.push_back(NameIn(reader, buffer));
      EXPECT_EQ(backward, std::vector<std::string>(model.rbegin(), model.rend()));
      // Hold a record no later round deletes (its counter is 4 mod 5) and
      // that has a record after it.
      held.clear();
      for (int k = 0; k < kPerRound / 5 && held.empty(); ++k) {
        const std::string name =
            NameOf(round * kPerRound + 4 + 5 * ((k + round) % (kPerRound / 5)));
        if (model.upper_bound(name) != model.end()) held = name;
      }
      ASSERT_FALSE(held.empty());
      const auto at = model.find(held);
      ASSERT_NE(at, model.end());
      ASSERT_TRUE(reader.SetToRecordNumber(
          static_cast<std::int32_t>(std::distance(model.begin(), at)) + 1));
      ASSERT_EQ(reader.GetCurrentRecord(buffer.data(), false), 0);
      ASSERT_EQ(NameIn(reader, buffer), held);
    }
  }
  guard = {};
  EXPECT_EQ(writer.Finish(), 0);
}

// A writer child that inserts or deletes the name each command gives
// (a letter, I or D, and the name, in one pipe message of fixed size) and
// says when it is written.
class TCommandedWriter {
 public:
  static constexpr std::size_t kMessage = 12;

  bool Start(const std::string& Folder) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return false;
    child_ = StartChild([&] {
      close(toChild[1]);
      close(toParent[0]);
      TWriter writer(Folder);
      std::array<char, kMessage> message{};
      while (read(toChild[0], message.data(), kMessage) == static_cast<ssize_t>(kMessage)) {
        const std::string name(message.data() + 1);
        if (message[0] == 'I') {
          writer.Insert(name);
        } else {
          writer.Delete(name);
        }
        TellStep(toParent[1]);
      }
      return 0;
    });
    close(toChild[0]);
    close(toParent[1]);
    ask_ = toChild[1];
    done_ = toParent[0];
    return true;
  }

  bool Command(char Op, const std::string& Name) const {
    std::array<char, kMessage> message{};
    message[0] = Op;
    std::memcpy(message.data() + 1, Name.data(), std::min(Name.size(), kMessage - 2));
    return write(ask_, message.data(), kMessage) == static_cast<ssize_t>(kMessage) &&
           HeardStep(done_);
  }

  int Finish() {
    if (ask_ >= 0) close(ask_);
    ask_ = -1;
    const int status = child_ > 0 ? FinishChild(child_) : 0;
    child_ = 0;
    if (done_ >= 0) close(done_);
    done_ = -1;
    return status;
  }

  ~TCommandedWriter() { Finish(); }

 private:
  pid_t child_ = 0;
  int ask_ = -1;
  int done_ = -1;
};

// A walk by name, one step at a time, while the other process adds a
// record just ahead of the reader (between the record read and the next
// one) and deletes one a few records further on, every other step: the
// walk reads every record once, the added ones included, and none deleted
// before it got there; both ways.
TEST_P(NavigationProcesses, RecordsAddedJustAheadOfAWalkAreReadOnce) {
  const bool strict = GetParam();
  TCommandedWriter writer;
  ASSERT_TRUE(writer.Start(folder.Engine()));
  std::set<std::string> model;
  for (int i = 0; i < 60; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "B%03d", i * 10);
    ASSERT_TRUE(writer.Command('I', text));
    model.insert(text);
  }
  {
    TProcessDatabase db(folder.Engine());
    db.session->SetStrictChangeDetection(strict);
    TDataCursor reader(*db.directory);
    OpenOnNames(reader);
    std::vector<std::uint8_t> buffer(reader.RecordSize());
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      const char suffix = forward ? 'F' : 'A';
      forward ? reader.SetToBegin() : reader.SetToEnd();
      std::vector<std::string> walked;
      while ((forward ? reader.GetNextRecord(buffer.data())
                      : reader.GetPriorRecord(buffer.data())) == 0) {
        walked.push_back(NameIn(reader, buffer));
        ASSERT_LT(walked.size(), 400u);
        if (walked.size() % 2 != 0) continue;
        const std::string& at = walked.back();
        // Ahead going forward sorts just after the record read; going
        // backward, just after the one before it (so before the record).
        std::string added;
        if (forward) {
          added = at + suffix;
        } else if (auto before = model.lower_bound(at); before != model.begin()) {
          added = *std::prev(before) + suffix;
        }
        const auto next = model.upper_bound(forward ? at : added);
        const bool between = !added.empty() && added.size() < 10 && !model.count(added) &&
                             (forward ? next == model.end() || added < *next : added < at);
        if (between) {
          ASSERT_TRUE(writer.Command('I', added));
          model.insert(added);
        }
        // Four records on, the way the walk goes.
        auto gone = model.find(at);
        for (int i = 0; i < 4 && gone != model.end(); ++i) {
          if (forward) {
            ++gone;
          } else {
            gone = gone == model.begin() ? model.end() : std::prev(gone);
          }
        }
        if (gone != model.end()) {
          ASSERT_TRUE(writer.Command('D', *gone));
          model.erase(gone);
        }
        if (!strict) reader.Refresh();
      }
      std::vector<std::string> expected(model.begin(), model.end());
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(walked, expected);
    }
  }
  EXPECT_EQ(writer.Finish(), 0);
}

// Physical order chosen by its index position alone, without a filter:
// after each round the reader walks exactly the live records, in slot
// order, and back in the reverse order.
TEST_P(NavigationProcesses, PhysicalOrderWalksTheOtherProcesssLiveRecords) {
  const bool strict = GetParam();
  const std::string path = folder.Engine();
  TLockstepWriter writer;
  ASSERT_NO_FATAL_FAILURE(StartWriter(writer));
  TChildGuard guard{writer.Ask, writer.Child};
  {
    TProcessDatabase db(path);
    db.session->SetStrictChangeDetection(strict);
    // The first round is written before the reader opens: its first walk
    // finds no change to react to.
    ASSERT_TRUE(writer.NextRound());
    TDataCursor reader(*db.directory);
    reader.SetTableName("Nomes");
    reader.OpenCursor();
    reader.SelectIndex(kPhysicalOrderIndexPos);
    std::vector<std::uint8_t> buffer(reader.RecordSize());
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (round > 0) {
        ASSERT_TRUE(writer.NextRound());
        if (!strict) reader.Refresh();
      }
      const std::set<std::string> model = Model(round);
      std::vector<std::string> forward;
      reader.SetToBegin();
      while (reader.GetNextRecord(buffer.data()) == 0) forward.push_back(NameIn(reader, buffer));
      EXPECT_EQ(reader.GetRecordCount(), static_cast<std::int32_t>(model.size()));
      std::vector<std::string> backward;
      reader.SetToEnd();
      while (reader.GetPriorRecord(buffer.data()) == 0) backward.push_back(NameIn(reader, buffer));
      EXPECT_EQ(backward, std::vector<std::string>(forward.rbegin(), forward.rend()));
      std::sort(forward.begin(), forward.end());
      EXPECT_EQ(forward, std::vector<std::string>(model.begin(), model.end()));
    }
  }
  guard = {};
  EXPECT_EQ(writer.Finish(), 0);
}

// The reader walks again and again while the writer runs all its rounds
// without waiting: every walk is in strict key order both ways, and once
// the writer is done the reader sees exactly the final records.
TEST(NavigationConcurrentProcesses, WalksStayOrderedWhileAnotherProcessWrites) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Engine();
  {
    TProcessDatabase db(path);
    TTableDefinition t;
    t.AddField("Nome", ftString, 10);
    t.SetIndex(0, "", {kRecordIDFieldNum}, true);
    t.SetIndex(1, "PorNome", {1});
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    TDataCursor maker(*db.directory);
    maker.SetTableName("Nomes");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
  }
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = StartChild([&] {
    close(done[0]);
    TWriter writer(path);
    for (int round = 0; round < kConcurrentRounds; ++round) writer.Round(round);
    TellStep(done[1]);
    return 0;
  });
  // The child's end closes with it, whatever way it ends.
  close(done[1]);
  {
    TProcessDatabase db(path);
    db.session->SetStrictChangeDetection(true);
    TDataCursor reader(*db.directory);
    OpenOnNames(reader);
    std::vector<std::uint8_t> buffer(reader.RecordSize());
    const auto walk = [&](bool Forward) {
      std::vector<std::string> names;
      if (Forward) {
        reader.SetToBegin();
        while (reader.GetNextRecord(buffer.data()) == 0) names.push_back(NameIn(reader, buffer));
      } else {
        reader.SetToEnd();
        while (reader.GetPriorRecord(buffer.data()) == 0) names.push_back(NameIn(reader, buffer));
        std::reverse(names.begin(), names.end());
      }
      for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_LT(names[i - 1], names[i]) << (Forward ? "forward" : "backward");
      }
      return names;
    };
    bool finished = false;
    int walks = 0;
    while (!finished && !::testing::Test::HasFailure()) {
      pollfd ready{done[0], POLLIN, 0};
      finished = poll(&ready, 1, 0) == 1;
      walk(true);
      walk(false);
      ++walks;
    }
    RecordProperty("walks", walks);
    const std::set<std::string> model = Model(kConcurrentRounds - 1);
    EXPECT_EQ(walk(true), std::vector<std::string>(model.begin(), model.end()));
    EXPECT_EQ(walk(false), std::vector<std::string>(model.begin(), model.end()));
  }
  EXPECT_EQ(FinishChild(child), 0);
  close(done[0]);
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, NavigationProcesses, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Strict" : "Refreshed";
                         });

}  // namespace cursor_navigation_processes_test
}  // namespace
}  // namespace vortaq::testing
