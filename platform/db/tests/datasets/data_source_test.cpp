// Data sources and links: states and data changes, AutoEdit, the link's
// window on the buffer ring and its scroll distances, pending edits,
// master and detail datasets, circular links, and the order of
// destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/datasets/data_source.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "support/memory_table.h"

namespace vortaq::db {
namespace {
namespace data_source_test {

using testing::AddRow;
using testing::Codes;
using testing::MakeTable;

// A link that writes down what it hears.
class RecordingLink : public TDataLink {
 public:
  // Every kind of notification goes into this one list, so a test can compare the order of calls
  // across kinds as well as their presence.
  std::vector<std::string> heard;
  // Distances are kept apart because the entry in heard says just "scrolled". A distance of 0 is
  // stored too, which lets a test tell a move inside the window from no notification.
  std::vector<int> scrolls;
  std::string pending;  // an edit not yet written to the field

 protected:
  // Active() is asked at the moment of the call, so the entry also shows that the link's own state
  // has already changed when the handler runs.
  void ActiveChanged() override { heard.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { heard.push_back(Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override { heard.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    heard.push_back("scrolled");
    scrolls.push_back(distance);
  }
  // A null field stands for the record as a whole. Edit leads to "record", while setting one value
  // leads to "field nome".
  void RecordChanged(TField* field) override {
    heard.push_back(field ? "field " + field->FieldName() : "record");
  }
  // Plays the part of a control that holds typed text until asked for it. Pending is cleared after
  // the write, so a second call writes nothing, and an empty pending leaves the field as it is.
  void UpdateData() override {
    heard.push_back("update");
    if (!pending.empty()) DataSet()->FieldByName("nome")->SetAsString(pending);
    pending.clear();
  }
  void CheckBrowseMode() override { heard.push_back("browse-check"); }
};

// Members are destroyed in reverse order, so the source goes before the dataset. Links are locals
// of the test bodies and go before both.
class DataSourceTest : public ::testing::Test {
 protected:
  // Codes run from 1 to 10 and equal the record's position, so the tests can read a code as a
  // place in the dataset. First gives each test the same starting record.
  void SetUp() override {
    MakeTable(ds);
    for (int i = 1; i <= 10; ++i) AddRow(ds, i, "n" + std::to_string(i));
    ds.First();
  }
  TClientDataSet ds{nullptr};
  TDataSource source{nullptr};
};

TEST_F(DataSourceTest, StateAndDataChangesReachTheSourceAndItsLinks) {
  std::vector<std::string> seen;
  source.OnStateChange = [&](TObject*) {
    // The state is written as its number: 0 is inactive, 1 browsing and 2 editing.
    seen.push_back("state " + std::to_string(source.State()));
  };
  source.OnDataChange = [&](TObject*, TField* f) {
    seen.push_back(f ? "data " + f->FieldName() : "data");
  };
  RecordingLink link;
  // The link joins the source before the dataset does, so it hears the dataset arrive.
  link.SetDataSource(&source);
  source.SetDataSet(&ds);
  EXPECT_EQ((std::vector<std::string>{"state 1", "data"}), seen);
  EXPECT_EQ((std::vector<std::string>{"active"}), link.heard);
  seen.clear();
  link.heard.clear();
  ds.Edit();
  ds.FieldByName("nome")->SetAsString("x");
  ds.Post();
  // Edit gives "state 2" and "data", the assignment gives "data nome", and Post gives "state 1"
  // and "data".
  EXPECT_EQ((std::vector<std::string>{"state 2", "data", "data nome", "state 1", "data"}), seen);
  // Edit accounts for the first three entries, the assignment for "field nome" and Post for the
  // rest. "update" must come before "browsing", since a link can write its text to the field only
  // while the record is still being edited.
  EXPECT_EQ((std::vector<std::string>{"browse-check", "editing", "record", "field nome", "update",
                                      "browse-check", "browsing", "changed"}),
            link.heard);
  seen.clear();
  ds.Close();
  // Closing reports the state alone, with no data event after it.
  EXPECT_EQ((std::vector<std::string>{"state 0"}), seen);
  EXPECT_FALSE(link.Active());
}

TEST_F(DataSourceTest, PendingEditsOfControlsAreWrittenBeforePost) {
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds);
  ds.Edit();
  // The text is left in the link and the field is not touched. If Post stored the record before
  // calling UpdateData, the name would still be "n1".
  link.pending = "da tela";
  ds.Post();
  EXPECT_EQ(ds.FieldByName("nome")->AsString(), "da tela");
}

TEST_F(DataSourceTest, AutoEditDecidesWhetherAControlMayStartAnEdit) {
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds);
  source.AutoEdit = false;
  // A refusal is a false result, not an exception, and the dataset stays in browse state.
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  source.AutoEdit = true;
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), dsEdit);
  // Back to browsing, so that the refusal below is not confused with an edit already under way.
  ds.Cancel();
  // Read-only belongs to the link and wins even though AutoEdit is still true on the source.
  link.SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSourceTest, ADisabledSourceIsInactive) {
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds);
  // The dataset itself stays open. The source merely reports dsInactive, and so enabling it again
  // brings the link back without reopening anything.
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
}

TEST_F(DataSourceTest, TheLinkWindowKeepsRowsInPlaceAndReportsHowFarItMoved) {
  RecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  source.SetDataSet(&ds);
  ASSERT_EQ(ds.BufferCount(), 4);
  ds.First();
  // Reads the window by pointing the link's active record at each row in turn, and field values
  // follow it without moving the dataset's cursor. The active record must be put back at the end,
  // or later reads would come from the window's last row.
  auto rows = [&] {
    std::vector<int> codes;
    const int active = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
      grid.SetActiveRecord(i);
      codes.push_back(ds.FieldByName("codigo")->AsInteger());
    }
    grid.SetActiveRecord(active);
    return codes;
  };
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4}));
  // The row index active counts from 0. The distance is how many records the window slid, negative
  // towards the start: from {2, 3, 4, 5} to {5, 6, 7, 8} is 3.
  struct Step {
    int moveBy;
    std::vector<int> rows;
    int active;
    int distance;
  };
  // The steps build on each other, so their order matters. From code 1, moving 2 reaches code 3 at
  // row 2. Moving 2 more reaches 5, one past the end, so the window slides by 1 and the record
  // sits in the last row. Going back 5 from code 7 reaches 2, which becomes the top row after a
  // slide of -3.
  const Step steps[] = {
      {2, {1, 2, 3, 4}, 2, 0},  // within the window
      {2, {2, 3, 4, 5}, 3, 1},  // one past the window's end
      {3, {5, 6, 7, 8}, 3, 3},   {-1, {5, 6, 7, 8}, 2, 0},
      {-5, {2, 3, 4, 5}, 0, -3}, {-9, {1, 2, 3, 4}, 0, -1},  // stops at the first record
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.moveBy);
    grid.scrolls.clear();
    ds.MoveBy(s.moveBy);
    EXPECT_EQ(rows(), s.rows);
    EXPECT_EQ(grid.ActiveRecord(), s.active);
    // One notification per move is required, even where the window stays put and the distance is
    // 0.
    ASSERT_EQ(grid.scrolls.size(), 1u);
    EXPECT_EQ(grid.scrolls[0], s.distance);
  }
  // A wider second link widens the ring; the first keeps its four rows.
  RecordingLink other;
  other.SetBufferCount(7);
  other.SetDataSource(&source);
  // The ring takes the larger of the two requests, 4 and 7. Once the wider link leaves, it goes
  // back to 4 and the current record is unchanged.
  EXPECT_EQ(ds.BufferCount(), 7);
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(other.RecordCount(), 7);
  other.SetDataSource(nullptr);
  EXPECT_EQ(ds.BufferCount(), 4);
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 1);
}

TEST_F(DataSourceTest, TheRingMayChangeSizeDuringAnInsert) {
  RecordingLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  source.SetDataSet(&ds);
  // Insert places the new record before the current one, so standing on code 5 makes the new
  // record the fifth.
  ds.Locate("codigo", Variant(5), {});
  ds.Insert();
  ds.FieldByName("codigo")->SetAsInteger(50);
  grid.SetBufferCount(8);  // grows around the new record
  // Resizing must neither post nor cancel the insert. The value 50 exists just in the unposted
  // record, so losing that buffer would show in the next check.
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 50);
  grid.SetBufferCount(2);  // shrinks, keeping it
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 50);
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 2, 3, 4, 50, 5, 6, 7, 8, 9, 10}));
}

TEST_F(DataSourceTest, ACircularLinkIsRefused) {
  TClientDataSet detail(nullptr);
  MakeTable(detail);
  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(&detail);
  source.SetDataSet(&ds);
  detail.SetMasterSource(&source);
  // Turns the outcome into text, so one comparison covers both the refusal and its message.
  // Exceptions of other types pass through and fail the test.
  auto refused = [](auto&& action) {
    try {
      action();
    } catch (const EDatabaseError& e) {
      return std::string(e.what());
    }
    return std::string("allowed");
  };
  // This would close a loop of two datasets: ds would follow detail, which already follows ds
  // through source.
  EXPECT_EQ(refused([&] { ds.SetMasterSource(&detailSource); }),
            "Circular data links are not allowed");
  // The shortest loop, a dataset following a source that shows that same dataset.
  EXPECT_EQ(refused([&] { ds.SetMasterSource(&source); }), "Circular data links are not allowed");
  // A source cannot show a dataset that follows it.
  EXPECT_EQ(refused([&] { source.SetDataSet(&detail); }), "Circular data links are not allowed");
  // A refused assignment must leave the earlier links as they were.
  EXPECT_EQ(source.DataSet(), &ds);
  EXPECT_EQ(ds.MasterSource(), nullptr);
}

// Details are added with their codes interleaved, and valor identifies each one: code 1 owns 2 and
// 4, code 2 owns 1 and 3, and code 3 owns none.
class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable(master);
    AddRow(master, 1, "a");
    AddRow(master, 2, "b");
    AddRow(master, 3, "c");  // no details
    master.First();
    masterSource.SetDataSet(&master);
    MakeTable(detail);
    AddRow(detail, 2, "b1", 1);
    AddRow(detail, 1, "a1", 2);
    AddRow(detail, 2, "b2", 3);
    AddRow(detail, 1, "a2", 4);
    // The index and master fields are set before the source, so the pairing of codigo with codigo
    // is complete when the detail starts to follow.
    detail.SetIndexFieldNames("codigo");
    detail.SetMasterFields("codigo");
    detail.SetMasterSource(&masterSource);
  }
  // Walks the detail from first to last and leaves it at the end, so callers that need a certain
  // detail record must position it again.
  std::vector<double> Valores() {
    std::vector<double> v;
    for (detail.First(); !detail.Eof(); detail.Next())
      v.push_back(detail.FieldByName("valor")->AsFloat());
    return v;
  }
  TClientDataSet master{nullptr};
  TDataSource masterSource{nullptr};
  TClientDataSet detail{nullptr};
};

TEST_F(MasterDetailTest, TheDetailFollowsTheMaster) {
  EXPECT_EQ(Valores(), (std::vector<double>{2, 4}));
  master.Next();
  // The count covers the two linked records, not the four stored ones.
  EXPECT_EQ(detail.RecordCount(), 2);
  EXPECT_EQ(Valores(), (std::vector<double>{1, 3}));
  master.Next();
  EXPECT_TRUE(detail.IsEmpty());
  // Locate has to carry the detail along just as Next does.
  master.Locate("codigo", Variant(1), {});
  EXPECT_EQ(Valores(), (std::vector<double>{2, 4}));
}

TEST_F(MasterDetailTest, ANewDetailRecordTakesTheMasterKey) {
  master.Last();
  detail.Append();
  // The key is there before the test assigns anything, copied from the current master record.
  // Without it the posted record would not belong to code 3.
  EXPECT_EQ(detail.FieldByName("codigo")->AsInteger(), 3);
  detail.FieldByName("valor")->SetAsFloat(9);
  detail.Post();
  EXPECT_EQ(Valores(), std::vector<double>{9});
  master.First();
  EXPECT_EQ(detail.RecordCount(), 2);
}

TEST_F(MasterDetailTest, WithControlsDisabledTheDetailWaits) {
  master.DisableControls();
  master.Next();
  // The master already stands on code 2, but the detail still shows the records of code 1.
  // EnableControls then delivers the move that was held back.
  EXPECT_EQ(Valores(), (std::vector<double>{2, 4}));
  master.EnableControls();
  EXPECT_EQ(Valores(), (std::vector<double>{1, 3}));
}

TEST_F(MasterDetailTest, AMovingMasterPostsThePendingDetailEdit) {
  detail.First();
  detail.Edit();
  detail.FieldByName("nome")->SetAsString("mudado");
  // Leaving the master record would take the edited detail out of view, so the edit is posted
  // first. Its valor is 2, which the lookup below uses to find it again.
  master.Next();
  EXPECT_EQ(detail.State(), dsBrowse);
  master.First();
  EXPECT_EQ(detail.Lookup("valor", Variant(2.0), "nome").AsString(), "mudado");
}

TEST_F(MasterDetailTest, WithoutAnOrderTheDetailMatchesFieldsOfTheSameName) {
  // With no index, codigo in the master fields is matched to the detail field of the same name
  // instead of to an index field.
  detail.SetIndexFieldNames("");
  EXPECT_EQ(Valores(), (std::vector<double>{2, 4}));  // in the order of addition
  master.Next();
  EXPECT_EQ(Valores(), (std::vector<double>{1, 3}));
}

TEST_F(MasterDetailTest, AnUnknownMasterFieldIsReported) {
  // Detached first, so that the unknown name is met inside the try block, when the source is
  // attached again.
  detail.SetMasterSource(nullptr);
  detail.SetMasterFields("nada");
  try {
    detail.SetMasterSource(&masterSource);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nada' not found");
  }
}

TEST(DataSourceLifetime, EitherSideMayGoFirst) {
  auto ds = std::make_unique<TClientDataSet>(nullptr);
  MakeTable(*ds);
  AddRow(*ds, 1, "x");
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  auto link = std::make_unique<RecordingLink>();
  link->SetDataSource(source.get());
  // The dataset goes while the source and link still refer to it. The source's pointer must become
  // null, or the checks below would read freed memory.
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link->Active());
  source.reset();
  EXPECT_EQ(link->DataSource(), nullptr);
  link.reset();

  // An owner frees its data sources and datasets together.
  TComponent owner(nullptr);
  auto* owned = new TClientDataSet(&owner);
  MakeTable(*owned);
  auto* ownedSource = new TDataSource(&owner);
  ownedSource->SetDataSet(owned);
  // This link lives on the stack, outside the owner. Freeing the owner's components must therefore
  // clear its reference to the source.
  RecordingLink outside;
  outside.SetDataSource(ownedSource);
  owner.DestroyComponents();
  EXPECT_EQ(outside.DataSource(), nullptr);
}

}  // namespace data_source_test
}  // namespace
}  // namespace vortaq::db
