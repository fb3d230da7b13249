// The in-memory dataset: creation, orders and indexes, unique keys,
// Locate through an index against a scan, filter texts, BLOBs and
// auto-increment fields.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/classes/streams.h"
#include "db/datasets/application.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "support/memory_table.h"

namespace vortaq::db {
namespace {
namespace client_data_set_test {

using testing::AddRow;
using testing::Codes;
using testing::MakeTable;

// Turns a failure into a value, so that one EXPECT_EQ checks both that the action throws and what
// the message says. An exception of another type is not caught here and fails the test.
std::string Error(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ClientDataSetTest, CreatesFromDefinitionsOrPersistentFields) {
  TClientDataSet none(nullptr);
  // With neither definitions nor persistent fields there is no structure to create from, and the
  // call is refused.
  EXPECT_EQ(Error([&] { none.CreateDataSet(); }), "Missing data provider or data packet");

  TClientDataSet declared(nullptr);
  // The fields are built by hand and attached before CreateDataSet, which then derives the field
  // definitions from them: the size of 5 and the FixedChar flag come back as Size() and faFixed.
  auto* codigo = new TIntegerField(&declared);
  codigo->SetFieldName("codigo");
  codigo->SetDataSet(&declared);
  auto* nome = new TStringField(&declared);
  nome->SetSize(5);
  nome->FixedChar = true;
  nome->SetFieldName("nome");
  nome->SetDataSet(&declared);
  declared.CreateDataSet();
  EXPECT_EQ(declared.FieldDefs().Count(), 2);
  EXPECT_EQ(declared.FieldDefs().Find("nome")->Size(), 5);
  EXPECT_TRUE(declared.FieldDefs().Find("nome")->Attributes().Contains(faFixed));
  // The size counts characters, not bytes: in UTF-8 "Ação!!" has six characters in eight bytes,
  // and the five kept take seven.
  declared.AppendRecord({Variant(1), Variant("Ação!!")});  // cut to five characters
  EXPECT_EQ(nome->AsString(), "Ação!");
  // Fields attached by hand turn DefaultFields off, which is why both are still there after Close.
  EXPECT_FALSE(declared.DefaultFields());
  declared.Close();
  EXPECT_EQ(declared.FieldCount(), 2);  // persistent fields stay
  // Open works again without CreateDataSet because the structure outlives Close, even though the
  // records do not.
  declared.Open();
  EXPECT_TRUE(declared.IsEmpty());  // closing discards the records
}

TEST(ClientDataSetTest, EmptyDataSetDeletesEveryRecord) {
  TClientDataSet ds(nullptr);
  MakeTable(ds);
  for (int i = 0; i < 5; ++i) AddRow(ds, i, "x");
  ds.EmptyDataSet();
  EXPECT_EQ(ds.RecordCount(), 0);
  // An empty dataset is at its beginning and its end at once, so loops that test either one stop
  // immediately.
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  // Emptying is not closing: the dataset stays open and takes new records.
  AddRow(ds, 9, "y");
  EXPECT_EQ(Codes(ds), std::vector<int>{9});
}

class OrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable(ds);
    const char* names[] = {"banana", "Abacate", "caju", "abacaxi", "Banana", "ameixa"};
    // The formula makes two pairs of equal valor on purpose: records 1 and 5 get 0, and records 2
    // and 6 get 3. The tests on ties rest on these pairs, so changing the names or the formula
    // changes the expected orders below.
    for (int i = 0; i < 6; ++i) AddRow(ds, i + 1, names[i], (i * 7) % 4);
  }
  TClientDataSet ds{nullptr};
};

TEST_F(OrderTest, IndexesOrderTheViewAndEqualKeysKeepTheirOrder) {
  struct Case {
    const char* indexFieldNames;
    const char* indexName;
    std::vector<int> expected;
  };
  // The descending option turns the key round but not the ties: valor 3 comes first, yet record 2
  // still precedes record 6.
  ds.IndexDefs().Add("por_valor_desc", "valor", {ixDescending});
  auto* ci = ds.IndexDefs().Add("nome_ci", "nome", {});
  ci->CaseInsFields = "nome";
  auto* mixed = ds.IndexDefs().Add("valor_nome", "valor;nome", {});
  // Only nome descends inside an ascending valor. For valor 0 the ascending order is "banana" (1),
  // "Banana" (5), so the index gives 5, 1; for valor 3 it gives "ameixa" (6) before "Abacate" (2).
  mixed->DescFields = "nome";
  // valores: 1:0 2:3 3:2 4:1 5:0 6:3
  const Case cases[] = {
      {"", "", {1, 2, 3, 4, 5, 6}},
      {"valor", "", {1, 5, 4, 3, 2, 6}},
      {"", "por_valor_desc", {2, 6, 3, 4, 1, 5}},
      {"nome", "", {2, 4, 6, 1, 5, 3}},  // lower case first under the locale
      {"", "nome_ci", {2, 4, 6, 1, 5, 3}},
      {"", "valor_nome", {5, 1, 4, 3, 6, 2}},
      {"valor;codigo", "", {1, 5, 4, 3, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.indexFieldNames) + c.indexName);
    // The cases switch between a named index and a list of fields without clearing the other
    // first, so they also show that the latest setting decides the order. Two empty strings give
    // the order of addition.
    if (*c.indexName)
      ds.SetIndexName(c.indexName);
    else
      ds.SetIndexFieldNames(c.indexFieldNames);
    EXPECT_EQ(Codes(ds), c.expected);
  }
  EXPECT_EQ(Error([&] { ds.SetIndexName("nada"); }), "Index 'nada' not found");
}

TEST_F(OrderTest, ChangingTheOrderKeepsTheCurrentRecordAndPostsMoveRecords) {
  ds.Locate("codigo", Variant(3), {});
  ds.SetIndexFieldNames("valor");
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 3);
  // RecNo is the one-based place in the current view: ordered by valor the records run 1, 5, 4, 3,
  // 2, 6, so record 3 stands fourth while remaining current.
  EXPECT_EQ(ds.RecNo(), 4);
  ds.Edit();
  // A value of -1 is below the others, so Post moves the record to the front and the cursor goes
  // with it.
  ds.FieldByName("valor")->SetAsFloat(-1);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 3);
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Insert();  // goes by its key, not where it was inserted
  ds.FieldByName("codigo")->SetAsInteger(7);
  // The value 2.5 falls between record 4 (valor 1) and records 2 and 6 (valor 3), hence fifth
  // place.
  ds.FieldByName("valor")->SetAsFloat(2.5);
  ds.Post();
  EXPECT_EQ(Codes(ds), (std::vector<int>{3, 1, 5, 4, 7, 2, 6}));
}

TEST_F(OrderTest, EqualKeysStayInTheOrderOfAdditionWhateverIsPosted) {
  ds.SetIndexFieldNames("valor");
  ASSERT_EQ(Codes(ds), (std::vector<int>{1, 5, 4, 3, 2, 6}));
  // A field outside the key: the record keeps its place among its equals.
  ds.Locate("codigo", Variant(1), {});
  ds.Edit();
  ds.FieldByName("nome")->SetAsString("outro");
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 5, 4, 3, 2, 6}));
  // A new key goes among its equals by when the record was added.
  ds.Locate("codigo", Variant(5), {});
  ds.Edit();
  // Record 5 joins records 2 and 6 at valor 3. It was added after 2 and before 6, so it lands
  // between them, fifth in the view, and not at the end of the group as the latest change.
  ds.FieldByName("valor")->SetAsFloat(3);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 5);
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 4, 3, 2, 5, 6}));
  ds.Locate("codigo", Variant(1), {});
  // Insert is called while the cursor is on the first record, but the new record is the last one
  // added, so it follows 2, 5 and 6 among the records with valor 3.
  ds.Insert();
  ds.FieldByName("codigo")->SetAsInteger(7);
  ds.FieldByName("valor")->SetAsFloat(3);
  ds.Post();
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 4, 3, 2, 5, 6, 7}));
  // The same order when it is built again.
  ds.SetIndexFieldNames("");
  // Clearing the order and setting it again must agree with the places found one Post at a time.
  ds.SetIndexFieldNames("valor");
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 4, 3, 2, 5, 6, 7}));
}

TEST_F(OrderTest, UniqueIndexesRefuseEqualKeys) {
  // The index is defined on an open dataset that already holds records, and it is never selected
  // as the current order. Its uniqueness is enforced all the same.
  ds.IndexDefs().Add("pk", "codigo", {ixPrimary, ixUnique});
  ds.Locate("codigo", Variant(2), {});
  ds.Edit();
  ds.FieldByName("nome")->SetAsString("outro");
  ds.Post();  // its own key
  ds.Edit();
  ds.FieldByName("codigo")->SetAsInteger(5);
  EXPECT_EQ(Error([&] { ds.Post(); }), "Key violation");
  // A refused Post leaves the edit pending with the dataset still in dsEdit. Cancel is needed to
  // give up the duplicate key before going on.
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  EXPECT_EQ(Error([&] { AddRow(ds, 1, "dup"); }), "Key violation");
  // Drops the refused new record, so the count below is still six.
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 6);
}

// Locate through an index must find what a scan finds, in the current order
// and within the view, whatever the data.
TEST(ClientDataSetLocate, IndexedAndScannedSearchesAgree) {
  // The fixed seed makes a failing round repeat on the next run with the same standard library.
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The words hold pairs that differ only in case, accented letters and an empty string, where
  // comparison rules are most likely to part.
  const char* words[] = {"a", "A", "b", "B", "ab", "Ab", "ção", "Ção", ""};
  for (int round = 0; round < 20; ++round) {
    TClientDataSet indexed(nullptr), scanned(nullptr);
    for (TClientDataSet* ds : {&indexed, &scanned}) MakeTable(*ds);
    // Only one of the two datasets gets indexes. Everything else is done to both in the same
    // order, so any difference in the answers comes from the way of searching.
    indexed.IndexDefs().Add("by_codigo", "codigo", {});
    auto* byNome = indexed.IndexDefs().Add("by_nome", "nome;codigo", {});
    // The index ignores case in about half the rounds, while each query draws its own case option.
    // An index can therefore be stricter or looser than the search that might use it.
    byNome->CaseInsFields = pick(0, 1) ? "nome" : "";
    // Zero is included, so some rounds search an empty dataset.
    const int n = pick(0, 40);
    for (int i = 0; i < n; ++i) {
      // Nine possible codes over up to 40 records give many repeated keys, so which match comes
      // first matters.
      const int codigo = pick(0, 8);
      const std::string nome = words[pick(0, 8)];
      const double valor = pick(0, 3);
      for (TClientDataSet* ds : {&indexed, &scanned}) {
        AddRow(*ds, codigo, nome, valor);
        // The empty word is stored as null, so queries can ask for an empty string in data that
        // holds nulls.
        if (nome.empty()) {
          ds->Edit();
          ds->FieldByName("nome")->Clear();
          ds->Post();
        }
      }
    }
    const std::string order = pick(0, 1) ? "valor" : "";
    const bool filtered = pick(0, 1) != 0;
    for (TClientDataSet* ds : {&indexed, &scanned}) {
      // The view order is by valor or by addition, not by the keys of the indexes. The first match
      // met in an index is therefore not always the first in the view, which is the one both
      // searches must give.
      ds->SetIndexFieldNames(order);
      ds->SetFilter("valor <> 2");
      ds->SetFiltered(filtered);
    }
    for (int q = 0; q < 30; ++q) {
      TLocateOptions options;
      if (pick(0, 1)) options.Include(loCaseInsensitive);
      std::string fields;
      Variant key;
      switch (pick(0, 2)) {
        case 0:
          fields = "codigo";
          // Codes go up to 8, so asking for 9 is a certain miss.
          key = Variant(pick(0, 9));
          break;
        case 1:
          fields = "nome";
          // One draw in six, when pick gives 0, looks for a null name.
          key = pick(0, 5) ? Variant(words[pick(0, 8)]) : Variant::Null();
          break;
        default:
          fields = "nome;codigo";
          // The values follow the order of the field names. This key covers by_nome in full, while
          // a search by nome alone uses just its leading field.
          key = VarArrayOf({Variant(words[pick(0, 8)]), Variant(pick(0, 8))});
          break;
      }
      SCOPED_TRACE(fields);
      const bool a = indexed.Locate(fields, key, options);
      const bool b = scanned.Locate(fields, key, options);
      ASSERT_EQ(a, b);
      if (a) {
        // Both datasets hold the same rows in the same view, so an equal RecNo means that the same
        // record was found.
        ASSERT_EQ(indexed.RecNo(), scanned.RecNo());
      }
      const Variant la = indexed.LookupUnfiltered(fields, key, "valor");
      const Variant lb = scanned.LookupUnfiltered(fields, key, "valor");
      // Whether both are null is settled first, so that AsDouble is read from real values only.
      ASSERT_EQ(la.IsNull(), lb.IsNull());
      if (!la.IsNull()) {
        ASSERT_EQ(la.AsDouble(), lb.AsDouble());
      }
    }
  }
}

class FilterTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("codigo", ftInteger);
    ds.FieldDefs().Add("nome", ftString, 20);
    ds.FieldDefs().Add("data", ftDate);
    ds.FieldDefs().Add("pago", ftBoolean);
    ds.FieldDefs().Add("valor", ftFloat);
    ds.CreateDataSet();
    struct Row {
      int codigo;
      const char* nome;
      const char* data;
      int pago;  // -1 null
      double valor;
    };
    const Row rows[] = {{1, "Ana", "01/02/2024", 1, 10.5},
                        {2, "Bruno", "15/03/2024", 0, 20},
                        {3, "ana maria", "", -1, -5},
                        {4, "", "31/12/2023", 1, 0}};
    for (const Row& r : rows) {
      ds.Append();
      ds.FieldByName("codigo")->SetAsInteger(r.codigo);
      // An empty text is left unassigned, which makes the field null and not an empty string.
      // Record 4 has no nome, and record 3 has neither data nor pago.
      if (*r.nome) ds.FieldByName("nome")->SetAsString(r.nome);
      if (*r.data) ds.FieldByName("data")->SetAsString(r.data);
      if (r.pago >= 0) ds.FieldByName("pago")->SetAsBoolean(r.pago == 1);
      ds.FieldByName("valor")->SetAsFloat(r.valor);
      ds.Post();
    }
  }
  TClientDataSet ds{nullptr};
};

TEST_F(FilterTextTest, TextsSelectTheRecordsTheySay) {
  struct Case {
    const char* text;
    TFilterOptions options;
    std::vector<int> expected;
  };
  // A trailing asterisk matches a beginning unless foNoPartialCompare is set, when it stands for
  // itself and 'Ana*' finds nothing. Equality with the word null tests for null, from either side,
  // while an ordering against it selects nothing. LIKE respects case: "ana maria" does not match
  // 'A%', so NOT LIKE keeps record 3, but not record 4, whose nome is null. For booleans, false
  // sorts before true.
  const Case cases[] = {
      {"codigo=2", {}, {2}},
      {"codigo = -999", {}, {}},
      {"codigo<>2 and valor>0", {}, {1}},
      {"codigo<2 or codigo>=4", {}, {1, 4}},
      {"not (codigo<=2)", {}, {3, 4}},
      {"nome='Ana'", {}, {1}},
      {"nome='ana'", {foCaseInsensitive}, {1}},
      {"nome='Ana*'", {}, {1}},
      {"nome='ana*'", {foCaseInsensitive}, {1, 3}},
      {"nome='Ana*'", {foNoPartialCompare}, {}},
      {"nome like '%na%'", {}, {1, 3}},
      {"nome not like 'A%'", {}, {2, 3}},
      {"nome is null", {}, {4}},
      {"nome = null", {}, {4}},
      {"nome<>null", {}, {1, 2, 3}},
      {"pago is not null and not pago", {}, {2}},
      {"pago=true", {}, {1, 4}},
      {"data > '01/01/2024'", {}, {1, 2}},
      {"data < '01/01/2024' or data = null", {}, {3, 4}},
      {"[valor] >= 10.5", {}, {1, 2}},
      {"valor = 'abc'", {}, {}},  // does not convert: false
      // A null value (nome of 4, data and pago of 3) fails every comparison.
      {"nome <> 'Ana'", {}, {2, 3}},
      {"'Ana' <> nome", {}, {2, 3}},
      {"nome != 'Ana'", {}, {2, 3}},
      {"nome < 'Bruno'", {}, {1, 3}},
      {"nome >= 'Ana'", {}, {1, 2, 3}},
      {"pago <> true", {}, {2}},
      {"pago <= true", {}, {1, 2, 4}},
      {"pago > false", {}, {1, 4}},
      {"data <> '01/02/2024'", {}, {2, 4}},
      {"data >= '31/12/2023'", {}, {1, 2, 4}},
      {"nome = nome", {}, {1, 2, 3}},
      {"nome <> nome", {}, {}},
      {"nome like '%'", {}, {1, 2, 3}},
      {"nome not like 'X%'", {}, {1, 2, 3}},
      {"not (nome = 'Ana')", {}, {2, 3, 4}},  // NOT turns the false of a null
      {"null = nome", {}, {4}},
      {"null <> pago", {}, {1, 2, 4}},
      {"nome < null", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filtering is switched off first so that the options and the text of two different cases are
    // never in force together.
    ds.SetFiltered(false);
    ds.SetFilterOptions(c.options);
    ds.SetFilter(c.text);
    ds.SetFiltered(true);
    EXPECT_EQ(Codes(ds), c.expected);
    // RecordCount follows the filter: it counts the records in view, not the four stored.
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.expected.size()));
  }
}

TEST_F(FilterTextTest, ABadTextIsRefusedAndTheFilterStays) {
  ds.SetFilter("codigo>2");
  ds.SetFiltered(true);
  // In order: a missing operand, an open parenthesis, an open string, a doubled operator, an
  // unknown field and a surplus parenthesis.
  const char* bad[] = {"codigo >", "(codigo=1", "nome='x", "codigo = = 1", "nada=1", "codigo=1 )"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // The text is checked inside SetFilter, while the old filter is active. A refusal must leave
    // both the old text and its view in place.
    EXPECT_THROW(ds.SetFilter(text), EDatabaseError);
    EXPECT_EQ(ds.Filter(), "codigo>2");
    EXPECT_EQ(Codes(ds), (std::vector<int>{3, 4}));
  }
  // Positions count from one. The text has nine characters, so the missing operand is reported at
  // 10, just past the end.
  EXPECT_EQ(Error([&] { ds.SetFilter("codigo > "); }),
            "Filter error: operand expected at position 10");
  EXPECT_EQ(Error([&] { ds.SetFilter("nada=1"); }), "Field 'nada' not found");
  // Hostile texts are refused, not followed down the stack.
  std::string deep(100000, '(');
  // Finding the prefix at index 0 means that the message starts with it; the position that follows
  // is left open.
  EXPECT_EQ(
      Error([&] { ds.SetFilter(deep); }).rfind("Filter error: expression too deeply nested", 0),
      0u);
  std::string nots;
  // Repeated NOT nests as deeply as parentheses do, without using any.
  for (int i = 0; i < 100000; ++i) nots += "not ";
  EXPECT_THROW(ds.SetFilter(nots + "codigo=1"), EDatabaseError);
  std::string ors = "codigo=1";
  // A flat chain of 50001 comparisons meets a different limit, on length and not on depth.
  for (int i = 0; i < 50000; ++i) ors += " or codigo=1";
  EXPECT_EQ(Error([&] { ds.SetFilter(ors); }).rfind("Filter error: expression too long", 0), 0u);
  // "codigo=" takes 7 characters and the digits 400, so position 408 is just after the number. Its
  // value is far beyond the range of a double.
  EXPECT_EQ(Error([&] { ds.SetFilter("codigo=" + std::string(400, '9')); }),
            "Filter error: number out of range at position 408");
  EXPECT_EQ(Codes(ds), (std::vector<int>{3, 4}));
}

TEST_F(FilterTextTest, AnExceptionInOnFilterRecordIsShownAndTheRecordKeepsItsAnswer) {
  std::vector<std::string> shown;
  // Errors raised by the filter event arrive here instead of leaving SetFiltered.
  Application().OnException = [&](TObject*, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      shown.push_back(x.what());
    }
  };
  ds.SetOnFilterRecord([](TDataSet* d, bool& accept) {
    const int codigo = d->FieldByName("codigo")->AsInteger();
    // The answer is set before the throw. Record 2 stays rejected, while 3 and 4 throw with accept
    // untouched and stay in the view.
    if (codigo == 2) accept = false;
    if (codigo >= 2) throw EDatabaseError("filtro " + std::to_string(codigo));
  });
  ds.SetFiltered(true);
  // The handler refers to the local vector, so it must be removed before the test returns.
  Application().OnException = nullptr;
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 3, 4}));
  // Three messages mean that the event ran once for each of the records 2, 3 and 4.
  EXPECT_EQ(shown, (std::vector<std::string>{"filtro 2", "filtro 3", "filtro 4"}));
}

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("codigo", ftAutoInc);
    ds.FieldDefs().Add("obs", ftMemo);
    ds.FieldDefs().Add("foto", ftBlob);
    ds.CreateDataSet();
  }
  // The cast relies on obs being declared as ftMemo in SetUp.
  TBlobField* Obs() { return static_cast<TBlobField*>(ds.FieldByName("obs")); }
  TClientDataSet ds{nullptr};
};

TEST_F(BlobTest, BlobChangesWaitForPostAndGoWithCancel) {
  ds.Append();
  Obs()->SetAsString("Observação");
  EXPECT_TRUE(Obs()->Modified());
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_FALSE(Obs()->Modified());
  EXPECT_EQ(Obs()->AsString(), "Observação");
  ds.Edit();
  Obs()->SetAsString("outra");
  EXPECT_EQ(Obs()->AsString(), "outra");
  // Cancel brings back the last posted text, not an empty value.
  ds.Cancel();
  EXPECT_EQ(Obs()->AsString(), "Observação");
  ds.Append();
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  static_cast<TBlobField*>(ds.FieldByName("foto"))->SetAsBytes(std::string("\0\1\2", 3));
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 1);
  // Cancelling the append returns to the posted record, whose foto was never set.
  EXPECT_TRUE(ds.FieldByName("foto")->IsNull());
}

TEST_F(BlobTest, StreamsWriteOnlyWhileEditing) {
  ds.Append();
  ds.Post();
  EXPECT_EQ(Error([&] { Obs()->SetAsString("x"); }), "Dataset not in edit or insert mode");
  // Reading needs no edit mode; the dataset is only browsing at this point.
  auto read = ds.CreateBlobStream(Obs(), bmRead);
  EXPECT_EQ(read->Write("abc", 3), 0);  // a read stream writes nothing
  read.reset();
  EXPECT_TRUE(Obs()->IsNull());
  EXPECT_FALSE(ds.Modified());
  ds.Edit();
  {
    // The inner block destroys the stream before Post, so no written text is still waiting in it
    // when the record is stored.
    auto w = ds.CreateBlobStream(Obs(), bmReadWrite);
    w->WriteBuffer("texto", 5);
  }
  ds.Post();
  EXPECT_EQ(Obs()->AsString(), "texto");
}

TEST_F(BlobTest, AutoIncrementFieldsNumberNewRecords) {
  for (int i = 0; i < 3; ++i) {
    ds.Append();
    ds.Post();
  }
  EXPECT_EQ(Codes(ds), (std::vector<int>{1, 2, 3}));
  ds.Append();
  // A number given by hand moves the counter too: after 10 the next record gets 11, not 4 or 5.
  ds.FieldByName("codigo")->SetAsInteger(10);
  ds.Post();
  ds.Append();
  ds.Post();
  EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 11);
}

}  // namespace client_data_set_test
}  // namespace
}  // namespace vortaq::db
