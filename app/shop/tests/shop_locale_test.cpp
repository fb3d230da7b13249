// The shop's tables under Portuguese (Brazil): every table is made under
// the locale; searches by words with accents and without find the same
// rows, an apostrophe ends a word, and names are listed in the order of
// ICU's pt_BR collation, not by bytes.
#include <gtest/gtest.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "shop/schema/sql_values.h"
#include "testing/temp_folder.h"

namespace vortaq::shop {
namespace {
namespace shop_locale_test {

using ::vortaq::testing::TempFolder;

// Code order is not the clerk's: byte order puts these out of place.
const char* const kNomes[] = {
    "JOSÉ FALCÃO",     "JOSÉ SANTOS",     "JOSUÉ LIMA",  "JOÃO D'ÁVILA",  "ÂNGELA MÁRCIA",
    "RAIMUNDO NONATO", "JOÃO DA SILVA",   "ÉRICA CÉSAR", "ANDRÉ LOPES",   "ÁLVARO ÍTALO",
    "ZÉLIA ROMÃO",     "ÍTALO CONCEIÇÃO", "ALVES MOTA",  "OTÁVIO ÚRSULO", "ÚRSULA ÓRION"};

class ShopLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(work.ok());
    CreateShopDatabase(folder.System());
    CreateLocalTables(work.System(), folder.System());
    shop = std::make_unique<ShopDatabase>(folder.System());
    std::string sql;
    int codigo = 0;
    for (const char* nome : kNomes)
      sql += "INSERT INTO cliente (codigo, nome) VALUES (" + std::to_string(++codigo) + ", " +
             sql::Text(nome) + ");";
    const char* const produtos[] = {"ÓLEO MOTOR 5W30", "BOMBA D'ÁGUA", "FILTRO DE ÓLEO",
                                    "BOMBA D\u2019ÁGUA QUENTE"};
    codigo = 0;
    for (const char* produto : produtos)
      sql += "INSERT INTO produtos (codigo, descricao, produto) VALUES (" +
             std::to_string(++codigo) + ", " + sql::Text(produto) + ", " + sql::Text(produto) +
             ");";
    shop->Run(sql);
  }

  static std::vector<std::string> IcuOrder(std::vector<std::string> Names) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> pt(
        icu::Collator::createInstance(icu::Locale("pt", "BR"), status));
    EXPECT_TRUE(U_SUCCESS(status));
    std::stable_sort(Names.begin(), Names.end(), [&](const std::string& a, const std::string& b) {
      UErrorCode s = U_ZERO_ERROR;
      return pt->compareUTF8(a, b, s) == UCOL_LESS;
    });
    return Names;
  }

  TempFolder folder;
  TempFolder work;
  std::unique_ptr<ShopDatabase> shop;
};

TEST_F(ShopLocale, EveryTableIsMadeUnderPortugueseBrazil) {
  ShopDatabase local(work.System());
  for (const auto& table : ShopTables()) {
    SCOPED_TRACE(table.Name);
    components::TVORTAQTable t(nullptr);
    t.SetDatabaseName(table.Place == TablePlace::Shop ? shop->DatabaseName()
                                                      : local.DatabaseName());
    t.SetTableName(table.Name);
    EXPECT_EQ(t.LocaleID(), kShopLocale);
    if (!table.TextIndex.empty()) {
      const std::string space = t.TextIndexSpaceChars();
      for (const char* apostrophe : {"'", "\u2018", "\u2019", " ", "\n", "-"})
        EXPECT_NE(space.find(apostrophe), std::string::npos) << apostrophe;
    }
  }
}

TEST_F(ShopLocale, WordsWithAndWithoutAccentsFindTheSameRows) {
  const struct {
    const char* where;
    const char* codes;
  } cases[] = {
      {"TEXTSEARCH('JOSE*' IN nome)", "1\n2\n"},
      {"TEXTSEARCH('JOSÉ*' IN nome)", "1\n2\n"},
      {"TEXTSEARCH('jose' IN nome)", "1\n2\n"},
      {"TEXTSEARCH('JOSU*' IN nome)", "3\n"},
      {"TEXTSEARCH('AVILA' IN nome)", "4\n"},
      {"TEXTSEARCH('ÁVILA*' IN nome)", "4\n"},
      {"TEXTSEARCH('D' IN nome)", "4\n"},
      {"TEXTSEARCH('CONCEICAO' IN nome)", "12\n"},
      {"TEXTSEARCH('angela marcia' IN nome)", "5\n"},
      {"TEXTSEARCH('URSUL*' IN nome)", "14\n15\n"},
      {"nome LIKE 'JOSE%'", "1\n2\n"},
      {"nome LIKE '%AVILA%'", "4\n"},
      {"nome LIKE 'ANGELA%'", "5\n"},
      {"nome = 'JOSE FALCAO'", "1\n"},
      {"nome > 'JOSE' AND nome < 'JOSF'", "1\n2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(
        shop->Dump(std::string("SELECT codigo FROM cliente WHERE ") + c.where + " ORDER BY codigo"),
        c.codes);
  }
  const struct {
    const char* word;
    const char* codes;
  } products[] = {
      {"OLEO", "1\n3\n"}, {"ÓLEO", "1\n3\n"}, {"oleo*", "1\n3\n"},
      {"AGUA", "2\n4\n"}, {"ÁGUA", "2\n4\n"}, {"agua quente", "4\n"},
  };
  for (const auto& p : products) {
    SCOPED_TRACE(p.word);
    EXPECT_EQ(shop->Dump("SELECT codigo FROM produtos WHERE TEXTSEARCH(" + sql::Text(p.word) +
                         " IN produto) ORDER BY codigo"),
              p.codes);
  }
}

TEST_F(ShopLocale, NamesAreListedInTheOrderOfPortuguese) {
  const std::vector<std::string> names(std::begin(kNomes), std::end(kNomes));
  const std::vector<std::string> expected = IcuOrder(names);
  std::vector<std::string> bytes = names;
  std::sort(bytes.begin(), bytes.end());
  ASSERT_NE(bytes, expected);  // so the order below says something

  std::string listed;
  for (const std::string& name : expected) listed += name + "\n";
  EXPECT_EQ(shop->Dump("SELECT nome FROM cliente ORDER BY nome"), listed);

  // The name index the customer windows browse by.
  components::TVORTAQTable t(nullptr);
  t.SetDatabaseName(shop->DatabaseName());
  t.SetTableName("cliente");
  t.SetIndexName("nome");
  t.Open();
  std::vector<std::string> browsed;
  for (t.First(); !t.Eof(); t.Next()) browsed.push_back(t.FieldByName("nome")->AsString());
  t.Close();
  EXPECT_EQ(browsed, expected);
}

}  // namespace shop_locale_test
}  // namespace
}  // namespace vortaq::shop
