// The module's datasets on a shop database: every one opens with its
// declared fields, lookups and calculated fields show their texts, and
// details follow their masters.
#include <gtest/gtest.h>

#include "shop/demo/demo_shop.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {

using DataSetsTest = ModuleTest;

// The queries without a declared text are filled by their users.
bool WithoutText(Tdm& m, db::TDataSet* d) { return d == m.qrpdv || d == m.qru || d == m.qrul; }

TEST_F(DataSetsTest, EveryDatasetOpensOnANewShop) {
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  int opened = 0;
  for (db::TDataSet* d : m.DataSets()) {
    if (WithoutText(m, d)) continue;
    SCOPED_TRACE(d->Name());
    EXPECT_NO_THROW(d->Open());
    EXPECT_TRUE(d->Active());
    ++opened;
  }
  EXPECT_EQ(opened, 43 + 8 - 3 + 3);
}

// The demo shop in the module: every dataset active, every field of every
// row shown as a grid would show it, and the orders' customers found.
TEST_F(DataSetsTest, TheDemoShopOpensWithEveryDatasetActive) {
  double orders = 0;
  {
    shop::ShopDatabase shop(Dados());
    shop::FillDemoShop(shop, {});
    orders = shop.Number("SELECT COUNT(*) FROM os");
  }
  ASSERT_GT(orders, 0);
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  // The lookups' masters first, as the windows open them.
  for (db::TDataSet* d : {static_cast<db::TDataSet*>(m.tblcli), static_cast<db::TDataSet*>(m.tblfunc),
                          static_cast<db::TDataSet*>(m.tblprod)})
    d->Open();
  for (db::TDataSet* d : m.DataSets()) {
    if (WithoutText(m, d)) continue;
    SCOPED_TRACE(d->Name());
    ASSERT_NO_THROW(d->Open());
    ASSERT_TRUE(d->Active());
  }
  for (db::TDataSet* d : m.DataSets()) {
    if (!d->Active() || d == m.qros) continue;
    SCOPED_TRACE(d->Name());
    for (d->First(); !d->Eof(); d->Next())
      for (int i = 0; i < d->Fields().Count(); ++i) EXPECT_NO_THROW(d->Fields()[i]->DisplayText());
  }
  EXPECT_EQ(m.qros->RecordCount(), static_cast<int>(orders));
  int named = 0;
  for (m.qros->First(); !m.qros->Eof(); m.qros->Next()) {
    for (int i = 0; i < m.qros->Fields().Count(); ++i)
      EXPECT_NO_THROW(m.qros->Fields()[i]->DisplayText());
    if (m.tblcli->Lookup("codigo", m.qros->FieldByName("codigo")->AsVariant(), "nome").IsNull())
      continue;
    EXPECT_NE(m.qros->FieldByName("nome")->DisplayText(), "");
    ++named;
  }
  EXPECT_GT(named, 0);
}

}  // namespace
}  // namespace vortaq::shell::testing

namespace vortaq::shell::testing {
namespace {

// Each detail shows the rows of its master's current key and follows the
// master's moves: two masters, two detail rows for the first, one for the
// second, and one row of a key no master has.
struct DetailCase {
  const char* detail;
  const char* master;      // the master dataset
  const char* masterKey;   // the master's key field
  const char* first;       // the two masters' key values, as SQL literals
  const char* second;
  const char* sql;         // the rows
};

const DetailCase kDetails[] = {
    {"tblos1", "qros", "numero", "1", "2",
     "INSERT INTO os (numero, codigo) VALUES (1, 0); INSERT INTO os (numero, codigo) VALUES (2, 0);"
     "INSERT INTO os1 (numero, codigo) VALUES (1, 10); INSERT INTO os1 (numero, codigo) VALUES (1, 11);"
     "INSERT INTO os1 (numero, codigo) VALUES (2, 12); INSERT INTO os1 (numero, codigo) VALUES (3, 13);"},
    {"tblos10", "qros", "numero", "1", "2",
     "INSERT INTO os (numero) VALUES (1); INSERT INTO os (numero) VALUES (2);"
     "INSERT INTO os10 (numero, valor) VALUES (1, 1); INSERT INTO os10 (numero, valor) VALUES (1, 2);"
     "INSERT INTO os10 (numero, valor) VALUES (2, 3); INSERT INTO os10 (numero, valor) VALUES (9, 4);"},
    {"tblcli1", "tblcli", "codigo", "1", "2",
     "INSERT INTO cliente (codigo, nome) VALUES (1, 'A'); INSERT INTO cliente (codigo, nome) VALUES (2, 'B');"
     "INSERT INTO cliente1 (codigo, nome) VALUES (1, 'a1'); INSERT INTO cliente1 (codigo, nome) VALUES (1, 'a2');"
     "INSERT INTO cliente1 (codigo, nome) VALUES (2, 'b1'); INSERT INTO cliente1 (codigo, nome) VALUES (5, 'x');"},
    {"tblcli2", "tblcli", "codigo", "1", "2",
     "INSERT INTO cliente (codigo, nome) VALUES (1, 'A'); INSERT INTO cliente (codigo, nome) VALUES (2, 'B');"
     "INSERT INTO cliente2 (codigo, arquivo) VALUES (1, 'a1'); INSERT INTO cliente2 (codigo, arquivo) VALUES (1, 'a2');"
     "INSERT INTO cliente2 (codigo, arquivo) VALUES (2, 'b1'); INSERT INTO cliente2 (codigo, arquivo) VALUES (5, 'x');"},
    {"tblsimilar", "tblprod", "similar", "'S1'", "'S2'",
     "INSERT INTO produtos (codigo, similar) VALUES (1, 'S1'); INSERT INTO produtos (codigo, similar) VALUES (2, 'S2');"
     "INSERT INTO produtos (codigo, similar) VALUES (3, 'S1'); INSERT INTO produtos (codigo, similar) VALUES (4, 'S3');"},
    {"tblprod1", "tblprod", "codigo", "1", "2",
     "INSERT INTO produtos (codigo) VALUES (1); INSERT INTO produtos (codigo) VALUES (2);"
     "INSERT INTO prod1 (produto, codigo) VALUES (1, 7); INSERT INTO prod1 (produto, codigo) VALUES (1, 8);"
     "INSERT INTO prod1 (produto, codigo) VALUES (2, 7); INSERT INTO prod1 (produto, codigo) VALUES (6, 7);"},
    {"tblchklst1", "tblchklst", "codigo", "1", "2",
     "INSERT INTO chklst (codigo) VALUES (1); INSERT INTO chklst (codigo) VALUES (2);"
     "INSERT INTO chklst1 (codigo, descricao) VALUES (1, 'a'); INSERT INTO chklst1 (codigo, descricao) VALUES (1, 'b');"
     "INSERT INTO chklst1 (codigo, descricao) VALUES (2, 'c'); INSERT INTO chklst1 (codigo, descricao) VALUES (4, 'd');"},
    {"tblosobjeto", "tblobjetos", "id1", "'ABC1234'", "'XYZ9876'",
     "INSERT INTO objeto (codigo, id1) VALUES (1, 'ABC1234'); INSERT INTO objeto (codigo, id1) VALUES (2, 'XYZ9876');"
     "INSERT INTO OS (numero, id1) VALUES (1, 'ABC1234'); INSERT INTO OS (numero, id1) VALUES (2, 'ABC1234');"
     "INSERT INTO OS (numero, id1) VALUES (3, 'XYZ9876'); INSERT INTO OS (numero, id1) VALUES (4, 'QQQ0000');"},
    {"tblosrev1", "qrosrev", "nro", "1", "2",
     "INSERT INTO osrev (nro) VALUES (1); INSERT INTO osrev (nro) VALUES (2);"
     "INSERT INTO osrev1 (nro, codigo) VALUES (1, 1); INSERT INTO osrev1 (nro, codigo) VALUES (1, 2);"
     "INSERT INTO osrev1 (nro, codigo) VALUES (2, 3); INSERT INTO osrev1 (nro, codigo) VALUES (3, 4);"},
    {"tblosrev3", "qrosrev", "nro", "1", "2",
     "INSERT INTO osrev (nro) VALUES (1); INSERT INTO osrev (nro) VALUES (2);"
     "INSERT INTO osrev3 (nro, descricao) VALUES (1, 'a'); INSERT INTO osrev3 (nro, descricao) VALUES (1, 'b');"
     "INSERT INTO osrev3 (nro, descricao) VALUES (2, 'c'); INSERT INTO osrev3 (nro, descricao) VALUES (3, 'd');"},
};

db::Variant Key(const char* literal) {
  std::string s(literal);
  if (s.front() == '\'') return db::Variant(s.substr(1, s.size() - 2));
  return db::Variant(std::stoi(s));
}

class DetailTest : public ModuleTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailTest, FollowsItsMaster) {
  const DetailCase& c = GetParam();
  RunShop(c.sql);
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  db::TDataSet* master = m.DataSetByName(c.master);
  db::TDataSet* detail = m.DataSetByName(c.detail);
  master->Open();
  detail->Open();
  ASSERT_TRUE(master->Locate(c.masterKey, Key(c.first), {}));
  EXPECT_EQ(detail->RecordCount(), 2);
  ASSERT_TRUE(master->Locate(c.masterKey, Key(c.second), {}));
  EXPECT_EQ(detail->RecordCount(), 1);
  EXPECT_EQ(detail->FieldByName(detail == m.tblosobjeto ? "id1"
                                : detail == m.tblsimilar  ? "similar"
                                : detail == m.tblprod1    ? "produto"
                                                          : c.masterKey)
                ->AsVariant(),
            Key(c.second));
  ASSERT_TRUE(master->Locate(c.masterKey, Key(c.first), {}));
  EXPECT_EQ(detail->RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Details, DetailTest, ::testing::ValuesIn(kDetails),
                         [](const auto& p) { return std::string(p.param.detail); });

}  // namespace
}  // namespace vortaq::shell::testing

namespace vortaq::shell::testing {
namespace {

// A data-aware control puts its dataset in edit mode through its source
// only for the revisions.
TEST_F(DataSetsTest, OnlyTheRevisionsSourcesEditByThemselves) {
  RunShop("INSERT INTO osrev (nro) VALUES (1); INSERT INTO cliente (codigo) VALUES (1);"
          "INSERT INTO osrev1 (nro, codigo) VALUES (1, 1);");
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  m.qrosrev->Open();
  m.tblosrev1->Open();
  m.tblcli->Open();
  m.dtscli->Edit();
  EXPECT_EQ(m.tblcli->State(), db::dsBrowse);
  m.dtsosrev1->Edit();
  EXPECT_EQ(m.tblosrev1->State(), db::dsEdit);
  m.tblosrev1->Cancel();
  int automatic = 0;
  for (const char* name : {"dtsosrev", "dtsosrev1", "dtsosrev2", "dtsosrev3"})
    automatic += dynamic_cast<TDataSource*>(m.FindComponent(name))->AutoEdit;
  EXPECT_EQ(automatic, 4);
  int sources = 0;
  for (int i = 0; i < m.ComponentCount(); ++i)
    if (auto* s = dynamic_cast<TDataSource*>(m.Components(i))) {
      ++sources;
      automatic -= s->AutoEdit;
      EXPECT_NE(s->DataSet(), nullptr) << s->Name();
    }
  EXPECT_EQ(sources, 40);
  EXPECT_EQ(automatic, 0);
}

}  // namespace
}  // namespace vortaq::shell::testing
