// Tables made from the description, through the engine's SQL.
#include "shop/schema/create_shop.h"

#include <filesystem>
#include <stdexcept>

#include "library/text/code_page.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "shop/schema/sql_values.h"

namespace vortaq::shop {
namespace {

std::string FieldList(const ShopIndex& Index) {
  std::string text;
  for (const auto& field : Index.Fields) {
    if (!text.empty()) text += ", ";
    text += field.Name;
    if (field.Descending) text += " DESC";
  }
  return text;
}

std::string Options(const ShopIndex& Index) {
  std::string text;
  if (Index.Unique) text += "UNIQUE ";
  if (Index.CaseInsensitive) text += "NOCASE ";
  return text;
}

void CreateTables(ShopDatabase& Database, TablePlace Place) {
  for (const auto& table : ShopTables())
    if (table.Place == Place) Database.Run(CreateTableSql(table.Name));
}

void MakeFolder(const std::string& Folder) {
  std::error_code error;
  std::filesystem::create_directories(Folder, error);
  if (error)
    throw std::runtime_error("Cannot create the folder " + Folder + ": " + error.message());
}

}  // namespace

std::string ShopTableOptions(const ShopTable& Table) {
  std::string sql;
  if (!Table.TextIndex.empty()) {
    sql += "TEXT INDEX (";
    for (std::size_t i = 0; i < Table.TextIndex.size(); ++i)
      sql += (i > 0 ? ", " : "") + Table.TextIndex[i];
    // Each character by its code ("#10+#13+..."): a quoted text cannot
    // hold a line break.
    sql += ") SPACE CHARS ";
    const std::string codes = Utf8ToAnsi(ShopTextSpaceChars());
    for (std::size_t i = 0; i < codes.size(); ++i)
      sql += (i > 0 ? "+#" : "#") + std::to_string(static_cast<unsigned char>(codes[i]));
    sql += " ";
  }
  return sql + "LOCALE CODE " + std::to_string(kShopLocale);
}

std::string CreateTableSql(const std::string& Name) {
  const ShopTable* table = FindShopTable(Name);
  if (table == nullptr) throw std::invalid_argument("No table " + Name + " in the shop");
  std::string sql = "CREATE TABLE " + table->Name + " (";
  for (std::size_t i = 0; i < table->Columns.size(); ++i) {
    if (i > 0) sql += ", ";
    // Quoted: a column may be named like a word of the statement ("user").
    sql += "\"" + table->Columns[i].Name + "\" " + SqlTypeOf(table->Columns[i]);
  }
  if (const ShopIndex* primary = table->PrimaryIndex())
    sql += ", " + Options(*primary) + "PRIMARY KEY (" + FieldList(*primary) + ")";
  sql += " " + ShopTableOptions(*table) + ");\n";
  for (const auto& index : table->Indexes) {
    if (index.Name.empty()) continue;
    sql += "CREATE " + Options(index) + "INDEX " + index.Name + " ON " + table->Name + " (" +
           FieldList(index) + ");\n";
  }
  return sql;
}

void CreateShopDatabase(ShopDatabase& Shop) {
  CreateTables(Shop, TablePlace::Shop);
  // The counters start at 0: "X=X+1" on a null counter would stay null.
  Shop.Run(
      "INSERT INTO sistema (codigo, movimento, CR_Numero_sequencial, CLI_Numero_sequencial, "
      "OS_Numero_sequencial, CUPOM_Numero_sequencial, OSREV_Numero_sequencial) "
      "VALUES (1, 0, 0, 0, 0, 0, 0);");
}

void CreateShopDatabase(const std::string& Folder) {
  MakeFolder(Folder);
  // The order notes, the documents and the pictures live in these: a note
  // written into a missing folder would be lost.
  for (const char* files : {"os", "documentos", "imagens"}) {
    MakeFolder((std::filesystem::path(Folder) / files).string());
  }
  ShopDatabase shop(Folder);
  CreateShopDatabase(shop);
}

void CreateLocalTables(const std::string& Folder, const std::string& DataFolder) {
  MakeFolder(Folder);
  ShopDatabase local(Folder);
  CreateTables(local, TablePlace::Local);
  local.Run(
      "INSERT INTO path (dados, local, preview, OS_Impressora_modelo, alerta_aniver) VALUES (" +
      sql::Text(DataFolder) + ", TRUE, FALSE, 0, 0);");
}

}  // namespace vortaq::shop
