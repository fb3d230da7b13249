// TDataSet over the in-memory dataset: the edit cycle and its events, the
// error loops, required fields, CheckBrowseMode, calculated and lookup
// fields, bookmarks, filters and searches, controls and block reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "db/classes/messages.h"
#include "db/datasets/data_source.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "support/memory_table.h"

namespace vortaq::db {
namespace {
namespace data_set_test {

using testing::AddRow;
using testing::Codes;
using testing::MakeTable;

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable(ds);
    AddRow(ds, 1, "um", 1.5);
    AddRow(ds, 2, "dois", 2.5);
    AddRow(ds, 3, "tres", 3.5);
    ds.First();
  }

  // Records every dataset event by name.
  void Record() {
    auto add = [this](const char* name) {
      return [this, name](TDataSet*) { events.push_back(name); };
    };
    ds.BeforeEdit = add("BeforeEdit");
    ds.AfterEdit = add("AfterEdit");
    ds.BeforeInsert = add("BeforeInsert");
    ds.AfterInsert = add("AfterInsert");
    ds.OnNewRecord = add("OnNewRecord");
    ds.BeforePost = add("BeforePost");
    ds.AfterPost = add("AfterPost");
    ds.BeforeCancel = add("BeforeCancel");
    ds.AfterCancel = add("AfterCancel");
    ds.BeforeDelete = add("BeforeDelete");
    ds.AfterDelete = add("AfterDelete");
    ds.BeforeScroll = add("BeforeScroll");
    ds.AfterScroll = add("AfterScroll");
    ds.BeforeClose = add("BeforeClose");
    ds.AfterClose = add("AfterClose");
    ds.BeforeRefresh = add("BeforeRefresh");
    ds.AfterRefresh = add("AfterRefresh");
  }

  TClientDataSet ds{nullptr};
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(DataSetTest, EditCycleEventsComeInTheFrameworkOrder) {
  struct Case {
    const char* name;
    void (*run)(TDataSet&);
    Events expected;
  };
  const Case cases[] = {
      {"edit and post",
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName("nome")->SetAsString("x");
         d.Post();
       },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
      {"insert and post",
       [](TDataSet& d) {
         d.Insert();
         d.FieldByName("codigo")->SetAsInteger(9);
         d.Post();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
        "AfterPost"}},
      {"append and cancel",
       [](TDataSet& d) {
         d.Append();
         d.Cancel();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforeCancel",
        "AfterCancel"}},
      {"delete",
       [](TDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"refresh", [](TDataSet& d) { d.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"move to the next", [](TDataSet& d) { d.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"close while editing cancels",
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName("nome")->SetAsString("x");
         d.Close();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeClose", "AfterClose"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.Close();
    ds.FieldDefs().Clear();
    MakeTable(ds);
    AddRow(ds, 1, "um");
    ds.First();
    Record();
    events.clear();
    c.run(ds);
    EXPECT_EQ(events, c.expected);
  }
}

TEST_F(DataSetTest, EditOfAnEmptyDatasetAppends) {
  ds.EmptyDataSet();
  ASSERT_TRUE(ds.IsEmpty());
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("codigo")->SetAsInteger(7);
  ds.Post();
  EXPECT_EQ(Codes(ds), std::vector<int>{7});
}

TEST_F(DataSetTest, PostChecksRequiredFieldsAndStaysInEditing) {
  ds.FieldByName("nome")->SetRequired(true);
  ds.Append();
  ds.FieldByName("codigo")->SetAsInteger(4);
  try {
    ds.Post();
    FAIL() << "Post raised nothing";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nome' must have a value");
  }
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("nome")->SetAsString("quatro");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DataSetTest, ErrorEventsRetryAbortOrFail) {
  ds.FieldByName("nome")->SetRequired(true);
  struct Case {
    TDataAction action;
    bool fixInHandler;
    const char* expect;  // "posted", "abort", "error"
  };
  for (const Case& c : {Case{daRetry, true, "posted"}, Case{daAbort, false, "abort"},
                        Case{daFail, false, "error"}}) {
    SCOPED_TRACE(c.expect);
    int calls = 0;
    ds.OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& action) {
      ++calls;
      if (c.fixInHandler) d->FieldByName("nome")->SetAsString("ok");
      action = c.action;
    };
    ds.Append();
    ds.FieldByName("codigo")->SetAsInteger(10);
    std::string outcome = "posted";
    try {
      ds.Post();
    } catch (const EAbort&) {
      outcome = "abort";
    } catch (const EDatabaseError&) {
      outcome = "error";
    }
    EXPECT_EQ(outcome, c.expect);
    EXPECT_EQ(calls, 1);
    if (ds.State() == dsInsert) ds.Cancel();
  }
}

// An engine failure is a database error: the error events see it and may
// retry, as after a record another session changed.
class FailsOnceWithEngineError : public TClientDataSet {
 public:
  using TClientDataSet::TClientDataSet;
  int failures = 0;

 protected:
  void InternalPost() override {
    if (failures > 0) {
      --failures;
      TErrorNames names;
      names.TableName = "clientes";
      RaiseError(VORTAQ_KEYORRECDELETED, names);
    }
    TClientDataSet::InternalPost();
  }
};

TEST(DataSetErrors, EngineFailuresReachTheErrorEvents) {
  FailsOnceWithEngineError table(nullptr);
  MakeTable(table);
  AddRow(table, 1, "um", 1.5);
  table.failures = 1;
  std::vector<int> codes;
  table.OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
    const auto* engine = dynamic_cast<const EVORTAQEngineError*>(&e);
    codes.push_back(engine != nullptr ? engine->ErrorCode() : 0);
    action = daRetry;
  };
  table.First();
  table.Edit();
  table.FieldByName("nome")->SetAsString("outro");
  table.Post();
  EXPECT_EQ(codes, std::vector<int>{8708});
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(table.FieldByName("nome")->AsString(), "outro");
}

TEST_F(DataSetTest, EditErrorKeepsBrowseState) {
  ds.ReadOnly = true;
  try {
    ds.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot modify a read-only dataset");
  }
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSetTest, CheckBrowseModePostsModifiedAndCancelsUnmodified) {
  ds.Edit();
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Append();  // not modified: cancelled
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.First();
  ds.Edit();
  ds.FieldByName("nome")->SetAsString("mudou");
  EXPECT_TRUE(ds.Modified());
  ds.Next();  // CheckBrowseMode posts
  ds.First();
  EXPECT_EQ(ds.FieldByName("nome")->AsString(), "mudou");
}

TEST_F(DataSetTest, WritingOutsideEditingIsRefused) {
  try {
    ds.FieldByName("nome")->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  EXPECT_THROW(ds.Post(), EDatabaseError);
}

TEST_F(DataSetTest, OldValueIsTheValueBeforeTheEditAndCannotBeWritten) {
  ds.Edit();
  ds.FieldByName("nome")->SetAsString("novo");
  EXPECT_EQ(ds.FieldByName("nome")->OldValue().AsString(), "um");
  EXPECT_EQ(ds.FieldByName("nome")->NewValue().AsString(), "novo");
  try {
    ds.SetStateFieldValue(dsOldValue, ds.FieldByName("nome"), Variant("x"));
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nome' cannot be modified");
  }
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("nome")->AsString(), "um");
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  ds.Next();
  ds.InsertRecord({Variant(9), Variant("nove")});
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 9);
  EXPECT_EQ(ds.RecNo(), 2);
  ds.AppendRecord({Variant(8)});
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 9, 2, 3, 8}));
}

TEST_F(DataSetTest, DeleteOfTheLastRecordMovesToThePreviousOne) {
  ds.Last();
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  EXPECT_FALSE(ds.Eof());
  ds.Delete();
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  try {
    ds.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
  }
}

TEST_F(DataSetTest, ClosedDatasetRefusesNavigation) {
  ds.Close();
  try {
    ds.First();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
  }
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
}

TEST_F(DataSetTest, FieldsMadeAfterACloseSurviveDefinitionUpdates) {
  ds.Close();  // its default fields go
  auto* codigo = new TIntegerField(&ds);
  codigo->SetFieldName("codigo");
  codigo->SetDataSet(&ds);
  ds.FieldDefs().Updated = false;
  ds.FieldDefs().Update();
  ds.Close();
  ASSERT_EQ(ds.FieldCount(), 1);
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 1);
}

TEST_F(DataSetTest, FieldValuesReadAndWriteSeveralFields) {
  const Variant v = ds.FieldValues("codigo;nome");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.Element(0).AsInteger(), 1);
  EXPECT_EQ(v.Element(1).AsString(), "um");
  ds.Edit();
  ds.SetFieldValues("codigo;nome", VarArrayOf({Variant(5), Variant("cinco")}));
  ds.Post();
  EXPECT_EQ(ds.FieldByName("nome")->AsString(), "cinco");
  EXPECT_THROW(ds.FieldValues("codigo;nada"), EDatabaseError);
}

// ---- calculated and lookup fields ---------------------------------------------

class CalcFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("codigo", ftInteger);
    ds.FieldDefs().Add("valor", ftFloat);
    for (int i = 0; i < ds.FieldDefs().Count(); ++i) ds.FieldDefs().Items(i)->CreateField(&ds);
    dobro = new TFloatField(&ds);
    dobro->SetFieldName("dobro");
    dobro->SetCalculated(true);
    dobro->SetDataSet(&ds);
    ds.OnCalcFields = [this](TDataSet* d) {
      ++calcs;
      if (throwInCalc) throw EDatabaseError("calc failed");
      d->FieldByName("dobro")->SetAsFloat(d->FieldByName("valor")->AsFloat() * 2);
    };
    ds.CreateDataSet();
    for (int i = 1; i <= 5; ++i) {
      ds.Append();
      ds.FieldByName("codigo")->SetAsInteger(i);
      ds.FieldByName("valor")->SetAsFloat(i);
      ds.Post();
    }
    ds.First();
  }

  TClientDataSet ds{nullptr};
  TFloatField* dobro = nullptr;
  int calcs = 0;
  bool throwInCalc = false;
};

TEST_F(CalcFieldsTest, CalculatedFieldsFollowFetchesAndEdits) {
  EXPECT_DOUBLE_EQ(dobro->AsFloat(), 2);
  ds.Next();
  EXPECT_DOUBLE_EQ(dobro->AsFloat(), 4);
  ds.Edit();
  ds.FieldByName("valor")->SetAsFloat(10);
  EXPECT_DOUBLE_EQ(dobro->AsFloat(), 20);  // recalculated on the change
  ds.Post();
  EXPECT_DOUBLE_EQ(dobro->AsFloat(), 20);
  // A calculated value is written only while calculating.
  EXPECT_THROW(dobro->SetAsFloat(1), EDatabaseError);
}

TEST_F(CalcFieldsTest, AnExceptionInOnCalcFieldsLeavesTheDatasetUsable) {
  ds.Locate("codigo", Variant(3), {});
  throwInCalc = true;
  // The ring holds one record: moving fetches and calculates.
  EXPECT_THROW(ds.Next(), EDatabaseError);
  EXPECT_THROW(ds.Last(), EDatabaseError);
  throwInCalc = false;
  ds.First();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 1);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(CalcFieldsTest, ALookupOfTheSameDatasetInsideOnCalcFieldsKeepsTheBufferBeingCalculated) {
  ds.OnCalcFields = [](TDataSet* d) {
    // The next record's value, looked up in this very dataset.
    const Variant next =
        d->Lookup("codigo", Variant(d->FieldByName("codigo")->AsInteger() + 1), "valor");
    d->FieldByName("dobro")->SetAsFloat(next.IsNull() ? -1 : next.AsDouble());
  };
  ds.First();
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 1);
  EXPECT_DOUBLE_EQ(dobro->AsFloat(), 2);
  ds.Last();
  EXPECT_DOUBLE_EQ(dobro->AsFloat(), -1);
}

class LookupFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable(clientes);
    AddRow(clientes, 1, "Ana");
    AddRow(clientes, 2, "Bruno");
    ordens.FieldDefs().Add("numero", ftInteger);
    ordens.FieldDefs().Add("codigo", ftInteger);
    for (int i = 0; i < ordens.FieldDefs().Count(); ++i)
      ordens.FieldDefs().Items(i)->CreateField(&ordens);
    nome = new TStringField(&ordens);
    nome->SetSize(30);
    nome->SetFieldName("nome");
    nome->SetLookup(true);
    nome->SetLookupDataSet(&clientes);
    nome->KeyFields = "codigo";
    nome->LookupKeyFields = "codigo";
    nome->LookupResultField = "nome";
    nome->SetDataSet(&ordens);
    ordens.CreateDataSet();
    for (int i = 1; i <= 3; ++i) {
      ordens.Append();
      ordens.FieldByName("numero")->SetAsInteger(i);
      ordens.FieldByName("codigo")->SetAsInteger(i);  // no customer 3
      ordens.Post();
    }
    ordens.First();
  }

  TClientDataSet clientes{nullptr};
  TClientDataSet ordens{nullptr};
  TStringField* nome = nullptr;
};

TEST_F(LookupFieldsTest, LookupShowsTheMatchingRecordOrNothing) {
  EXPECT_EQ(nome->AsString(), "Ana");
  ordens.Next();
  EXPECT_EQ(nome->AsString(), "Bruno");
  ordens.Next();
  EXPECT_TRUE(nome->IsNull());
  ordens.Edit();
  ordens.FieldByName("codigo")->SetAsInteger(1);
  EXPECT_EQ(nome->AsString(), "Ana");
  ordens.Cancel();
}

TEST_F(LookupFieldsTest, AFilterOnTheLookupDatasetDoesNotBlankTheLookups) {
  clientes.SetFilter("codigo<0");
  clientes.SetFiltered(true);
  ASSERT_EQ(clientes.RecordCount(), 0);
  ordens.Refresh();  // a fresh cache
  EXPECT_EQ(nome->AsString(), "Ana");
  ordens.Next();
  EXPECT_EQ(nome->AsString(), "Bruno");
  EXPECT_EQ(clientes.RecordCount(), 0);  // the lookup dataset is left as it was
}

TEST_F(LookupFieldsTest, TheCacheLastsUntilRefreshOrReopen) {
  clientes.First();
  clientes.Edit();
  clientes.FieldByName("nome")->SetAsString("Ana Maria");
  clientes.Post();
  ordens.First();
  EXPECT_EQ(nome->AsString(), "Ana");  // cached for this open
  ordens.Refresh();
  EXPECT_EQ(nome->AsString(), "Ana Maria");
}

TEST_F(LookupFieldsTest, IncompleteLookupInformationIsRefusedAtOpen) {
  ordens.Close();
  nome->LookupResultField.clear();
  try {
    ordens.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Lookup information for field 'nome' is incomplete");
  }
  EXPECT_FALSE(ordens.Active());
}

// ---- bookmarks -------------------------------------------------------------

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  ds.Next();
  const TBookmark two = ds.GetBookmark();
  ds.Last();
  const TBookmark three = ds.GetBookmark();
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(ds.CompareBookmarks(two, three), -1);
  EXPECT_EQ(ds.CompareBookmarks(three, two), 1);
  EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(ds.CompareBookmarks({}, two), 1);
  EXPECT_EQ(ds.CompareBookmarks(two, {}), -1);
  ds.GotoBookmark(two);
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  EXPECT_TRUE(ds.BookmarkValid(two));
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(two));
  EXPECT_THROW(ds.GotoBookmark(two), EDatabaseError);
  ds.Append();
  EXPECT_TRUE(ds.GetBookmark().empty());  // a new record has none
  ds.Cancel();
}

// ---- filters and searches ----------------------------------------------------

TEST_F(DataSetTest, FilteredViewCountsAndMovesOnlyPassingRecords) {
  ds.SetFilter("valor > 2");
  EXPECT_EQ(ds.RecordCount(), 3);  // not yet filtered
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Codes(ds), (std::vector<int>{2, 3}));
  ds.SetOnFilterRecord(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName("codigo")->AsInteger() != 3; });
  EXPECT_EQ(Codes(ds), std::vector<int>{2});
  ds.SetFiltered(false);
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 2, 3}));
}

TEST_F(DataSetTest, RefreshWorksTheFilterOutAgainAndKeepsTheRecord) {
  int limit = 3;
  ds.SetOnFilterRecord(
      [&](TDataSet* d, bool& accept) { accept = d->FieldByName("codigo")->AsInteger() <= limit; });
  ds.SetFiltered(true);
  ds.Locate("codigo", Variant(2), {});
  limit = 2;
  ds.Refresh();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  limit = 1;
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 1);
}

TEST_F(DataSetTest, FindFirstWithoutFilterTextUsesOnlyOnFilterRecord) {
  ds.SetFilter("codigo=1");
  ds.SetFiltered(true);
  ds.SetFiltered(false);
  ds.SetFilter("");
  ds.SetOnFilterRecord(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName("codigo")->AsInteger() == 3; });
  ASSERT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 3);
}

TEST_F(DataSetTest, APostedRecordTheFilterHidesGivesWayToTheNextOne) {
  ds.SetFilter("valor < 3");
  ds.SetFiltered(true);
  ds.First();
  ds.Edit();
  ds.FieldByName("valor")->SetAsFloat(9);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(DataSetTest, FindFirstAndFindNextUseTheFilterOnlyForTheSearch) {
  AddRow(ds, 4, "quatro", 4.5);
  ds.SetFilter("valor > 2");
  ASSERT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  EXPECT_EQ(ds.RecordCount(), 4);  // still every record
  ASSERT_TRUE(ds.FindNext());
  ASSERT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 4);
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 4);
  ASSERT_TRUE(ds.FindLast());
  ASSERT_TRUE(ds.FindPrior());
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 3);
}

TEST_F(DataSetTest, LocateMovesOrLeavesThePositionAndFiresScrollEvents) {
  Record();
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int expected;  // 0: not found
  };
  const Case cases[] = {
      {"codigo", Variant(3), {}, 3},
      {"nome", Variant("DOIS"), {}, 0},
      {"nome", Variant("DOIS"), {loCaseInsensitive}, 2},
      {"nome", Variant("tr"), {loPartialKey}, 3},
      {"nome", Variant("TR"), {loPartialKey, loCaseInsensitive}, 3},
      {"codigo", Variant(9), {}, 0},
      {"codigo;nome", VarArrayOf({Variant(2), Variant("dois")}), {}, 2},
      {"codigo;nome", VarArrayOf({Variant(2), Variant("um")}), {}, 0},
      {"codigo;nome", Variant(2), {}, 0},  // nome searched as null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " expecting " + std::to_string(c.expected));
    ds.First();
    events.clear();
    const bool found = ds.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.expected != 0);
    EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), found ? c.expected : 1);
    const Events expected = found ? Events{"BeforeScroll", "AfterScroll"} : Events{"BeforeScroll"};
    EXPECT_EQ(events, expected);
  }
}

TEST_F(DataSetTest, LookupDoesNotMove) {
  ds.Next();
  Record();
  EXPECT_EQ(ds.Lookup("codigo", Variant(3), "nome").AsString(), "tres");
  const Variant both = ds.Lookup("nome", Variant("um"), "codigo;valor");
  ASSERT_TRUE(both.IsArray());
  EXPECT_DOUBLE_EQ(both.Element(1).AsDouble(), 1.5);
  EXPECT_TRUE(ds.Lookup("codigo", Variant(99), "nome").IsNull());
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 2);
  EXPECT_TRUE(events.empty());
}

TEST_F(DataSetTest, LocateRefusesBadFieldLists) {
  auto message = [this](const std::string& fields) {
    try {
      ds.Locate(fields, Variant(1), {});
    } catch (const EDatabaseError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(""), "No fields specified for locate");
  EXPECT_EQ(message("nada"), "Field 'nada' not found");
}

// ---- controls and block reads ------------------------------------------------

TEST_F(DataSetTest, DisabledControlsHearOneChangeWhenEnabled) {
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  int changes = 0;
  source.OnDataChange = [&](TObject*, TField*) { ++changes; };
  ds.DisableControls();
  ds.DisableControls();
  ds.Next();
  ds.Next();
  ds.EnableControls();
  EXPECT_EQ(changes, 0);
  ds.EnableControls();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(ds.ControlsDisabled());
  ds.Prior();
  EXPECT_EQ(changes, 2);
}

TEST_F(DataSetTest, BlockReadsMoveWithoutTheControlsFollowing) {
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  int changes = 0;
  source.OnDataChange = [&](TObject*, TField*) { ++changes; };
  ds.SetBlockReadSize(10);
  EXPECT_EQ(ds.State(), dsBlockRead);
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 3);
  EXPECT_EQ(changes, 0);
  ds.SetBlockReadSize(0);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_GE(changes, 1);
}

}  // namespace data_set_test
}  // namespace
}  // namespace vortaq::db
