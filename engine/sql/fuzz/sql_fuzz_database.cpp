// The SQL fuzzer's database; see sql_fuzz_database.h.
#include "sql_fuzz_database.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// The statements that make the template.
const char* const kTables[] = {
    "CREATE TABLE t (k INTEGER, a INTEGER, b VARCHAR(20), c MEMO, Total FLOAT, "
    "[first name] VARCHAR(20), PRIMARY KEY (k))",
    "INSERT INTO t VALUES (1, 10, 'um', 'primeira nota', 1.5, 'Ana')",
    "INSERT INTO t VALUES (2, NULL, 'dois', NULL, 1e200, NULL)",
    "INSERT INTO t VALUES (3, -3, NULL, 'terceira', -1.0, 'Caio')",
    "INSERT INTO t VALUES (4, 10, 'quatro', '', NULL, 'Ana')",
    "INSERT INTO t VALUES (5, 0, 'um', NULL, 2.25, '')",
    "CREATE TABLE u (k INTEGER, a FLOAT, b INTEGER, c VARCHAR(10))",
    "CREATE INDEX ByB ON u (b)",
    "INSERT INTO u VALUES (1, 0.5, 1, 'x')",
    "INSERT INTO u VALUES (2, -4.0, NULL, 'y')",
    "INSERT INTO u VALUES (3, NULL, 3, NULL)",
    "INSERT INTO u VALUES (3, 1e300, 3, 'z')",
    "CREATE TABLE orders (k INTEGER, a DECIMAL(10,2), b DATE, c TIME, [first name] VARCHAR(20), "
    "Total FLOAT)",
    "INSERT INTO orders VALUES (1, 10.50, '2024-01-02', '10:30', 'Ana', 100.0)",
    "INSERT INTO orders VALUES (2, NULL, NULL, NULL, 'Bia', NULL)",
    "INSERT INTO orders VALUES (3, -2.25, '2023-12-31', '00:00', NULL, 7.5)",
    "CREATE TABLE [my table] (a INTEGER, b MEMO, c BOOLEAN)",
    "INSERT INTO [my table] VALUES (1, 'texto', TRUE)",
    "INSERT INTO [my table] VALUES (NULL, NULL, NULL)",
};

// A new folder under the system's temporary folder; empty when none.
std::string NewFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vortaq_sqlfuzz_XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::string EngineFolder(const std::string& System) {
  return SystemPathToEnginePath(System) + "\\";
}

// Every entry of Folder removed, the folder kept.
void Empty(const std::string& Folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(Folder, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

TFuzzDatabase& TFuzzDatabase::Instance() {
  static TFuzzDatabase database;
  return database;
}

TFuzzDatabase::TFuzzDatabase() {
  FEngine = GetDataEngine();
  if (!FEngine->Initialized()) FEngine->Initialize("vortaq.lck");
  FTemplate = NewFolder();
  FWork = NewFolder();
  FPrivate = NewFolder();
  if (FTemplate.empty() || FWork.empty() || FPrivate.empty()) return;
  Build();
}

TFuzzDatabase::~TFuzzDatabase() {
  Close();
  std::error_code ignored;
  for (const std::string* folder : {&FTemplate, &FWork, &FPrivate})
    if (!folder->empty()) std::filesystem::remove_all(*folder, ignored);
}

void TFuzzDatabase::Open() {
  FSession = FEngine->StartDataSession();
  // Nothing else works in these folders: a lock is never waited for.
  FSession->SetLockRetries(0);
  FSession->SetLockWait(1);
  FSession->SetPrivateDirectory(EngineFolder(FPrivate));
  FDirectory = FSession->OpenDataDirectory("Fuzz", EngineFolder(FWork), false, false, false);
}

void TFuzzDatabase::Close() {
  if (FSession != nullptr) FEngine->CloseDataSession(FSession);
  FSession = nullptr;
  FDirectory = nullptr;
}

void TFuzzDatabase::Build() {
  // Made in the working folder, then kept as the template.
  Open();
  for (const char* text : kTables) {
    TQueryStatement statement(*FDirectory);
    statement.PrepareStatement(text);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
  }
  Close();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(FWork, ignored)) {
    if (entry.path().extension() == ".lck") continue;
    std::filesystem::copy(entry.path(), FTemplate + "/" + entry.path().filename().string(),
                          ignored);
  }
  FChanged = true;
}

TDataDirectory* TFuzzDatabase::Fresh() {
  if (FTemplate.empty()) return nullptr;
  if (!FChanged && FDirectory != nullptr) return FDirectory;
  Close();
  Empty(FWork);
  Empty(FPrivate);
  std::error_code ignored;
  std::filesystem::copy(FTemplate, FWork, std::filesystem::copy_options::recursive, ignored);
  Open();
  FChanged = false;
  return FDirectory;
}

}  // namespace vortaq
