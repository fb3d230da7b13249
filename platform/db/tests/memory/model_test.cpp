// The dataset against a plain vector: random sequences of moves, inserts,
// appends, edits, deletes, cancels, bookmarks and Locate on the in-memory
// dataset, with buffer rings of 1 to 40 records, must always agree with the
// model on the position, Bof and Eof, RecNo, RecordCount and the values;
// and the records two links show must be the model's records around the
// current one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "db/datasets/data_source.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"

namespace vortaq::db {
namespace {

class WindowLink : public TDataLink {};

struct Row {
  int id;
  std::string text;
};

struct Model {
  std::vector<Row> rows;
  int pos = 0;
  bool bof = true;
  bool eof = true;

  int Size() const { return static_cast<int>(rows.size()); }
  void Settle() {  // after a resync
    if (rows.empty()) {
      pos = 0;
      bof = eof = true;
    } else {
      pos = std::clamp(pos, 0, Size() - 1);
      bof = eof = false;
    }
  }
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
  void SetUp() override {
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("text", ftString, 12);
    ds.CreateDataSet();
    source.SetDataSet(&ds);
    wide.SetDataSource(&source);
    narrow.SetDataSource(&source);
  }

  void Check(const Model& m, const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(ds.State(), dsBrowse);
    ASSERT_EQ(ds.Eof(), m.eof);
    ASSERT_EQ(ds.Bof(), m.bof);
    ASSERT_EQ(ds.RecordCount(), m.Size());
    ASSERT_EQ(ds.IsEmpty(), m.rows.empty());
    // The ring holds as many records as it can.
    ASSERT_EQ(ds.BufferedRecordCount(), std::min(m.Size(), ds.BufferCount()));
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
    ASSERT_LE(ringActive, m.pos);
    for (int i = 0; i < ds.BufferedRecordCount(); ++i) {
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
      ASSERT_LE(m.pos - active + count, m.Size());
      for (int i = 0; i < count; ++i) {
        link->SetActiveRecord(i);
        ASSERT_EQ(ds.FieldByName("id")->AsInteger(),
                  m.rows[static_cast<std::size_t>(m.pos - active + i)].id);
      }
      link->SetActiveRecord(active);
    }
    ASSERT_EQ(ds.FieldByName("id")->AsInteger(), row.id);
  }

  TClientDataSet ds{nullptr};
  TDataSource source{nullptr};
  WindowLink wide;
  WindowLink narrow;
};

TEST_P(ModelTest, RandomOperationsAgreeWithAVector) {
  const int buffers = GetParam();
  std::mt19937 rng(static_cast<unsigned>(buffers) * 7919u + 13u);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  wide.SetBufferCount(buffers);
  narrow.SetBufferCount(pick(1, buffers));
  ASSERT_EQ(ds.BufferCount(), buffers);

  Model m;
  int nextId = 1;
  TBookmark mark;
  int markId = 0;
  Check(m, "open");
  for (int step = 0; step < 400; ++step) {
    const int op = pick(0, 16);
    std::string name;
    switch (op) {
      case 0:
        name = "First";
        ds.First();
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
        const int k = pick(-45, 45);
        name = "MoveBy " + std::to_string(k);
        const int before = m.pos;
        const int moved = ds.MoveBy(k);
        m.MoveBy(k);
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
        m.pos = m.Size() - 1;
        m.Settle();
        break;
      }
      case 9: {
        name = "Edit";
        const std::string text = "e" + std::to_string(step);
        ds.Edit();  // appends when empty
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
        if (m.rows.empty()) {
          EXPECT_THROW(ds.Delete(), EDatabaseError);
          break;
        }
        ds.Delete();
        m.rows.erase(m.rows.begin() + m.pos);
        m.Settle();
        break;
      case 11: {
        name = pick(0, 1) ? "Insert, Cancel" : "Edit, Cancel";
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
        const int r = pick(1, std::max(1, m.Size()));
        name = "RecNo " + std::to_string(r);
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
          ASSERT_EQ(ds.BufferCount(), std::max(count, narrow.BufferCount()));
        }
        break;
    }
    Check(m, "step " + std::to_string(step) + ": " + name);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(BufferCounts, ModelTest, ::testing::Range(1, 41));

}  // namespace
}  // namespace vortaq::db
