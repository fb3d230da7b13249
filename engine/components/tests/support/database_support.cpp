// SQL, table reads, lock probes and child processes for the database tests.
#include "support/database_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "components/engine/engine_unit.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"

namespace vortaq::components::testing {

std::int32_t RunSql(TDataDirectory& Directory, const std::string& Text) {
  TQueryStatement statement(Directory);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  return statement.RowsAffected();
}

std::vector<std::int32_t> IntegerColumn(TDataDirectory& Directory, const std::string& Table,
                                        std::uint16_t FieldPos) {
  TDataCursor cursor(Directory);
  cursor.SetTableName(Table);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  std::vector<std::int32_t> values;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::uint8_t value[16] = {};
    bool blank = false;
    cursor.GetField(FieldPos, record.data(), value, blank);
    std::int32_t number = 0;
    std::memcpy(&number, value, sizeof number);
    values.push_back(blank ? -1 : number);
  }
  cursor.CloseCursor(false);
  std::sort(values.begin(), values.end());
  return values;
}

std::string FolderLockedBy(const std::string& Folder) {
  GetEngineComponent()->SetActive(true);
  TDataEngine& engine = *GetEngineComponent()->Handle();
  const std::uint16_t retries = engine.TransLockRetries();
  engine.SetTransLockRetries(0);
  TDataSession* session = engine.StartDataSession();
  std::string failure;
  try {
    TDataDirectory* directory = session->OpenDataDirectory("Probe", Folder, false, false, false);
    directory->StartTransaction(false);
    directory->RollbackTransaction(false);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  engine.CloseDataSession(session);
  engine.SetTransLockRetries(retries);
  return failure;
}


std::int64_t MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vortaq::components::testing
