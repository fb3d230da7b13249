// The bounded store of log records: numbered oldest first, the oldest
// pushed out at the limit, all-zero records outside the range, and the
// same records (in the same order) after the program starts again, also
// under another size.
#include "server/host/log_record_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace log_record_store_test {

// Adds numbered records to a bounded store and compares the texts that come back, also after the
// store is opened again from its file. Record N carries N in both its time and its text, so Range
// can build the expected list that Texts reads out of the store. Tests that reopen a file keep the
// earlier store in a block of its own, so that it is destroyed before the next one opens the same
// path.
TDataLogRecord Numbered(int N) {
  TDataLogRecord r;
  r.DateTime = N;
  StoreLogText(r.Text, "record " + std::to_string(N));
  return r;
}

// The texts of the store's records, oldest first.
std::vector<std::string> Texts(const TLogRecordStore& Store) {
  std::vector<std::string> texts;
  // Records are numbered from 1, the oldest, up to and including Count(), the newest.
  for (std::int32_t i = 1; i <= Store.Count(); ++i) texts.push_back(ReadLogText(Store.Get(i).Text));
  return texts;
}

// Both ends are included: Range(5, 7) gives three texts.
std::vector<std::string> Range(int From, int To) {
  std::vector<std::string> texts;
  for (int i = From; i <= To; ++i) texts.push_back("record " + std::to_string(i));
  return texts;
}

// Looks at every byte, padding included, so a record with only its visible fields cleared may not
// pass.
bool AllZero(const TDataLogRecord& R) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&R);
  for (std::size_t i = 0; i < sizeof R; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(LogRecordStore, NumbersRunOldestFirstAndTheOldestGoesAtTheLimit) {
  TLogRecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open("", 3, error));
  EXPECT_EQ(store.Count(), 0);
  store.Add(Numbered(1));
  store.Add(Numbered(2));
  EXPECT_EQ(Texts(store), Range(1, 2));
  // Seven records into a limit of three push out 1 to 4 and leave 5 to 7.
  for (int i = 3; i <= 7; ++i) store.Add(Numbered(i));
  EXPECT_EQ(store.Count(), 3);
  EXPECT_EQ(Texts(store), Range(5, 7));
  // With three records held, 4 is the first number past the end and 0 the last one before the
  // start.
  for (const std::int32_t outside : {0, -1, 4, 1000})
    EXPECT_TRUE(AllZero(store.Get(outside))) << outside;
}

TEST(LogRecordStore, TheRecordsSurviveARestartInTheirOrder) {
  testing::TempFolder folder;
  const std::string path = folder.System("server.logrec");
  std::string error;
  {
    TLogRecordStore store;
    ASSERT_TRUE(store.Open(path, 4, error)) << error;
    for (int i = 1; i <= 6; ++i) store.Add(Numbered(i));  // wraps the ring
  }
  // Six records were added, but the file holds exactly four slots and nothing besides them.
  EXPECT_EQ(std::filesystem::file_size(path), 4 * TLogRecordStore::kSlotSize);
  TLogRecordStore again;
  ASSERT_TRUE(again.Open(path, 4, error)) << error;
  EXPECT_EQ(Texts(again), Range(3, 6));
  // The reopened store must also know which record is oldest: 7 has to replace 3, not one of the
  // newer ones.
  again.Add(Numbered(7));
  EXPECT_EQ(Texts(again), Range(4, 7));
  EXPECT_EQ(again.Get(4).DateTime, 7);
}

TEST(LogRecordStore, AnotherSizeKeepsTheNewestAndLaterRecordsOverwriteNoKeptOne) {
  testing::TempFolder folder;
  const std::string path = folder.System("server.logrec");
  std::string error;
  {
    TLogRecordStore store;
    ASSERT_TRUE(store.Open(path, 5, error));
    for (int i = 1; i <= 8; ++i) store.Add(Numbered(i));
  }
  {
    TLogRecordStore smaller;
    ASSERT_TRUE(smaller.Open(path, 3, error));
    // The first store ended with 4 to 8, so a limit of three keeps 6 to 8.
    EXPECT_EQ(Texts(smaller), Range(6, 8));
    smaller.Add(Numbered(9));
  }
  EXPECT_EQ(std::filesystem::file_size(path), 3 * TLogRecordStore::kSlotSize);
  {
    TLogRecordStore larger;
    ASSERT_TRUE(larger.Open(path, 6, error));
    EXPECT_EQ(Texts(larger), Range(7, 9));
    // Three records were kept and three are added, which just fills the limit of six. A wrong
    // place for the next write would overwrite one of 7 to 9.
    for (int i = 10; i <= 12; ++i) larger.Add(Numbered(i));
  }
  TLogRecordStore last;
  ASSERT_TRUE(last.Open(path, 6, error));
  EXPECT_EQ(Texts(last), Range(7, 12));
}

TEST(LogRecordStore, ATornLastSlotIsLeftOut) {
  testing::TempFolder folder;
  const std::string path = folder.System("server.logrec");
  std::string error;
  {
    TLogRecordStore store;
    ASSERT_TRUE(store.Open(path, 10, error));
    for (int i = 1; i <= 3; ++i) store.Add(Numbered(i));
  }
  // Cuts 100 bytes off the third slot, as if the program had stopped in the middle of writing it.
  std::filesystem::resize_file(path, 3 * TLogRecordStore::kSlotSize - 100);
  TLogRecordStore again;
  ASSERT_TRUE(again.Open(path, 10, error));
  EXPECT_EQ(Texts(again), Range(1, 2));
  again.Add(Numbered(4));
  // Record 4 follows 2 directly, with no gap left by the torn slot; Range cannot express this
  // list.
  EXPECT_EQ(Texts(again), (std::vector<std::string>{"record 1", "record 2", "record 4"}));
}

TEST(LogRecordStore, AFileThatCannotBeOpenedLeavesAStoreInMemory) {
  testing::TempFolder folder;
  TLogRecordStore store;
  std::string error;
  // The folder "none" is never made, so the file cannot be created in it.
  EXPECT_FALSE(store.Open(folder.System("none/server.logrec"), 2, error));
  EXPECT_NE(error.find("cannot open the log record store"), std::string::npos);
  // After the failed Open the store still takes records, so a caller can report the error and
  // carry on.
  store.Add(Numbered(1));
  EXPECT_EQ(Texts(store), Range(1, 1));
}

}  // namespace log_record_store_test
}  // namespace
}  // namespace vortaq
