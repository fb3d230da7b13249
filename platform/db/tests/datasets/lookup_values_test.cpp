// The lookup fields' cache: one search per key for all the fields that read
// one record, values given back exactly, keys told apart by their whole
// value, and the cache forgotten by Refresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"

namespace vortaq::db {
namespace {
namespace lookup_values_test {

// An in-memory dataset that counts the searches made through it.
class TCountingDataSet : public TClientDataSet {
 public:
  using TClientDataSet::TClientDataSet;
  // A value answered from the cache does not reach this method, so the count is the number of real
  // searches, including those that find nothing.
  Variant LookupUnfiltered(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields) override {
    ++searches;
    return TClientDataSet::LookupUnfiltered(keyFields, keyValues, resultFields);
  }
  int searches = 0;
};

// Builds a lookup field that owner frees. Key names pair up by position, so "loja;item" matches
// the first name with the first and the second with the second. Types other than ftString give a
// float field.
TField* AddLookup(TDataSet& owner, TFieldType type, const std::string& name, TDataSet& source,
                  const std::string& keys, const std::string& sourceKeys,
                  const std::string& result) {
  TField* field = nullptr;
  if (type == ftString) {
    auto* text = new TStringField(&owner);
    text->SetSize(30);
    field = text;
  } else {
    field = new TFloatField(&owner);
  }
  field->SetFieldName(name);
  field->SetLookup(true);
  field->SetLookupDataSet(&source);
  field->KeyFields = keys;
  field->LookupKeyFields = sourceKeys;
  field->LookupResultField = result;
  // Attached last, when the lookup settings are complete.
  field->SetDataSet(&owner);
  return field;
}

// Customers keyed by codigo, price lists keyed by (loja, item); orders read
// both, the customer through three fields.
class LookupValuesTest : public ::testing::Test {
 protected:
  // The lookup tables are filled before the orders dataset is opened, and the orders themselves
  // are added by each test.
  void SetUp() override {
    clientes.FieldDefs().Add("codigo", ftInteger);
    clientes.FieldDefs().Add("nome", ftString, 20);
    clientes.FieldDefs().Add("cidade", ftString, 20);
    clientes.FieldDefs().Add("limite", ftFloat);
    clientes.CreateDataSet();
    Cliente(1, "Ana", "Recife", 100);
    Cliente(2, "Bruno", "Olinda", 250.5);

    precos.FieldDefs().Add("loja", ftString, 10);
    precos.FieldDefs().Add("item", ftInteger);
    precos.FieldDefs().Add("preco", ftFloat);
    precos.CreateDataSet();
    struct TPreco {
      const char* loja;
      int item;
      double valor;
    };
    // The keys overlap on purpose: "a" is a prefix of "ab", and both the shop and the item number
    // recur. A cache that compared part of a key would return another row's price, such as 1
    // instead of 2 for ("ab", 1).
    for (const TPreco& p : {TPreco{"a", 1, 1.0}, {"ab", 1, 2.0}, {"a", 2, 3.0}, {"b", 1, 4.0}}) {
      precos.Append();
      precos.FieldByName("loja")->SetAsString(p.loja);
      precos.FieldByName("item")->SetAsInteger(p.item);
      precos.FieldByName("preco")->SetAsFloat(p.valor);
      precos.Post();
    }

    for (const char* name : {"numero", "codigo", "item"})
      ordens.FieldDefs().Add(name, ftInteger);
    ordens.FieldDefs().Add("loja", ftString, 10);
    // The stored fields are made as objects here, then joined by the lookup fields, all before
    // CreateDataSet opens the dataset.
    for (int i = 0; i < ordens.FieldDefs().Count(); ++i)
      ordens.FieldDefs().Items(i)->CreateField(&ordens);
    // These three fields share a source and a key, so one search can serve them together. The
    // price below has a key of two parts and a source of its own.
    nome = AddLookup(ordens, ftString, "nome", clientes, "codigo", "codigo", "nome");
    cidade = AddLookup(ordens, ftString, "cidade", clientes, "codigo", "codigo", "cidade");
    limite = AddLookup(ordens, ftFloat, "limite", clientes, "codigo", "codigo", "limite");
    preco = AddLookup(ordens, ftFloat, "preco", precos, "loja;item", "loja;item", "preco");
    ordens.CreateDataSet();
  }

  void Cliente(int codigo, const char* nomeCliente, const char* cidadeCliente, double limiteValor) {
    clientes.Append();
    clientes.FieldByName("codigo")->SetAsInteger(codigo);
    clientes.FieldByName("nome")->SetAsString(nomeCliente);
    clientes.FieldByName("cidade")->SetAsString(cidadeCliente);
    clientes.FieldByName("limite")->SetAsFloat(limiteValor);
    clientes.Post();
  }

  // An order; a code or item of 0 is left null.
  void Ordem(int numero, int codigo, const char* loja, int item) {
    ordens.Append();
    ordens.FieldByName("numero")->SetAsInteger(numero);
    // Skipping the assignment leaves a real null, which is not the same key as 0. The shop is set
    // regardless, so an item of 0 gives a key that is half null.
    if (codigo != 0) ordens.FieldByName("codigo")->SetAsInteger(codigo);
    ordens.FieldByName("loja")->SetAsString(loja);
    if (item != 0) ordens.FieldByName("item")->SetAsInteger(item);
    ordens.Post();
  }

  // Each order as "nome|cidade|limite|preco", blanks for nulls.
  std::vector<std::string> Rows() {
    // With %g, 100 prints as "100" and 250.5 as "250.5". A price of zero would print "0", so an
    // empty text can only mean null.
    auto number = [](TField* f) {
      if (f->IsNull()) return std::string();
      char text[32];
      std::snprintf(text, sizeof text, "%g", f->AsFloat());
      return std::string(text);
    };
    std::vector<std::string> rows;
    for (ordens.First(); !ordens.Eof(); ordens.Next())
      rows.push_back(nome->AsString() + "|" + cidade->AsString() + "|" + number(limite) + "|" +
                     number(preco));
    return rows;
  }

  // The lookup sources are declared before the orders, so the orders, whose lookup fields point at
  // them, are destroyed first.
  TCountingDataSet clientes{nullptr};
  TCountingDataSet precos{nullptr};
  TClientDataSet ordens{nullptr};
  TField* nome = nullptr;
  TField* cidade = nullptr;
  TField* limite = nullptr;
  TField* preco = nullptr;
};

TEST_F(LookupValuesTest, EachKeyIsSearchedOnceForAllTheFieldsThatReadItsRecord) {
  // Customers 1 and 2 each come up twice, and so does the price key ("a", 1), which gives the
  // cache something to reuse.
  Ordem(1, 1, "a", 1);
  Ordem(2, 2, "ab", 1);
  Ordem(3, 1, "a", 2);
  Ordem(4, 3, "b", 1);   // no customer 3
  Ordem(5, 0, "a", 0);   // null keys: nothing searched
  Ordem(6, 2, "a", 1);
  // Counted from an empty cache: a refresh empties it.
  clientes.searches = 0;
  precos.searches = 0;
  ordens.Refresh();
  const std::vector<std::string> expected = {"Ana|Recife|100|1",     "Bruno|Olinda|250.5|2",
                                             "Ana|Recife|100|3",     "|||4",
                                             "|||",                  "Bruno|Olinda|250.5|1"};
  EXPECT_EQ(Rows(), expected);
  // A second walk must show the same rows without adding to the counts.
  EXPECT_EQ(Rows(), expected);
  // The body is empty because moving to a record is enough to have its lookup fields calculated.
  for (ordens.Last(); !ordens.Bof(); ordens.Prior()) {
  }
  // Five orders have a customer code and three fields read it, so searching per field would cost
  // 15 searches on each walk. A search that finds nothing is remembered as well, or customer 3
  // would be sought again and again.
  EXPECT_EQ(clientes.searches, 3);  // 1, 2 and the missing 3
  // Five orders have a complete price key and one repeats ("a", 1), which leaves four. The order
  // with a null item starts no search.
  EXPECT_EQ(precos.searches, 4);    // ("a",1) ("ab",1) ("a",2) ("b",1)
}

TEST_F(LookupValuesTest, ARefreshReadsTheLookupDatasetAgain) {
  Ordem(1, 1, "a", 1);
  Ordem(2, 3, "b", 1);
  // Reading the rows fills the cache, both with Ana's values and with the fact that customer 3 is
  // missing.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Ana|Recife|100|1", "|||4"}));
  clientes.First();
  clientes.Edit();
  clientes.FieldByName("cidade")->SetAsString("Caruaru");
  clientes.Post();
  Cliente(3, "Carla", "Natal", 7);
  // The last price added is the one that order 2 uses.
  precos.Last();
  precos.Delete();  // ("b", 1)
  ordens.Refresh();
  // The refresh must drop found and missing results alike: the city changes, Carla appears, and
  // the deleted price becomes blank.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Ana|Caruaru|100|1", "Carla|Natal|7|"}));
  // Until the next refresh the values read stay.
  clientes.First();
  clientes.Edit();
  clientes.FieldByName("nome")->SetAsString("Ana Maria");
  clientes.Post();
  // The table already holds "Ana Maria", but the key is unchanged and the cached name is still
  // shown.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Ana|Caruaru|100|1", "Carla|Natal|7|"}));
  ordens.Refresh();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Ana Maria|Caruaru|100|1", "Carla|Natal|7|"}));
}

TEST_F(LookupValuesTest, AChangedKeyShowsItsOwnRecordAtOnce) {
  Ordem(1, 1, "a", 1);
  ordens.First();
  // Puts customer 1 in the cache, so that an answer kept from the old key would be noticed below.
  ASSERT_EQ(nome->AsString(), "Ana");
  ordens.Edit();
  // The key changes inside an edit that is not posted, and the lookup fields must follow it
  // straight away.
  ordens.FieldByName("codigo")->SetAsInteger(2);
  ordens.FieldByName("loja")->SetAsString("ab");
  EXPECT_EQ(nome->AsString(), "Bruno");
  EXPECT_DOUBLE_EQ(preco->AsFloat(), 2.0);
  // A null key must blank the fields and not leave Bruno's values in them.
  ordens.FieldByName("codigo")->Clear();
  EXPECT_TRUE(nome->IsNull());
  EXPECT_TRUE(cidade->IsNull());
  ordens.FieldByName("codigo")->SetAsInteger(1);
  EXPECT_EQ(cidade->AsString(), "Recife");
  ordens.Cancel();
}

// An order dataset that counts its lookup fields' writes through
// SetFieldData, and keeps calculated values in its calculated-field area or
// says it does not.
class TCalcWritingDataSet : public TClientDataSet {
 public:
  explicit TCalcWritingDataSet(bool inBuffer) : TClientDataSet(nullptr), inBuffer_(inBuffer) {}
  // Counts just the lookup fields, so the test's own writes to numero and codigo do not disturb
  // the number. The write then goes on to the base class either way.
  void SetFieldData(TField* field, const void* buffer) override {
    if (field->FieldKind() == fkLookup) ++lookupWrites;
    TClientDataSet::SetFieldData(field, buffer);
  }
  int lookupWrites = 0;

 protected:
  // Only this answer differs between the two variants.
  bool CalcFieldsInBuffer() const override { return inBuffer_; }

 private:
  bool inBuffer_;
};

// Known values go straight into the calculated-field area only of a dataset
// that keeps them there; one that does not still gets every value through
// SetFieldData. Both show the same rows, nulls included.
TEST_F(LookupValuesTest, KnownValuesAreWrittenStraightOnlyWhereTheDatasetKeepsThem) {
  // Each pass builds a new dataset, so neither the cache nor the count carries over.
  for (const bool inBuffer : {true, false}) {
    SCOPED_TRACE(inBuffer ? "kept in the area" : "kept elsewhere");
    TCalcWritingDataSet owner(inBuffer);
    owner.FieldDefs().Add("numero", ftInteger);
    owner.FieldDefs().Add("codigo", ftInteger);
    for (int i = 0; i < owner.FieldDefs().Count(); ++i)
      owner.FieldDefs().Items(i)->CreateField(&owner);
    TField* ownerNome = AddLookup(owner, ftString, "nome", clientes, "codigo", "codigo", "nome");
    TField* ownerLimite = AddLookup(owner, ftFloat, "limite", clientes, "codigo", "codigo", "limite");
    owner.CreateDataSet();
    // The codes cover repeated customers, an unknown one (3) and a null key (0).
    const int codes[] = {1, 2, 1, 3, 0, 2};
    for (int n = 0; n < 6; ++n) {
      owner.Append();
      owner.FieldByName("numero")->SetAsInteger(n + 1);
      if (codes[n] != 0) owner.FieldByName("codigo")->SetAsInteger(codes[n]);
      owner.Post();
    }
    owner.Refresh();
    // Nulls get a text of their own, because an empty string would look the same as a null name.
    // Numbers show six decimals, as std::to_string writes them.
    auto rows = [&] {
      std::vector<std::string> shown;
      for (owner.First(); !owner.Eof(); owner.Next())
        shown.push_back((ownerNome->IsNull() ? "<null>" : ownerNome->AsString()) + "|" +
                        (ownerLimite->IsNull() ? "<null>" : std::to_string(ownerLimite->AsFloat())));
      return shown;
    };
    const std::vector<std::string> expected = {"Ana|100.000000",  "Bruno|250.500000",
                                               "Ana|100.000000",  "<null>|<null>",
                                               "<null>|<null>",   "Bruno|250.500000"};
    // This first walk fills the cache and may write in either way, so it is not counted.
    EXPECT_EQ(rows(), expected);
    // Every key is known now.
    owner.lookupWrites = 0;
    EXPECT_EQ(rows(), expected);
    // Codes 1, 2, 1 and 2 find a customer, and two fields on those four rows make 8. It is a lower
    // bound, since the null rows and repeated calculations may add writes.
    if (inBuffer)
      EXPECT_EQ(owner.lookupWrites, 0);
    else
      EXPECT_GE(owner.lookupWrites, 8);  // two values on each of four rows
  }
}

// The search runs in the same dataset whose record is being calculated. If it disturbed that
// record, the walk would skip or repeat rows, or show another row's title.
TEST(LookupValues, ALookupIntoItsOwnDatasetKeepsTheRecordBeingCalculated) {
  TClientDataSet tarefas{nullptr};
  tarefas.FieldDefs().Add("numero", ftInteger);
  tarefas.FieldDefs().Add("pai", ftInteger);
  tarefas.FieldDefs().Add("titulo", ftString, 20);
  for (int i = 0; i < tarefas.FieldDefs().Count(); ++i)
    tarefas.FieldDefs().Items(i)->CreateField(&tarefas);
  TField* paiTitulo = AddLookup(tarefas, ftString, "pai_titulo", tarefas, "pai", "numero", "titulo");
  // The result field is itself a lookup field, so finding the grandparent needs the parent
  // record's own lookup to be worked out.
  TField* avo = AddLookup(tarefas, ftString, "avo", tarefas, "pai", "numero", "pai_titulo");
  tarefas.CreateDataSet();
  struct TTarefa {
    int numero, pai;
    const char* titulo;
  };
  // Tasks 3 and 4 share parent 2, whose parent is 1. A pai of 0 is left null, which makes task 1
  // the root.
  for (const TTarefa& t : {TTarefa{1, 0, "raiz"}, {2, 1, "meio"}, {3, 2, "folha"}, {4, 2, "outra"}}) {
    tarefas.Append();
    tarefas.FieldByName("numero")->SetAsInteger(t.numero);
    if (t.pai != 0) tarefas.FieldByName("pai")->SetAsInteger(t.pai);
    tarefas.FieldByName("titulo")->SetAsString(t.titulo);
    tarefas.Post();
  }
  tarefas.Refresh();
  std::vector<std::string> rows;
  // Two rounds, so the rows are checked again once the keys have been read.
  for (int round = 0; round < 2; ++round)
    for (tarefas.First(); !tarefas.Eof(); tarefas.Next())
      rows.push_back(tarefas.FieldByName("titulo")->AsString() + "<" + paiTitulo->AsString() +
                     "<" + avo->AsString());
  // Each row is title, parent and grandparent. For "folha", pai 2 gives "meio", and the pai_titulo
  // of record 2 gives "raiz". "meio" has a parent but no grandparent, so its last part is empty.
  const std::vector<std::string> once = {"raiz<<", "meio<raiz<", "folha<meio<raiz",
                                         "outra<meio<raiz"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(rows, twice);
}

}  // namespace lookup_values_test
}  // namespace
}  // namespace vortaq::db
