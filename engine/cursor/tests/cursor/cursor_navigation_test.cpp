// Navigation and reading through a cursor on a small customer table: the
// cracks at both ends, steps that run past an end, the read results with
// the buffer zeroed at the ends, physical order over deleted slots, the
// begin-edit check of GetCurrentRecord, bookmarks, SetToDataCursor, record
// numbers and the read-ahead count.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/indexed_fixture.h"

namespace vortaq::testing {
namespace {

class CursorNavigation : public IndexedCursorFixture {
 protected:
  // An open customer cursor with the given names, in this order.
  TDataCursor& Open(const std::vector<std::string>& Names, bool Exclusive = true) {
    CreateCustomers("clientes");
    TDataCursor& c = Cursor("clientes");
    c.SetExclusive(Exclusive);
    c.OpenCursor();
    for (const std::string& name : Names) {
      numbers.push_back(AppendIndexed(c, [&](std::uint8_t* r) { c.PutField(2, r, name.c_str()); }));
    }
    return c;
  }

  std::string Name(TDataCursor& c, const std::uint8_t* Record) {
    std::vector<std::uint8_t> copy(Record, Record + c.RecordSize());
    return Text(c, copy, 2);
  }

  // Every name GetNextRecord (or GetPriorRecord) reads from the start (end).
  std::vector<std::string> Walk(TDataCursor& c, bool Forward) {
    std::vector<std::string> names;
    std::vector<std::uint8_t> buffer(c.RecordSize());
    if (Forward) {
      c.SetToBegin();
      while (c.GetNextRecord(buffer.data()) == 0) names.push_back(Name(c, buffer.data()));
    } else {
      c.SetToEnd();
      while (c.GetPriorRecord(buffer.data()) == 0) names.push_back(Name(c, buffer.data()));
    }
    return names;
  }

  std::vector<std::int32_t> numbers;
};

TEST_F(CursorNavigation, EmptyTableGivesAnEmptyPositionInEveryOrder) {
  TDataCursor& c = Open({});
  std::vector<std::uint8_t> buffer(c.RecordSize(), 0xAB);
  for (std::uint8_t pos : {std::uint8_t{0}, std::uint8_t{1}, kPhysicalOrderIndexPos}) {
    SCOPED_TRACE(static_cast<int>(pos));
    c.SelectIndex(pos);
    c.SetToBegin();
    EXPECT_TRUE(c.IsBOF() && c.IsEOF());
    EXPECT_EQ(c.GetRecordNumber(), 0);
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_EQ(c.GetCurrentRecord(buffer.data(), false), VORTAQ_NOCURRREC);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.RecordSize(), 0));
    // An empty view has nothing to lock, whatever the lock protocol.
    std::fill(buffer.begin(), buffer.end(), 0xAB);
    EXPECT_EQ(c.GetCurrentRecord(buffer.data(), true), VORTAQ_NOCURRREC);
    EXPECT_EQ(c.GetNextRecord(buffer.data()), VORTAQ_EOF);
    EXPECT_EQ(c.GetPriorRecord(buffer.data()), VORTAQ_BOF);
    c.SetToEnd();
    EXPECT_TRUE(c.IsBOF() && c.IsEOF());
    EXPECT_FALSE(c.SetToRecordNumber(1));
  }
}

TEST_F(CursorNavigation, WalksInEachOrderBothWays) {
  TDataCursor& c = Open({"CARLA", "ANA", "EDU", "BETO", "DORA"});
  struct TCase {
    std::uint8_t Index;
    std::vector<std::string> Forward;
  };
  const TCase cases[] = {
      {0, {"CARLA", "ANA", "EDU", "BETO", "DORA"}},
      {1, {"ANA", "BETO", "CARLA", "DORA", "EDU"}},
      {kPhysicalOrderIndexPos, {"CARLA", "ANA", "EDU", "BETO", "DORA"}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(static_cast<int>(t.Index));
    c.SelectIndex(t.Index);
    c.RefreshRangeAndFilters();
    EXPECT_EQ(c.GetRecordCount(), 5);
    EXPECT_EQ(Walk(c, true), t.Forward);
    EXPECT_TRUE(c.IsEOF());
    std::vector<std::string> backward(t.Forward.rbegin(), t.Forward.rend());
    EXPECT_EQ(Walk(c, false), backward);
    EXPECT_TRUE(c.IsBOF());
    // From the crack after the last record, Prior reads the last one.
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToEnd();
    ASSERT_EQ(c.GetNextRecord(buffer.data()), VORTAQ_EOF);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.RecordSize(), 0));
    ASSERT_EQ(c.GetPriorRecord(buffer.data()), 0);
    EXPECT_EQ(Name(c, buffer.data()), t.Forward.back());
  }
}

TEST_F(CursorNavigation, MoveByStopsOnTheLastRecordReachedWithTheEndFlag) {
  TDataCursor& c = Open({"A", "B", "C", "D", "E"});
  for (std::uint8_t pos : {std::uint8_t{1}, kPhysicalOrderIndexPos}) {
    SCOPED_TRACE(static_cast<int>(pos));
    c.SelectIndex(pos);
    c.RefreshRangeAndFilters();
    c.SetToBegin();
    ASSERT_TRUE(c.IsBOF());
    EXPECT_EQ(c.GetRecordNumber(), 1);
    c.MoveBy(1);
    EXPECT_EQ(c.GetRecordNumber(), 2);
    c.MoveBy(5);  // three ahead
    EXPECT_TRUE(c.IsEOF());
    EXPECT_FALSE(c.IsBOF());
    EXPECT_EQ(c.GetRecordNumber(), 5);
    c.MoveBy(-2);
    EXPECT_FALSE(c.IsEOF());
    EXPECT_EQ(c.GetRecordNumber(), 3);
    c.MoveBy(-10);
    EXPECT_TRUE(c.IsBOF());
    EXPECT_EQ(c.GetRecordNumber(), 1);
    EXPECT_TRUE(c.SetToRecordNumber(4));
    EXPECT_EQ(c.GetRecordNumber(), 4);
    EXPECT_FALSE(c.SetToRecordNumber(9));
    EXPECT_TRUE(c.IsEOF());
    EXPECT_EQ(c.GetRecordNumber(), 5);
  }
}

TEST_F(CursorNavigation, PhysicalOrderShowsAndCountsOnlyLiveRecords) {
  TDataCursor& c = Open({"A", "B", "C", "D", "E", "F"}, false);
  DeleteIndexed(c, numbers[1]);
  DeleteIndexed(c, numbers[4]);
  c.SelectIndex(kPhysicalOrderIndexPos);
  c.RefreshRangeAndFilters();
  EXPECT_EQ(c.GetRecordCount(), 4);
  EXPECT_EQ(Walk(c, true), (std::vector<std::string>{"A", "C", "D", "F"}));
  // A record this cursor writes joins the visible set at once; the freed
  // slot is reused.
  const std::int32_t reused = AppendIndexed(c, [&](std::uint8_t* r) { c.PutField(2, r, "G"); });
  EXPECT_EQ(reused, numbers[4]);
  EXPECT_EQ(c.GetRecordCount(), 5);
  EXPECT_EQ(Walk(c, false), (std::vector<std::string>{"F", "G", "D", "C", "A"}));
  // A second cursor opened in physical order sees the same.
  TDataCursor& other = Cursor("clientes");
  other.SetSourceTable(true);
  other.OpenCursor();
  EXPECT_EQ(other.IndexPos(), kPhysicalOrderIndexPos);
  EXPECT_EQ(other.GetRecordCount(), 5);
  EXPECT_EQ(Walk(other, true), (std::vector<std::string>{"A", "C", "D", "G", "F"}));
}

TEST_F(CursorNavigation, BeginEditChecksTheCallersCopy) {
  // An exclusive cursor makes no such check: nobody else can change it.
  TDataCursor& c = Open({"A", "B"}, false);
  std::vector<std::uint8_t> mine(c.RecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(mine.data()), 0);
  EXPECT_EQ(c.GetCurrentRecord(mine.data(), true), 0);
  EXPECT_EQ(std::memcmp(c.LastRecord()->Buffer(), mine.data(), c.RecordSize()), 0);
  // Pessimistic locking keeps the record locked for the edit.
  EXPECT_TRUE(c.RecordIsLocked());
  c.UnlockRecord(c.GetPhysicalRecordNumber());
  std::vector<std::uint8_t> stale = mine;
  stale[kRecordHashOffset] ^= 1;
  EXPECT_EQ(CatchEngineError([&] { c.GetCurrentRecord(stale.data(), true); }).ErrorCode(),
            VORTAQ_KEYORRECDELETED);
  // The refused edit left no lock behind.
  EXPECT_FALSE(c.RecordIsLocked());
}

TEST_F(CursorNavigation, BookmarksOfDeletedRecords) {
  TDataCursor& c = Open({"A", "B", "C"});
  for (std::uint8_t pos : {std::uint8_t{1}, kPhysicalOrderIndexPos}) {
    SCOPED_TRACE(static_cast<int>(pos));
    c.SelectIndex(pos);
    c.RefreshRangeAndFilters();
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    c.GetNextRecord(buffer.data());
    c.GetNextRecord(buffer.data());
    ASSERT_EQ(Name(c, buffer.data()), pos == 1 ? "B" : "B");
    std::array<std::uint8_t, kKeyBufferSize> mark{};
    std::array<std::uint8_t, kKeyBufferSize> first{};
    c.GetBookmark(mark.data());
    c.SetToBegin();
    c.GetNextRecord(nullptr);
    c.GetBookmark(first.data());
    EXPECT_LT(c.CompareBookmarks(first.data(), mark.data()), 0);
    EXPECT_GT(c.CompareBookmarks(mark.data(), first.data()), 0);
    EXPECT_EQ(c.CompareBookmarks(mark.data(), mark.data()), 0);
    EXPECT_TRUE(c.SetToBookmark(mark.data(), false));
    ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
    EXPECT_EQ(Name(c, buffer.data()), "B");
  }
  // Delete B: its bookmark finds nothing, or its neighbour with NearSet.
  c.SelectIndex(1);
  c.RefreshRangeAndFilters();
  c.SetToBegin();
  c.MoveBy(1);
  std::array<std::uint8_t, kKeyBufferSize> mark{};
  c.GetBookmark(mark.data());
  DeleteIndexed(c, numbers[1]);
  EXPECT_FALSE(c.SetToBookmark(mark.data(), false));
  EXPECT_TRUE(c.SetToBookmark(mark.data(), true));
  std::vector<std::uint8_t> buffer(c.RecordSize());
  ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(Name(c, buffer.data()), "C");
}

TEST_F(CursorNavigation, SetToDataCursorFindsTheOtherCursorsRecord) {
  TDataCursor& c = Open({"A", "B", "C"}, false);
  TDataCursor& other = Cursor("clientes");
  other.OpenCursor();
  other.SelectIndex(1);
  other.SetToEnd();
  other.MoveBy(-1);
  other.RefreshCurrentRecord(0);
  c.SetToDataCursor(other);
  std::vector<std::uint8_t> buffer(c.RecordSize());
  ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(Name(c, buffer.data()), "B");
  // A record the cursor's range leaves out is not found.
  std::vector<std::uint8_t> low(c.RecordSize());
  c.InitRecord(low.data());
  const std::int32_t one = 1;
  c.PutField(1, low.data(), &one);
  c.SetRange(false, low.data(), 1, low.data(), 1);
  EXPECT_EQ(CatchEngineError([&] { c.SetToDataCursor(other); }).ErrorCode(), VORTAQ_RECNOTFOUND);
}

TEST_F(CursorNavigation, CloneCopiesValuesButNoPrefixOrAutoIncrement) {
  TDataCursor& c = Open({"ANA"});
  c.SetToBegin();
  c.GetNextRecord(nullptr);
  std::vector<std::uint8_t> clone(c.RecordSize(), 0xEE);
  ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(Text(c, clone, 2), "ANA");
  bool blank = false;
  std::int32_t code = 0;
  c.GetField(1, clone.data(), &code, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(std::vector<std::uint8_t>(clone.begin(), clone.begin() + kRecordPrefixSize),
            std::vector<std::uint8_t>(kRecordPrefixSize, 0));
}

TEST_F(CursorNavigation, ReadAheadCountsConsecutiveRecords) {
  TDataCursor& c = Open({"A", "B", "C", "D", "E", "F", "G", "H"});
  DeleteIndexed(c, numbers[5]);
  struct TCase {
    std::uint8_t Index;
    std::int32_t Limit;
    std::uint8_t Direction;
    std::int32_t Expected;
  };
  // From the first record: physical order reads through the short gap at
  // record 6; the index of names continues 1 .. 5 and stops at the gap.
  const TCase cases[] = {
      {0, 16, 1, 5},
      {0, 3, 1, 3},
      {kPhysicalOrderIndexPos, 16, 1, 8},
      {0, 16, 2, 1},
  };
  for (const TCase& t : cases) {
    c.SelectIndex(t.Index);
    c.RefreshRangeAndFilters();
    c.SetToBegin();
    EXPECT_EQ(c.GetReadAheadCount(t.Limit, t.Direction), t.Expected)
        << static_cast<int>(t.Index) << " " << t.Limit << " " << static_cast<int>(t.Direction);
  }
}

}  // namespace
}  // namespace vortaq::testing
