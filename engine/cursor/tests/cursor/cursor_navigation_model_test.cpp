// Every navigation result against a model: random inserts and deletes on an
// exclusive table (record slots written directly, keys kept through AddKey
// and RemoveKey), checked after each write against ordered multimaps of the
// live records, one per index: forward and backward walks, the n-th
// record, ranges on the first field of a two-field index and on a
// descending index with open ends, bookmarks of deleted records, physical
// order, and a position held across the write (the next record after it
// must be the model's successor).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/indexed_fixture.h"

namespace vortaq::testing {
namespace {
namespace cursor_navigation_model_test {

// One live record as the model knows it.
struct TModelRecord {
  std::int32_t Number = 0;
  std::int32_t ID = 0;
  std::int32_t A = 0;
  std::string B;  // empty: blank
};

// The order of one index over model records: 0 by ID (the auto-increment
// code follows it), 1 by (A, B, ID), 2 by B descending then ID.
struct TModelOrder {
  int Index = 0;
  bool operator()(const TModelRecord& x, const TModelRecord& y) const {
    if (Index == 1) {
      if (x.A != y.A) return x.A < y.A;
      if (x.B != y.B) return x.B < y.B;  // blank first, like its flag byte
    } else if (Index == 2) {
      if (x.B != y.B) return x.B > y.B;  // descending: blank last
    }
    return x.ID < y.ID;
  }
};

using TModel = std::multimap<TModelRecord, std::int32_t, TModelOrder>;

struct TModelConfig {
  std::int32_t PageSize;
  std::uint32_t Seed;
};

class NavigationModel : public IndexedCursorFixture,
                        public ::testing::WithParamInterface<TModelConfig> {
 protected:
  void SetUp() override {
    IndexedCursorFixture::SetUp();
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("A", ftInteger);
    t.AddField("B", ftString, 3);
    t.SetIndex(0, "", {1}, true);
    t.SetIndex(1, "PorAB", {2, 3});
    TIndexDefinition& desc = t.SetIndex(2, "PorBDesc", {3});
    desc.KeyDescendingFields.Descending[0] = 1;
    desc.KeyDescending = 1;
    TCreateTableParams params;
    params.IndexPageSize = GetParam().PageSize;
    TDataCursor& maker = Cursor("modelo");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 2, t.IndexList(), false);
    cursor = &Cursor("modelo");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    random.seed(GetParam().Seed);
  }

  TDataCursor& c() { return *cursor; }

  void FillRecord(std::uint8_t* Record, std::int32_t A, const std::string& B) {
    c().PutField(2, Record, &A);
    c().PutField(3, Record, B.empty() ? nullptr : B.c_str());
  }

  std::string RandomB() {
    std::string b;
    for (int n = static_cast<int>(random() % 4); n > 0; --n) b += "abc"[random() % 3];
    return b;
  }

  void Insert() {
    const std::int32_t a = static_cast<std::int32_t>(random() % 8);
    const std::string b = RandomB();
    const std::int32_t number =
        AppendIndexed(c(), [&](std::uint8_t* Record) { FillRecord(Record, a, b); });
    const std::vector<std::uint8_t> stored = Read(c(), number);
    live[number] = {number, GetRecordID(stored.data()), a, b};
  }

  void Remove(std::int32_t Number) {
    DeleteIndexed(c(), Number);
    live.erase(Number);
  }

  TModel Model(int Index) const {
    TModel model(TModelOrder{Index});
    for (const auto& [number, record] : live) model.emplace(record, number);
    return model;
  }

  static std::vector<std::int32_t> IDs(const TModel& Model) {
    std::vector<std::int32_t> ids;
    for (const auto& [record, number] : Model) ids.push_back(record.ID);
    return ids;
  }

  // The IDs a walk reads, from the begin forward or from the end back.
  std::vector<std::int32_t> Walk(bool Forward) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(c().RecordSize());
    if (Forward) {
      c().SetToBegin();
      while (c().GetNextRecord(buffer.data()) == 0) ids.push_back(GetRecordID(buffer.data()));
    } else {
      c().SetToEnd();
      while (c().GetPriorRecord(buffer.data()) == 0) ids.push_back(GetRecordID(buffer.data()));
    }
    return ids;
  }

  std::int32_t CurrentID() {
    std::vector<std::uint8_t> buffer(c().RecordSize());
    if (c().GetCurrentRecord(buffer.data(), false) != 0) return 0;
    return GetRecordID(buffer.data());
  }

  void Select(std::uint8_t Index) {
    c().ResetRange();
    SelectOrder(c(), Index);
  }

  // Walks and record numbers of the current order against Expected.
  void CheckOrder(const std::vector<std::int32_t>& Expected, const std::string& What) {
    SCOPED_TRACE(What);
    ASSERT_EQ(c().GetRecordCount(), static_cast<std::int32_t>(Expected.size()));
    ASSERT_EQ(Walk(true), Expected);
    ASSERT_TRUE(c().IsEOF());
    ASSERT_EQ(Walk(false), std::vector<std::int32_t>(Expected.rbegin(), Expected.rend()));
    ASSERT_TRUE(c().IsBOF());
    const auto count = static_cast<std::int32_t>(Expected.size());
    // Record numbers along both walks.
    c().SetToBegin();
    for (std::int32_t n = 1; c().GetNextRecord(nullptr) == 0; ++n) {
      ASSERT_EQ(c().GetRecordNumber(), n);
    }
    c().SetToEnd();
    for (std::int32_t n = count; c().GetPriorRecord(nullptr) == 0; --n) {
      ASSERT_EQ(c().GetRecordNumber(), n);
    }
    // The n-th record, also past both ends.
    for (int probe = 0; probe < 4 && count > 0; ++probe) {
      const std::int32_t n = 1 + static_cast<std::int32_t>(random() % count);
      ASSERT_TRUE(c().SetToRecordNumber(n)) << n;
      ASSERT_EQ(CurrentID(), Expected[n - 1]) << n;
      ASSERT_EQ(c().GetRecordNumber(), n);
    }
    if (count > 0) {
      ASSERT_FALSE(c().SetToRecordNumber(count + 1));
      ASSERT_TRUE(c().IsEOF());
      ASSERT_EQ(CurrentID(), 0);
      c().SetToEnd();
      std::vector<std::uint8_t> buffer(c().RecordSize());
      ASSERT_EQ(c().GetPriorRecord(buffer.data()), 0);
      ASSERT_EQ(GetRecordID(buffer.data()), Expected.back());
      ASSERT_EQ(c().GetRecordNumber(), count);
    }
  }

  void CheckEveryOrder() {
    for (int index = 0; index < 3; ++index) {
      Select(static_cast<std::uint8_t>(index));
      CheckOrder(IDs(Model(index)), "index " + std::to_string(index));
    }
    Select(kPhysicalOrderIndexPos);
    std::vector<std::int32_t> physical;
    for (const auto& [number, record] : live) physical.push_back(record.ID);
    CheckOrder(physical, "physical order");
  }

  // Ranges on A alone (the first field of PorAB), one bound open or not.
  void CheckRangesOnFirstField() {
    Select(1);
    const std::int32_t low = static_cast<std::int32_t>(random() % 8);
    const std::int32_t high = low + static_cast<std::int32_t>(random() % 3);
    std::vector<std::uint8_t> begin(c().RecordSize());
    std::vector<std::uint8_t> end(c().RecordSize());
    c().InitRecord(begin.data());
    c().InitRecord(end.data());
    FillRecord(begin.data(), low, "zz");  // the second field must not count
    FillRecord(end.data(), high, "");
    struct TCase {
      bool OpenBegin;
      bool OpenEnd;
    };
    for (const TCase t : {TCase{false, false}, TCase{true, false}, TCase{false, true}}) {
      std::vector<std::int32_t> expected;
      for (const auto& [record, number] : Model(1)) {
        if ((t.OpenBegin || record.A >= low) && (t.OpenEnd || record.A <= high)) {
          expected.push_back(record.ID);
        }
      }
      c().SetRange(false, t.OpenBegin ? nullptr : begin.data(), 1, t.OpenEnd ? nullptr : end.data(),
                   1);
      CheckOrder(expected, "A from " + std::to_string(low) + " to " + std::to_string(high) +
                               (t.OpenBegin ? " open begin" : "") + (t.OpenEnd ? " open end" : ""));
    }
    // A begin above the end is empty.
    c().SetRange(false, end.data(), 1, begin.data(), 1);
    if (high > low) {
      EXPECT_EQ(c().GetRecordCount(), 0);
      c().SetToBegin();
      EXPECT_TRUE(c().IsBOF() && c().IsEOF());
    }
    c().ResetRange();
  }

  // On the descending index with one end open: from a value of B down to
  // the blanks, and from the highest value down to a value of B.
  void CheckDescendingOpenRange() {
    Select(2);
    const std::string value = RandomB();
    std::vector<std::uint8_t> bound(c().RecordSize());
    c().InitRecord(bound.data());
    FillRecord(bound.data(), 0, value);
    std::vector<std::int32_t> down;
    std::vector<std::int32_t> up;
    for (const auto& [record, number] : Model(2)) {
      // Blank is the smallest value and sorts last.
      if (value.empty() ? record.B.empty() : record.B <= value) down.push_back(record.ID);
      if (record.B >= value) up.push_back(record.ID);
    }
    c().SetRange(false, bound.data(), 0, nullptr, 0);
    CheckOrder(down, "B from '" + value + "' down");
    c().SetRange(false, nullptr, 0, bound.data(), 0);
    CheckOrder(up, "B down to '" + value + "'");
    c().ResetRange();
  }

  // A bookmark taken before a record is deleted.
  void CheckDeletedBookmark(std::int32_t Number) {
    Select(1);
    const TModelRecord gone = live.at(Number);
    const TModel before = Model(1);
    auto it = before.begin();
    std::int32_t rank = 1;
    while (it->second != Number) {
      ++it;
      ++rank;
    }
    ASSERT_TRUE(c().SetToRecordNumber(rank));
    std::array<std::uint8_t, kKeyBufferSize> mark{};
    c().GetBookmark(mark.data());
    Remove(Number);
    EXPECT_FALSE(c().SetToBookmark(mark.data(), false));
    EXPECT_TRUE(c().SetToBookmark(mark.data(), true));
    const TModel after = Model(1);
    const auto next = after.upper_bound(gone);
    if (next != after.end()) {
      EXPECT_EQ(CurrentID(), next->first.ID);
    } else {
      // Past the last key: on the last record, after it.
      EXPECT_TRUE(c().IsEOF());
      EXPECT_EQ(c().GetRecordNumber(), static_cast<std::int32_t>(after.size()));
    }
  }

  // A position kept while the cursor writes: the next record read after
  // the write is the model's successor of the held record.
  void CheckHeldPosition() {
    if (live.size() < 2) return;
    const int index = static_cast<int>(random() % 3);
    Select(static_cast<std::uint8_t>(index));
    const TModel before = Model(index);
    const auto n = static_cast<std::int32_t>(1 + random() % before.size());
    ASSERT_TRUE(c().SetToRecordNumber(n));
    auto held = before.begin();
    std::advance(held, n - 1);
    const TModelRecord record = held->first;
    ASSERT_EQ(CurrentID(), record.ID);
    if (random() % 2 == 0) {
      Insert();
    } else {
      auto victim = live.begin();
      std::advance(victim, static_cast<long>(random() % live.size()));
      if (victim->first == record.Number) return;
      Remove(victim->first);
    }
    const TModel after = Model(index);
    const auto next = after.upper_bound(record);
    std::vector<std::uint8_t> buffer(c().RecordSize());
    const std::uint16_t result = c().GetNextRecord(buffer.data());
    if (next == after.end()) {
      EXPECT_EQ(result, VORTAQ_EOF) << "index " << index;
    } else {
      ASSERT_EQ(result, 0) << "index " << index;
      EXPECT_EQ(GetRecordID(buffer.data()), next->first.ID) << "index " << index;
    }
  }

  TDataCursor* cursor = nullptr;
  std::mt19937 random;
  std::map<std::int32_t, TModelRecord> live;
};

TEST_P(NavigationModel, EveryResultEqualsTheModelUnderInterleavedWrites) {
  for (int step = 0; step < 240; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned action = random() % 10;
    if (action < 6 || live.size() < 4) {
      Insert();
    } else if (action < 8) {
      auto victim = live.begin();
      std::advance(victim, static_cast<long>(random() % live.size()));
      Remove(victim->first);
    } else if (action == 8) {
      auto victim = live.begin();
      std::advance(victim, static_cast<long>(random() % live.size()));
      CheckDeletedBookmark(victim->first);
    } else {
      CheckHeldPosition();
    }
    if (HasFatalFailure()) return;
    if (step % 8 == 7) {
      CheckEveryOrder();
      CheckRangesOnFirstField();
      CheckDescendingOpenRange();
      if (HasFailure()) return;
    }
  }
  // Delete down to nothing: every order ends empty.
  while (!live.empty()) Remove(live.begin()->first);
  CheckEveryOrder();
}

INSTANTIATE_TEST_SUITE_P(Pages, NavigationModel,
                         ::testing::Values(TModelConfig{1024, 11}, TModelConfig{1024, 29},
                                           TModelConfig{4096, 5}),
                         [](const ::testing::TestParamInfo<TModelConfig>& Info) {
                           return "page" + std::to_string(Info.param.PageSize) + "_seed" +
                                  std::to_string(Info.param.Seed);
                         });

}  // namespace cursor_navigation_model_test
}  // namespace
}  // namespace vortaq::testing
