// Tables for the verify, repair and upgrade tests: the customer table with
// its keys and BLOB chains written the way a write leaves them, a repair
// run with its log and stages collected, and byte surgery on the files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/tables/blob_file.h"
#include "cursor/cursor/data_cursor.h"
#include "support/cursor_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {

struct RepairOutcome {
  bool result = false;
  std::vector<std::string> log;
  std::vector<std::string> stages;

  bool Logged(const std::string& Line) const {
    return std::find(log.begin(), log.end(), Line) != log.end();
  }
  // Some line starts with Prefix.
  bool LoggedPrefix(const std::string& Prefix) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.rfind(Prefix, 0) == 0; });
  }
  std::string Text() const {
    std::string all;
    for (const std::string& l : log) all += l + "\n";
    return all;
  }
};

class MaintenanceFixture : public CursorFixture {
 protected:
  static bool CollectLog(TClientData Data, const std::string& Line) {
    reinterpret_cast<RepairOutcome*>(Data)->log.push_back(Line);
    return true;
  }
  static bool CollectStage(TClientData Data, const std::string& Step, std::uint16_t) {
    auto& stages = reinterpret_cast<RepairOutcome*>(Data)->stages;
    if (stages.empty() || stages.back() != Step) stages.push_back(Step);
    return true;
  }

  struct RepairFlags {
    bool verifyOnly = true;
    bool fixBlobSignatures = false;
    bool force = false;
    bool recover = false;
  };

  RepairOutcome Repair(const std::string& Name, RepairFlags Flags) {
    RepairOutcome outcome;
    TDataCursor& c = Cursor(Name);
    c.SetExclusive(true);
    c.SetLogCallback(reinterpret_cast<TClientData>(&outcome), CollectLog);
    c.SetSteppedProgressCallback(reinterpret_cast<TClientData>(&outcome), CollectStage);
    outcome.result = c.RepairTable(Flags.verifyOnly, Flags.fixBlobSignatures, true, true,
                                   Flags.force, Flags.recover);
    return outcome;
  }
  RepairOutcome Verify(const std::string& Name) { return Repair(Name, {}); }

  // Adds a record's keys to every index, as a write does.
  static void AddKeys(TDataCursor& c, std::int32_t Number);

  // Writes Bytes as the value of BLOB field Field of the record being
  // filled: its chain, then its first block and signature in the slot.
  static void PutBlobValue(TDataCursor& c, std::uint8_t* Record, std::uint16_t Field,
                           const std::string& Bytes);

  static std::string Name(int i) { return "CLIENTE " + std::to_string(i); }

  // The customer table with Count records, every key in place, and with a
  // BLOB of BlobBytes bytes per record when WithBlob.
  void MakeCustomers(const std::string& Table, int Count, bool WithBlob = false,
                     std::size_t BlobBytes = 1200);

  std::string File(const std::string& Table, const char* Extension) const {
    return folder.System(Table + Extension);
  }
  std::string Bytes(const std::string& Table, const char* Extension) const {
    return ReadSystemFile(File(Table, Extension));
  }
  // Changes the file's bytes at Offset.
  void Patch(const std::string& Table, const char* Extension, std::size_t Offset,
             const std::string& With) {
    std::string bytes = Bytes(Table, Extension);
    ASSERT_LE(Offset + With.size(), bytes.size());
    bytes.replace(Offset, With.size(), With);
    WriteSystemFile(File(Table, Extension), bytes);
  }
  void PatchInt32(const std::string& Table, const char* Extension, std::size_t Offset,
                  std::int32_t Value) {
    std::string with(4, '\0');
    std::memcpy(with.data(), &Value, 4);
    Patch(Table, Extension, Offset, with);
  }
  std::int32_t ReadInt32(const std::string& Table, const char* Extension, std::size_t Offset) {
    const std::string bytes = Bytes(Table, Extension);
    std::int32_t value = 0;
    if (Offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + Offset, 4);
    return value;
  }

  // Offsets of the customer table's files: record N's first byte, and the
  // slots of its fields (Codigo, Nome, Valor, Obs).
  static constexpr std::size_t kFields = 3;
  std::size_t RecordOffset(const std::string& Table, int N, bool WithBlob) {
    const std::size_t fields = WithBlob ? 4 : 3;
    const std::size_t length = RecordLengthOf(Table);
    return 512 + 768 * fields + static_cast<std::size_t>(N - 1) * length;
  }
  std::size_t RecordLengthOf(const std::string& Table) {
    const std::string bytes = Bytes(Table, ".dat");
    std::uint16_t length = 0;
    std::memcpy(&length, bytes.data() + 45, 2);
    return length;
  }
  // Field slots: Codigo at 25 (5 bytes), Nome at 30 (32), Valor at 62
  // (35), Obs at 97 (9).
  static constexpr std::size_t kCodigoSlot = 25;
  static constexpr std::size_t kNomeSlot = 30;
  static constexpr std::size_t kObsSlot = 97;
  std::size_t BlockOffset(const std::string& Table, std::int32_t Block) {
    std::int32_t size = 0;
    const std::string bytes = Bytes(Table, ".dat");
    std::memcpy(&size, bytes.data() + 51, 4);
    return 512 + static_cast<std::size_t>(Block - 1) * static_cast<std::size_t>(size);
  }
};

}  // namespace vortaq::testing
