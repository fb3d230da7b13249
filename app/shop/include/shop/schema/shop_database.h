// A folder of tables opened for the schema tool, the demo shop and the
// tests: the components unit kept started, a database of the default
// session on the folder, and SQL run on it.
//
// Texts given to Run are UTF-8; the components turn them into the
// engine's Windows-1252. Every failure raises the engine's error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/engine/engine_unit.h"

namespace vortaq::components {
class TVORTAQDatabase;
class TVORTAQQuery;
}  // namespace vortaq::components

namespace vortaq::shop {

class ShopDatabase {
 public:
  // Opens the folder (a system path, which must exist).
  explicit ShopDatabase(const std::string& Folder);
  ~ShopDatabase();
  ShopDatabase(const ShopDatabase&) = delete;
  ShopDatabase& operator=(const ShopDatabase&) = delete;

  const std::string& Folder() const { return folder_; }
  // The name by which datasets of the default session reach the folder.
  const std::string& DatabaseName() const { return name_; }
  components::TVORTAQDatabase& Database() { return *database_; }

  // Runs a statement or a script of statements, each ended by ";".
  void Run(const std::string& Sql);
  // Runs Sql inside one transaction, committed with a flush; rolled back
  // when a statement fails.
  void RunInTransaction(const std::string& Sql);
  // A closed query on this database holding Sql.
  std::unique_ptr<components::TVORTAQQuery> Query(const std::string& Sql);

  // The text of every row of the SELECT, one line per row: the columns'
  // values joined by "|", a null as "NULL", amounts in the shortest text
  // that reads back the same. The same rows give the same bytes.
  std::string Dump(const std::string& Select);
  // The first column of the SELECT's first row as a number (0 when null or
  // when there is no row).
  double Number(const std::string& Select);

  // True when the folder holds a table of that name.
  bool HasTable(const std::string& Table);
  // The index names of the table, the primary one as "".
  std::vector<std::string> IndexNames(const std::string& Table);

 private:
  components::TComponentsUnit unit_;
  std::string folder_;
  std::string name_;
  std::unique_ptr<components::TVORTAQDatabase> database_;
};

}  // namespace vortaq::shop
