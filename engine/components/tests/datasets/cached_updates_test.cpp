// Cached updates: changes held in the copy until applied, settings put
// aside and brought back, a failed switch leaving the dataset whole, and
// the cache-error handler's answers.
#include "components/datasets/cached_updates.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/records/vortaq_record.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace cached_updates_test {

using testing::DataSetTest;
using testing::TTableDataSet;

// A dataset whose switch to the cache can be made to fail after its
// settings were put aside.
class TFailingCacheDataSet : public TTableDataSet {
 public:
  // Off by default, so the same object can show both a failing switch and a working one.
  bool FailAfterSave = false;

 protected:
  void SaveCursorSettings() override {
    TTableDataSet::SaveCursorSettings();
    // The base method has already run, so the failure strikes with the settings put aside and
    // caching not yet begun, when there is something to bring back.
    if (FailAfterSave) throw std::runtime_error("cache switch failed");
  }
};

// Gives the tests a table cli with codes 1 to 5 and v ten times the code, from 10 to 50. The code
// is the primary key, which the error-handler test needs for its clash.
class CachedUpdates : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, v INTEGER, PRIMARY KEY (codigo))");
    for (int n = 1; n <= 5; ++n)
      Sql("INSERT INTO cli VALUES (" + std::to_string(n) + ", " + std::to_string(n * 10) + ")");
  }

  // Reads through the database handle and not through the dataset, so changes that are still
  // cached do not show.
  std::vector<std::int32_t> Stored() { return testing::IntegerColumn(*database->Handle(), "cli", 1); }

  // Walks the dataset itself, cached changes included, and leaves it at the end. Callers go back
  // to First before they delete.
  static std::vector<int> Shown(db::TDataSet& Data) {
    std::vector<int> values;
    Data.First();
    while (!Data.Eof()) {
      values.push_back(Data.FieldByName("codigo")->AsInteger());
      Data.Next();
    }
    return values;
  }

  void Filtered(db::TDataSet& Data) {
    // Of the five rows this leaves 3, 4 and 5.
    Data.SetFilter("codigo > 2");
    Data.SetFiltered(true);
  }
};

TEST_F(CachedUpdates, ApplyAndCancelDoNothingBeforeCachingBegins) {
  auto table = Table("cli");
  table->Open();
  TDataCursor* cursor = table->Handle();
  table->ApplyCachedUpdates();
  table->CancelCachedUpdates();
  EXPECT_FALSE(table->CachingUpdates());
  // The same cursor as before shows that neither call swapped the dataset onto a copy and back.
  EXPECT_EQ(table->Handle(), cursor);
}

TEST_F(CachedUpdates, ChangesStayInTheCacheUntilApplied) {
  auto table = Table("cli");
  table->Open();
  table->BeginCachedUpdates();
  EXPECT_TRUE(table->CachingUpdates());
  table->First();
  table->Delete();
  table->Append();
  table->FieldByName("codigo")->SetAsInteger(9);
  table->Post();
  // Post went no further than the cache: 1 is still stored and 9 is not.
  EXPECT_EQ(Stored(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  table->ApplyCachedUpdates();
  // Applying also ends caching; more cached changes need a new BeginCachedUpdates.
  EXPECT_FALSE(table->CachingUpdates());
  EXPECT_EQ(Stored(), (std::vector<std::int32_t>{2, 3, 4, 5, 9}));
  EXPECT_EQ(Shown(*table), (std::vector<int>{2, 3, 4, 5, 9}));
}

TEST_F(CachedUpdates, AFilteredDatasetCachesItsRowsAndGetsItsFilterBack) {
  auto table = Table("cli");
  table->Open();
  Filtered(*table);
  table->BeginCachedUpdates();
  // The filter did its work when the rows were copied. The copy holds just 3, 4 and 5, so the
  // dataset shows them with no filter set.
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->Filter(), "");
  EXPECT_EQ(Shown(*table), (std::vector<int>{3, 4, 5}));
  table->First();
  table->Delete();
  // Cancelling drops the cached deletion of 3 and restores the filter text and its switch
  // together.
  table->CancelCachedUpdates();
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(table->Filter(), "codigo > 2");
  EXPECT_EQ(Shown(*table), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(Stored(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(CachedUpdates, AnOnFilterRecordHandlerIsBackAfterCaching) {
  auto table = Table("cli");
  table->Open();
  table->SetOnFilterRecord([](db::TDataSet* Data, bool& Accept) {
    // Accepts odd codes, so 1, 3 and 5 remain.
    Accept = Data->FieldByName("codigo")->AsInteger() % 2 == 1;
  });
  table->SetFiltered(true);
  EXPECT_EQ(Shown(*table), (std::vector<int>{1, 3, 5}));
  table->BeginCachedUpdates();
  EXPECT_EQ(Shown(*table), (std::vector<int>{1, 3, 5}));
  table->CancelCachedUpdates();
  EXPECT_TRUE(bool(table->OnFilterRecord()));
  table->Refresh();
  EXPECT_EQ(Shown(*table), (std::vector<int>{1, 3, 5}));
}

TEST_F(CachedUpdates, RefreshWhileCachingDiscardsTheCachedChanges) {
  auto table = Table("cli");
  table->Open();
  table->BeginCachedUpdates();
  table->First();
  table->Delete();
  EXPECT_EQ(Shown(*table), (std::vector<int>{2, 3, 4, 5}));
  // Refresh fills the cache again from the table and stays in caching mode. The deletion of 1 is
  // lost, so applying afterwards changes nothing.
  table->Refresh();
  EXPECT_TRUE(table->CachingUpdates());
  EXPECT_EQ(Shown(*table), (std::vector<int>{1, 2, 3, 4, 5}));
  table->ApplyCachedUpdates();
  EXPECT_EQ(Stored(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(CachedUpdates, AFailedSwitchLeavesTheDatasetWhole) {
  // Built by hand because the fixture's Table gives the ordinary dataset; the database and table
  // names have to be set before Open.
  auto table = std::make_unique<TFailingCacheDataSet>();
  table->SetDatabaseName("Loja");
  table->TableName = "cli";
  table->Open();
  Filtered(*table);
  TDataCursor* cursor = table->Handle();
  table->FailAfterSave = true;
  EXPECT_THROW(table->BeginCachedUpdates(), std::runtime_error);
  EXPECT_FALSE(table->CachingUpdates());
  // Same cursor, same filter, same rows: a switch that fails must look as if it had never been
  // tried.
  EXPECT_EQ(table->Handle(), cursor);
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(table->Filter(), "codigo > 2");
  EXPECT_EQ(Shown(*table), (std::vector<int>{3, 4, 5}));
  // And it still caches once the failure is gone.
  table->FailAfterSave = false;
  table->BeginCachedUpdates();
  EXPECT_TRUE(table->CachingUpdates());
  table->CancelCachedUpdates();
  EXPECT_EQ(table->Filter(), "codigo > 2");
}

TEST_F(CachedUpdates, TheErrorHandlerFixesARecordAndRetries) {
  auto table = Table("cli");
  table->Open();
  table->BeginCachedUpdates();
  table->Append();
  table->FieldByName("codigo")->SetAsInteger(8);
  table->Post();
  // The cached record already has code 8, so applying it now breaks the primary key and calls the
  // handler.
  Sql("INSERT INTO cli VALUES (8, 0)");  // taken meanwhile
  std::vector<TUpdateType> types;
  table->OnCachedUpdateError = [&](db::TObject* Sender, TVORTAQRecord* Record,
                                   const std::exception&, TUpdateType Type,
                                   db::TUpdateAction& Action) {
    EXPECT_EQ(Sender, table.get());
    types.push_back(Type);
    // Retrying with code 8 would clash again. The handler moves the record to 18, which is free,
    // before it asks for the retry.
    Record->FieldByName("codigo")->SetAsInteger(18);
    Action = db::uaRetry;
  };
  table->ApplyCachedUpdates();
  // One entry means that the handler ran once, for an insert, and that the retry went through.
  EXPECT_EQ(types, std::vector<TUpdateType>{utInsert});
  // The 8 is the row added by SQL; the 18 is the cached record after its correction.
  EXPECT_EQ(Stored(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 8, 18}));
  EXPECT_EQ(table->Handle()->CachedUpdatesCursor() == nullptr ||
                table->Handle() != table->Handle()->CachedUpdatesCursor(),
            true);
}

}  // namespace cached_updates_test
}  // namespace
}  // namespace vortaq::components
