// The dataset against a plain vector: random sequences of moves, inserts,
// appends, edits, deletes, cancels, bookmarks and Locate on the in-memory
// dataset, with buffer rings of 1 to 40 records, must always agree with the
// model on the position, Bof and Eof, RecNo, RecordCount and the values;
// and the records two links show must be the model's records around the
// current one. The same under a filter, and under an index with many equal
// keys and nulls, posting keys and other fields and changing the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/datasets/data_source.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"

namespace vortaq::db {
namespace {
namespace model_test {

// Each random step is applied twice, once to the dataset and once to a plain vector with hand-kept
// position and flags, and then a check compares the two. Three tests share this shape: plain
// records, a filtered view, and an index with equal keys and nulls. The models call a settle step
// after whatever makes the dataset resync, since that clears Bof and Eof on a non-empty view. A
// failed assertion inside a check returns from the check alone, so the step loops test
// HasFatalFailure to stop. Seeds come from the test parameters, so a failing instance can be run
// again with the same steps.
class WindowLink : public TDataLink {};

struct Row {
  int id;
  std::string text;
};

// The position is a zero-based index into rows, while RecNo counts from one. An empty model has
// position 0 with both flags set, which is also the state before the first record is added.
struct Model {
  std::vector<Row> rows;
  int pos = 0;
  bool bof = true;
  bool eof = true;

  int Size() const { return static_cast<int>(rows.size()); }
  // Clamping covers a delete at the end: with 5 rows and pos 4, the erase leaves 4 rows and pos
  // becomes 3. On a non-empty model both flags drop, even when pos is on the first or last row.
  void Settle() {  // after a resync
    if (rows.empty()) {
      pos = 0;
      bof = eof = true;
    } else {
      pos = std::clamp(pos, 0, Size() - 1);
      bof = eof = false;
    }
  }
  // A flag is set when the move is cut short, not when it lands on an end. With 5 rows and pos 3,
  // MoveBy(1) reaches row 4 with eof false, while MoveBy(3) moves one row and sets eof. A move
  // towards an end whose flag is already set does nothing and leaves both flags alone, which
  // covers the empty model too, and so does a move by 0.
  void MoveBy(int k) {
    if ((k > 0 && !eof) || (k < 0 && !bof)) {
      bof = eof = false;
      if (k > 0) {
        const int m = std::min(k, Size() - 1 - pos);
        pos += m;
        if (m < k) eof = true;
      } else {
        const int m = std::min(-k, pos);
        pos -= m;
        if (m < -k) bof = true;
      }
    }
  }
  int IndexOf(int id) const {
    for (int i = 0; i < Size(); ++i)
      if (rows[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
  }
};

class ModelTest : public ::testing::TestWithParam<int> {
 protected:
  // Both links hang on one source, so a single ring has to serve two windows of different sizes.
  // Buffer counts are left to the tests, which set them before the first step.
  void SetUp() override {
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("text", ftString, 12);
    ds.CreateDataSet();
    source.SetDataSet(&ds);
    wide.SetDataSource(&source);
    narrow.SetDataSource(&source);
  }

  // Reads the same record through three views, the current record, the ring and the two link
  // windows, and puts each active index back afterwards so that checking does not disturb the next
  // step.
  void Check(const Model& m, const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(ds.State(), dsBrowse);
    ASSERT_EQ(ds.Eof(), m.eof);
    ASSERT_EQ(ds.Bof(), m.bof);
    ASSERT_EQ(ds.RecordCount(), m.Size());
    ASSERT_EQ(ds.IsEmpty(), m.rows.empty());
    // The ring holds as many records as it can.
    ASSERT_EQ(ds.BufferedRecordCount(), std::min(m.Size(), ds.BufferCount()));
    // With no records there is no row to compare, so the field must read as null and the window
    // checks, which would index an empty vector, are left out.
    if (m.rows.empty()) {
      ASSERT_TRUE(ds.FieldByName("id")->IsNull());
      return;
    }
    const Row& row = m.rows[static_cast<std::size_t>(m.pos)];
    ASSERT_EQ(ds.RecNo(), m.pos + 1);
    ASSERT_EQ(ds.FieldByName("id")->AsInteger(), row.id);
    ASSERT_EQ(ds.FieldByName("text")->AsString(), row.text);
    // Every buffered record is the model's record at its distance.
    const int ringActive = ds.ActiveRecord();
    // Keeps the index below from going negative: buffer 0 stands for row pos - ringActive, so pos
    // 10 with ringActive 3 makes the ring start at row 7.
    ASSERT_LE(ringActive, m.pos);
    for (int i = 0; i < ds.BufferedRecordCount(); ++i) {
      // Changing the active index redirects field reads to that buffered record without moving the
      // model's position.
      ds.SetActiveRecordIndex(i);
      ASSERT_EQ(ds.FieldByName("id")->AsInteger(),
                m.rows[static_cast<std::size_t>(m.pos - ringActive + i)].id)
          << "buffer " << i;
    }
    ds.SetActiveRecordIndex(ringActive);
    for (TDataLink* link : {static_cast<TDataLink*>(&wide), static_cast<TDataLink*>(&narrow)}) {
      const int count = link->RecordCount();
      const int active = link->ActiveRecord();
      ASSERT_EQ(count, std::min(m.Size(), link->BufferCount()));
      ASSERT_GE(active, 0);
      ASSERT_LT(active, count);
      // The window must end inside the model before its rows are indexed. With 12 rows, pos 9,
      // active 2 and count 5 it covers rows 7 to 11, and 9 - 2 + 5 is exactly 12.
      ASSERT_LE(m.pos - active + count, m.Size());
      for (int i = 0; i < count; ++i) {
        link->SetActiveRecord(i);
        ASSERT_EQ(ds.FieldByName("id")->AsInteger(),
                  m.rows[static_cast<std::size_t>(m.pos - active + i)].id);
      }
      link->SetActiveRecord(active);
    }
    // After all the index changes are undone, the fields must read the current record again.
    ASSERT_EQ(ds.FieldByName("id")->AsInteger(), row.id);
  }

  // Members are destroyed in reverse order, so the links go first, then the source, and the
  // dataset they point to goes last.
  TClientDataSet ds{nullptr};
  TDataSource source{nullptr};
  WindowLink wide;
  WindowLink narrow;
};

TEST_P(ModelTest, RandomOperationsAgreeWithAVector) {
  const int buffers = GetParam();
  // The seed depends on the buffer count alone, so each instance repeats its own sequence with a
  // given standard library; the distribution's results may differ between libraries.
  std::mt19937 rng(static_cast<unsigned>(buffers) * 7919u + 13u);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  wide.SetBufferCount(buffers);
  narrow.SetBufferCount(pick(1, buffers));
  // The narrow window never exceeds buffers at this point, so the ring takes the size of the wide
  // one.
  ASSERT_EQ(ds.BufferCount(), buffers);

  Model m;
  int nextId = 1;
  TBookmark mark;
  int markId = 0;
  Check(m, "open");
  for (int step = 0; step < 400; ++step) {
    // Insert and append have two cases each out of 17 against one for delete, so the data tends to
    // grow past the smaller rings, while early steps still run on an empty dataset.
    const int op = pick(0, 16);
    std::string name;
    switch (op) {
      case 0:
        name = "First";
        ds.First();
        // First sets Bof even when the position was already 0, and Eof stays false unless there
        // are no rows. A single record after First therefore has Bof true and Eof false.
        if (!m.rows.empty()) m.pos = 0;
        m.bof = true;
        m.eof = m.rows.empty();
        break;
      case 1:
        name = "Last";
        ds.Last();
        if (!m.rows.empty()) m.pos = m.Size() - 1;
        m.eof = true;
        m.bof = m.rows.empty();
        break;
      case 2:
        name = "Next";
        ds.Next();
        m.MoveBy(1);
        break;
      case 3:
        name = "Prior";
        ds.Prior();
        m.MoveBy(-1);
        break;
      case 4: {
        // The range goes beyond the largest ring of 40, so a single move can leave all buffered
        // records behind.
        const int k = pick(-45, 45);
        name = "MoveBy " + std::to_string(k);
        const int before = m.pos;
        const int moved = ds.MoveBy(k);
        m.MoveBy(k);
        // The result is the distance really moved, with its sign: from pos 3 of 5 rows, MoveBy(3)
        // returns 1.
        ASSERT_EQ(moved, m.rows.empty() ? 0 : m.pos - before) << name;
        break;
      }
      case 5:
      case 6: {
        const int id = nextId++;
        name = "Insert " + std::to_string(id);
        ds.Insert();
        ds.FieldByName("id")->SetAsInteger(id);
        ds.FieldByName("text")->SetAsString("i" + std::to_string(id));
        ds.Post();
        // The new record goes before the current one and becomes current: with pos 2 it takes
        // index 2 and the old record shifts to 3. This holds with Eof set as well, so an insert
        // after Last lands before the last record.
        const int at = m.rows.empty() ? 0 : m.pos;
        m.rows.insert(m.rows.begin() + at, Row{id, "i" + std::to_string(id)});
        m.pos = at;
        m.Settle();
        break;
      }
      case 7:
      case 8: {
        const int id = nextId++;
        name = "Append " + std::to_string(id);
        ds.Append();
        ds.FieldByName("id")->SetAsInteger(id);
        ds.FieldByName("text")->SetAsString("a" + std::to_string(id));
        ds.Post();
        m.rows.push_back(Row{id, "a" + std::to_string(id)});
        // The appended record becomes current at the end, yet Settle leaves eof false, because the
        // post does not try to move past it.
        m.pos = m.Size() - 1;
        m.Settle();
        break;
      }
      case 9: {
        name = "Edit";
        const std::string text = "e" + std::to_string(step);
        ds.Edit();  // appends when empty
        // On an empty dataset the edit creates a record, so it needs an id of its own and the
        // model gains a row; otherwise only the text changes.
        if (m.rows.empty()) {
          const int id = nextId++;
          ds.FieldByName("id")->SetAsInteger(id);
          m.rows.push_back(Row{id, text});
          m.pos = 0;
        } else {
          m.rows[static_cast<std::size_t>(m.pos)].text = text;
        }
        ds.FieldByName("text")->SetAsString(text);
        ds.Post();
        m.Settle();
        break;
      }
      case 10:
        name = "Delete";
        // Deleting from nothing must throw and leave the dataset browsing, which the check after
        // the switch confirms with the model untouched.
        if (m.rows.empty()) {
          EXPECT_THROW(ds.Delete(), EDatabaseError);
          break;
        }
        ds.Delete();
        // The following record slides into the same index, so pos stays unless the last row went,
        // and then Settle steps back by one.
        m.rows.erase(m.rows.begin() + m.pos);
        m.Settle();
        break;
      case 11: {
        name = pick(0, 1) ? "Insert, Cancel" : "Edit, Cancel";
        // The choice is read back from the name so that the random draw happens once. Cancel must
        // return to the same record with no trace of the text, and the resync clears Bof and Eof
        // if there are rows.
        if (name[0] == 'I')
          ds.Insert();
        else
          ds.Edit();
        ds.FieldByName("text")->SetAsString("gone");
        ds.Cancel();
        m.Settle();
        break;
      }
      case 12: {
        // Ids 0 and nextId belong to no record, and deleted ids can be drawn as well, so misses
        // occur. A miss must leave the position and both flags as they were.
        const int id = pick(0, nextId);
        name = "Locate " + std::to_string(id);
        const int at = m.IndexOf(id);
        ASSERT_EQ(ds.Locate("id", Variant(id), {}), at >= 0) << name;
        if (at >= 0) {
          m.pos = at;
          m.Settle();
        }
        break;
      }
      case 13: {
        // The lower bound of 1 on the upper limit keeps the distribution's range valid when there
        // are no rows.
        const int r = pick(1, std::max(1, m.Size()));
        name = "RecNo " + std::to_string(r);
        // Worked out before the call. Setting the number of the current record is not a move, so
        // Bof or Eof stays set if it was; the same goes for an empty dataset.
        const bool moves = !m.rows.empty() && r != m.pos + 1;
        ds.SetRecNo(r);
        if (moves) {
          m.pos = r - 1;
          m.Settle();
        }
        break;
      }
      case 14:
        name = "Bookmark";
        // The id is kept beside the bookmark because inserts and deletes shift positions: a mark
        // taken at row 3 must lead to row 4 after an insert before it. If the marked record has
        // been deleted, the bookmark is not used.
        if (!m.rows.empty() && pick(0, 1) == 0) {
          mark = ds.GetBookmark();
          markId = m.rows[static_cast<std::size_t>(m.pos)].id;
        } else if (!mark.empty() && m.IndexOf(markId) >= 0) {
          ds.GotoBookmark(mark);
          m.pos = m.IndexOf(markId);
          m.Settle();
        }
        break;
      case 15:
        name = "narrow window";
        narrow.SetBufferCount(pick(1, buffers));
        break;
      case 16:
        // The ring grows and shrinks while open.
        if (pick(0, 3) == 0) {
          const int count = pick(1, 40);
          name = "wide window " + std::to_string(count);
          wide.SetBufferCount(count);
          // The ring follows the larger of the two windows, so shrinking the wide one to 3 while
          // the narrow one holds 8 leaves the ring at 8.
          ASSERT_EQ(ds.BufferCount(), std::max(count, narrow.BufferCount()));
        }
        break;
    }
    Check(m, "step " + std::to_string(step) + ": " + name);
    if (HasFatalFailure()) return;
  }
}

// Range leaves out its end, giving ring sizes 1 to 40. The instances belong to the fixture, so the
// filtered test below runs with them too.
INSTANTIATE_TEST_SUITE_P(BufferCounts, ModelTest, ::testing::Range(1, 41));

// The same against a filtered view: records whose text starts with "h" are
// hidden, and edits, inserts and appends may hide the record they post.
struct FilteredModel {
  std::vector<Row> all;  // in the order of addition
  int pos = 0;           // in the view
  bool bof = true;
  bool eof = true;

  static bool Visible(const Row& r) { return r.text.empty() || r.text[0] != 'h'; }
  // Returns indexes into all, and pos counts within this list. For the texts v1, h2, v3 it gives 0
  // and 2, so pos 1 means all[2].
  std::vector<int> View() const {
    std::vector<int> v;
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
      if (Visible(all[static_cast<std::size_t>(i)])) v.push_back(i);
    return v;
  }
  int Size() const { return static_cast<int>(View().size()); }
  // The view position of the record at index, or of the next visible one.
  int PlaceOf(int index) const {
    // Counting the visible records before index gives the place in both cases. In v1, h2, v3 the
    // hidden h2 at index 1 gives place 1, which is v3. A hidden record at the very end gives a
    // place equal to Size, which Settle clamps to the last visible record.
    int n = 0;
    for (int i = 0; i < index; ++i)
      if (Visible(all[static_cast<std::size_t>(i)])) ++n;
    return n;
  }
  void Settle(int place) {
    const int size = Size();
    if (size == 0) {
      pos = 0;
      bof = eof = true;
    } else {
      pos = std::clamp(place, 0, size - 1);
      bof = eof = false;
    }
  }
};

TEST_P(ModelTest, RandomOperationsOnAFilteredViewAgreeWithAVector) {
  const int buffers = GetParam();
  std::mt19937 rng(static_cast<unsigned>(buffers) * 104729u + 7u);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  wide.SetBufferCount(buffers);
  narrow.SetBufferCount(pick(1, buffers));
  // The expression hides the same texts as Visible, a leading h being matched through the
  // wildcard; the two must change together.
  ds.SetFilter("not (text = 'h*')");
  ds.SetFiltered(true);

  FilteredModel m;
  int nextId = 1;
  // About one text in three starts with h, so posts often hide their own record.
  auto text = [&](int id) { return (pick(0, 2) == 0 ? "h" : "v") + std::to_string(id); };
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const std::vector<int> view = m.View();
    ASSERT_EQ(ds.State(), dsBrowse);
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(view.size()));
    ASSERT_EQ(ds.Eof(), m.eof);
    ASSERT_EQ(ds.Bof(), m.bof);
    if (view.empty()) return;
    const Row& row = m.all[static_cast<std::size_t>(view[static_cast<std::size_t>(m.pos)])];
    ASSERT_EQ(ds.RecNo(), m.pos + 1);
    ASSERT_EQ(ds.FieldByName("id")->AsInteger(), row.id);
    const int ringActive = ds.ActiveRecord();
    for (int i = 0; i < ds.BufferedRecordCount(); ++i) {
      ds.SetActiveRecordIndex(i);
      const int at = view[static_cast<std::size_t>(m.pos - ringActive + i)];
      ASSERT_EQ(ds.FieldByName("id")->AsInteger(), m.all[static_cast<std::size_t>(at)].id);
    }
    ds.SetActiveRecordIndex(ringActive);
  };
  check("open");
  for (int step = 0; step < 300; ++step) {
    // Taken before the operation, so it maps pos to a record as things stood then. The cases use
    // it to find the affected index and ask the model again once all has changed.
    const std::vector<int> view = m.View();
    const int op = pick(0, 8);
    std::string name;
    switch (op) {
      case 0:
        name = "First";
        ds.First();
        m.Settle(0);
        // The flags are set after Settle, which would otherwise clear them.
        m.bof = true;
        m.eof = view.empty();
        break;
      case 1:
        name = "Last";
        ds.Last();
        m.Settle(m.Size() - 1);
        m.eof = true;
        m.bof = view.empty();
        break;
      case 2: {
        const int k = pick(-6, 6);
        name = "MoveBy " + std::to_string(k);
        ds.MoveBy(k);
        if ((k > 0 && !m.eof) || (k < 0 && !m.bof)) {
          m.bof = m.eof = false;
          // Same rule as Model::MoveBy, but from the unclamped target: with 4 visible records and
          // pos 3, a move by 1 gives target 4, sets eof and leaves pos at 3.
          const int target = m.pos + k;
          if (target >= m.Size()) m.eof = true;
          if (target < 0) m.bof = true;
          m.pos = std::clamp(target, 0, std::max(0, m.Size() - 1));
        }
        break;
      }
      case 3:
      case 4: {
        const int id = nextId++;
        const std::string t = text(id);
        name = "Insert " + t;
        ds.Insert();
        ds.FieldByName("id")->SetAsInteger(id);
        ds.FieldByName("text")->SetAsString(t);
        ds.Post();
        // The place is that of the current visible record among all records, hidden ones included.
        // With an empty view the new record goes to the very front, before any hidden ones.
        const int at = view.empty() ? 0 : view[static_cast<std::size_t>(m.pos)];
        m.all.insert(m.all.begin() + at, Row{id, t});
        // If the new record is hidden, the next visible one is the record that was current before
        // the insert.
        m.Settle(m.PlaceOf(at));
        break;
      }
      case 5: {
        const int id = nextId++;
        const std::string t = text(id);
        name = "Append " + t;
        ds.Append();
        ds.FieldByName("id")->SetAsInteger(id);
        ds.FieldByName("text")->SetAsString(t);
        ds.Post();
        m.all.push_back(Row{id, t});
        m.Settle(m.PlaceOf(static_cast<int>(m.all.size()) - 1));
        break;
      }
      case 6: {
        const std::string t = text(1000 + step);
        name = "Edit " + t;
        ds.Edit();
        // An empty view may still have hidden records behind it. The edit then appends, so the new
        // record follows them, unlike an insert into an empty view.
        if (view.empty()) {
          const int id = nextId++;
          ds.FieldByName("id")->SetAsInteger(id);
          m.all.push_back(Row{id, t});
          ds.FieldByName("text")->SetAsString(t);
          ds.Post();
          m.Settle(m.PlaceOf(static_cast<int>(m.all.size()) - 1));
          break;
        }
        const int at = view[static_cast<std::size_t>(m.pos)];
        ds.FieldByName("text")->SetAsString(t);
        ds.Post();
        m.all[static_cast<std::size_t>(at)].text = t;
        // An edit that hides its record moves on to the next visible one, or back to the last if
        // none follows.
        m.Settle(m.PlaceOf(at));
        break;
      }
      case 7: {
        name = "Delete";
        if (view.empty()) break;
        ds.Delete();
        const int at = view[static_cast<std::size_t>(m.pos)];
        m.all.erase(m.all.begin() + at);
        m.Settle(m.pos);
        break;
      }
      case 8: {
        // Hidden, deleted and not yet used ids can all be drawn; Locate must find none of them, as
        // it searches the view.
        const int id = pick(1, nextId);
        name = "Locate " + std::to_string(id);
        int place = -1;
        for (int i = 0; i < static_cast<int>(view.size()); ++i)
          if (m.all[static_cast<std::size_t>(view[static_cast<std::size_t>(i)])].id == id)
            place = i;
        ASSERT_EQ(ds.Locate("id", Variant(id), {}), place >= 0) << name;
        if (place >= 0) m.Settle(place);
        break;
      }
    }
    check("step " + std::to_string(step) + ": " + name);
    if (HasFatalFailure()) return;
  }
  // Every record, hidden or not, is there once the filter goes.
  ds.SetFiltered(false);
  ASSERT_EQ(ds.RecordCount(), static_cast<int>(m.all.size()));
  int i = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++i)
    ASSERT_EQ(ds.FieldByName("id")->AsInteger(), m.all[static_cast<std::size_t>(i)].id);
}

// Under an index on a field with few values and nulls: posts move a
// record by its key only, equal keys stay in the order the records were
// added, and filters that compare with a null value leave its record out.
struct KeyedRow {
  int id;  // also the order of addition
  std::optional<int> grp;
  std::optional<std::string> text;
};

// Pairs a filter expression with the predicate the dataset must agree with, nulls included.
struct NullFilter {
  const char* text;
  std::function<bool(const KeyedRow&)> passes;
};

const std::vector<NullFilter>& NullFilters() {
  using R = KeyedRow;
  // A comparison with a null field is simply false, and not turns that into true: a null grp fails
  // both grp = 5 and grp <> 5 but passes not (grp = 5), unlike three-valued SQL. Comparing with
  // the literal null tests for null instead. The first entry must stay the one that passes
  // everything, since the test uses index 0 for no filter, and the list is static so pointers to
  // its entries remain valid.
  static const std::vector<NullFilter> filters = {
      {"", [](const R&) { return true; }},
      {"grp <> 5", [](const R& r) { return r.grp && *r.grp != 5; }},
      {"grp != 5", [](const R& r) { return r.grp && *r.grp != 5; }},
      {"grp = 5", [](const R& r) { return r.grp && *r.grp == 5; }},
      {"grp < 5", [](const R& r) { return r.grp && *r.grp < 5; }},
      {"grp > 5", [](const R& r) { return r.grp && *r.grp > 5; }},
      {"grp <= 5", [](const R& r) { return r.grp && *r.grp <= 5; }},
      {"grp >= 5", [](const R& r) { return r.grp && *r.grp >= 5; }},
      {"5 <> grp", [](const R& r) { return r.grp && *r.grp != 5; }},
      {"not (grp = 5)", [](const R& r) { return !(r.grp && *r.grp == 5); }},
      {"grp is null", [](const R& r) { return !r.grp; }},
      {"grp = null", [](const R& r) { return !r.grp; }},
      {"grp <> null", [](const R& r) { return r.grp.has_value(); }},
      {"text like 'v%'", [](const R& r) { return r.text && r.text->rfind('v', 0) == 0; }},
      {"text not like 'v%'", [](const R& r) { return r.text && r.text->rfind('v', 0) != 0; }},
      {"text <> 'v1'", [](const R& r) { return r.text && *r.text != "v1"; }},
      {"grp <> 5 or text = null", [](const R& r) { return (r.grp && *r.grp != 5) || !r.text; }},
  };
  return filters;
}

class KeyedModelTest : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(KeyedModelTest, PostsUnderAnIndexWithNullsAgreeWithAVector) {
  const bool descending = std::get<0>(GetParam());
  const int buffers = std::get<1>(GetParam());
  std::mt19937 rng(static_cast<unsigned>(buffers) * 31337u + (descending ? 1u : 0u));
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  TClientDataSet ds(nullptr);
  ds.FieldDefs().Add("id", ftInteger);
  ds.FieldDefs().Add("grp", ftInteger);
  ds.FieldDefs().Add("text", ftString, 12);
  ds.IndexDefs().Add("by_grp_desc", "grp", {ixDescending});
  ds.CreateDataSet();
  // Descending goes through a named index and ascending through a field list, so both ways of
  // choosing an order are exercised.
  if (descending)
    ds.SetIndexName("by_grp_desc");
  else
    ds.SetIndexFieldNames("grp");
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  WindowLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(buffers);

  std::vector<KeyedRow> all;  // in the order of addition
  const NullFilter* filter = &NullFilters()[0];
  int pos = 0;
  bool bof = true, eof = true;
  // Nulls first, then by grp (reversed when descending), then by addition.
  auto keyLess = [&](const KeyedRow& a, const KeyedRow& b) {
    // Descending negates the comparison of unequal groups alone, which sends nulls to the end but
    // keeps equal keys in order of addition: 7, 5 (id 2), 5 (id 9), 3, null. Equal groups never
    // reach the negation, which keeps this a strict order, as sort and lower_bound require.
    if (a.grp != b.grp) {
      const bool less = !a.grp || (b.grp && *a.grp < *b.grp);
      return descending ? !less : less;
    }
    return a.id < b.id;
  };
  auto view = [&] {
    std::vector<KeyedRow> v;
    for (const KeyedRow& r : all)
      if (filter->passes(r)) v.push_back(r);
    std::sort(v.begin(), v.end(), keyLess);
    return v;
  };
  // Where a record is, or would be, in the view.
  auto placeOf = [&](const KeyedRow& row) {
    const auto v = view();
    // The search works for a record the filter leaves out too, giving the place of the next record
    // shown, or the size if there is none.
    return static_cast<int>(std::lower_bound(v.begin(), v.end(), row, keyLess) - v.begin());
  };
  auto settle = [&](int place) {
    const int size = static_cast<int>(view().size());
    pos = size == 0 ? 0 : std::clamp(place, 0, size - 1);
    bof = eof = size == 0;
  };
  auto randomGrp = [&]() -> std::optional<int> {
    const int g = pick(0, 3);
    if (g == 0) return std::nullopt;
    return 1 + 2 * g;  // 3, 5, 7
  };
  auto randomText = [&](int n) -> std::optional<std::string> {
    if (pick(0, 5) == 0) return std::nullopt;
    return (pick(0, 1) ? "v" : "h") + std::to_string(n);
  };
  // Writes every field, so an edit of the text also assigns the key its old value, and that must
  // not move the record.
  auto write = [&](const KeyedRow& r) {
    ds.FieldByName("id")->SetAsInteger(r.id);
    if (r.grp)
      ds.FieldByName("grp")->SetAsInteger(*r.grp);
    else
      ds.FieldByName("grp")->Clear();
    if (r.text)
      ds.FieldByName("text")->SetAsString(*r.text);
    else
      ds.FieldByName("text")->Clear();
  };
  auto find = [&](int id) {
    return std::find_if(all.begin(), all.end(), [&](const KeyedRow& r) { return r.id == id; });
  };
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const auto v = view();
    ASSERT_EQ(ds.State(), dsBrowse);
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(v.size()));
    ASSERT_EQ(ds.Eof(), eof);
    ASSERT_EQ(ds.Bof(), bof);
    if (v.empty()) return;
    ASSERT_EQ(ds.RecNo(), pos + 1);
    ASSERT_EQ(ds.FieldByName("id")->AsInteger(), v[static_cast<std::size_t>(pos)].id);
    const int active = ds.ActiveRecord();
    for (int i = 0; i < ds.BufferedRecordCount(); ++i) {
      ds.SetActiveRecordIndex(i);
      ASSERT_EQ(ds.FieldByName("id")->AsInteger(), v[static_cast<std::size_t>(pos - active + i)].id)
          << "buffer " << i;
    }
    ds.SetActiveRecordIndex(active);
  };

  // MODEL_STEPS runs it longer.
  const char* steps = std::getenv("MODEL_STEPS");
  // Text that is not a number reads as 0 and is raised to one step.
  const int stepCount = steps != nullptr ? std::max(1, std::atoi(steps)) : 300;
  int nextId = 1;
  check("open");
  for (int step = 0; step < stepCount; ++step) {
    const auto v = view();
    std::string name;
    switch (pick(0, 10)) {
      case 0:
        name = "First";
        ds.First();
        settle(0);
        bof = true;
        break;
      case 1: {
        const int k = pick(-6, 6);
        name = "MoveBy " + std::to_string(k);
        ds.MoveBy(k);
        if ((k > 0 && !eof) || (k < 0 && !bof)) {
          bof = eof = false;
          const int size = static_cast<int>(v.size());
          if (pos + k >= size) eof = true;
          if (pos + k < 0) bof = true;
          pos = std::clamp(pos + k, 0, std::max(0, size - 1));
        }
        break;
      }
      case 2:
      case 3: {
        const KeyedRow row{nextId++, randomGrp(), randomText(nextId)};
        const bool append = pick(0, 1) == 0;
        name = std::string(append ? "Append " : "Insert ") + std::to_string(row.id);
        if (append)
          ds.Append();
        else
          ds.Insert();
        write(row);
        ds.Post();
        // Append and Insert end alike here, since the index places the record by key. Ids grow
        // with each addition, so the id settles the order among equal keys.
        all.push_back(row);
        settle(placeOf(row));
        break;
      }
      case 4:
      case 5:
      case 6: {
        // Another field than the key: the record keeps its place.
        if (v.empty()) continue;
        KeyedRow row = v[static_cast<std::size_t>(pos)];
        row.text = randomText(1000 + step);
        name = "Edit text of " + std::to_string(row.id);
        ds.Edit();
        write(row);
        ds.Post();
        *find(row.id) = row;
        settle(placeOf(row));
        break;
      }
      case 7: {
        // Nothing was done to either side, so the step ends without a check.
        if (v.empty()) continue;
        KeyedRow row = v[static_cast<std::size_t>(pos)];
        row.grp = randomGrp();
        name = "Edit grp of " + std::to_string(row.id);
        ds.Edit();
        write(row);
        ds.Post();
        *find(row.id) = row;
        // The position follows the record to its new key: changing grp from 3 to 7 in ascending
        // order carries it past the 5s. If the filter now rejects it, the next visible record
        // becomes current.
        settle(placeOf(row));
        break;
      }
      case 8: {
        if (v.empty()) continue;
        name = "Delete " + std::to_string(v[static_cast<std::size_t>(pos)].id);
        ds.Delete();
        all.erase(find(v[static_cast<std::size_t>(pos)].id));
        settle(pos);
        break;
      }
      case 9: {
        const int id = pick(1, nextId);
        name = "Locate " + std::to_string(id);
        int place = -1;
        for (std::size_t i = 0; i < v.size(); ++i)
          if (v[i].id == id) place = static_cast<int>(i);
        ASSERT_EQ(ds.Locate("id", Variant(id), {}), place >= 0) << name;
        if (place >= 0) settle(place);
        break;
      }
      case 10: {
        // The model's filter changes before settle, which computes the view through it. Applying a
        // filter goes to the first record and sets Bof.
        filter = &NullFilters()[static_cast<std::size_t>(
            pick(0, static_cast<int>(NullFilters().size()) - 1))];
        name = std::string("Filter ") + filter->text;
        ds.SetFilter(filter->text);
        ds.SetFiltered(true);
        settle(0);
        bof = true;
        break;
      }
    }
    check("step " + std::to_string(step) + ": " + name);
    if (HasFatalFailure()) return;
  }
  // The whole view, and the whole order once the filter goes.
  for (bool filtered : {true, false}) {
    // With filtering off the model switches to the entry that passes all records. The walk
    // compares complete orders, which the step checks do not, as they see no further than the
    // ring.
    if (!filtered) filter = &NullFilters()[0];
    ds.SetFiltered(filtered);
    const auto v = view();
    std::vector<int> ids, expected;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("id")->AsInteger());
    for (const KeyedRow& r : v) expected.push_back(r.id);
    ASSERT_EQ(ids, expected) << (filtered ? "filtered" : "all");
  }
}

// Two directions with four ring sizes give eight instances.
INSTANTIATE_TEST_SUITE_P(OrdersAndBufferCounts, KeyedModelTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2, 7, 40)));

}  // namespace model_test
}  // namespace
}  // namespace vortaq::db
