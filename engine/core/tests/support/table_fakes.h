// Stand-ins for the two objects a table file calls back into: the owning
// table (names, transaction state, written-to flag, cipher, password check)
// and the reading cursor (read-ahead counts, change test, session, report
// lines). Each records what it was asked, so tests can check the calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/buffers/table_roles.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/digest/md5.h"

namespace vortaq::testing {

class TFakeTable : public TOwningTable {
 public:
  explicit TFakeTable(TDataEngine& Engine) : engine(Engine), session(Engine) {}
  ~TFakeTable() override { std::free(cipher); }
  TFakeTable(const TFakeTable&) = delete;
  TFakeTable& operator=(const TFakeTable&) = delete;

  std::string TableName() const override { return name; }
  std::string ProperTableName() const override { return name; }
  std::string ProperDataDirectoryName() const override { return database; }
  TDataSession* DataSession() const override { return &session; }
  bool InTransaction() const override { return inTransaction; }
  bool KeepsDirtyBlocks() const override { return inTransaction || keepsDirtyBlocks; }
  bool HasPrivateCache() const override { return privateCache; }
  bool WrittenTo() const override { return writtenTo; }
  void SetWrittenTo(bool Value) override { writtenTo = Value; }
  void Encrypt(void* Buffer, std::int32_t BufferSize) override {
    encipheredRuns.push_back(BufferSize);
    engine.Encrypt(cipher, Buffer, BufferSize);
  }
  void Decrypt(void* Buffer, std::int32_t BufferSize) override {
    decipheredRuns.push_back(BufferSize);
    engine.Decrypt(cipher, Buffer, BufferSize);
  }
  void VerifyDigest(const TMD5Digest& Value) override {
    verifiedDigests.push_back(Value);
    if (!SameMD5Digest(Value, passwordDigest)) {
      TErrorNames names;
      names.TableName = name;
      names.DatabaseName = database;
      engine.RaiseError(VORTAQ_NOTSUFFTABLERIGHTS, names);
    }
  }

  // The table cipher keyed by the MD5 digest of the password; the check
  // value the password is verified against is that digest too.
  void SetPassword(std::string_view Password) {
    std::free(cipher);
    cipher = nullptr;
    passwordDigest = MD5DigestOfString(Password);
    std::uint32_t bytes = 0;
    engine.CryptoInit(&passwordDigest, sizeof passwordDigest, cipher, bytes);
  }

  TDataEngine& engine;
  mutable TDataSession session;
  std::string name = "Clientes";
  std::string database = "Loja";
  bool inTransaction = false;
  // A shared table's operation: changed blocks wait for its flush.
  bool keepsDirtyBlocks = false;
  // A statement's temporary table: its caches may pass the engine's limits.
  bool privateCache = false;
  bool writtenTo = false;
  void* cipher = nullptr;
  TMD5Digest passwordDigest{};
  std::vector<std::int32_t> encipheredRuns;
  std::vector<std::int32_t> decipheredRuns;
  std::vector<TMD5Digest> verifiedDigests;
};

class TFakeCursor : public TReadingCursor {
 public:
  explicit TFakeCursor(TDataSession* Session) : session(Session) {}

  TDataSession* GetDataSession() override { return session; }
  bool ReadLockTableChanged() override {
    ++changeTests;
    return changed;
  }
  // The count set in readAhead, as the cursor would compute it.
  std::int32_t GetReadAheadCount(std::int32_t ReadAheadBuffers, std::uint8_t Direction) override {
    readAheadAsks.emplace_back(ReadAheadBuffers, Direction);
    return readAhead;
  }
  std::int32_t GetBlobReadAheadCount(std::int32_t ReadAheadBuffers) override {
    readAheadAsks.emplace_back(ReadAheadBuffers, 0);
    return readAhead;
  }
  // The records set in readNext, as an index leaf would give them.
  void GetReadAheadRecords(std::int32_t, std::uint8_t,
                           std::vector<std::int32_t>& Numbers) override {
    Numbers = readNext;
  }
  bool PassesOnce(std::int32_t) override { return passesOnce; }
  // Records a walk in record order passes over (its view hides them).
  bool WalkReads(std::int32_t Number) override {
    return std::find(hidden.begin(), hidden.end(), Number) == hidden.end();
  }
  void DoLog(std::string_view LogMessage) override { logLines.emplace_back(LogMessage); }

  TDataSession* session;
  bool changed = false;
  bool passesOnce = false;
  std::int32_t readAhead = 1;
  std::vector<std::int32_t> readNext;
  std::vector<std::int32_t> hidden;
  int changeTests = 0;
  std::vector<std::pair<std::int32_t, std::uint8_t>> readAheadAsks;
  std::vector<std::string> logLines;
};

}  // namespace vortaq::testing
