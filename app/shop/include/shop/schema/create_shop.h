// The schema tool: makes the shop's tables in an empty folder, and the
// workstation's tables in its working directory, from the one description
// of the tables (shop_schema.h), through the engine's SQL.
//
// Tables are never overwritten: making a table that already exists fails
// with the engine's error, before anything of that table changes. Every
// table is made under the shop's locale (shop_schema.h).
#pragma once

#include <string>

namespace vortaq::shop {

class ShopDatabase;
struct ShopTable;

// The CREATE TABLE statement of a table of the description, with its
// primary key and full-text index, and then one CREATE INDEX per
// secondary index, each statement ended by ";" on its own line.
std::string CreateTableSql(const std::string& Table);

// The options that end a table's CREATE TABLE and that ALTER TABLE gives
// an existing table to bring it to the shop's rules: its full-text index
// with the shop's space characters, and the shop's locale.
std::string ShopTableOptions(const ShopTable& Table);

// Makes every table of the shop's folder (creating the folder when
// missing, with its "os", "documentos" and "imagens" folders) and the one
// row of "sistema" with every counter at 0.
void CreateShopDatabase(const std::string& Folder);
void CreateShopDatabase(ShopDatabase& Shop);

// Makes "path", "configs", "venda1" and "venda2" in the working directory
// Folder, and the row of "path" of a workstation whose shop database is
// local, in DataFolder.
void CreateLocalTables(const std::string& Folder, const std::string& DataFolder);

}  // namespace vortaq::shop
