// Navigation and reading through a cursor on a small customer table: the
// cracks at both ends, steps that run past an end, the read results with
// the buffer zeroed at the ends, physical order over deleted slots, the
// begin-edit check of GetCurrentRecord, bookmarks, SetToDataCursor, record
// numbers and the read-ahead count; an index selected after physical
// order, with and without the filters left in effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/buffers/buffered_file.h"
#include "support/indexed_fixture.h"

namespace vortaq::testing {
namespace {
namespace cursor_navigation_test {

class CursorNavigation : public IndexedCursorFixture {
 protected:
  // An open customer cursor with the given names, in this order.
  TDataCursor& Open(const std::vector<std::string>& Names, bool Exclusive = true,
                    std::int32_t PageSize = 4096, const std::string& Table = "clientes") {
    TCreateTableParams params;
    params.IndexPageSize = PageSize;
    CreateCustomers(Table, false, false, params);
    TDataCursor& c = Cursor(Table);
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

  // Reader walked from its start (end) to the other end while Writer, at
  // every tenth record read, deletes the key two ahead and adds one between
  // the next two (its name marked with Pass); Live follows the writes. The
  // names of Live in the walk's order, which the walk must have read.
  std::vector<std::string> WalkWithWritesAhead(TDataCursor& Reader, TDataCursor& Writer,
                                               std::map<std::string, std::int32_t>& Live,
                                               bool Forward, char Pass) {
    Forward ? Reader.SetToBegin() : Reader.SetToEnd();
    std::vector<std::uint8_t> buffer(Reader.RecordSize());
    std::vector<std::string> walked;
    while ((Forward ? Reader.GetNextRecord(buffer.data())
                    : Reader.GetPriorRecord(buffer.data())) == 0) {
      walked.push_back(Name(Reader, buffer.data()));
      if (walked.size() % 10 != 0) continue;
      auto at = Live.find(walked.back());
      if (at == Live.end()) {
        ADD_FAILURE() << "walked a name that is not live: " << walked.back();
        break;
      }
      // Two keys ahead goes; a key between the next two comes.
      const auto step = [&](auto It) { return Forward ? std::next(It) : std::prev(It); };
      const bool room = Forward ? std::distance(at, Live.end()) > 3
                                : std::distance(Live.begin(), at) > 3;
      if (!room) continue;
      const auto gone = step(step(at));
      DeleteIndexed(Writer, gone->second);
      Live.erase(gone);
      const std::string name = step(at)->first + Pass;
      Live[name] =
          AppendIndexed(Writer, [&](std::uint8_t* r) { Writer.PutField(2, r, name.c_str()); });
    }
    std::vector<std::string> expected;
    for (const auto& [name, number] : Live) expected.push_back(name);
    if (!Forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    return expected;
  }

  std::vector<std::int32_t> numbers;
};

TEST_F(CursorNavigation, EmptyTableGivesAnEmptyPositionInEveryOrder) {
  TDataCursor& c = Open({});
  std::vector<std::uint8_t> buffer(c.RecordSize(), 0xAB);
  for (std::uint8_t pos : {std::uint8_t{0}, std::uint8_t{1}, kPhysicalOrderIndexPos}) {
    SCOPED_TRACE(static_cast<int>(pos));
    SelectOrder(c, pos);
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
    SelectOrder(c, t.Index);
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
    SelectOrder(c, pos);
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
  SelectOrder(c, kPhysicalOrderIndexPos);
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

// Physical order without filters shows every live record, whether only
// the index position was selected or SetIndexPos refreshed the view too,
// under either change detection; another session's appends and deletes
// show in the next walk (strict change detection finds them at the read,
// the other asks with Refresh).
TEST_F(CursorNavigation, PhysicalOrderWithoutFiltersShowsEveryLiveRecord) {
  struct TCase {
    bool Strict;
    bool SetIndexPos;
  };
  for (const TCase t :
       {TCase{true, false}, TCase{true, true}, TCase{false, false}, TCase{false, true}}) {
    SCOPED_TRACE(std::string(t.Strict ? "strict" : "not strict") +
                 (t.SetIndexPos ? ", SetIndexPos" : ", SelectIndex"));
    numbers.clear();
    TDataCursor& writer = Open({"A", "B", "C", "D"}, false);
    TDataSession* other = NewSession();
    other->SetStrictChangeDetection(t.Strict);
    TDataDirectory* otherDirectory =
        other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
    TDataCursor& reader = Cursor("clientes", otherDirectory);
    reader.OpenCursor();
    if (t.SetIndexPos) {
      reader.SetIndexPos(kPhysicalOrderIndexPos);
    } else {
      reader.SelectIndex(kPhysicalOrderIndexPos);
    }
    EXPECT_EQ(Walk(reader, true), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(reader.GetRecordCount(), 4);

    // "F" takes the slot "B" left.
    AppendIndexed(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "E"); });
    DeleteIndexed(writer, numbers[1]);
    AppendIndexed(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "F"); });
    DeleteIndexed(writer, numbers[3]);
    if (!t.Strict) reader.Refresh();
    EXPECT_EQ(Walk(reader, true), (std::vector<std::string>{"A", "F", "C", "E"}));
    EXPECT_EQ(reader.GetRecordCount(), 4);
    EXPECT_EQ(Walk(reader, false), (std::vector<std::string>{"E", "C", "F", "A"}));

    reader.CloseCursor(false);
    writer.CloseCursor(false);
    writer.DeleteTable();
  }
}

// Writes made in index order, where no visible-record bitmap is kept, show
// when the cursor goes back to physical order by selecting the position.
TEST_F(CursorNavigation, PhysicalOrderSelectedAgainShowsWritesMadeInIndexOrder) {
  TDataCursor& c = Open({"A", "B", "C"}, false);
  SelectOrder(c, kPhysicalOrderIndexPos);
  ASSERT_EQ(Walk(c, true), (std::vector<std::string>{"A", "B", "C"}));
  c.SetIndexPos(1);
  DeleteIndexed(c, numbers[0]);
  AppendIndexed(c, [&](std::uint8_t* r) { c.PutField(2, r, "D"); });
  AppendIndexed(c, [&](std::uint8_t* r) { c.PutField(2, r, "E"); });
  c.SelectIndex(kPhysicalOrderIndexPos);
  EXPECT_EQ(Walk(c, true), (std::vector<std::string>{"D", "B", "C", "E"}));
  EXPECT_EQ(c.GetRecordCount(), 4);
  EXPECT_EQ(Walk(c, false), (std::vector<std::string>{"E", "C", "B", "D"}));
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
    SelectOrder(c, pos);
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
  SelectOrder(c, 1);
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
  SelectOrder(other, 1);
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

// Runs a test with the index read-ahead's ramp set, back on after it.
struct TIndexRamp {
  explicit TIndexRamp(bool On) { SetIndexReadAheadRamps(On); }
  ~TIndexRamp() { SetIndexReadAheadRamps(true); }
};

TEST_F(CursorNavigation, ReadAheadCountsConsecutiveRecords) {
  const TIndexRamp whole(false);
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
    SelectOrder(c, t.Index);
    c.SetToBegin();
    EXPECT_EQ(c.GetReadAheadCount(t.Limit, t.Direction), t.Expected)
        << static_cast<int>(t.Index) << " " << t.Limit << " " << static_cast<int>(t.Direction);
  }
}

// A short range over a large table would otherwise read (and evict for)
// the records past its end up to the leaf's last key.
TEST_F(CursorNavigation, ReadAheadStopsAtTheRangesEnd) {
  const TIndexRamp whole(false);
  TDataCursor& c = Open({"A", "B", "C", "D", "E", "F", "G", "H"});
  SelectOrder(c, 0);
  std::vector<std::uint8_t> low(c.RecordSize());
  std::vector<std::uint8_t> high(c.RecordSize());
  c.InitRecord(low.data());
  c.InitRecord(high.data());
  const std::int32_t two = 2;
  const std::int32_t four = 4;
  c.PutField(1, low.data(), &two);
  c.PutField(1, high.data(), &four);
  std::vector<std::uint8_t> buffer(c.RecordSize());
  struct TCase {
    bool Ranged;
    std::uint8_t Direction;
    std::int32_t Limit;
    std::int32_t Expected;
  };
  // Forward from code 2, backward from code 4 (or 8 without the range).
  const TCase cases[] = {
      {false, 1, 16, 7}, {true, 1, 16, 3}, {true, 1, 2, 2},
      {false, 2, 16, 8}, {true, 2, 16, 3},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.Ranged << " " << int{t.Direction} << " " << t.Limit);
    if (t.Ranged)
      c.SetRange(false, low.data(), 1, high.data(), 1);
    else
      c.ResetRange();
    if (t.Direction == 1) {
      c.SetToBegin();
      ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
      if (!t.Ranged) {
        ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
      }
    } else {
      c.SetToEnd();
      ASSERT_EQ(c.GetPriorRecord(buffer.data()), 0);
    }
    EXPECT_EQ(c.GetReadAheadCount(t.Limit, t.Direction), t.Expected);
  }
}

// With the ramp, a walk along an index reads ahead at most 2^steps
// records of the leaf's run: a seek reads its own record only (a join's
// seek reading one key's few records leaves the rest of the run alone),
// a long walk reaches the whole run. Physical order is not ramped.
TEST_F(CursorNavigation, IndexReadAheadGrowsWithTheWalk) {
  TDataCursor& c = Open({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
                         "O", "P", "Q", "R", "S", "T"});
  struct TCase {
    std::uint8_t Index;
    bool Ramp;
    std::int32_t Steps;
    std::int32_t Expected;
  };
  // Steps 0: a seek of the first key; else that many steps from the
  // start (the cursor on record Steps, 21 - Steps records left).
  const TCase cases[] = {
      {0, true, 0, 1},   {0, true, 1, 2},    {0, true, 2, 4},    {0, true, 3, 8},
      {0, true, 5, 16},  {0, true, 8, 13},   {0, false, 0, 20},  {0, false, 3, 18},
      {kPhysicalOrderIndexPos, true, 2, 19},
  };
  std::vector<std::uint8_t> buffer(c.RecordSize());
  std::vector<std::uint8_t> key(c.RecordSize());
  c.InitRecord(key.data());
  const std::int32_t first = 1;
  c.PutField(1, key.data(), &first);
  for (const TCase& t : cases) {
    SCOPED_TRACE(::testing::Message() << int{t.Index} << " " << t.Ramp << " " << t.Steps);
    const TIndexRamp ramp(t.Ramp);
    SelectOrder(c, t.Index);
    // A walk first, so that the seek or the start below begins anew.
    c.SetToBegin();
    for (int i = 0; i < 6; ++i) ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    if (t.Steps == 0) {
      ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, buffer.data()));
    } else {
      c.SetToBegin();
      for (std::int32_t i = 0; i < t.Steps; ++i) ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    }
    EXPECT_EQ(c.GetReadAheadCount(64, 1), t.Expected);
  }
}

// Names whose order is unlike their slots': the records of one index leaf
// lie all over a data file several times larger than its cache.
std::vector<std::string> ScatteredNames(std::int32_t Count) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < Count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", static_cast<int>((i * 7919) % Count) * 10);
    names.push_back(name);
  }
  return names;
}

TEST_F(CursorNavigation, IndexWalkOverScatteredRecordsReadsAFewTimesPerLeaf) {
  constexpr std::int32_t kCount = 1200;
  const std::vector<std::string> names = ScatteredNames(kCount);
  TDataCursor& c = Open(names);
  ASSERT_LT(c.DataTable()->DataFile().BufferCapacity() * 4, kCount);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  SelectOrder(c, 1);
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    c.DataTable()->DataFile().FlushBuffers(false);
    c.DataTable()->DataFile().FreeBuffers();
    const std::int32_t before = c.DataTable()->DataReads();
    const std::vector<std::string> walked = Walk(c, forward);
    const std::int32_t reads = c.DataTable()->DataReads() - before;
    EXPECT_EQ(walked, forward ? sorted : std::vector<std::string>(sorted.rbegin(), sorted.rend()));
    // One read per record before; now a few per index leaf.
    EXPECT_LT(reads * 10, kCount) << reads << " reads";
  }
  // A positioning on one record reads that record alone.
  c.SetToBegin();
  std::vector<std::uint8_t> buffer(c.RecordSize());
  for (int i = 0; i < kCount / 2; ++i) ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
  std::vector<std::uint8_t> bookmark(c.GetBookmarkSize());
  c.GetBookmark(bookmark.data());
  TDataFile& file = c.DataTable()->DataFile();
  file.FlushBuffers(false);
  file.FreeBuffers();
  const std::int64_t bytes = file.TotalReads();
  ASSERT_TRUE(c.SetToBookmark(bookmark.data(), false));
  EXPECT_EQ(file.TotalReads() - bytes, file.IOBlockSize());
  EXPECT_EQ(Name(c, c.CurrentRecordBuffer()), sorted[kCount / 2 - 1]);
}

// A data file a little larger than its cache, which holds the records
// last read in slot order. Kept by recency alone, a walk by name evicts
// the records just ahead of it in turn and reads most records; a long walk
// leaves the records it passed to go first and reads about those the cache
// lacks.
TEST_F(CursorNavigation, AWalkLongerThanTheCacheReadsAboutTheRecordsItLacks) {
  TDataCursor& c = Open({});
  TDataFile& file = c.DataTable()->DataFile();
  const std::int32_t capacity = file.BufferCapacity();
  const std::int32_t kCount = capacity * 6 / 5;
  ASSERT_GT(capacity, 50);
  const std::vector<std::string> names = ScatteredNames(kCount);
  for (const std::string& name : names) {
    AppendIndexed(c, [&](std::uint8_t* r) { c.PutField(2, r, name.c_str()); });
  }
  file.FlushBuffers(false);
  file.AdjustBuffers();
  ASSERT_EQ(file.BufferCapacity(), capacity);
  ASSERT_LT(capacity, kCount);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    SelectOrder(c, 0);
    EXPECT_EQ(Walk(c, true).size(), static_cast<std::size_t>(kCount));
    SelectOrder(c, 1);
    const std::int32_t before = c.DataTable()->DataReads();
    const std::vector<std::string> walked = Walk(c, forward);
    const std::int32_t reads = c.DataTable()->DataReads() - before;
    EXPECT_EQ(walked, forward ? sorted : std::vector<std::string>(sorted.rbegin(), sorted.rend()));
    EXPECT_LE(reads, (kCount - capacity) * 3 / 2) << reads << " reads, cache of " << capacity;
  }
}

TEST_F(CursorNavigation, ScatteredIndexWalkSeesWritesMadeBetweenItsSteps) {
  constexpr std::int32_t kCount = 600;
  const std::vector<std::string> names = ScatteredNames(kCount);
  TDataCursor& writer = Open(names, false);
  std::map<std::string, std::int32_t> live;
  for (std::size_t i = 0; i < names.size(); ++i) live[names[i]] = numbers[i];
  // The reader shares the writer's session and cache, or has its own
  // session with strict change detection. Each pass adds names of its own
  // (a name added twice is two records, both read).
  char pass = 'A';
  for (const bool ownSession : {false, true}) {
    SCOPED_TRACE(ownSession);
    TDataDirectory* readerDirectory = nullptr;
    if (ownSession) {
      TDataSession* other = NewSession();
      other->SetStrictChangeDetection(true);
      readerDirectory = other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
    }
    TDataCursor& reader = Cursor("clientes", readerDirectory);
    reader.OpenCursor();
    SelectOrder(reader, 1);
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward);
      ++pass;
      reader.DataTable()->DataFile().FlushBuffers(false);
      reader.DataTable()->DataFile().FreeBuffers();
      forward ? reader.SetToBegin() : reader.SetToEnd();
      std::vector<std::uint8_t> buffer(reader.RecordSize());
      std::vector<std::string> walked;
      while ((forward ? reader.GetNextRecord(buffer.data())
                      : reader.GetPriorRecord(buffer.data())) == 0) {
        walked.push_back(Name(reader, buffer.data()));
        if (walked.size() % 25 != 0) continue;
        // Ahead of the reader, among the records read ahead: one deleted
        // (its slot taken by the next one added), one added between two
        // others.
        const auto ahead = [&](std::ptrdiff_t Steps) {
          auto at = live.find(walked.back());
          for (std::ptrdiff_t i = 0; i < Steps && at != live.end(); ++i) {
            if (forward) {
              ++at;
            } else if (at == live.begin()) {
              at = live.end();
            } else {
              --at;
            }
          }
          return at;
        };
        if (auto gone = ahead(7); gone != live.end()) {
          DeleteIndexed(writer, gone->second);
          live.erase(gone);
        }
        if (auto near = ahead(3); near != live.end()) {
          const std::string name = near->first + pass;
          live[name] =
              AppendIndexed(writer, [&](std::uint8_t* r) { writer.PutField(2, r, name.c_str()); });
        }
      }
      std::vector<std::string> expected;
      for (const auto& [name, number] : live) expected.push_back(name);
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(walked, expected);
    }
  }
}

TEST_F(CursorNavigation, DeletingInsideARangeDropsTheCountAndMovesOn) {
  TDataCursor& c = Open({"ANA", "BETO", "BIA", "BRUNO", "CARLA"});
  SelectOrder(c, 1);
  std::vector<std::uint8_t> bound(c.RecordSize());
  c.InitRecord(bound.data());
  c.PutField(2, bound.data(), "B");
  // "B" as a whole value is below every B name; as a range on a prefix
  // through the key fill ("B" low-filled to "B" high-filled) it is empty,
  // so the range takes the names as their own bounds.
  std::vector<std::uint8_t> last(c.RecordSize());
  c.InitRecord(last.data());
  c.PutField(2, last.data(), "BRUNO");
  c.SetRange(false, bound.data(), 1, last.data(), 1);
  EXPECT_EQ(c.GetRecordCount(), 3);
  EXPECT_EQ(Walk(c, true), (std::vector<std::string>{"BETO", "BIA", "BRUNO"}));
  struct TCase {
    std::int32_t Position;  // record number inside the range
    std::string Deleted;
    std::string Then;  // read next (at the end: read back from the crack)
    bool AtEnd;
  };
  // The middle one gives way to the next; after the last one the cursor
  // stands after the range's new last record.
  for (const TCase& t : {TCase{2, "BIA", "BRUNO", false}, TCase{2, "BRUNO", "BETO", true}}) {
    ASSERT_TRUE(c.SetToRecordNumber(t.Position));
    std::vector<std::uint8_t> buffer(c.RecordSize());
    ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
    ASSERT_EQ(Name(c, buffer.data()), t.Deleted);
    const std::int32_t count = c.GetRecordCount();
    DeleteIndexed(c, c.GetPhysicalRecordNumber());
    c.RepositionCurrentRecord();
    EXPECT_EQ(c.GetRecordCount(), count - 1);
    if (t.AtEnd) {
      EXPECT_EQ(c.GetCurrentRecord(buffer.data(), false), VORTAQ_EOF);
      ASSERT_EQ(c.GetPriorRecord(buffer.data()), 0);
    } else {
      ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
    }
    EXPECT_EQ(Name(c, buffer.data()), t.Then);
  }
  c.ResetRange();
  EXPECT_EQ(c.GetRecordCount(), 3);
}

TEST_F(CursorNavigation, SteppingInsideALeafCopiesNothing) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("NOME " + std::to_string(1000 + (i * 7919) % 1000));
  TDataCursor& c = Open(names);
  SelectOrder(c, 1);
  c.SetToBegin();
  const std::int64_t before = c.CurrentPageCopies();
  std::int32_t read = 0;
  while (c.GetNextRecord(nullptr) == 0) ++read;
  EXPECT_EQ(read, 300);
  // One copy per leaf, far fewer than records.
  const std::int64_t copies = c.CurrentPageCopies() - before;
  EXPECT_GT(copies, 1);
  EXPECT_LT(copies, 300 / 8);
  // Writing into the held leaf makes the next step take it afresh.
  c.SetToBegin();
  c.GetNextRecord(nullptr);
  const std::int64_t held = c.CurrentPageCopies();
  AppendIndexed(c, [&](std::uint8_t* r) { c.PutField(2, r, "A"); });
  std::vector<std::uint8_t> buffer(c.RecordSize());
  ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
  EXPECT_GT(c.CurrentPageCopies(), held);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Name(c, buffer.data()), names[1]);
}

// Steps inside the held leaf copy (SetLeafStepsInPlace) and steps that
// fetch the cached leaf every time walk alike while another cursor adds
// and deletes keys just ahead of the walk, in the same leaf, both ways.
TEST_F(CursorNavigation, StepsInPlaceSeeWritesIntoTheHeldLeaf) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("NOME " + std::to_string(1000 + (i * 7919) % 1000));
  TDataCursor& writer = Open(names, false);
  std::map<std::string, std::int32_t> live;
  for (std::size_t i = 0; i < names.size(); ++i) live[names[i]] = numbers[i];
  TDataCursor& reader = Cursor("clientes");
  reader.OpenCursor();
  SelectOrder(reader, 1);
  char pass = 'A';
  for (const bool inPlace : {true, false}) {
    SetLeafStepsInPlace(inPlace);
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(inPlace ? "in place " : "fetched ") + (forward ? "forward" : "back"));
      ++pass;
      WalkWithWritesAhead(reader, writer, live, forward, pass);
    }
  }
  SetLeafStepsInPlace(true);
}

// An index selected after physical order walks alike with the filters
// left in effect (the bitmap of every live record) and with them updated
// off, as a TOP walk has them, both ways, while another cursor adds and
// deletes keys just ahead of the walk; physical order selected again
// still shows every live record.
TEST_F(CursorNavigation, AnIndexAfterPhysicalOrderWalksAsWithout) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("NOME " + std::to_string(1000 + (i * 7919) % 1000));
  TDataCursor& writer = Open(names, false);
  std::map<std::string, std::int32_t> live;
  for (std::size_t i = 0; i < names.size(); ++i) live[names[i]] = numbers[i];
  TDataCursor& reader = Cursor("clientes");
  reader.OpenCursor();
  char pass = 'A';
  for (const bool unfiltered : {true, false}) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(unfiltered ? "unfiltered " : "filtered ") +
                   (forward ? "forward" : "back"));
      ++pass;
      std::vector<std::uint8_t> buffer(reader.RecordSize());
      SelectOrder(reader, kPhysicalOrderIndexPos);
      reader.SetToBegin();
      for (int n = 0; n < 3; ++n) ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
      reader.SelectIndex(1);
      if (unfiltered) reader.UpdateFiltersInEffect();
      EXPECT_EQ(reader.FiltersInEffect(), !unfiltered);
      EXPECT_EQ(reader.GetRecordCount(), static_cast<std::int32_t>(live.size()));
      const std::vector<std::string> expected =
          WalkWithWritesAhead(reader, writer, live, forward, pass);
      SelectOrder(reader, kPhysicalOrderIndexPos);
      std::vector<std::string> physical = Walk(reader, true);
      std::sort(physical.begin(), physical.end());
      EXPECT_EQ(physical, expected.front() < expected.back()
                              ? expected
                              : std::vector<std::string>(expected.rbegin(), expected.rend()));
    }
  }
}

TEST_F(CursorNavigation, AnotherSessionsWritesAreSeenFromTheHeldPosition) {
  TDataCursor& writer = Open({"A", "B", "C", "D", "E", "F"}, false);
  TDataSession* other = NewSession();
  other->SetStrictChangeDetection(true);
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
  TDataCursor& reader = Cursor("clientes", otherDirectory);
  reader.OpenCursor();
  SelectOrder(reader, 1);
  reader.SetToBegin();
  std::vector<std::uint8_t> buffer(reader.RecordSize());
  for (const char* expected : {"A", "B", "C"}) {
    ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(Name(reader, buffer.data()), expected);
  }
  // Around the reader's record: one after it, one deleted after it, one
  // before it.
  AppendIndexed(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "CA"); });
  DeleteIndexed(writer, numbers[3]);
  AppendIndexed(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "AB"); });
  struct TStep {
    const char* Name;
    std::int32_t Number;
  };
  for (const TStep& step : {TStep{"CA", 5}, TStep{"E", 6}, TStep{"F", 7}}) {
    ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(Name(reader, buffer.data()), step.Name);
    EXPECT_EQ(reader.GetRecordNumber(), step.Number);
  }
  EXPECT_EQ(reader.GetRecordCount(), 7);
  EXPECT_EQ(reader.GetNextRecord(buffer.data()), VORTAQ_EOF);
  // Physical order counts the live records the other session left.
  SelectOrder(reader, kPhysicalOrderIndexPos);
  EXPECT_EQ(reader.GetRecordCount(), 7);
  EXPECT_EQ(Walk(reader, true), (std::vector<std::string>{"A", "B", "C", "AB", "E", "F", "CA"}));
}

TEST_F(CursorNavigation, CheckErrorRaisesOnlyACode) {
  TDataCursor& c = Open({});
  c.CheckError(0, "nada");
  const EVORTAQEngineError e = CatchEngineError([&] { c.CheckError(VORTAQ_RECNOTFOUND, "sumiu"); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_RECNOTFOUND);
  EXPECT_EQ(e.TableName(), "clientes");
}

TEST_F(CursorNavigation, DamagedIndexGivesEngineErrorsNeverCrashes) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("N" + std::to_string((i * 7919) % 400));
  TDataCursor& c = Open(names, true, 1024);
  SelectOrder(c, 1);
  std::mt19937 random(4242);
  const std::int32_t pages = c.PhysicalPagesUsed();
  std::vector<std::uint8_t> buffer(c.RecordSize());
  std::vector<std::uint8_t> bound(c.RecordSize());
  c.InitRecord(bound.data());
  c.PutField(2, bound.data(), "N2");
  std::array<std::uint8_t, kKeyBufferSize> mark{};
  int errors = 0;
  const auto expectEngineError = [&](const std::function<void()>& Operation) {
    try {
      Operation();
    } catch (const EVORTAQEngineError& e) {
      EXPECT_TRUE(e.ErrorCode() == VORTAQ_INDEXCORRUPT || e.ErrorCode() == VORTAQ_FILECORRUPT)
          << e.what();
      ++errors;
    }
  };
  for (int trial = 0; trial < 200; ++trial) {
    expectEngineError([&] {
      TPage* page = nullptr;
      const auto number = 1 + static_cast<std::int32_t>(random() % pages);
      while (!c.DataTable()->GetPage(&c, c.IndexPos(), number, page)) {
      }
      const std::int32_t n = page->NumberOfKeys();
      const std::int32_t k = n > 0 ? 1 + static_cast<std::int32_t>(random() % n) : 1;
      const auto wild = static_cast<std::int32_t>(random() % (pages + 6)) - 3;
      switch (random() % 6) {
        case 0:
          page->SetPageType(static_cast<std::uint8_t>(random() % 6));
          break;
        case 1:
          page->SetLeftNumber(wild);
          break;
        case 2:
          page->SetRightNumber(wild);
          break;
        case 3:
          page->SetRecordNumber(k, wild * 50);
          break;
        case 4:
          page->SetLowerKeyCount(k, wild);
          break;
        default:
          if (n > 0) page->GetKey(k)[random() % c.KeySize()] ^= 0x5A;
          break;
      }
      page->SetIsDirty(true);
      c.DataTable()->PutPage(page);
    });
    const std::function<void()> operations[] = {
        [&] {
          c.SetToBegin();
          for (int i = 0; i < 500 && c.GetNextRecord(buffer.data()) == 0; ++i) {
          }
        },
        [&] {
          c.SetToEnd();
          for (int i = 0; i < 500 && c.GetPriorRecord(buffer.data()) == 0; ++i) {
          }
        },
        [&] { c.MoveBy(static_cast<std::int32_t>(random() % 200) - 100); },
        [&] { c.SetToRecordNumber(static_cast<std::int32_t>(random() % 450)); },
        [&] { c.GetBookmark(mark.data()); },
        [&] { c.SetToBookmark(mark.data(), random() % 2 == 0); },
        [&] { c.SetRange(false, bound.data(), 1, nullptr, 0); },
        [&] { c.GetCurrentRecord(buffer.data(), false); },
        [&] { c.ResetRange(); },
    };
    for (const auto& operation : operations) expectEngineError(operation);
  }
  EXPECT_GT(errors, 0);
}

TEST_F(CursorNavigation, RangeBoundsBetweenTwoLeavesLandOnTheirNeighbours) {
  TDataCursor& c = Open({}, true, 1024);
  // Codes 10, 20, ...: every gap between two leaves holds codes of no record.
  for (std::int32_t i = 1; i <= 300; ++i) {
    const std::int32_t code = i * 10;
    AppendIndexed(c, [&](std::uint8_t* r) {
      c.PutField(1, r, &code);
      c.PutField(2, r, "X");
    });
  }
  // The leaf boundaries: the codes where the walk moves to another leaf.
  std::vector<std::int32_t> firstOfLeaf;
  c.SetToBegin();
  std::int32_t page = 0;
  std::vector<std::uint8_t> buffer(c.RecordSize());
  while (c.GetNextRecord(buffer.data()) == 0) {
    if (c.CurrentPage()->Number() != page) {
      page = c.CurrentPage()->Number();
      std::int32_t code = 0;
      bool blank = false;
      c.GetField(1, buffer.data(), &code, blank);
      firstOfLeaf.push_back(code);
    }
  }
  ASSERT_GE(firstOfLeaf.size(), 3u);
  std::vector<std::uint8_t> low(c.RecordSize());
  std::vector<std::uint8_t> high(c.RecordSize());
  for (std::size_t leaf = 1; leaf < firstOfLeaf.size(); ++leaf) {
    // From just after the last code of the leaf before to just before the
    // first code of the leaf after next (or past the end).
    const std::int32_t begin = firstOfLeaf[leaf] - 5;
    const std::int32_t end = leaf + 1 < firstOfLeaf.size() ? firstOfLeaf[leaf + 1] - 5 : 99999;
    c.InitRecord(low.data());
    c.InitRecord(high.data());
    c.PutField(1, low.data(), &begin);
    c.PutField(1, high.data(), &end);
    c.SetRange(false, low.data(), 0, high.data(), 0);
    const std::int32_t last = std::min(end - 5, 3000);
    const std::int32_t expected = (last - firstOfLeaf[leaf]) / 10 + 1;
    EXPECT_EQ(c.GetRecordCount(), expected) << leaf;
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    std::int32_t code = 0;
    bool blank = false;
    c.GetField(1, buffer.data(), &code, blank);
    EXPECT_EQ(code, firstOfLeaf[leaf]);
    EXPECT_EQ(c.SequenceNumber(), firstOfLeaf[leaf] / 10);
    EXPECT_EQ(c.GetRecordNumber(), 1);
    c.SetToEnd();
    ASSERT_EQ(c.GetPriorRecord(buffer.data()), 0);
    c.GetField(1, buffer.data(), &code, blank);
    EXPECT_EQ(code, last);
    EXPECT_EQ(c.SequenceNumber(), last / 10);
    EXPECT_EQ(c.GetRecordNumber(), expected);
  }
  // Between two neighbouring codes: nothing.
  const std::int32_t gap = firstOfLeaf[1] - 5;
  c.InitRecord(low.data());
  c.PutField(1, low.data(), &gap);
  c.SetRange(false, low.data(), 0, low.data(), 0);
  EXPECT_EQ(c.GetRecordCount(), 0);
  c.SetToBegin();
  EXPECT_TRUE(c.IsBOF() && c.IsEOF());
}

// A filter too wide for a key list (4% of the records) walked in index
// order over many leaves: the hidden keys of a leaf are passed in one go,
// and every step still lands on the next visible key with the index's own
// sequence number, from either end, by one or by several, and at the ends.
TEST_F(CursorNavigation, FilteredIndexWalkPassesHiddenKeysLeafByLeaf) {
  TDataCursor& c = Open({}, true, 1024);
  constexpr std::int32_t kCount = 600;
  std::vector<std::int32_t> visible;
  for (std::int32_t code = 1; code <= kCount; ++code) {
    const bool shown = code % 23 == 0 || code == 1 || code == kCount;
    if (shown) visible.push_back(code);
    AppendIndexed(c, [&](std::uint8_t* r) {
      c.PutField(1, r, &code);
      c.PutField(2, r, shown ? "ALVO" : "X");
    });
  }
  TFilter* filter = nullptr;
  c.AddFilter(0, "Nome = 'ALVO'", nullptr, nullptr, {}, filter);
  c.ActivateFilter(filter);
  ASSERT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(visible.size()));
  ASSERT_EQ(c.FilterKeyCount(), 0);  // walked through the index, not a key list
  std::vector<std::uint8_t> buffer(c.RecordSize());
  const auto code = [&] {
    std::int32_t value = 0;
    bool blank = false;
    c.GetField(1, buffer.data(), &value, blank);
    return value;
  };
  std::vector<std::int32_t> forward;
  c.SetToBegin();
  while (c.GetNextRecord(buffer.data()) == 0) {
    forward.push_back(code());
    EXPECT_EQ(c.SequenceNumber(), forward.back());
  }
  EXPECT_EQ(forward, visible);
  std::vector<std::int32_t> backward;
  c.SetToEnd();
  while (c.GetPriorRecord(buffer.data()) == 0) {
    backward.push_back(code());
    EXPECT_EQ(c.SequenceNumber(), backward.back());
  }
  EXPECT_EQ(backward, std::vector<std::int32_t>(visible.rbegin(), visible.rend()));
  // Several at a time, and past the end stops on the last visible record.
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
  c.MoveBy(4);
  EXPECT_EQ(c.SequenceNumber(), visible[4]);
  c.MoveBy(-2);
  EXPECT_EQ(c.SequenceNumber(), visible[2]);
  c.MoveBy(1000);
  EXPECT_TRUE(c.IsEOF());
  EXPECT_EQ(c.SequenceNumber(), visible.back());
  c.MoveBy(-1000);
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(c.SequenceNumber(), visible.front());
  c.DropFilter(filter);
}

// Hidden keys passed in line (SetHiddenKeysPassedInLine) and through the
// checked accessors give the same walks: filters from a few records to
// nearly all, a bitmap of a few words (possibly sparse), both ways, by one
// and by several, inside a range, with another cursor deleting and adding
// visible records ahead of the walk, and over a leaf with damaged entries.
class HiddenKeysInLine : public CursorNavigation {
 protected:
  void TearDown() override {
    SetHiddenKeysPassedInLine(true);
    SetHiddenKeyRunsByWord(true);
    SetLeafRunsRemembered(true);
    CursorNavigation::TearDown();
  }
  // The ways of passing hidden keys: in line by leaves remembered as runs
  // of record numbers and by runs, by runs alone, key by key, and through
  // the checked accessors.
  enum TPass { kLeaves, kRuns, kSingle, kChecked };
  static constexpr TPass kWays[] = {kLeaves, kRuns, kSingle, kChecked};
  static void Pass(TPass Way) {
    SetHiddenKeysPassedInLine(Way != kChecked);
    SetHiddenKeyRunsByWord(Way == kLeaves || Way == kRuns);
    SetLeafRunsRemembered(Way == kLeaves);
  }

  // Codes 10, 20, ... 10 * kCount in slots 1, 2, ...; names "A<n>" for
  // codes up to 400, else "T<n>", n the code's tenth mod 60.
  static constexpr std::int32_t kCount = 900;
  static std::string Tag(std::int32_t Code) {
    return (Code <= 400 ? "A" : "T") + std::to_string((Code / 10) % 60);
  }
  TDataCursor& Fill(bool Exclusive, const std::string& Table) {
    TDataCursor& c = Open({}, Exclusive, 1024, Table);
    for (std::int32_t i = 1; i <= kCount; ++i) numbers.push_back(Put(c, 10 * i, Tag(10 * i)));
    return c;
  }
  std::int32_t Put(TDataCursor& c, std::int32_t Code, const std::string& Name) {
    return AppendIndexed(c, [&](std::uint8_t* r) {
      c.PutField(1, r, &Code);
      c.PutField(2, r, Name.c_str());
    });
  }
  static std::int32_t Code(TDataCursor& c, const std::vector<std::uint8_t>& Buffer) {
    std::int32_t value = 0;
    bool blank = false;
    c.GetField(1, Buffer.data(), &value, blank);
    return value;
  }
  // The codes read to either end, then the ends and sequence numbers MoveBy
  // lands on from the start by 3, back by 2 and past both ends.
  std::vector<std::int32_t> Trace(TDataCursor& c) {
    std::vector<std::int32_t> trace;
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) trace.push_back(Code(c, buffer));
    trace.push_back(-1);
    c.SetToEnd();
    while (c.GetPriorRecord(buffer.data()) == 0) trace.push_back(Code(c, buffer));
    trace.push_back(-2);
    c.SetToBegin();
    for (const std::int32_t n : {3, 3, -2, 5, 10000, -3, -10000}) {
      c.MoveBy(n);
      trace.push_back(c.IsBOF() ? -3 : c.IsEOF() ? -4 : 0);
      trace.push_back(c.SequenceNumber());
    }
    return trace;
  }
};

TEST_F(HiddenKeysInLine, FiltersOfEverySelectivityWalkAlike) {
  TDataCursor& c = Fill(true, "clientes");
  struct TCase {
    const char* Filter;
    std::function<bool(std::int32_t)> Shown;
  };
  const TCase cases[] = {
      {"Nome = 'T7'", [](std::int32_t Code) { return Tag(Code) == "T7"; }},
      {"Nome = 'T7' OR Nome = 'T31'",
       [](std::int32_t Code) { return Tag(Code) == "T7" || Tag(Code) == "T31"; }},
      {"Nome < 'B'", [](std::int32_t Code) { return Code <= 400; }},
      {"Nome >= 'T3'", [](std::int32_t Code) { return Code > 400 && Tag(Code) >= "T3"; }},
      {"Nome <> 'T0'", [](std::int32_t Code) { return Tag(Code) != "T0"; }},
  };
  std::vector<std::uint8_t> low(c.RecordSize());
  std::vector<std::uint8_t> high(c.RecordSize());
  for (const TCase& test : cases) {
    for (const bool ranged : {false, true}) {
      SCOPED_TRACE(std::string(test.Filter) + (ranged ? " in a range" : ""));
      TFilter* filter = nullptr;
      c.AddFilter(0, test.Filter, nullptr, nullptr, {}, filter);
      c.ActivateFilter(filter);
      const std::int32_t from = 205;
      const std::int32_t to = 7505;
      if (ranged) {
        c.InitRecord(low.data());
        c.InitRecord(high.data());
        c.PutField(1, low.data(), &from);
        c.PutField(1, high.data(), &to);
        c.SetRange(false, low.data(), 0, high.data(), 0);
      }
      std::vector<std::int32_t> shown;
      for (std::int32_t code = 10; code <= 10 * kCount; code += 10) {
        if (test.Shown(code) && (!ranged || (code >= from && code <= to))) shown.push_back(code);
      }
      ASSERT_GT(shown.size(), 3u);
      Pass(kLeaves);
      const std::vector<std::int32_t> inLine = Trace(c);
      EXPECT_EQ(inLine, Trace(c));  // the leaves now remembered
      for (const TPass way : {kRuns, kSingle, kChecked}) {
        Pass(way);
        EXPECT_EQ(inLine, Trace(c)) << way;
      }
      const std::size_t moves = 2 * shown.size() + 2;
      ASSERT_GE(inLine.size(), moves + 2);
      const std::vector<std::int32_t> forward(inLine.begin(), inLine.begin() + shown.size());
      EXPECT_EQ(forward, shown);
      EXPECT_EQ(inLine[shown.size()], -1);
      // By 3 from the start (its crack) lands on the fourth visible record,
      // the index's own sequence number (codes 10, 20, ... are keys 1, 2, ...).
      if (!ranged) {
        EXPECT_EQ(inLine[moves + 1], shown[3] / 10);
      }
      if (ranged) c.ResetRange();
      c.DropFilter(filter);
    }
  }
}

// Slots freed and taken again put record numbers out of the key's order
// here and there, so runs of following numbers break inside leaves, at
// either end of a run and near the bitmap's end; each way of passing
// hidden keys, and a walk bringing near the hidden records too, gives the
// same walk.
TEST_F(HiddenKeysInLine, RunsBrokenByReusedSlotsWalkAlike) {
  struct TRestore {
    ~TRestore() { SetPrefetchVisibleOnly(true); }
  } restore;
  TDataCursor& c = Fill(true, "runs");
  const std::vector<std::int32_t> slots = numbers;
  for (std::int32_t i = 0; i < 60; ++i) {
    const auto at = static_cast<std::size_t>((i * 149 + 7) % kCount);
    DeleteIndexed(c, slots[at]);
  }
  for (std::int32_t i = 0; i < 60; ++i) {
    const std::int32_t code = 10 * ((i * 67 + 3) % kCount) + 5;
    Put(c, code, i % 3 == 0 ? "T7" : "T31");
  }
  for (const char* text : {"Nome = 'T7'", "Nome = 'T31' OR Nome = 'T8'", "Nome >= 'T5'",
                           "Nome <> 'T0'"}) {
    SCOPED_TRACE(text);
    TFilter* filter = nullptr;
    c.AddFilter(0, text, nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    Pass(kLeaves);
    const std::vector<std::int32_t> runs = Trace(c);
    ASSERT_GT(runs.size(), 20u);
    for (const TPass way : kWays) {
      Pass(way);
      EXPECT_EQ(runs, Trace(c)) << way;
    }
    Pass(kLeaves);
    SetPrefetchVisibleOnly(false);
    EXPECT_EQ(runs, Trace(c));
    SetPrefetchVisibleOnly(true);
    c.DropFilter(filter);
  }
}

// A leaf remembered as a run and then changed to the same number of keys
// (a key added, another removed, the new one in another slot) is taken as
// it is now: its new image has a new stamp.
TEST_F(HiddenKeysInLine, ARememberedLeafChangedToAsManyKeysIsReadAgain) {
  TDataCursor& writer = Fill(false, "again");
  const std::vector<std::int32_t> slots = numbers;
  TDataCursor& reader = Cursor("again");
  reader.OpenCursor();
  TFilter* filter = nullptr;
  reader.AddFilter(0, "Nome = 'T7'", nullptr, nullptr, {}, filter);
  reader.ActivateFilter(filter);
  const auto walk = [&] {
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> buffer(reader.RecordSize());
    reader.SetToBegin();
    while (reader.GetNextRecord(buffer.data()) == 0) codes.push_back(Code(reader, buffer));
    return codes;
  };
  std::vector<std::int32_t> expected;
  for (std::int32_t code = 10; code <= 10 * kCount; code += 10)
    if (Tag(code) == "T7") expected.push_back(code);
  Pass(kLeaves);
  ASSERT_EQ(walk(), expected);
  // Code 4995 goes beside 5000 in a new slot, and 5000 (slot 500) goes.
  Put(writer, 4995, "T7");
  DeleteIndexed(writer, slots[499]);
  expected.insert(std::lower_bound(expected.begin(), expected.end(), 4995), 4995);
  std::erase(expected, 5000);
  EXPECT_EQ(walk(), expected);
  Pass(kChecked);
  EXPECT_EQ(walk(), expected);
  reader.DropFilter(filter);
}

TEST_F(HiddenKeysInLine, WritesAheadOfTheWalkAreSeenBothWays) {
  for (const TPass way : kWays) {
    for (const bool forward : {true, false}) {
      const char* name = way == kLeaves ? "leaves"
                         : way == kRuns ? "runs"
                         : way == kSingle ? "single"
                                          : "checked";
      SCOPED_TRACE(std::string(name) + (forward ? " forward" : " back"));
      Pass(way);
      const std::string table = std::string("w") + name[0] + (forward ? "f" : "b");
      TDataCursor& writer = Fill(false, table);
      std::map<std::int32_t, std::int32_t> live;  // visible codes and their slots
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::int32_t code = 10 * static_cast<std::int32_t>(i + 1);
        if (Tag(code) == "T7") live[code] = numbers[i];
      }
      numbers.clear();
      TDataCursor& reader = Cursor(table);
      reader.OpenCursor();
      TFilter* filter = nullptr;
      reader.AddFilter(0, "Nome = 'T7'", nullptr, nullptr, {}, filter);
      reader.ActivateFilter(filter);
      forward ? reader.SetToBegin() : reader.SetToEnd();
      std::vector<std::uint8_t> buffer(reader.RecordSize());
      std::vector<std::int32_t> walked;
      while ((forward ? reader.GetNextRecord(buffer.data())
                      : reader.GetPriorRecord(buffer.data())) == 0) {
        walked.push_back(Code(reader, buffer));
        auto at = live.find(walked.back());
        ASSERT_NE(at, live.end());
        const auto step = [&](auto It) { return forward ? std::next(It) : std::prev(It); };
        const bool room = forward ? std::distance(at, live.end()) > 3
                                  : std::distance(live.begin(), at) > 3;
        if (!room) continue;
        // The second visible record ahead goes; a visible record comes
        // between the next one and that, and a hidden one beside it (codes
        // ending in 5 and 7, which no other record has).
        const auto next = step(at);
        const auto gone = step(next);
        const std::int32_t middle = (next->first + gone->first) / 2;
        const std::int32_t between = middle - middle % 10 + 5;
        DeleteIndexed(writer, gone->second);
        live.erase(gone);
        live[between] = Put(writer, between, "T7");
        Put(writer, between + 2, "T8");
      }
      std::vector<std::int32_t> expected;
      for (const auto& [code, slot] : live) expected.push_back(code);
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(walked, expected);
      reader.DropFilter(filter);
    }
  }
}

// A miss reads its index page into a buffer it does not zero first
// (TBufferedFile::SetReadsSkipZeroing). With an index cache of a few 1 KiB
// pages nearly every leaf a walk reaches lands in a buffer another page
// left, and the walks, unfiltered and filtered, with records deleted and
// added by a second cursor between them, read as with zeroed buffers.
TEST_F(HiddenKeysInLine, PagesReadIntoUnzeroedBuffersWalkAlike) {
  TDataEngine& dataEngine = *GetDataEngine();
  struct TRestore {
    TDataEngine& Engine;
    std::int32_t Size = Engine.MaxIndexBufferSize();
    std::int32_t Count = Engine.MaxIndexBufferCount();
    ~TRestore() {
      Engine.SetMaxIndexBufferSize(Size);
      Engine.SetMaxIndexBufferCount(Count);
      TBufferedFile::SetReadsSkipZeroing(true);
    }
  } restore{dataEngine};
  dataEngine.SetMaxIndexBufferSize(4 * 1024);
  dataEngine.SetMaxIndexBufferCount(4);
  std::vector<std::vector<std::int32_t>> traces[2];
  for (const bool unzeroed : {true, false}) {
    SCOPED_TRACE(unzeroed ? "unzeroed" : "zeroed");
    TBufferedFile::SetReadsSkipZeroing(unzeroed);
    const std::string table = unzeroed ? "zu" : "zz";
    numbers.clear();
    TDataCursor& c = Fill(false, table);
    const std::vector<std::int32_t> slots = numbers;
    TDataCursor& writer = Cursor(table);
    writer.OpenCursor();
    std::int32_t round = 0;
    for (const char* text : {"", "Nome = 'T7'", "Nome >= 'T3'", ""}) {
      TFilter* filter = nullptr;
      if (*text != 0) {
        c.AddFilter(0, text, nullptr, nullptr, {}, filter);
        c.ActivateFilter(filter);
      }
      traces[unzeroed ? 1 : 0].push_back(Trace(c));
      ASSERT_GT(traces[unzeroed ? 1 : 0].back().size(), 20u);
      if (filter != nullptr) c.DropFilter(filter);
      // Records go and come in the middle of the walks' leaves.
      for (std::int32_t i = 0; i < 30; ++i) {
        DeleteIndexed(writer, slots[static_cast<std::size_t>(100 + 20 * i + round)]);
        Put(writer, 10 * (200 + 20 * i + round) + 5, i % 2 == 0 ? "T7" : "T31");
      }
      ++round;
    }
  }
  EXPECT_EQ(traces[0], traces[1]);
}

TEST_F(HiddenKeysInLine, DamagedEntriesAndLinksOfALeafGiveTheSameWalk) {
  struct TDamage {
    const char* Name;
    std::function<void(TPage&, std::int32_t)> Apply;
  };
  const TDamage damages[] = {
      {"number 0", [](TPage& p, std::int32_t k) { p.SetRecordNumber(k, 0); }},
      {"negative number", [](TPage& p, std::int32_t k) { p.SetRecordNumber(k, -7); }},
      {"number past the bitmap", [](TPage& p, std::int32_t k) { p.SetRecordNumber(k, 1 << 30); }},
      {"number of a visible record", [](TPage& p, std::int32_t k) { p.SetRecordNumber(k, 67); }},
      {"right link to itself", [](TPage& p, std::int32_t) { p.SetRightNumber(p.Number()); }},
      {"left link to itself", [](TPage& p, std::int32_t) { p.SetLeftNumber(p.Number()); }},
  };
  int table = 0;
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    TDataCursor& c = Fill(true, "d" + std::to_string(table++));
    TFilter* filter = nullptr;
    c.AddFilter(0, "Nome = 'T7'", nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    Pass(kLeaves);
    Trace(c);  // every leaf remembered before the damage
    c.DeactivateFilter(filter);
    // A leaf in the middle of the primary index, damaged at its middle.
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    for (int i = 0; i < kCount / 2; ++i) ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    const std::int32_t number = c.CurrentPage()->Number();
    TPage* page = nullptr;
    while (!c.DataTable()->GetPage(&c, c.IndexPos(), number, page)) {
    }
    damage.Apply(*page, page->NumberOfKeys() / 2 + 1);
    page->SetIsDirty(true);
    c.DataTable()->PutPage(page);
    try {
      c.ActivateFilter(filter);
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_INDEXCORRUPT);  // no walk to compare
      continue;
    }
    const auto trace = [&](TPass Way) {
      Pass(Way);
      try {
        return Trace(c);
      } catch (const EVORTAQEngineError& e) {
        return std::vector<std::int32_t>{-100, e.ErrorCode()};
      }
    };
    const std::vector<std::int32_t> inLine = trace(kLeaves);
    for (const TPass way : {kRuns, kSingle, kChecked}) EXPECT_EQ(inLine, trace(way)) << way;
    c.DropFilter(filter);
  }
}

TEST_F(CursorNavigation, ExactSearchSetsTheRecordNumber) {
  TDataCursor& c = Open({"ANA", "BETO", "CARLA", "DORA"});
  SelectOrder(c, 1);
  std::vector<std::uint8_t> record(c.RecordSize());
  c.InitRecord(record.data());
  c.PutField(2, record.data(), "CARLA");
  std::vector<std::uint8_t> key(kKeyBufferSize);
  c.GetKeyValues(record.data(), key.data());
  ASSERT_TRUE(c.ExactSearchKey(key.data()));
  EXPECT_EQ(c.GetRecordNumber(), 3);
  c.MoveBy(1);
  EXPECT_EQ(c.GetRecordNumber(), 4);
  c.RefreshCurrentRecord(0);
  EXPECT_EQ(Text(c,
                 std::vector<std::uint8_t>(c.CurrentRecordBuffer(),
                                           c.CurrentRecordBuffer() + c.RecordSize()),
                 2),
            "DORA");
}

TEST_F(CursorNavigation, BeginEditOnAnEmptyViewLocksNothing) {
  // Locking "the current record" of an empty view would lock record 0
  // and fail; the read result says there is none instead.
  for (const std::uint8_t protocol : {std::uint8_t{lpPessimistic}, std::uint8_t{lpOptimistic}}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    session->SetLockProtocol(protocol);
    TDataCursor& c = Open({}, false);
    std::vector<std::uint8_t> buffer(c.RecordSize(), 0x5A);
    EXPECT_EQ(c.GetCurrentRecord(buffer.data(), true), VORTAQ_NOCURRREC);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.RecordSize(), 0));
    EXPECT_FALSE(c.RecordIsLocked());
    c.CloseCursor(false);
    c.DeleteTable();
  }
}


// Positioned by slot number after reading another record, a read gives the
// record of that slot, and a change or delete through it reaches exactly
// that record: in each order, with a range or a filter on, exclusive or
// shared, with and without a lock, in and outside a transaction.
TEST_F(CursorNavigation, PhysicalPositionReadsAndWritesExactlyThatRecord) {
  enum TView { kAll, kRange, kFilter };
  struct TCase {
    const char* Name;
    std::uint8_t Index;
    TView View;
    bool Exclusive;
    bool Lock;  // the edit begun with a lock before the change
    bool Transaction;
  };
  const TCase cases[] = {
      {"record order", kPhysicalOrderIndexPos, kAll, true, false, false},
      {"record order, shared, locked", kPhysicalOrderIndexPos, kAll, false, true, false},
      {"record order, transaction", kPhysicalOrderIndexPos, kAll, true, true, true},
      {"record order, filter, shared", kPhysicalOrderIndexPos, kFilter, false, true, true},
      {"name index", 1, kAll, true, false, false},
      {"name index, range, shared", 1, kRange, false, true, false},
      {"name index, filter, transaction", 1, kFilter, true, false, true},
      {"primary index, shared, transaction", 0, kAll, false, true, true},
  };
  const std::vector<std::string> names = {"EDU", "ANA", "DORA", "BETO", "CARLA", "FABIO"};
  for (const TCase& t : cases) {
    for (const bool remove : {false, true}) {
      SCOPED_TRACE(std::string(t.Name) + (remove ? ", delete" : ", modify"));
      numbers.clear();
      const std::string table = "pos" + std::to_string(&t - cases) + (remove ? "d" : "m");
      TDataCursor& c = Open(names, t.Exclusive, 4096, table);
      SelectOrder(c, t.Index);
      if (t.View == kRange) {
        // BETO up to EDU.
        std::vector<std::uint8_t> low(c.RecordSize()), high(c.RecordSize());
        c.InitRecord(low.data());
        c.InitRecord(high.data());
        c.PutField(2, low.data(), "BETO");
        c.PutField(2, high.data(), "EDU");
        c.SetRange(false, low.data(), 1, high.data(), 1);
      } else if (t.View == kFilter) {
        TFilter* filter = nullptr;
        c.AddFilter(0, "Nome <> 'ANA'", nullptr, nullptr, {}, filter);
        c.ActivateFilter(filter);
      }
      if (t.Transaction) directory->StartTransaction(false);
      std::vector<std::vector<std::uint8_t>> before;
      for (const std::int32_t n : numbers) before.push_back(Read(c, n));
      // The slot of DORA, the cursor last on another record that is shown.
      const std::size_t target = 2;
      std::vector<std::uint8_t> row(c.RecordSize());
      c.SetToEnd();
      ASSERT_EQ(c.GetPriorRecord(row.data()), 0);
      ASSERT_NE(Name(c, row.data()), names[target]);
      c.SetToPhysicalRecordNumber(numbers[target]);
      ASSERT_EQ(c.GetCurrentRecord(row.data(), false), 0);
      ASSERT_EQ(Name(c, row.data()), names[target]);
      if (t.Lock && !remove) {
        ASSERT_EQ(c.GetCurrentRecord(row.data(), true), 0);
      }
      if (remove) {
        c.DeleteRecord(row.data());
      } else {
        c.PutField(2, row.data(), "NOVO");
        c.ModifyRecord(row.data(), true);
      }
      if (t.Transaction) directory->CommitTransaction(false, true, false);
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::vector<std::uint8_t> now = Read(c, numbers[i]);
        if (i != target) {
          EXPECT_EQ(GetRecordStatus(now.data()), kRecordInUse);
          EXPECT_EQ(Name(c, now.data()), names[i]);
        } else if (remove) {
          EXPECT_EQ(GetRecordStatus(now.data()), kRecordFree);
        } else {
          EXPECT_EQ(Name(c, now.data()), "NOVO");
        }
      }
      EXPECT_EQ(c.TotalRecordCount(), static_cast<std::int32_t>(names.size()) - (remove ? 1 : 0));
      c.CloseCursor(false);
    }
  }
}

// A slot the view hides puts the cursor on a visible record, and what
// GetCurrentRecord gives is the record stored at that position.
TEST_F(CursorNavigation, PhysicalPositionOnAHiddenSlotReadsTheRecordItLandsOn) {
  const std::vector<std::string> names = {"EDU", "ANA", "DORA", "BETO", "CARLA"};
  for (const std::uint8_t order : {kPhysicalOrderIndexPos, std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(order));
    numbers.clear();
    TDataCursor& c = Open(names, true, 4096, "oculto" + std::to_string(order));
    SelectOrder(c, order);
    TFilter* filter = nullptr;
    c.AddFilter(0, "Nome <> 'DORA'", nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    std::vector<std::uint8_t> row(c.RecordSize());
    c.SetToEnd();
    ASSERT_EQ(c.GetPriorRecord(row.data()), 0);
    c.SetToPhysicalRecordNumber(numbers[2]);
    ASSERT_EQ(c.GetCurrentRecord(row.data(), false), 0);
    EXPECT_NE(Name(c, row.data()), "DORA");
    EXPECT_EQ(Name(c, row.data()), Name(c, Read(c, c.GetPhysicalRecordNumber()).data()));
    c.CloseCursor(false);
  }
}

}  // namespace cursor_navigation_test
}  // namespace
}  // namespace vortaq::testing
