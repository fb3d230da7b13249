// The upgrade of an existing folder's tables (see shop/schema/upgrade_shop.h).
#include "shop/schema/upgrade_shop.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "components/tables/vortaq_table.h"
#include "library/text/code_page.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"

namespace vortaq::shop {
namespace {

namespace fs = std::filesystem;

// A set of characters written as text, as its sorted distinct 8-bit
// characters: the engine hands the sets back in code order.
std::string CharSetOf(const std::string& Utf8) {
  std::string bytes = Utf8ToAnsi(Utf8);
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
  return bytes;
}

bool FollowsTheRules(ShopDatabase& Folder, const ShopTable& Table) {
  components::TVORTAQTable table(nullptr);
  table.SetDatabaseName(Folder.DatabaseName());
  table.SetTableName(Table.Name);
  if (table.LocaleID() != kShopLocale) return false;
  return Table.TextIndex.empty() ||
         CharSetOf(table.TextIndexSpaceChars()) == CharSetOf(ShopTextSpaceChars());
}

bool SameNameNoCase(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The files of a table: those named after it, whatever their extension.
std::vector<fs::path> FilesOf(const fs::path& Folder, const std::string& Table) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Folder))
    if (entry.is_regular_file() && SameNameNoCase(entry.path().stem().string(), Table))
      files.push_back(entry.path());
  return files;
}

fs::path NewBackupFolder(const fs::path& Folder) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = Folder.filename().string() + "-backup-" + stamp;
  for (int n = 1;; ++n) {
    const fs::path backup = Folder.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (fs::create_directory(backup)) return backup;
  }
}

void CopyTopLevelFiles(const fs::path& From, const fs::path& To) {
  for (const auto& entry : fs::directory_iterator(From))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), To / entry.path().filename());
}

// The table's files as the backup holds them; files the failed rebuild
// left behind go.
void RestoreTable(const fs::path& Folder, const fs::path& Backup, const std::string& Table) {
  for (const fs::path& file : FilesOf(Folder, Table)) fs::remove(file);
  for (const fs::path& file : FilesOf(Backup, Table))
    fs::copy_file(file, Folder / file.filename(), fs::copy_options::overwrite_existing);
}

}  // namespace

UpgradeReport UpgradeShopTables(const std::string& FolderName) {
  const fs::path folder = fs::absolute(FolderName).lexically_normal();
  if (!fs::is_directory(folder)) throw std::runtime_error(FolderName + " is not a folder");
  UpgradeReport report;
  std::vector<const ShopTable*> pending;
  {
    ShopDatabase database(folder.string());
    for (const ShopTable& table : ShopTables()) {
      if (!database.HasTable(table.Name)) continue;
      if (FollowsTheRules(database, table))
        report.Current.push_back(table.Name);
      else
        pending.push_back(&table);
    }
  }
  if (pending.empty() && report.Current.empty())
    throw std::runtime_error("the folder " + FolderName + " holds none of the shop's tables");
  if (pending.empty()) return report;

  const fs::path backup = NewBackupFolder(folder);
  CopyTopLevelFiles(folder, backup);
  report.Backup = backup.string();

  std::vector<const ShopTable*> touched;
  try {
    ShopDatabase database(folder.string());
    for (const ShopTable* table : pending) {
      touched.push_back(table);
      // The copy above is the backup: the engine's own would be left over.
      database.Run("ALTER TABLE " + table->Name + " " + ShopTableOptions(*table) + " NOBACKUP;");
      // Read back: a rebuild is only done when the table says so.
      if (!FollowsTheRules(database, *table))
        throw std::runtime_error("the table kept its old locale or word rules");
      report.Rebuilt.push_back(table->Name);
    }
  } catch (const std::exception& e) {
    // The database is closed here: the files can be put back.
    for (const ShopTable* table : touched) RestoreTable(folder, backup, table->Name);
    throw std::runtime_error("the table \"" + touched.back()->Name + "\" could not be rebuilt (" +
                             e.what() + "); every table is as it was, and the backup is in " +
                             backup.string());
  }
  return report;
}

}  // namespace vortaq::shop
