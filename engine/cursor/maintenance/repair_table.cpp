// Verifying and repairing a table: headers, full-text parameters, every
// record's ID, hash and BLOB chains, the index trees and keys, the words,
// and the counters of the data header.
//
// A run reports each finding as one log line and returns whether nothing
// was found. The guarantees kept here:
//  1. Verification writes nothing. Its in-memory fix of a record ID goes to
//     a private copy of the record, never to the cached one (which would
//     be written back when the table closes). Only FixBlobSignatures
//     renews first-block signatures, and not on a read-only table.
//  2. A repair changes cached records and blocks and marks them dirty; the
//     exclusive table writes them when the cursor closes. Only its rebuild
//     of the indexes writes before, whenever the caches outgrow their size,
//     each write whole through the journal and carrying the rebuild's mark
//     (a table killed there opens for REPAIR TABLE only), so the rebuilt
//     trees of a large table are never all held in memory.
//  3. Nothing trusts the files: a chain of BLOB blocks is walked at most
//     once per block (a loop is a finding), a record whose checks raise is
//     logged and the run goes on, and while the data header itself is
//     unsound in a verification the records are not walked (their layout
//     is not known), since a repair is what mends the header.
//  4. After the header repair the free-record chain is empty; the repair
//     pushes every free record that is not recovered back on it, each once.
//  5. What an open or a reader trips on is a finding: a verified table
//     opens with the header checks and reads every record, each BLOB
//     (expanded) and each index in order; so does a repaired one. A
//     missing index or BLOB file fails a verification as it fails an open;
//     a repair's open makes it again, empty, and the repair rebuilds the
//     indexes (the declared ones are lost: nothing else names them) or
//     empties every BLOB field.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "../indexes/page_holder.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/maintenance/maintenance_log.h"
#include "library/os/process.h"

namespace vortaq {

namespace {

constexpr std::int32_t kMaxCounter = 2147483647;

std::int32_t NextCounter(std::int32_t Value) {
  return Value >= kMaxCounter ? 1 : Value + 1;
}

std::string RecordText(std::int32_t Number, std::int32_t ID) {
  return " for physical record # " + std::to_string(Number) + " (logical record ID of " +
         std::to_string(ID) + ")";
}

bool IsAutoIncField(const TFieldDefinition& d) {
  return d.DataType == ftInteger && d.SubType == fstAutoInc && d.ExpressionField == 0;
}

bool IsStoredBlobField(const TFieldDefinition& d) {
  return d.DataType == ftBlob && d.ExpressionField == 0;
}

}  // namespace

// One run of RepairTable over an open, exclusive cursor.
class TTableRepair {
 public:
  TTableRepair(TDataCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool Force,
               bool Recover)
      : c(Cursor),
        verifyOnly(VerifyOnly),
        fixSignatures(FixBlobSignatures),
        force(Force || Recover),
        recover(Recover) {}

  bool Run();

 private:
  void Log(const std::string& Line) { c.DoLog(CutLogLine(Line)); }
  // The text a finding ends with in a repair.
  std::string Fixed(const std::string& Line) const {
    return verifyOnly ? Line : Line + ", error fixed";
  }
  void Progress(const char* VerifyStep, const char* RepairStep, std::uint16_t Percent) {
    std::string step = verifyOnly ? VerifyStep : RepairStep;
    c.DoSteppedProgress(step, Percent);
  }
  // The cursor's copies of the field definitions, the record size and
  // its record buffers made again from the mended headers (a header
  // repair may move offsets and change the record length).
  void ReloadLayout();
  // A repair's open made a missing index or BLOB file again, empty: the
  // indexes are rebuilt from the records and every BLOB field is emptied.
  void ReportMissingFiles();
  void ReadTextParams();
  void CheckRecords();
  void CheckRecord(std::int32_t Number, std::uint8_t* Work, std::int32_t& ID, bool& Changed,
                   bool& FreeIt);
  void CheckBlobFields(std::int32_t Number, std::int32_t ID, std::uint8_t* Work, bool& Changed);
  // Whether the field is one of the full-text index's fields.
  bool TextIndexed(const TFieldDefinition& Field);
  // The error a reader of the BLOB meets (chain or expansion), 0 when it
  // reads whole.
  std::uint16_t BlobReadFailure(const TFieldDefinition& Field, std::int32_t Block,
                                std::int32_t Signature);
  // Blank BLOB fields without a chain, for BLOBs whose file was lost.
  void EmptyBlobFields(std::uint8_t* Work, bool& Changed);
  void CheckKeys(std::int32_t Number, const std::uint8_t* Work);
  void CheckIndexTrees();
  // The pages of each level of a verified tree, left to right, name each
  // other as neighbours, as ordered reads walk them.
  bool LevelLinksSound(std::int32_t Root);
  void RebuildIndexes();
  void TruncateRecordBlobs(const std::uint8_t* Work);
  void CheckCounters();
  std::vector<const TFieldDefinition*> Fields(bool (*Which)(const TFieldDefinition&));
  // A record of the cache, asked again while the cache reports a change
  // (an exclusive table never does).
  TRecord* FetchRecord(std::int32_t Number);

  TDataCursor& c;
  const bool verifyOnly;
  const bool fixSignatures;
  const bool force;
  const bool recover;
  bool result = true;
  bool dataValid = true;
  bool indexValid = true;
  bool blobValid = true;
  bool blobsLost = false;
  std::int32_t highestID = 0;
  std::int32_t highestAutoInc = 0;
  std::int32_t activeRecords = 0;
  std::int32_t runningID = 0;
  std::int32_t startLastRecordID = 0;
  std::vector<const TFieldDefinition*> blobFields;
  std::vector<const TFieldDefinition*> autoIncFields;
  std::array<std::uint8_t, kKeyBufferSize> key{};
};

std::vector<const TFieldDefinition*> TTableRepair::Fields(bool (*Which)(const TFieldDefinition&)) {
  std::vector<const TFieldDefinition*> list;
  for (const TFieldDefinition* d : c.PhysicalFields()) {
    if (d != nullptr && Which(*d)) list.push_back(d);
  }
  return list;
}

TRecord* TTableRepair::FetchRecord(std::int32_t Number) {
  for (int attempt = 0; attempt < TDataCursor::kMaxRestarts; ++attempt) {
    TRecord* record = nullptr;
    if (c.GetRecord(Number, true, false, kDirectionForward, record)) return record;
  }
  c.RaiseError(VORTAQ_FILECORRUPT);
}

bool TTableRepair::Run() {
  const std::string name = c.ProperTableName();
  Log((verifyOnly ? "Verification of table " + name + " " : "Repair of table " + name + " ") +
      "started at " + MaintenanceDateTime(OSGetLocalDateTime()));
  Progress("Verifying headers", "Repairing headers", 0);
  const std::uint32_t locale = c.Table().LocaleID();
  c.RepairHeaders(verifyOnly, dataValid, indexValid, blobValid);
  result = dataValid && indexValid && blobValid;
  // Keys of text collate by the locale: another one orders them anew.
  if (c.Table().LocaleID() != locale) indexValid = false;
  if (c.Table().IndexFile().RebuildPending()) {
    Log(verifyOnly ? "Rebuild of indexes cut short"
                   : "Rebuild of indexes cut short, starting it again");
    indexValid = false;
    result = false;
  }
  ReportMissingFiles();
  if (!verifyOnly) ReloadLayout();
  ReadTextParams();
  Progress("Verifying headers", "Repairing headers", 100);

  c.SelectIndex(kPhysicalOrderIndexPos);
  startLastRecordID = c.LastRecordID();
  runningID = startLastRecordID;
  blobFields = Fields(IsStoredBlobField);
  autoIncFields = Fields(IsAutoIncField);
  c.FRecordIDList.clear();
  // A verification cannot lay records out over definitions it found
  // unsound; a repair has mended them.
  if (dataValid || !verifyOnly) {
    c.FRecordIDList.reserve(static_cast<std::size_t>(std::max(c.PhysicalRecordsUsed(), 0)));
    CheckRecords();
    CheckIndexTrees();
    if (force || !indexValid) {
      if (verifyOnly) {
        if (!indexValid) Log("Indexes do not match record data and are invalid");
      } else {
        if (!indexValid && !force) {
          Log("Indexes do not match record data and are invalid, starting to fix indexes");
        }
        RebuildIndexes();
        if (!indexValid && !force) Log("Invalid indexes fixed");
      }
      if (!indexValid) result = false;
    }
    CheckCounters();
  }
  c.FRecordIDList.clear();
  c.FRecordIDList.shrink_to_fit();
  Log((verifyOnly ? "Verification of table " + name + " " : "Repair of table " + name + " ") +
      "completed at " + MaintenanceDateTime(OSGetLocalDateTime()));
  return result;
}

void TTableRepair::ReloadLayout() {
  TDataTable& table = c.Table();
  c.FLocaleID = table.LocaleID();
  c.FCharMap = c.DataSession().Engine().GetLocaleCharMap(c.FLocaleID);
  c.FreeFieldDefinitions();
  c.FFieldCount = table.FieldCount();
  c.FRecordSize = static_cast<std::uint16_t>(table.RecordSize());
  c.InitFieldDefinitions();
  c.FCurrentRecord = c.CreateRecord();
  c.FLastRecord = c.CreateRecord();
  c.FScratchRecord = c.CreateRecord();
  c.FHashRecord = c.CreateRecord();
  c.FIndexPos = kUnselectedIndexPos;
}

void TTableRepair::ReportMissingFiles() {
  TDataTable& table = c.Table();
  if (table.MissingIndex()) {
    Log("Index file " + TDataTable::ShownFileName(table.IndexFile()) +
        " missing or unreadable, error fixed with a new index file holding the automatic primary "
        "index");
    // Nothing else names them: neither the data file nor the lock file
    // keeps a table's index definitions.
    Log("The indexes declared for table " + c.ProperTableName() +
        " could not be recovered and must be created again");
    indexValid = false;
    result = false;
  }
  if (table.MissingBlobs()) {
    Log("BLOB file " + TDataTable::ShownFileName(table.BlobFile()) +
        " missing or unreadable, error fixed with a new, empty BLOB file and every BLOB field "
        "set to empty");
    blobsLost = true;
    // The full-text index holds the words of the lost memos.
    for (const TFieldDefinition* d : Fields(IsStoredBlobField)) {
      if (TextIndexed(*d)) indexValid = false;
    }
    result = false;
  }
}

void TTableRepair::ReadTextParams() {
  try {
    c.ReadTextIndexParams();
    c.FTextParamsRead = true;
  } catch (const EVORTAQEngineError&) {
    if (verifyOnly) {
      Log("Invalid or corrupt text indexing parameters in index");
    } else {
      Log("Invalid or corrupt text indexing parameters in index, error fixed");
      TLocaleStringList stopWords;
      TCharSet space{};
      TCharSet include{};
      TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
      c.SetTextIndexParams(&stopWords, space, include);
      c.FTextParamsRead = true;
    }
    indexValid = false;
    result = false;
  }
}

void TTableRepair::CheckRecords() {
  const std::int32_t used = c.PhysicalRecordsUsed();
  const std::uint16_t size = c.PhysicalRecordSize();
  std::vector<std::uint8_t> work(std::max<std::size_t>(c.RecordSize(), size));
  std::uint16_t reported = 0;
  const std::uint16_t step = std::max<std::uint16_t>(c.ProgressPercent(), 1);
  for (std::int32_t n = 1; n <= used; ++n) {
    TRecord* record = FetchRecord(n);
    std::memcpy(work.data(), record->Buffer(), size);
    std::int32_t id = TDataCursor::GetRecordID(work.data());
    bool changed = false;
    bool freeIt = false;
    try {
      CheckRecord(n, work.data(), id, changed, freeIt);
    } catch (const std::exception& e) {
      Log("Unexpected error '" + std::string(e.what()) + "'" +
          (verifyOnly ? " during verification" : " during repair") + RecordText(n, id) + ", " +
          (verifyOnly ? "continuing with verification" : "continuing with repair"));
      result = false;
    }
    if (!verifyOnly) {
      if (changed) {
        std::memcpy(record->Buffer(), work.data(), size);
        record->SetIsDirty(true);
      }
      if (freeIt) {
        c.PutFreeRecord(*record);
        record->SetIsDirty(true);
      }
    }
    c.PutRecord(record);
    const auto percent =
        static_cast<std::uint16_t>(static_cast<std::int64_t>(n) * 100 / std::max(used, 1));
    if (percent >= reported + step) {
      reported = percent;
      Progress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data",
               percent);
    }
  }
  Progress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data", 100);
}

void TTableRepair::CheckRecord(std::int32_t Number, std::uint8_t* Work, std::int32_t& ID,
                               bool& Changed, bool& FreeIt) {
  // 1. The record ID: 0 or one met before is invalid.
  std::int32_t position = 0;
  if (ID == 0 || c.FindRecordID(ID, position)) {
    Log(Fixed("Record ID " + std::to_string(ID) + " for physical record # " +
              std::to_string(Number) + " is invalid"));
    // A counter that stood too low may hand out an ID met before, and
    // one that stood at -1 the invalid 0: the next one is taken then, so
    // that the new ID is valid and unique (each step passes 0 or one
    // listed ID, so the list's size bounds the steps).
    do {
      if (verifyOnly) {
        runningID = NextCounter(runningID);
        ID = runningID;
      } else {
        ID = c.NextRecordID();
      }
    } while (ID == 0 || c.FindRecordID(ID, position));
    TDataCursor::PutRecordID(Work, ID);
    Changed = true;
    result = false;
  }
  c.FRecordIDList.insert(c.FRecordIDList.begin() + position, ID);
  highestID = std::max(highestID, ID);

  if (blobsLost) EmptyBlobFields(Work, Changed);

  // 2. A free record.
  if (TDataCursor::GetRecordStatus(Work) != kRecordInUse) {
    if (recover) {
      TDataCursor::PutRecordStatus(Work, kRecordInUse);
      TDataCursor::PutRecordNo(Work, 0);
      Changed = true;
    } else {
      if (!verifyOnly) FreeIt = true;
      CheckBlobFields(Number, ID, Work, Changed);
      return;
    }
  }

  // 3. The hash of an active record.
  const TMD5Digest hash = c.CalcRecordHash(Work);
  if (std::memcmp(&hash, Work + kRecordHashOffset, kRecordHashSize) != 0) {
    Log(Fixed("Checksum for physical record # " + std::to_string(Number) +
              " (logical record ID of " + std::to_string(ID) + ") is invalid and " +
              "the data is most likely corrupted"));
    if (!verifyOnly) {
      TDataCursor::PutRecordHash(Work, hash);
      Changed = true;
    }
    result = false;
  }
  ++activeRecords;

  // 4. The keys of every index.
  if (!force && indexValid) CheckKeys(Number, Work);

  // 5. Auto-increment values.
  for (const TFieldDefinition* d : autoIncFields) {
    if (Work[d->Offset] == 0) continue;
    std::int32_t value = 0;
    std::memcpy(&value, Work + d->Offset + 1, sizeof value);
    if (value != 0) highestAutoInc = std::max(highestAutoInc, value);
  }

  // 6. BLOB chains.
  CheckBlobFields(Number, ID, Work, Changed);

  // 7. Words.
  if (!force && indexValid) {
    try {
      // Word keys name the record's slot, which the stored image need not
      // hold in bytes 1-4.
      std::vector<std::uint8_t> numbered(Work, Work + c.RecordSize());
      TDataCursor::PutRecordNo(numbered.data(), Number);
      if (!c.VerifyRecordWords(numbered.data())) indexValid = false;
    } catch (const std::exception&) {
      indexValid = false;
    }
  }
}

void TTableRepair::CheckKeys(std::int32_t Number, const std::uint8_t* Work) {
  try {
    const std::uint8_t count = c.Table().IndexCount();
    for (std::uint8_t i = 0; i <= count && indexValid; ++i) {
      c.SelectIndex(i);
      c.GetKeyValues(Work, key.data());
      if (!c.VerifyKey(key.data(), Number)) indexValid = false;
    }
  } catch (const std::exception&) {
    indexValid = false;
  }
  c.SelectIndex(kPhysicalOrderIndexPos);
}

void TTableRepair::CheckBlobFields(std::int32_t Number, std::int32_t ID, std::uint8_t* Work,
                                   bool& Changed) {
  // A verification cannot follow chains through a BLOB header it found
  // unsound; a repair has mended it.
  if (blobFields.empty() || (!blobValid && verifyOnly)) return;
  for (const TFieldDefinition* d : blobFields) {
    std::int32_t block = 0;
    std::int32_t signature = 0;
    std::memcpy(&block, Work + d->Offset + 1, sizeof block);
    std::memcpy(&signature, Work + d->Offset + 5, sizeof signature);
    if (block == 0) continue;
    const std::int32_t before = block;
    bool chainSound = false;
    if (block < 0 || block > c.PhysicalBlocksUsed()) {
      Log(Fixed("Invalid BLOB offset into BLOB file" + RecordText(Number, ID)));
      if (!verifyOnly) block = 0;
      result = false;
    } else if (!c.VerifyBlobChain(verifyOnly, block, fixSignatures, ID, Number, signature)) {
      result = false;
    } else {
      chainSound = true;
    }
    // The chain walk sees what a reader of the stored bytes trips on, not
    // whether compressed ones expand: such a value is read as a reader
    // reads it (through the chain as mended, in a repair), and emptied
    // when it cannot be.
    if (d->Compression != 0 && block != 0 && (chainSound || !verifyOnly)) {
      const std::uint16_t failure = BlobReadFailure(*d, block, signature);
      if (failure != 0) {
        Log(Fixed(std::string(failure == VORTAQ_UNCOMPRESS ? "Invalid compressed BLOB data"
                                                           : "Invalid BLOB data") +
                  " in BLOB file" + RecordText(Number, ID)));
        if (!verifyOnly) block = 0;
        result = false;
      }
    }
    if (!verifyOnly && block != before) {
      std::memcpy(Work + d->Offset + 1, &block, sizeof block);
      Changed = true;
      // The words of an emptied memo stay in the full-text index.
      if (before != 0 && block == 0 && TextIndexed(*d)) indexValid = false;
    }
  }
}

bool TTableRepair::TextIndexed(const TFieldDefinition& Field) {
  const TIndexDefinition& text = *c.Table().GetIndexDefinition(kTextIndexSlot);
  for (std::uint16_t field : text.KeyFields.Fields) {
    if (field == 0) break;
    if (field == Field.FieldNum) return true;
  }
  return false;
}

std::uint16_t TTableRepair::BlobReadFailure(const TFieldDefinition& Field, std::int32_t Block,
                                            std::int32_t Signature) {
  TBlobBuffer blob(&c);
  blob.SetFieldDefinition(&Field);
  blob.SetBlockNumber(Block);
  blob.SetSignature(Signature);
  try {
    return c.Table().BlobFile().ReadBlobChain(&c, blob) == TBlobFile::TChainResult::Done
               ? 0
               : VORTAQ_MEMOCORRUPT;
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
}

void TTableRepair::EmptyBlobFields(std::uint8_t* Work, bool& Changed) {
  for (const TFieldDefinition* d : blobFields) {
    std::uint8_t* slot = Work + d->Offset;
    if (std::all_of(slot, slot + d->DataSize + 1, [](std::uint8_t b) { return b == 0; })) continue;
    std::memset(slot, 0, std::size_t{d->DataSize} + 1);
    Changed = true;
  }
}

void TTableRepair::CheckIndexTrees() {
  const std::uint8_t count = c.Table().IndexCount();
  const auto sound = [&](std::uint8_t Position, std::int32_t Keys) {
    try {
      c.SelectIndex(Position);
      const std::int32_t root = c.GetRootPageNumber();
      return c.VerifyIndexPage(root, nullptr, Keys) && LevelLinksSound(root);
    } catch (const std::exception&) {
      return false;
    }
  };
  if (indexValid && activeRecords > 0) {
    for (std::uint8_t i = 0; i <= count && indexValid; ++i) {
      if (!sound(i, activeRecords)) indexValid = false;
      if (count != 0) {
        Progress("Verifying index data", "Repairing index data",
                 static_cast<std::uint16_t>(std::int32_t{i} * 100 / count));
      }
    }
  }
  // The full-text tree keeps no key counts; the words of each record were
  // looked up, but a search walks pages no lookup reached.
  if (indexValid && c.Table().GetRootPageNumber(kTextIndexSlot) != 0 && !sound(kTextIndexSlot, 0)) {
    indexValid = false;
  }
  c.SelectIndex(kPhysicalOrderIndexPos);
  Progress("Verifying index data", "Repairing index data", 100);
}

bool TTableRepair::LevelLinksSound(std::int32_t Root) {
  TDataTable& table = c.Table();
  std::vector<std::int32_t> level{Root};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= TDataCursor::kMaxIndexLevels) return false;
    std::vector<std::int32_t> below;
    for (std::size_t j = 0; j < level.size(); ++j) {
      TIndexPageHolder page(table, c.FetchPage(level[j]));
      const std::int32_t left = j > 0 ? level[j - 1] : 0;
      const std::int32_t right = j + 1 < level.size() ? level[j + 1] : 0;
      if (page->LeftNumber() != left || page->RightNumber() != right) return false;
      if (!IsBranchPage(page->PageType())) continue;
      for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
        below.push_back(page->GetRecordNumber(k));
      }
    }
    level = std::move(below);
  }
  return true;
}

void TTableRepair::TruncateRecordBlobs(const std::uint8_t* Work) {
  TDataTable& table = c.Table();
  for (const TFieldDefinition* d : blobFields) {
    std::int32_t block = 0;
    std::memcpy(&block, Work + d->Offset + 1, sizeof block);
    if (block <= 0 || block > c.PhysicalBlocksUsed()) continue;
    TBlock* first = nullptr;
    if (!table.GetBlock(&c, block, false, kDirectionNone, first) || first == nullptr) continue;
    // The chain stays with the slot, as a delete leaves it.
    first->SetTotalLength(0);
    first->SetIsDirty(true);
    table.PutBlock(first);
  }
}

void TTableRepair::RebuildIndexes() {
  TDataTable& table = c.Table();
  c.FTextParamsDirty = true;
  // The emptied trees are marked until rebuilt: a repair killed on the way
  // leaves a table that only REPAIR TABLE opens, never one that shows part
  // of its records. The emptying and the mark go out with the first write.
  table.EmptyIndex(true);
  c.SelectIndex(kPhysicalOrderIndexPos);
  const std::int32_t used = c.PhysicalRecordsUsed();
  const std::uint8_t count = table.IndexCount();
  const char* stage = force ? "Rebuilding indexes" : "Repairing indexes";
  std::uint16_t reported = 0;
  const std::uint16_t step = std::max<std::uint16_t>(c.ProgressPercent(), 1);
  for (std::int32_t n = 1; n <= used; ++n) {
    TRecord* record = FetchRecord(n);
    if (record->Status() == kRecordFree) {
      c.PutRecord(record);
      continue;
    }
    const std::int32_t id = TDataCursor::GetRecordID(record->Buffer());
    try {
      for (std::uint8_t i = 0; i <= count; ++i) {
        if (!c.GetIndexUnique(i)) continue;
        c.SelectIndex(i);
        c.GetKeyValues(record->Buffer(), key.data());
        if (c.IsDuplicateKey(key.data())) c.RaiseKeyViolation();
      }
      for (std::uint8_t i = 0; i <= count; ++i) {
        c.SelectIndex(i);
        c.GetKeyValues(record->Buffer(), key.data());
        c.AddKey(key.data(), n);
      }
      c.SelectIndex(kPhysicalOrderIndexPos);
      std::vector<std::uint8_t> numbered(record->Buffer(), record->Buffer() + c.RecordSize());
      TDataCursor::PutRecordNo(numbered.data(), n);
      c.IndexRecordWords(numbered.data());
    } catch (const EVORTAQEngineError& e) {
      c.SelectIndex(kPhysicalOrderIndexPos);
      if (e.ErrorCode() != VORTAQ_KEYVIOL) {
        Log("Unexpected error '" + std::string(e.what()) + "'" + " during rebuild of index keys" +
            RecordText(n, id) + ", " + "continuing with repair");
        result = false;
      } else {
        Log("Error rebuilding index keys" + RecordText(n, id) + ", " +
            "error fixed but physical record deleted");
        TruncateRecordBlobs(record->Buffer());
        c.PutFreeRecord(*record);
        record->SetIsDirty(true);
        --activeRecords;
        result = false;
      }
    } catch (const std::exception& e) {
      c.SelectIndex(kPhysicalOrderIndexPos);
      Log("Unexpected error '" + std::string(e.what()) + "'" + " during rebuild of index keys" +
          RecordText(n, id) + ", " + "continuing with repair");
      result = false;
    }
    c.PutRecord(record);
    // Once the caches outgrow their size, what they hold goes out through
    // the journal, the mark with the first of it: a large table's trees are
    // never all held in memory, and half-built ones are never read.
    c.FlushBuffers(false, false, false, false, false);
    const auto percent =
        static_cast<std::uint16_t>(static_cast<std::int64_t>(n) * 100 / std::max(used, 1));
    if (percent >= reported + step) {
      reported = percent;
      std::string text = stage;
      c.DoSteppedProgress(text, percent);
    }
  }
  table.FinishIndexRebuild();
  std::string text = stage;
  c.DoSteppedProgress(text, 100);
}

void TTableRepair::CheckCounters() {
  // The next record ID.
  if (verifyOnly) {
    if (runningID < highestID || runningID == kMaxCounter) {
      Log("Invalid next available record ID of " + std::to_string(runningID));
      result = false;
    }
  } else if (c.LastRecordID() < highestID || startLastRecordID == kMaxCounter) {
    Log("Invalid next available record ID of " + std::to_string(c.LastRecordID()) +
        ", error fixed");
    c.SetLastRecordID(highestID);
    result = false;
  }
  // The next auto-increment value.
  const std::int32_t lastAutoInc = c.Table().GetLastAutoIncID();
  if (lastAutoInc < highestAutoInc || lastAutoInc == kMaxCounter) {
    Log(Fixed("Invalid next available auto-increment value of " + std::to_string(lastAutoInc)));
    if (!verifyOnly) c.Table().SetLastAutoIncID(highestAutoInc);
    result = false;
  }
  // The record count.
  const std::int32_t total = c.TotalRecordCount();
  if (total != activeRecords) {
    if (recover) {
      Log("Record count adjusted to reflect undeleted records");
    } else {
      Log(Fixed("Invalid total record count of " + std::to_string(total)));
    }
    if (!verifyOnly) c.SetTotalRecordCount(activeRecords);
    result = false;
  }
}

// --- The cursor's side ------------------------------------------------------------------

bool TDataCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                              bool SendLog, bool ForceIndexRebuild,
                              bool RecoverDeletedRecords) {
  // The cursor's own guards come first, for a remote cursor too: its server
  // would make the cursor exclusive and writable before acting.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  if (IsRemote()) {
    // A remote repair never recovers deleted records. The server opens the
    // table writable; a read-only cursor renews no signatures there either.
    return RemoteRepairOrUpgrade(REQUEST_REPAIRTABLE, VerifyOnly, FixBlobSignatures && !FReadOnly,
                                 SendProgress, SendLog, ForceIndexRebuild);
  }
  // Page and block sizes no file can work with would have every page or
  // block buffer of the open sized by them: such a table cannot be opened,
  // not even to repair it.
  {
    TDataHeader header{};
    std::string password;
    ReadClosedHeader(header, password);
    if (!UsableIndexPageSize(header.IndexPageSize) ||
        (header.BlobFieldCount > 0 && !UsableBlobBlockSize(header.BlobBlockSize))) {
      RaiseError(VORTAQ_HEADERCORRUPT);
    }
  }
  FRepairing = true;
  FMakeMissingFiles = !VerifyOnly;
  bool result = false;
  try {
    OpenCursor(false, false);
    FMakeMissingFiles = false;
    const bool fixSignatures = FixBlobSignatures && !FReadOnly;
    TTableRepair run(*this, VerifyOnly, fixSignatures, ForceIndexRebuild && !VerifyOnly,
                     RecoverDeletedRecords && !VerifyOnly);
    result = run.Run();
  } catch (...) {
    FRepairing = false;
    FMakeMissingFiles = false;
    FRecordIDList.clear();
    try {
      CloseCursor(true);
    } catch (...) {
    }
    throw;
  }
  FRepairing = false;
  CloseCursor(true);
  return result;
}

void TDataCursor::RepairHeaders(bool VerifyOnly, bool& DataValid, bool& IndexValid,
                                bool& BlobValid) {
  RequireLocal();
  Table().RepairHeaders(this, VerifyOnly, DataValid, IndexValid, BlobValid);
}

bool TDataCursor::FindRecordID(std::int32_t ID, std::int32_t& Position) const {
  const auto at = std::lower_bound(FRecordIDList.begin(), FRecordIDList.end(), ID);
  Position = static_cast<std::int32_t>(at - FRecordIDList.begin());
  return at != FRecordIDList.end() && *at == ID;
}

bool TDataCursor::VerifyBlobChain(bool VerifyOnly, std::int32_t& FirstBlock, bool FixBlobSignatures,
                                  std::int32_t RecordID, std::int32_t RecordNumber,
                                  std::int32_t Signature) {
  RequireLocal();
  if (FirstBlock == 0) return true;
  TDataTable& table = Table();
  const std::string where = " for physical record # " + std::to_string(RecordNumber) +
                            " (logical record ID of " + std::to_string(RecordID) + ")";
  const auto report = [&](const std::string& Text) {
    DoLog(CutLogLine(VerifyOnly ? Text + where : Text + where + ", " + "error fixed"));
  };
  const std::int32_t used = PhysicalBlocksUsed();
  if (FirstBlock < 0 || FirstBlock > used) {
    report("Invalid BLOB offset in BLOB file");
    if (!VerifyOnly) FirstBlock = 0;
    return false;
  }
  // A block the cache refuses (its stored length beyond its data area)
  // reads as none.
  const auto fetch = [&](std::int32_t Number) -> TBlock* {
    for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
      TBlock* block = nullptr;
      try {
        if (table.GetBlock(this, Number, false, kDirectionForward, block)) return block;
      } catch (const EVORTAQEngineError& e) {
        if (e.ErrorCode() == VORTAQ_MEMOCORRUPT) return nullptr;
        throw;
      }
    }
    return nullptr;
  };
  TBlock* first = fetch(FirstBlock);
  if (first == nullptr) {
    report("Invalid BLOB offset in BLOB file");
    if (!VerifyOnly) FirstBlock = 0;
    return false;
  }
  // Whether block From, a block of the file, names To as its next one.
  const auto linksTo = [&](std::int32_t From, std::int32_t To) {
    if (From < 1 || From > used) return false;
    TBlock* block = fetch(From);
    if (block == nullptr) return false;
    const bool links = block->NextNumber() == To;
    table.PutBlock(block);
    return links;
  };
  // A block that its predecessor links to lies inside another chain: the
  // record names no chain of its own.
  if (first->PrevNumber() != 0 && linksTo(first->PrevNumber(), FirstBlock)) {
    table.PutBlock(first);
    report("Invalid BLOB offset in BLOB file");
    if (!VerifyOnly) FirstBlock = 0;
    return false;
  }
  const bool writable = !FReadOnly;
  if (first->Signature() != Signature) {
    if (!(FixBlobSignatures && writable)) {
      table.PutBlock(first);
      report("Invalid BLOB offset in BLOB file");
      if (!VerifyOnly) FirstBlock = 0;
      return false;
    }
    first->SetSignature(Signature);
    first->SetIsDirty(true);
  }
  const std::int32_t total = first->TotalLength();
  bool sound = true;
  // Readers follow a chain only while each block names the one before it
  // (the first none).
  if (first->PrevNumber() != 0) {
    report("Invalid intra-block pointer in BLOB file");
    if (!VerifyOnly) {
      first->SetPrevNumber(0);
      first->SetIsDirty(true);
    }
    sound = false;
  }
  const std::int64_t bufferSize = BlobBlockBufferSize();
  std::int64_t read = 0;
  TBlock* b = first;
  std::int32_t current = FirstBlock;
  std::unordered_set<std::int32_t> visited{FirstBlock};
  if (total > 0) {
    while (b->NextNumber() != 0) {
      const std::int32_t next = b->NextNumber();
      const auto cut = [&](const char* Text) {
        report(Text);
        if (!VerifyOnly) {
          b->SetNextNumber(0);
          b->SetIsDirty(true);
        }
        sound = false;
      };
      if (read < total && b->Length() != std::min<std::int64_t>(bufferSize, total - read)) {
        cut("Invalid block size in BLOB file");
        break;
      }
      if (next > used || next <= 0) {
        cut("Invalid intra-block pointer in BLOB file");
        break;
      }
      if (visited.count(next) != 0) {
        cut("Recursive intra-block pointer in BLOB file");
        break;
      }
      TBlock* following = fetch(next);
      if (following == nullptr) {
        cut("Invalid intra-block pointer in BLOB file");
        break;
      }
      if (following->PrevNumber() != current) {
        // A block that starts a chain (no predecessor, a signature), or
        // whose own predecessor links to it, belongs to another chain,
        // which this one crossed into; otherwise only its link back was
        // damaged.
        const bool starts = following->PrevNumber() == 0 && following->Signature() != 0;
        if (starts || linksTo(following->PrevNumber(), next)) {
          table.PutBlock(following);
          cut("Invalid intra-block pointer in BLOB file");
          break;
        }
        report("Invalid intra-block pointer in BLOB file");
        if (!VerifyOnly) {
          following->SetPrevNumber(current);
          following->SetIsDirty(true);
        }
        sound = false;
      }
      visited.insert(next);
      if (read < total) read += b->Length();
      if (b != first) table.PutBlock(b);
      b = following;
      current = next;
    }
  }
  if (read < total) read += b->Length();
  if (read != total) {
    report("BLOB size mismatch in BLOB file");
    if (!VerifyOnly) {
      first->SetTotalLength(static_cast<std::int32_t>(read));
      first->SetIsDirty(true);
    }
    sound = false;
  }
  if (b != first) table.PutBlock(b);
  table.PutBlock(first);
  return sound;
}

std::int64_t TDataCursor::GetBlobSpaceUsed() {
  RequireLocal();
  if (BlobFieldCount() == 0) return 0;
  TDataTable& table = Table();
  const std::int64_t blockSize = BlobBlockSize();
  const std::int64_t bufferSize = BlobBlockBufferSize();
  if (bufferSize <= 0) return 0;
  const std::int32_t used = PhysicalBlocksUsed();
  std::vector<const TFieldDefinition*> blobs;
  for (const TFieldDefinition* d : PhysicalFields()) {
    if (d != nullptr && IsStoredBlobField(*d)) blobs.push_back(d);
  }
  std::int64_t space = 0;
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() { Cursor.ReadUnlockTable(); }
  } unlock{*this};
  for (std::int32_t n = 1; n <= PhysicalRecordsUsed(); ++n) {
    TRecord* record = nullptr;
    if (!GetRecord(n, true, false, kDirectionForward, record)) {
      --n;
      continue;
    }
    std::vector<std::int32_t> firsts;
    for (const TFieldDefinition* d : blobs) {
      std::int32_t block = 0;
      std::memcpy(&block, record->Buffer() + d->Offset + 1, sizeof block);
      if (block > 0 && block <= used) firsts.push_back(block);
    }
    PutRecord(record);
    for (std::int32_t block : firsts) {
      TBlock* first = nullptr;
      if (!table.GetBlock(this, block, false, kDirectionNone, first)) continue;
      const std::int64_t total = first->TotalLength() > 0 ? first->TotalLength() : 0;
      table.PutBlock(first);
      space += (total + bufferSize - 1) / bufferSize * blockSize;
    }
  }
  // The free-block chain, each block once: a loop ends the walk.
  std::unordered_set<std::int32_t> seen;
  std::int32_t next = table.GetNextFreeBlockNumber();
  while (next > 0 && next <= used && seen.insert(next).second) {
    space += blockSize;
    TBlock* block = nullptr;
    if (!table.GetBlock(this, next, false, kDirectionNone, block)) break;
    next = block->NextNumber();
    table.PutBlock(block);
  }
  return space;
}

}  // namespace vortaq
