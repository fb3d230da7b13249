// Keys, ranges and master-detail of the table component: FindKey and its
// siblings with their scroll events, the key buffers in dsSetKey, ranges
// applied once, a detail table following its master, GotoCurrent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "db/datasets/data_source.h"
#include "support/table_dataset.h"
#include "support/table_support.h"

namespace vortaq::components {
namespace {
namespace table_keys_test {

using db::Variant;
using testing::DataSetTest;
using testing::ErrorOf;

// Gives the tests a small client and order database to search, range and link. SetUp runs before
// each test, so each one starts from the same rows and may add or move freely. The literal counts
// and item lists in the tests rest on these rows, so a changed row here means changed numbers
// there.
class Keys : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, nome VARCHAR(20), PRIMARY KEY (codigo))");
    // Client c gets c / 10 orders: 10 has one, 20 has two, 40 has four, seven rows in all. descr
    // is built from cliente + item, so (40, 3) reads 'os 43' and one string is enough to tell
    // which record a table stands on.
    Sql("CREATE TABLE os (cliente INTEGER, item INTEGER, descr VARCHAR(20), "
        "PRIMARY KEY (cliente, item))");
    Sql("CREATE TABLE solta (v INTEGER)");
    for (int c = 1; c <= 4; ++c)
      Sql("INSERT INTO cli VALUES (" + std::to_string(c * 10) + ", 'cliente " +
          std::to_string(c) + "')");
    // Client 30 has no orders.
    for (int c : {10, 20, 40})
      for (int i = 1; i <= c / 10; ++i)
        Sql("INSERT INTO os VALUES (" + std::to_string(c) + ", " + std::to_string(i) +
            ", 'os " + std::to_string(c + i) + "')");
  }

  // Counts of BeforeScroll and AfterScroll.
  struct Scrolls {
    int Before = 0;
    int After = 0;
  };
  // The handlers keep a reference to S, so S must live as long as they can fire. The tests attach
  // them after Open, which keeps events of the opening out of the counts.
  static void Watch(TVORTAQTable& T, Scrolls& S) {
    T.BeforeScroll = [&S](db::TDataSet*) { ++S.Before; };
    T.AfterScroll = [&S](db::TDataSet*) { ++S.After; };
  }
};

TEST_F(Keys, FindKeySearchesTheLeadingFieldsAndFiresScrollEventsAsItFinds) {
  auto os = testing::LojaTable("os");
  os->Open();
  Scrolls s;
  Watch(*os, s);
  // One value of a two-field key: the first record of that client.
  EXPECT_TRUE(os->FindKey({Variant(40)}));
  // Four records share cliente 40. The search on one value lands on the lowest item, not on just
  // one of them.
  EXPECT_EQ(os->FieldByName("item")->AsInteger(), 1);
  EXPECT_EQ(s.Before, 1);
  EXPECT_EQ(s.After, 1);
  EXPECT_TRUE(os->FindKey({Variant(40), Variant(3)}));
  EXPECT_EQ(os->FieldByName("descr")->AsString(), "os 43");
  // Missing: false, BeforeScroll only, the record stays.
  EXPECT_FALSE(os->FindKey({Variant(30)}));
  // Three FindKey calls were made and two of them found a record, hence 3 against 2.
  EXPECT_EQ(s.Before, 3);
  EXPECT_EQ(s.After, 2);
  EXPECT_EQ(os->FieldByName("descr")->AsString(), "os 43");
  // Nearest: the first key at or after; no BeforeScroll.
  os->FindNearest({Variant(30)});
  // No key starts with 30, so the next one in order is (40, 1).
  EXPECT_EQ(os->FieldByName("descr")->AsString(), "os 41");
  EXPECT_EQ(s.Before, 3);
  EXPECT_EQ(s.After, 3);
  // The key of os has two fields, so a third value has no field to go into.
  EXPECT_EQ(ErrorOf([&] { os->FindKey({Variant(1), Variant(2), Variant(3)}); }),
            "Field index out of range");
}

TEST_F(Keys, KeyBuffersAreEditedInSetKeyAndCancelRestoresThem) {
  auto os = testing::LojaTable("os");
  os->Open();
  EXPECT_EQ(ErrorOf([&] { os->KeyFieldCount(); }), "Table is not in edit or insert mode");
  os->SetKey();
  EXPECT_EQ(os->State(), db::dsSetKey);
  // In dsSetKey the fields write to the key buffer, not to the current record. Only fields of the
  // current index have a place there, which is why descr is refused below.
  os->FieldByName("cliente")->SetAsInteger(20);
  os->FieldByName("item")->SetAsInteger(2);
  EXPECT_EQ(ErrorOf([&] { os->FieldByName("descr")->SetAsString("x"); }),
            "Field 'descr' is not in the current index");
  os->SetKeyFieldCount(2);
  // Post here only closes the key buffer and returns to browsing. The search itself waits for
  // GotoKey.
  os->Post();
  EXPECT_EQ(os->State(), db::dsBrowse);
  EXPECT_TRUE(os->GotoKey());
  EXPECT_EQ(os->FieldByName("descr")->AsString(), "os 22");
  // EditKey keeps the values; Cancel gives back the buffer as it was.
  os->EditKey();
  EXPECT_EQ(os->FieldByName("item")->AsInteger(), 2);
  os->FieldByName("item")->SetAsInteger(1);
  os->Cancel();
  // First moves to (10, 1), so the GotoKey after it has to search again. Landing on 'os 22' shows
  // that the buffer still holds item 2 and not the cancelled 1.
  os->First();
  EXPECT_TRUE(os->GotoKey());
  EXPECT_EQ(os->FieldByName("descr")->AsString(), "os 22");

  // A table without a primary key has only the record ID in its index.
  auto loose = testing::LojaTable("solta");
  loose->Open();
  EXPECT_EQ(ErrorOf([&] { loose->FindKey({Variant(1)}); }),
            "Cannot access index field 'RecordID'");
}

TEST_F(Keys, CachingPutsTheMasterLinkAndTheRangeAsideUntilItEnds) {
  auto cli = testing::LojaTable("cli");
  cli->Open();
  cli->Next();  // 20
  db::TDataSource source(nullptr);
  source.SetDataSet(cli.get());
  auto os = testing::LojaTable("os");
  os->SetMasterSource(&source);
  os->SetMasterFields("codigo");
  os->Open();
  os->BeginCachedUpdates();
  EXPECT_EQ(os->MasterSource(), nullptr);
  EXPECT_EQ(os->MasterFields(), "");
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1, 2}));
  // The master now stands on 30, while the detail still shows the two orders of client 20.
  cli->Next();  // the cached detail does not follow
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1, 2}));
  // Ending the cache brings the link back and applies it to the master's present record. The
  // detail therefore shows client 30, not the client it had when caching began.
  os->CancelCachedUpdates();
  EXPECT_EQ(os->MasterSource(), &source);
  EXPECT_EQ(os->MasterFields(), "codigo");
  EXPECT_TRUE(os->IsEmpty());  // 30: no orders

  auto ranged = testing::LojaTable("os");
  ranged->Open();
  ranged->SetRange({Variant(20)}, {Variant(40)});
  // The cached rows are still those of the range, six of the seven. After the cancel the range is
  // in force again, and it takes CancelRange to bring back client 10.
  ranged->BeginCachedUpdates();
  EXPECT_EQ(testing::IntegerValues(*ranged, "item"), (std::vector<int>{1, 2, 1, 2, 3, 4}));
  ranged->CancelCachedUpdates();
  EXPECT_TRUE(ranged->Ranged());
  EXPECT_EQ(testing::IntegerValues(*ranged, "item"), (std::vector<int>{1, 2, 1, 2, 3, 4}));
  ranged->CancelRange();
  EXPECT_EQ(testing::IntegerValues(*ranged, "item").size(), 7u);
}

TEST_F(Keys, RangesAreAppliedOnceAndMayBeOpenAtTheStart) {
  auto os = testing::LojaTable("os");
  os->Open();
  // One value on each side bounds only cliente, and both ends are included: two items of client
  // 20, then four of client 40.
  os->SetRange({Variant(20)}, {Variant(40)});
  EXPECT_TRUE(os->Ranged());
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1, 2, 1, 2, 3, 4}));
  // The same range again does not move to the first record.
  os->Last();
  // Applying the range anew would put the table on the first record, whose item is 1. Item 4 shows
  // that the position was kept.
  os->ApplyRange();
  EXPECT_EQ(os->FieldByName("item")->AsInteger(), 4);
  // Only an end given: open at the start.
  os->CancelRange();
  EXPECT_FALSE(os->Ranged());
  os->SetRangeEnd();
  os->FieldByName("cliente")->SetAsInteger(20);
  // With one key field counted, item takes no part in the bound, so both orders of client 20 lie
  // inside the range.
  os->SetKeyFieldCount(1);
  os->Post();
  os->ApplyRange();
  EXPECT_EQ(testing::IntegerValues(*os, "cliente"), (std::vector<int>{10, 20, 20}));
  os->CancelRange();
  EXPECT_EQ(testing::IntegerValues(*os, "cliente").size(), 7u);
}

TEST_F(Keys, AMasterSourceDestroyedWhileCachingIsNotRestored) {
  auto cli = testing::LojaTable("cli");
  cli->Open();
  // Held by a pointer so that the test can destroy the source while the detail is caching.
  auto source = std::make_unique<db::TDataSource>(nullptr);
  source->SetDataSet(cli.get());
  auto os = testing::LojaTable("os");
  os->SetMasterSource(source.get());
  os->SetMasterFields("codigo");
  os->Open();
  os->BeginCachedUpdates();
  source.reset();
  // The link put aside named an object that is now gone. Restoring it would leave a dangling
  // pointer, so the table ends up without a master and shows all seven rows.
  os->CancelCachedUpdates();
  EXPECT_EQ(os->MasterSource(), nullptr);
  EXPECT_EQ(testing::IntegerValues(*os, "cliente").size(), 7u);
}

TEST_F(Keys, DetailFollowsItsMasterAndNewDetailsTakeTheMasterKey) {
  auto cli = testing::LojaTable("cli");
  cli->Open();
  db::TDataSource source(nullptr);
  source.SetDataSet(cli.get());
  auto os = testing::LojaTable("os");
  os->SetMasterSource(&source);
  os->SetMasterFields("codigo");
  os->Open();
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1}));
  cli->Next();
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1, 2}));
  cli->Next();  // 30: no orders
  EXPECT_TRUE(os->IsEmpty());
  // The detail is empty here, so the 30 in cliente can only come from the master's record and not
  // from a neighbouring order.
  os->Append();
  EXPECT_EQ(os->FieldByName("cliente")->AsInteger(), 30);
  os->FieldByName("item")->SetAsInteger(1);
  os->Post();
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1}));
  cli->Last();
  EXPECT_EQ(testing::IntegerValues(*os, "item"), (std::vector<int>{1, 2, 3, 4}));
  // The master following the detail would close a loop.
  db::TDataSource detailSource(nullptr);
  detailSource.SetDataSet(os.get());
  // os already follows cli, so cli following os would have each move trigger the other without
  // end.
  EXPECT_EQ(ErrorOf([&] { cli->SetMasterSource(&detailSource); }),
            "Circular data links are not allowed");
  // Without the link the detail shows everything again.
  os->SetMasterSource(nullptr);
  // The seven rows of SetUp and the order posted for client 30.
  EXPECT_EQ(testing::IntegerValues(*os, "item").size(), 8u);
}

TEST_F(Keys, GotoCurrentStandsOnTheOtherTablesRecord) {
  auto a = testing::LojaTable("os");
  auto b = testing::LojaTable("os");
  a->Open();
  b->Open();
  // Moves b away from the record where a still stands, so the jump of a can be seen.
  b->FindKey({Variant(40), Variant(2)});
  Scrolls s;
  Watch(*a, s);
  a->GotoCurrent(*b);
  EXPECT_EQ(a->FieldByName("descr")->AsString(), "os 42");
  EXPECT_EQ(s.Before, 1);
  EXPECT_EQ(s.After, 1);
  auto other = testing::LojaTable("cli");
  other->Open();
  // A record of cli has no counterpart in os, so the call is refused.
  EXPECT_EQ(ErrorOf([&] { a->GotoCurrent(*other); }),
            "Source and destination tables are incompatible");
}

}  // namespace table_keys_test
}  // namespace
}  // namespace vortaq::components
