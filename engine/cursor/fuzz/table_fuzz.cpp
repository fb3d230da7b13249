// The table-file fuzzer's entry point; see table_fuzz.h.
#include "table_fuzz.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/blob_file.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"

namespace vortaq {
namespace {

constexpr const char* kTable = "t";

// One scratch database for the whole run, removed at exit.
struct TScratch {
  TScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vortaq_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) system = pattern;
    engine = GetDataEngine();
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    session = engine->StartDataSession();
    session->SetLockRetries(0);
    session->SetLockWait(1);
    session->SetPrivateDirectory(SystemPathToEnginePath(system) + "\\");
    directory = session->OpenDataDirectory("Fuzz", SystemPathToEnginePath(system) + "\\", false,
                                           false, false);
  }
  ~TScratch() {
    engine->CloseDataSession(session);
    std::error_code ignored;
    if (!system.empty()) std::filesystem::remove_all(system, ignored);
  }
  void Write(const char* Extension, const std::uint8_t* Contents, std::size_t Count) const {
    std::ofstream out(system + "/" + kTable + Extension, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Contents), static_cast<std::streamsize>(Count));
  }

  std::string system;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

TScratch& Scratch() {
  static TScratch scratch;
  return scratch;
}

std::uint32_t Load32(const std::uint8_t* At) {
  std::uint32_t value;
  std::memcpy(&value, At, sizeof value);
  return value;
}

// Step 1: everything a reader does with a table.
void ReadTable(TDataDirectory& Directory) {
  TDataCursor c(Directory);
  c.SetTableName(kTable);
  c.OpenCursor();
  std::vector<std::uint8_t> first;
  for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
    TRecord* record = nullptr;
    if (!c.GetRecord(n, true, false, kDirectionForward, record)) continue;
    std::vector<std::uint8_t> bytes(record->Buffer(), record->Buffer() + c.RecordSize());
    c.PutRecord(record);
    if (bytes[0] != kRecordInUse) continue;
    if (first.empty()) first = bytes;
    for (std::uint16_t f = 1; f <= c.FieldCount(); ++f) {
      TFieldDefinition* d = c.GetFieldDefinitionByPos(f);
      if (d->DataType != ftBlob) {
        std::vector<std::uint8_t> value(std::size_t{d->DataSize} + 2);
        bool blank = false;
        c.GetField(f, bytes.data(), value.data(), blank);
        continue;
      }
      std::int32_t block = 0;
      std::int32_t signature = 0;
      std::memcpy(&block, bytes.data() + d->Offset + 1, 4);
      std::memcpy(&signature, bytes.data() + d->Offset + 5, 4);
      TBlobBuffer blob(&c);
      blob.SetFieldDefinition(d);
      blob.SetBlockNumber(block);
      blob.SetSignature(signature);
      try {
        c.DataTable()->BlobFile().ReadBlobChain(&c, blob);
      } catch (const EVORTAQEngineError&) {
      }
    }
  }
  c.ReadUnlockTable();
  c.GetTextIndexParams();
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (std::uint8_t i = 0; i <= c.DataTable()->IndexCount(); ++i) {
    c.SelectIndex(i);
    try {
      c.SetToSequenceNumber(1);
      c.GetCurrentKey();
      c.SetToSequenceNumber(c.TotalRecordCount());
      c.GetCurrentKey();
      if (!first.empty()) {
        c.GetKeyValues(first.data(), key.data());
        c.SearchKey(key.data(), true, false);
      }
    } catch (const EVORTAQEngineError&) {
    }
  }
  // Ordered walks both ways through every index and physical order, each
  // step bounded by the records there can be.
  const std::int64_t bound = std::int64_t{c.PhysicalRecordsUsed()} + 2;
  std::vector<std::uint8_t> buffer(c.RecordSize());
  for (std::uint16_t i = 0; i <= std::uint16_t{c.DataTable()->IndexCount()} + 1; ++i) {
    const auto position =
        static_cast<std::uint8_t>(i > c.DataTable()->IndexCount() ? kPhysicalOrderIndexPos : i);
    try {
      c.SetIndexPos(position);
      c.SetToBegin();
      for (std::int64_t k = 0; k < bound && c.GetNextRecord(buffer.data()) == 0; ++k) {
      }
      c.SetToEnd();
      for (std::int64_t k = 0; k < bound && c.GetPriorRecord(buffer.data()) == 0; ++k) {
      }
      c.SetToRecordNumber(2);
      c.MoveBy(3);
      c.MoveBy(-2);
    } catch (const EVORTAQEngineError&) {
    }
  }
  c.CloseCursor(false);
}

// Every field of Record, each BLOB opened, read whole and freed.
void ReadFields(TDataCursor& c, std::vector<std::uint8_t>& Record) {
  std::vector<std::uint8_t> value;
  for (std::uint16_t f = 1; f <= c.FieldCount(); ++f) {
    const TFieldDefinition* d = c.GetFieldDefinitionByPos(f);
    if (d->DataType != ftBlob) {
      value.assign(std::size_t{d->DataSize} + 2, 0);
      bool blank = false;
      c.GetField(f, Record.data(), value.data(), blank);
      continue;
    }
    std::int32_t size = 0;
    c.OpenBlob(f, Record.data(), TDataCursor::kBlobRead, false, false, size);
    value.assign(static_cast<std::size_t>(std::max(size, 1)), 0);
    std::int32_t actual = 0;
    c.GetBlob(f, Record.data(), 0, value.data(), size, actual, false);
    c.FreeBlob(f, Record.data(), false, false);
  }
}

bool CollectLine(TClientData Data, const std::string& Line) {
  *reinterpret_cast<std::string*>(Data) += Line + "\n";
  return true;
}

// The run's log lines are added to Log.
bool RunRepair(TDataDirectory& Directory, bool VerifyOnly, std::string& Log) {
  TDataCursor c(Directory);
  c.SetTableName(kTable);
  c.SetExclusive(true);
  c.SetLogCallback(reinterpret_cast<TClientData>(&Log), CollectLine);
  return c.RepairTable(VerifyOnly, false, false, false, false, false);
}

// A record holding the largest ID or auto-increment value leaves its
// counter there, which verification always reports: no repair can do
// better, so such findings alone are no broken property.
bool OnlyCountersAtTheirEnd(const std::string& Log) {
  std::size_t start = 0;
  while (start < Log.size()) {
    const std::size_t end = Log.find('\n', start);
    const std::string line = Log.substr(start, end - start);
    start = end == std::string::npos ? Log.size() : end + 1;
    if (line.rfind("Verification of table ", 0) == 0) continue;
    const bool counter = line == "Invalid next available auto-increment value of 2147483647" ||
                         line == "Invalid next available record ID of 2147483647";
    if (!counter) return false;
  }
  return true;
}

}  // namespace

std::string ReadBackTable(TDataDirectory& Directory, const std::string& Table) {
  std::string step = "opening it";
  try {
    TDataCursor c(Directory);
    c.SetTableName(Table);
    c.OpenCursor();
    step = "reading its full-text parameters";
    c.GetTextIndexParams();
    const std::int32_t count = c.TotalRecordCount();
    const std::uint8_t indexes = c.DataTable()->IndexCount();
    std::vector<std::uint8_t> record(c.RecordSize());
    // Physical order first, each record's fields and BLOBs; then each index.
    for (std::int32_t i = -1; i <= indexes; ++i) {
      const std::uint8_t position = i < 0 ? kPhysicalOrderIndexPos : static_cast<std::uint8_t>(i);
      step = i < 0 ? "reading it in physical order" : "reading it by index " + std::to_string(i);
      c.SetIndexPos(position);
      c.SetToBegin();
      std::int32_t met = 0;
      for (;;) {
        const std::uint16_t code = c.GetNextRecord(record.data());
        if (code == VORTAQ_EOF) break;
        if (code != TDataCursor::kReadOK) return step + " gave " + std::to_string(code);
        if (++met > count) break;
        if (i < 0) ReadFields(c, record);
      }
      if (met != count) {
        return step + " met " + std::to_string(met) + " records of " + std::to_string(count);
      }
    }
    c.CloseCursor(false);
  } catch (const std::exception& e) {
    return step + " raised " + e.what();
  }
  return {};
}

std::vector<std::uint8_t> FrameTableFiles(const std::string& Data, const std::string& Index,
                                          const std::string& Blob) {
  std::vector<std::uint8_t> input(8);
  const auto dataLength = static_cast<std::uint32_t>(Data.size());
  const auto indexLength = static_cast<std::uint32_t>(Index.size());
  std::memcpy(input.data(), &dataLength, 4);
  std::memcpy(input.data() + 4, &indexLength, 4);
  input.insert(input.end(), Data.begin(), Data.end());
  input.insert(input.end(), Index.begin(), Index.end());
  input.insert(input.end(), Blob.begin(), Blob.end());
  return input;
}

std::string FuzzTableFiles(const std::uint8_t* Data, std::size_t Size) {
  TScratch& scratch = Scratch();
  if (scratch.directory == nullptr) return "no scratch database";
  std::size_t dataLength = 0;
  std::size_t indexLength = 0;
  if (Size >= 8) {
    dataLength = Load32(Data);
    indexLength = Load32(Data + 4);
    Data += 8;
    Size -= 8;
  }
  dataLength = std::min(dataLength, Size);
  indexLength = std::min(indexLength, Size - dataLength);
  scratch.Write(".dat", Data, dataLength);
  scratch.Write(".idx", Data + dataLength, indexLength);
  scratch.Write(".blb", Data + dataLength + indexLength, Size - dataLength - indexLength);

  // A data file of an old format version is upgraded first.
  if (dataLength > 8 && Data[8] <= 5) {
    try {
      TDataCursor c(*scratch.directory);
      c.SetTableName(kTable);
      c.SetExclusive(true);
      c.UpgradeTable(false, false);
    } catch (const EVORTAQEngineError&) {
    } catch (const std::exception& e) {
      return std::string("upgrade raised ") + e.what();
    }
  }
  try {
    ReadTable(*scratch.directory);
  } catch (const EVORTAQEngineError&) {
  } catch (const std::exception& e) {
    return std::string("reading raised ") + e.what();
  }
  std::string log;
  try {
    RunRepair(*scratch.directory, true, log);
  } catch (const EVORTAQEngineError&) {
  } catch (const std::exception& e) {
    return std::string("verification raised ") + e.what();
  }
  bool repaired = false;
  try {
    log.clear();
    RunRepair(*scratch.directory, false, log);
    repaired = true;
  } catch (const EVORTAQEngineError&) {
  } catch (const std::exception& e) {
    return std::string("repair raised ") + e.what();
  }
  // A header the repair reports it cannot fix leaves the table unsound.
  if (repaired && log.find(", error cannot be fixed") == std::string::npos) {
    try {
      std::string again;
      if (!RunRepair(*scratch.directory, true, again) && !OnlyCountersAtTheirEnd(again)) {
        return "a repaired table does not verify; the repair:\n" + log + "the verification:\n" +
               again;
      }
    } catch (const std::exception& e) {
      return std::string("verifying a repaired table raised ") + e.what() + "; the repair:\n" + log;
    }
    const std::string unread = ReadBackTable(*scratch.directory, kTable);
    if (!unread.empty()) {
      return "a repaired table does not read back: " + unread + "; the repair:\n" + log;
    }
  }
  return {};
}

}  // namespace vortaq
