// The schema tool: every table of the description is made with its
// columns, indexes and full-text index, the counters start at 0, and the
// workstation's tables hold the row of a local installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "testing/temp_folder.h"

namespace vortaq::shop {
namespace {
namespace schema_test {

using ::vortaq::testing::TempFolder;

TEST(ShopSchema, DescribesTheTablesTheApplicationNames) {
  struct Case {
    const char* Table;
    const char* Column;
    ColumnType Type;
    int Size;
  };
  // Sizes where readers disagree are the largest; the SQL-only tables have
  // what their statements write.
  const Case cases[] = {
      {"cliente", "nome", ColumnType::Text, 80},     {"cliente", "email", ColumnType::Text, 60},
      {"cliente", "fone", ColumnType::Text, 50},     {"cliente", "pagina", ColumnType::Text, 80},
      {"OS", "nome", ColumnType::Text, 80},          {"os", "descsituacao", ColumnType::Text, 30},
      {"os", "desctipoos", ColumnType::Text, 40},    {"os", "numero", ColumnType::AutoInc, 0},
      {"cupom1", "item", ColumnType::LargeInt, 0},   {"caixa", "obs", ColumnType::Memo, 0},
      {"pdv1", "os", ColumnType::Integer, 0},        {"produtos", "vendal", ColumnType::Float, 0},
      {"produtos", "foto", ColumnType::Graphic, 0},  {"produtos", "vlminimo", ColumnType::Float, 0},
      {"sistema", "OSREV_Numero_sequencial", ColumnType::Integer, 0},
      {"sistema", "nro", ColumnType::FixedText, 10}, {"path", "dados", ColumnType::Text, 200},
      {"venda1", "cupomtef", ColumnType::Memo, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + "." + c.Column);
    const ShopTable* table = FindShopTable(c.Table);
    ASSERT_NE(table, nullptr);
    const ShopColumn* column = table->FindColumn(c.Column);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->Type, c.Type);
    EXPECT_EQ(column->Size, c.Size);
  }
  EXPECT_EQ(FindShopTable("os6"), nullptr);
  EXPECT_TRUE(ShopColumns("nada").empty());
  EXPECT_EQ(FindShopTable("path")->Place, TablePlace::Local);
  EXPECT_EQ(FindShopTable("cupom")->Place, TablePlace::Shop);

  // Every table once, every column once in its table.
  std::vector<std::string> names;
  for (const auto& table : ShopTables()) {
    EXPECT_EQ(FindShopTable(table.Name), &table) << table.Name;
    for (const auto& column : table.Columns)
      EXPECT_EQ(table.FindColumn(column.Name), &column) << table.Name << "." << column.Name;
    for (const auto& index : table.Indexes)
      for (const auto& field : index.Fields)
        EXPECT_NE(table.FindColumn(field.Name), nullptr) << table.Name << " " << index.Name;
    for (const auto& field : table.TextIndex)
      EXPECT_NE(table.FindColumn(field), nullptr) << table.Name << " " << field;
  }
}

TEST(ShopSchema, NamesTheIndexesTheDatasetsUse) {
  const std::vector<std::pair<const char*, std::vector<const char*>>> expected = {
      {"produtos", {"barra", "ref", "ref1", "ref2", "ref3", "ref4", "similar", "descricao", "marca"}},
      {"cliente", {"cnpj", "ie", "nome"}},
      {"funcion", {"nome"}},
      {"cliente1", {"codigo", "nome"}},
      {"cliente2", {"codigo"}},
      {"chklst1", {"codigo"}},
      {"prod4", {"codigo"}},
      {"prod1", {"produto"}},
      {"servicos", {"descricao", "grupo"}},
      {"cidades", {"cidade"}},
      {"os", {"id1"}},
      {"cp", {"documento"}},
      {"os1", {"numero"}}, {"os2", {"numero"}}, {"os3", {"numero"}}, {"os4", {"numero"}},
      {"os5", {"numero"}}, {"os7", {"numero"}}, {"os8", {"numero"}}, {"os9", {"numero"}},
      {"os10", {"numero"}},
      {"osrev1", {"nro"}}, {"osrev2", {"nro"}}, {"osrev3", {"nro"}},
  };
  for (const auto& [table, indexes] : expected)
    for (const char* index : indexes)
      EXPECT_NE(FindShopTable(table)->FindIndex(index), nullptr) << table << " " << index;
}

class ShopCreated : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shop.ok());
    ASSERT_TRUE(work.ok());
    CreateShopDatabase(shop.System());
    CreateLocalTables(work.System(), shop.System());
  }
  TempFolder shop;
  TempFolder work;
};

TEST_F(ShopCreated, EveryTableOpensWithItsColumnsAndIndexes) {
  ShopDatabase data(shop.System());
  ShopDatabase local(work.System());
  for (const auto& table : ShopTables()) {
    SCOPED_TRACE(table.Name);
    ShopDatabase& home = table.Place == TablePlace::Shop ? data : local;
    ShopDatabase& other = table.Place == TablePlace::Shop ? local : data;
    ASSERT_TRUE(home.HasTable(table.Name));
    EXPECT_FALSE(other.HasTable(table.Name));
    // Each column is there under its name: a select of all of them runs.
    std::string columns;
    for (const auto& column : table.Columns) columns += (columns.empty() ? "" : ",") + column.Name;
    EXPECT_NO_THROW(home.Dump("SELECT " + columns + " FROM " + table.Name));
    std::vector<std::string> wanted;
    for (const auto& index : table.Indexes) wanted.push_back(index.Name);
    EXPECT_EQ(home.IndexNames(table.Name), wanted);
  }
}

// Notes, documents and pictures are written beside the tables.
TEST_F(ShopCreated, TheFoldersOfTheShopsFilesAreThere) {
  for (const char* files : {"os", "documentos", "imagens"})
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(shop.System()) / files)) << files;
}

TEST_F(ShopCreated, CountersStartAtZero) {
  ShopDatabase data(shop.System());
  EXPECT_EQ(data.Dump("SELECT OS_Numero_sequencial, OSREV_Numero_sequencial, CR_Numero_sequencial, "
                      "CUPOM_Numero_sequencial, CLI_Numero_sequencial, movimento FROM sistema"),
            "0|0|0|0|0|0\n");
  // So the first number drawn is 1.
  data.Run("UPDATE sistema SET OS_Numero_sequencial=OS_Numero_sequencial+1;");
  EXPECT_EQ(data.Number("SELECT OS_Numero_sequencial FROM sistema"), 1.0);
}

TEST_F(ShopCreated, TheWorkstationPointsAtTheLocalShop) {
  ShopDatabase local(work.System());
  EXPECT_EQ(local.Dump("SELECT local, dados FROM path"), "True|" + shop.System() + "\n");
  EXPECT_EQ(local.Dump("SELECT * FROM configs"), "");
}

TEST_F(ShopCreated, TheFullTextIndexAnswers) {
  ShopDatabase data(shop.System());
  data.Run(
      "INSERT INTO cliente (codigo, nome, cidade) VALUES (1, 'JOÃO DA SILVA', 'SÃO PAULO');"
      "INSERT INTO cliente (codigo, nome, cidade) VALUES (2, 'MARIA SOUZA', 'CAMPINAS');"
      "INSERT INTO produtos (codigo, descricao, produto) VALUES (1, 'FILTRO', 'filtro de óleo do motor');");
  EXPECT_EQ(data.Dump("SELECT codigo FROM cliente WHERE TEXTSEARCH('SILVA' IN nome)"), "1\n");
  EXPECT_EQ(data.Dump("SELECT codigo FROM cliente WHERE TEXTSEARCH('CAMP*' IN cidade)"), "2\n");
  EXPECT_EQ(data.Dump("SELECT codigo FROM produtos WHERE TEXTSEARCH('motor' IN produto)"), "1\n");
}

TEST_F(ShopCreated, ExistingTablesAreNeverOverwritten) {
  {
    ShopDatabase data(shop.System());
    data.Run("INSERT INTO funcion (codigo, nome) VALUES (7, 'ANA');");
  }
  EXPECT_ANY_THROW(CreateShopDatabase(shop.System()));
  ShopDatabase data(shop.System());
  EXPECT_EQ(data.Dump("SELECT codigo, nome FROM funcion"), "7|ANA\n");
}

}  // namespace schema_test
}  // namespace
}  // namespace vortaq::shop
