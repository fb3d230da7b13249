// Filters, Find*, Locate and Lookup of the dataset over an engine cursor:
// the Filter text and OnFilterRecord as the cursor's filters, FindFirst on
// an unfiltered dataset, Locate's options and messages, Lookup without a
// scroll.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "db/datasets/lookup_values.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace dataset_filters_test {

using db::Variant;
using testing::DataSetTest;
using testing::EngineErrorOf;
using testing::ErrorOf;

class Filters : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, nome VARCHAR(20), cidade VARCHAR(20), foto BLOB, "
        "PRIMARY KEY (codigo))");
    Sql("CREATE INDEX pornome ON cli (nome)");
    const char* const names[] = {"Ana", "bruno", "Carla", "Bruna", "ana maria", "Davi"};
    const char* const cities[] = {"Recife", "Natal", "Recife", "Belem", "Natal", "Recife"};
    for (int i = 0; i < 6; ++i)
      Sql("INSERT INTO cli (codigo, nome, cidade) VALUES (" + std::to_string(i + 1) + ", '" +
          names[i] + "', '" + cities[i] + "')");
    table = std::make_unique<TVORTAQTable>(nullptr);
    table->SetDatabaseName("Loja");
    table->SetTableName("cli");
  }
  void TearDown() override {
    table.reset();
    DataSetTest::TearDown();
  }

  std::vector<int> Codes() {
    std::vector<int> codes;
    table->First();
    while (!table->Eof()) {
      codes.push_back(table->FieldByName("codigo")->AsInteger());
      table->Next();
    }
    return codes;
  }
  int Code() { return table->FieldByName("codigo")->AsInteger(); }

  std::unique_ptr<TVORTAQTable> table;
};

TEST_F(Filters, FilterTextAndHandlerBecomeTheCursorsFilters) {
  table->SetFilter("cidade = 'Recife'");
  table->Open();
  EXPECT_EQ(Codes().size(), 6u);  // not filtered yet
  table->SetFiltered(true);
  EXPECT_EQ(Codes(), (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(table->RecordCount(), 3);
  // A new text takes effect at once and moves to the first record.
  table->Last();
  table->SetFilter("cidade = 'Natal'");
  EXPECT_EQ(Code(), 2);
  EXPECT_EQ(Codes(), (std::vector<int>{2, 5}));
  // The handler narrows further, reading the candidate's fields.
  table->SetOnFilterRecord([](db::TDataSet* Self, bool& Accept) {
    Accept = Self->FieldByName("codigo")->AsInteger() > 2;
  });
  EXPECT_EQ(Codes(), (std::vector<int>{5}));
  table->SetFiltered(false);
  EXPECT_EQ(Codes().size(), 6u);
  // Empty filter and no handler: everything, and still on the first.
  table->SetOnFilterRecord(nullptr);
  table->SetFilter("");
  table->Last();
  table->SetFiltered(true);
  EXPECT_EQ(Code(), 1);
  EXPECT_EQ(Codes().size(), 6u);
  // A text the engine cannot read: 10051, the old filter stays.
  table->SetFilter("cidade = 'Natal'");
  EXPECT_EQ(EngineErrorOf([&] { table->SetFilter("cidade = = 1"); }), 10051);
  EXPECT_EQ(Codes(), (std::vector<int>{2, 5}));
  EXPECT_EQ(table->Filter(), "cidade = 'Natal'");
  // The options rebuild the filter.
  table->SetFilter("cidade = 'NATAL'");
  EXPECT_TRUE(table->IsEmpty());
  table->SetFilterOptions({db::foCaseInsensitive});
  EXPECT_EQ(Codes(), (std::vector<int>{2, 5}));
}

TEST_F(Filters, AFilterHandlerThatRaisesKeepsTheAcceptItHad) {
  table->Open();
  table->SetFiltered(true);
  table->SetOnFilterRecord([](db::TDataSet* Self, bool& Accept) {
    const int code = Self->FieldByName("codigo")->AsInteger();
    if (code == 2) throw std::runtime_error("falhou");  // passes: Accept still true
    if (code == 4) {
      Accept = false;
      throw std::runtime_error("falhou");
    }
    Accept = code % 2 == 0;
  });
  EXPECT_EQ(Codes(), (std::vector<int>{2, 6}));
}

TEST_F(Filters, FindOnAnUnfilteredDatasetFiltersOnlyForTheSearch) {
  table->Open();
  table->SetFilter("cidade = 'Recife'");
  ASSERT_TRUE(table->FindFirst());
  EXPECT_EQ(Code(), 1);
  EXPECT_TRUE(table->FindNext());
  EXPECT_EQ(Code(), 3);
  // From a record that does not match, the next one that does.
  table->First();
  table->Next();  // 2, Natal
  EXPECT_TRUE(table->FindNext());
  EXPECT_EQ(Code(), 3);
  EXPECT_TRUE(table->FindLast());
  EXPECT_EQ(Code(), 6);
  EXPECT_FALSE(table->FindNext());
  EXPECT_EQ(Code(), 6);
  EXPECT_TRUE(table->FindPrior());
  EXPECT_EQ(Code(), 3);
  // Everything is visible again.
  EXPECT_EQ(Codes().size(), 6u);
  EXPECT_FALSE(table->Filtered());
}

TEST_F(Filters, LocateTakesItsOptionsAndNamesItsErrors) {
  table->Open();
  int before = 0;
  int after = 0;
  table->BeforeScroll = [&](db::TDataSet*) { ++before; };
  table->AfterScroll = [&](db::TDataSet*) { ++after; };
  struct Case {
    const char* Fields;
    Variant Values;
    db::TLocateOptions Options;
    int Expected;  // 0: not found
  };
  const Case cases[] = {
      {"nome", Variant("Carla"), {}, 3},
      {"nome", Variant("carla"), {}, 0},
      {"nome", Variant("carla"), {db::loCaseInsensitive}, 3},
      {"nome", Variant("ana"), {db::loPartialKey}, 5},
      {"nome", Variant("AN"), {db::loPartialKey, db::loCaseInsensitive}, 1},
      {"cidade", Variant("Nat"), {db::loPartialKey}, 2},
      {"codigo", Variant(4), {db::loPartialKey}, 4},  // not a string: exact
      {"cidade;nome", Variant::Array({Variant("Recife"), Variant("Davi")}), {}, 6},
      {"cidade;nome", Variant("Recife"), {}, 0},  // nome searched as null
  };
  for (const Case& c : cases) {
    table->First();
    const int beforeWas = before;
    const int afterWas = after;
    const bool found = table->Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(found ? Code() : 0, c.Expected) << c.Fields << " " << c.Values.AsString();
    EXPECT_EQ(before - beforeWas, 1);
    EXPECT_EQ(after - afterWas, found ? 1 : 0);
    if (!found) {
      EXPECT_EQ(Code(), 1);  // the record shown stays
    }
  }
  EXPECT_EQ(ErrorOf([&] { table->Locate("", Variant(1), {}); }), "No fields specified for locate");
  std::string many = "codigo";
  for (int i = 0; i < 128; ++i) many += ";codigo";
  EXPECT_EQ(ErrorOf([&] { table->Locate(many, Variant(1), {}); }), "Too many fields for locate");
  EXPECT_EQ(ErrorOf([&] { table->Locate("foto", Variant(1), {}); }),
            "Blob field 'foto' not allowed in locate or lookup");
  EXPECT_EQ(ErrorOf([&] { table->Locate("nada", Variant(1), {}); }), "Field 'nada' not found");
  EXPECT_EQ(table->State(), db::dsBrowse);
}

TEST_F(Filters, LocateFindsItsFieldsAgainAfterTheTableChanged) {
  const Variant natal = Variant::Array({Variant("Natal"), Variant("ana maria")});
  // Fields of its own, which stay through the close.
  db::TFieldDefs& defs = table->db::TDataSet::FieldDefs();
  defs.Update();
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.Items(i)->Name() != "foto") defs.Items(i)->CreateField(table.get());
  table->Open();
  ASSERT_TRUE(table->Locate("cidade;nome", natal, {}));
  EXPECT_EQ(Code(), 5);
  table->Close();
  // Every column moves: the field numbers of the first search are stale.
  Sql("ALTER TABLE cli DROP foto, ADD uf CHAR(2) AT 1");
  table->Open();
  ASSERT_TRUE(table->Locate("cidade;nome", natal, {}));
  EXPECT_EQ(Code(), 5);
  EXPECT_FALSE(table->Locate("cidade;nome", Variant::Array({Variant("Natal"), Variant("Davi")}), {}));
  EXPECT_EQ(ErrorOf([&] { table->Locate("foto", Variant(1), {}); }), "Field 'foto' not found");
}

TEST_F(Filters, LookupReadsWithoutScrolling) {
  table->Open();
  table->Next();
  int scrolls = 0;
  table->BeforeScroll = [&](db::TDataSet*) { ++scrolls; };
  table->AfterScroll = [&](db::TDataSet*) { ++scrolls; };
  EXPECT_EQ(table->Lookup("codigo", Variant(4), "nome").AsString(), "Bruna");
  const Variant both = table->Lookup("nome", Variant("Davi"), "codigo;cidade");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Element(0).AsInteger(), 6);
  EXPECT_EQ(both.Element(1).AsString(), "Recife");
  EXPECT_TRUE(table->Lookup("codigo", Variant(99), "nome").IsNull());
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(Code(), 2);
  table->Next();
  EXPECT_EQ(Code(), 3);
}

// A customer table that counts the searches its lookup fields make.
class TCountingTable : public TVORTAQTable {
 public:
  TCountingTable() : TVORTAQTable(nullptr) {}
  Variant LookupUnfiltered(const std::string& KeyFields, const Variant& KeyValues,
                           const std::string& ResultFields) override {
    ++Searches;
    return TVORTAQTable::LookupUnfiltered(KeyFields, KeyValues, ResultFields);
  }
  int Searches = 0;
};

TEST_F(Filters, LookupFieldsOnOneKeyShareOneSearch) {
  Sql("CREATE TABLE os (n INTEGER, cliente INTEGER, PRIMARY KEY (n))");
  for (int n = 1; n <= 8; ++n)
    Sql("INSERT INTO os VALUES (" + std::to_string(n) + ", " + std::to_string(n % 4 + 1) + ")");
  TCountingTable customers;
  customers.SetDatabaseName("Loja");
  customers.SetTableName("cli");
  customers.Open();
  TVORTAQTable orders(nullptr);
  orders.SetDatabaseName("Loja");
  orders.SetTableName("os");
  orders.db::TDataSet::FieldDefs().Update();
  for (int i = 0; i < orders.db::TDataSet::FieldDefs().Count(); ++i)
    orders.db::TDataSet::FieldDefs().Items(i)->CreateField(&orders);
  const char* const results[] = {"nome", "cidade", "codigo", "nome"};
  for (int i = 0; i < 4; ++i) {
    auto* field = new db::TStringField(&orders);
    field->SetFieldName("l" + std::to_string(i));
    field->SetSize(20);
    field->SetFieldKind(db::fkLookup);
    field->KeyFields = "cliente";
    field->LookupKeyFields = "codigo";
    field->LookupResultField = results[i];
    field->SetLookupDataSet(&customers);
    field->SetDataSet(&orders);
  }
  orders.Open();
  std::vector<std::string> shown;
  for (orders.First(); !orders.Eof(); orders.Next()) {
    std::string row;
    for (int i = 0; i < 4; ++i) row += orders.FieldByName("l" + std::to_string(i))->AsString() + "|";
    shown.push_back(row);
  }
  // One search per customer, whatever the number of its columns.
  EXPECT_EQ(customers.Searches, 4);
  EXPECT_EQ(shown[0], "bruno|Natal|2|bruno|");
  EXPECT_EQ(shown[2], "Bruna|Belem|4|Bruna|");
  EXPECT_EQ(shown[3], "Ana|Recife|1|Ana|");
  EXPECT_EQ(shown[4], shown[0]);
  EXPECT_EQ(customers.RecNo(), 1);
}

// Counts the searches that hand over the found record.
class TBufferCountingTable : public TVORTAQTable {
 public:
  TBufferCountingTable() : TVORTAQTable(nullptr) {}
  bool LookupUnfilteredBuffer(const std::string& KeyFields, const Variant& KeyValues,
                              db::TRecordBuffer& Buffer) override {
    ++Searches;
    return TVORTAQTable::LookupUnfilteredBuffer(KeyFields, KeyValues, Buffer);
  }
  int Searches = 0;
};

// Text lookup fields read their results as texts from the record the search
// found, or as values: both show the same, row for row, for texts with the
// code page's accents, texts filling the field, empty and null results, a
// key no customer has and a null key; the texts' way searches once per
// customer, and a group with a field of another type keeps the values' way.
TEST_F(Filters, TextLookupFieldsShowTheSameReadAsTextsOrAsValues) {
  {
    TVORTAQTable add(nullptr);
    add.SetDatabaseName("Loja");
    add.SetTableName("cli");
    add.Open();
    add.Append();
    add.FieldByName("codigo")->SetAsInteger(7);
    add.FieldByName("nome")->SetAsString("Jo\u00e3o Concei\u00e7\u00e3o");
    add.Post();
  }
  Sql("INSERT INTO cli (codigo, nome, cidade) VALUES (8, 'ABCDEFGHIJKLMNOPQRST', '')");
  Sql("CREATE TABLE os (n INTEGER, cliente INTEGER, outro INTEGER, PRIMARY KEY (n))");
  const char* const keys[] = {"7", "8", "1", "99", "NULL", "7", "3", "8"};
  for (int n = 1; n <= 8; ++n)
    Sql("INSERT INTO os VALUES (" + std::to_string(n) + ", " + keys[n - 1] + ", " +
        std::to_string(n % 3 + 1) + ")");
  const auto show = [&](bool Texts, int& Searches) {
    db::SetLookupTextsCopied(Texts);
    TBufferCountingTable customers;
    customers.SetDatabaseName("Loja");
    customers.SetTableName("cli");
    customers.Open();
    TVORTAQTable orders(nullptr);
    orders.SetDatabaseName("Loja");
    orders.SetTableName("os");
    orders.db::TDataSet::FieldDefs().Update();
    for (int i = 0; i < orders.db::TDataSet::FieldDefs().Count(); ++i)
      orders.db::TDataSet::FieldDefs().Items(i)->CreateField(&orders);
    struct Lookup {
      const char* key;
      const char* result;
      int size;
    };
    // The first group is all texts of the customer's sizes; the second
    // (on another key) mixes in the code.
    const Lookup lookups[] = {{"cliente", "nome", 20},  {"cliente", "cidade", 20},
                              {"outro", "nome", 20},    {"outro", "codigo", 20}};
    for (int i = 0; i < 4; ++i) {
      auto* field = new db::TStringField(&orders);
      field->SetFieldName("l" + std::to_string(i));
      field->SetSize(lookups[i].size);
      field->SetFieldKind(db::fkLookup);
      field->KeyFields = lookups[i].key;
      field->LookupKeyFields = "codigo";
      field->LookupResultField = lookups[i].result;
      field->SetLookupDataSet(&customers);
      field->SetDataSet(&orders);
    }
    orders.Open();
    std::vector<std::string> shown;
    for (orders.First(); !orders.Eof(); orders.Next()) {
      std::string row;
      for (int i = 0; i < 4; ++i) {
        db::TField* field = orders.FieldByName("l" + std::to_string(i));
        row += field->IsNull() ? "<null>|" : "'" + field->AsString() + "'|";
      }
      shown.push_back(row);
    }
    Searches = customers.Searches;
    db::SetLookupTextsCopied(true);
    return shown;
  };
  int asTexts = 0;
  int asValues = 0;
  const std::vector<std::string> texts = show(true, asTexts);
  const std::vector<std::string> values = show(false, asValues);
  EXPECT_EQ(texts, values);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], "'Jo\u00e3o Concei\u00e7\u00e3o'|<null>|'bruno'|'2'|");
  // An empty text is stored as null.
  EXPECT_EQ(texts[1], "'ABCDEFGHIJKLMNOPQRST'|<null>|'Carla'|'3'|");
  EXPECT_EQ(texts[3], "<null>|<null>|'bruno'|'2'|");
  EXPECT_EQ(texts[4].substr(0, 14), "<null>|<null>|");
  // Customers 7, 8, 1, 99 and 3 on the texts' way; none on the values'.
  EXPECT_EQ(asTexts, 5);
  EXPECT_EQ(asValues, 0);
}

}  // namespace dataset_filters_test
}  // namespace
}  // namespace vortaq::components
