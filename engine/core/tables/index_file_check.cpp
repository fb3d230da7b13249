// The index file's header check at open, and the verification and repair of
// its header and index definitions against the table's field definitions
// and page size (the tests are listed in index_file.h). Sizes are computed
// in 64 bits, so no stored page size can overflow them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"
#include "core/tables/header_repair.h"
#include "core/tables/index_file.h"
#include "library/text/locale.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

constexpr std::int64_t kRecordIDKeyBytes = 5;     // the ID and its flag byte
constexpr std::int64_t kRecordHashKeyBytes = 17;  // the hash and its flag byte
constexpr std::int64_t kRecordIDSuffix = 4;       // after the key of a non-unique index
constexpr std::int64_t kKeysPerPage = 3;

bool ValidNameStart(std::string_view Name) {
  return !Name.empty() && IsIdentStartChar(Name[0]);
}

// Key-field entries are signed 16-bit field numbers.
std::string FieldNumText(std::uint16_t FieldNum) {
  return std::to_string(static_cast<std::int16_t>(FieldNum));
}

// A gap: an entry 0 before the last entry with a field after it.
bool GapAt(const TKeyFields& Fields, std::size_t Position) {
  return Fields.Fields[Position] == 0 && Position + 1 < kMaxKeyFields &&
         Fields.Fields[Position + 1] != 0;
}

// Removes key field Position: the later entries, and their descending
// flags, move down one; the last entry becomes 0.
void RemoveKeyField(TIndexDefinition& Definition, std::size_t Position) {
  for (std::size_t p = Position; p + 1 < kMaxKeyFields; ++p) {
    Definition.KeyFields.Fields[p] = Definition.KeyFields.Fields[p + 1];
    Definition.KeyDescendingFields.Descending[p] = Definition.KeyDescendingFields.Descending[p + 1];
  }
  Definition.KeyFields.Fields[kMaxKeyFields - 1] = 0;
  Definition.KeyDescendingFields.Descending[kMaxKeyFields - 1] = 0;
}

}  // namespace

const TFieldDefinition* TIndexFile::FindKeyField(std::uint16_t FieldNum) const {
  const std::int32_t count = std::min<std::int32_t>(FDataFile.FieldCount(), kMaxFieldDefinitions);
  for (std::int16_t i = 1; i <= count; ++i) {
    const TFieldDefinition* field = FDataFile.GetFieldDefinitionByPos(i);
    if (field != nullptr && field->FieldNum == FieldNum) return field;
  }
  return nullptr;
}

void TIndexFile::CheckHeader() {
  if (FHeader.RebuildPending != 0) {
    TErrorNames names;
    names.DatabaseName = ProperDataDirectoryName();
    names.TableName = GetProperFileName();
    names.Message = "the rebuild of its indexes was cut short: REPAIR TABLE rebuilds them";
    DataEngine()->RaiseError(VORTAQ_INDEXCORRUPT, names);
  }
  if (!ValidPageNumber(FHeader.NextFreePage) || FHeader.IndexCount > kMaxSecondaryIndexes) {
    RaiseTableError(VORTAQ_HEADERCORRUPT);
  }
  const std::int32_t last = FHeader.IndexCount;
  const std::int64_t pageKeyLength =
      (std::int64_t{IndexPageSize()} - kPageHeaderSize) / kKeysPerPage;
  const auto corrupt = [this] { RaiseTableError(VORTAQ_HEADERCORRUPT); };

  for (std::int32_t slot = 0; slot <= last; ++slot) {
    const TIndexDefinition& d = SlotAt(slot);
    const std::string_view name = d.IndexName.View();
    if (slot >= 1) {
      if (!ValidNameStart(name) || StoredLength(d.IndexName) > kMaxStoredNameLength) corrupt();
      for (std::int32_t other = 1; other <= last; ++other) {
        if (other != slot && AnsiSameText(TrimText(SlotAt(other).IndexName.View()), name)) {
          corrupt();
        }
      }
    } else if (!name.empty() || d.KeyUnique == 0 || d.KeyFields.Fields[0] == 0) {
      corrupt();
    }
    if (d.KeyFieldCount < 1 || d.KeyFieldCount > kMaxKeyFields) corrupt();
    std::int64_t keyLength = 0;
    for (std::size_t p = 0; p < kMaxKeyFields; ++p) {
      const std::uint16_t entry = d.KeyFields.Fields[p];
      if (entry == 0) {
        if (GapAt(d.KeyFields, p)) corrupt();
        break;
      }
      if (entry == kRecordIDFieldNum) {
        keyLength += kRecordIDKeyBytes;
      } else if (entry == kRecordHashFieldNum) {
        keyLength += kRecordHashKeyBytes;
      } else {
        const TFieldDefinition* field = FindKeyField(entry);
        if (field == nullptr || field->DataType == ftBlob) corrupt();
        keyLength += std::int64_t{GetFieldKeySize(*field)} + 1;
      }
    }
    if (keyLength < 1 || keyLength > kMaxKeyLength || keyLength > pageKeyLength) corrupt();
    // Keys are built and compared KeySize bytes long, in buffers sized for
    // the longest key the walk allows.
    if (d.KeySize != keyLength + (d.KeyUnique != 0 ? 0 : kRecordIDSuffix)) corrupt();
    if (!ValidPageNumber(FHeader.RootPages[slot]) ||
        !ValidPageNumber(FHeader.DataRootPages[slot])) {
      corrupt();
    }
  }

  const TIndexDefinition& text = SlotAt(kTextIndexSlot);
  if (text.KeyFieldCount > kMaxKeyFields || !AnsiSameText(text.IndexName.View(), kTextIndexName) ||
      text.KeySize != kTextIndexKeySize || text.KeyCompressionType != icFull ||
      text.NoKeyStatistics == 0) {
    corrupt();
  }
  for (std::size_t p = 0; p < kMaxKeyFields; ++p) {
    const std::uint16_t entry = text.KeyFields.Fields[p];
    if (entry == 0) {
      if (GapAt(text.KeyFields, p)) corrupt();
      break;
    }
    const TFieldDefinition* field = FindKeyField(entry);
    if (field == nullptr || !(field->DataType == ftString ||
                              (field->DataType == ftBlob && field->SubType == fstMemo))) {
      corrupt();
    }
  }
  if (!ValidPageNumber(FHeader.RootPages[kTextIndexSlot]) ||
      !ValidPageNumber(FHeader.DataRootPages[kTextIndexSlot])) {
    corrupt();
  }
}

bool TIndexFile::RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) {
  // Any slot may be rewritten below.
  FTouchedSlots = ~std::uint32_t{0};
  THeaderRepairLog log(DataCursor, VerifyOnly);
  const TLocaleID locale = FDataFile.LocaleID();
  const std::int32_t last = std::min<std::int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  const std::int64_t pageKeyLength =
      (std::int64_t{IndexPageSize()} - kPageHeaderSize) / kKeysPerPage;

  if (!ValidPageNumber(FHeader.NextFreePage)) log.Finding("Invalid free index page pointer");

  // The trimmed names of the secondary indexes as they stand, mends
  // included.
  std::array<std::string, kIndexSlots> trimmed;
  for (std::int32_t slot = 1; slot <= last; ++slot) {
    trimmed[slot] = TrimText(SlotAt(slot).IndexName.View());
  }
  const auto nameTaken = [&](std::int32_t Slot, std::string_view Name) {
    const std::string name = TrimText(Name);
    for (std::int32_t other = 1; other <= last; ++other) {
      if (other != Slot && AnsiSameText(trimmed[other], name)) return true;
    }
    return false;
  };
  // Renames to Preferred, cut to 60; a name another secondary index has
  // gives way to one made of the slot ("Idx" and its position keep it
  // apart from its namesakes, a count after it from names of that form).
  const auto rename = [&](std::int32_t Slot, std::string_view Preferred) {
    TIndexDefinition& d = SlotAt(Slot);
    std::string name = CutShortText(Preferred, kMaxStoredNameLength);
    if (nameTaken(Slot, name)) {
      const std::string prefix = "Idx" + std::to_string(Slot) + "_";
      const std::string oldName(d.IndexName.View());
      name = CutShortText(prefix + oldName, kMaxStoredNameLength);
      for (std::int32_t n = 2; nameTaken(Slot, name); ++n) {
        name = CutShortText(prefix + std::to_string(n) + "_" + oldName, kMaxStoredNameLength);
      }
    }
    d.IndexName.Assign(name);
    trimmed[Slot] = TrimText(d.IndexName.View());
  };

  // The walk of a key-field list (see index_file.h). A gap, or a field no
  // definition carries or that the index cannot hold (as the open's check
  // reads them: a BLOB in a key, anything but strings and memos in the
  // full-text index), is a finding; a repair removes the entry and looks
  // at the same position again, a verification goes on with the next.
  // Returns the key length; Walked becomes the entries walked.
  const auto walkKeyFields = [&](TIndexDefinition& d, bool Text, std::size_t& Walked) {
    std::int64_t keyLength = 0;
    std::size_t p = 0;
    while (p < kMaxKeyFields) {
      const std::uint16_t entry = d.KeyFields.Fields[p];
      const TFieldDefinition* field = entry != 0 ? FindKeyField(entry) : nullptr;
      bool invalid = false;
      if (entry == 0) {
        if (!GapAt(d.KeyFields, p)) break;
        invalid = true;
      } else if (Text) {
        invalid = field == nullptr || !(field->DataType == ftString ||
                                        (field->DataType == ftBlob && field->SubType == fstMemo));
      } else if (entry == kRecordIDFieldNum) {
        keyLength += kRecordIDKeyBytes;
      } else if (entry == kRecordHashFieldNum) {
        keyLength += kRecordHashKeyBytes;
      } else if (field != nullptr && field->DataType != ftBlob) {
        keyLength += std::int64_t{GetFieldKeySize(*field)} + 1;
      } else {
        invalid = true;
      }
      if (invalid) {
        log.Finding("Invalid field number " + FieldNumText(entry) + " in index " +
                        ReportName(d.IndexName.View()),
                    kErrorFieldRemoved);
        // Each removal moves a field one entry nearer the front, so the
        // walk ends.
        if (log.Repairing()) {
          RemoveKeyField(d, p);
          continue;
        }
      }
      ++p;
    }
    Walked = p;
    return keyLength;
  };
  // The findings every slot shares after its walk: the key field count and
  // the two page pointers (left alone; the rebuild replaces them).
  const auto checkCountAndPages = [&](std::int32_t Slot, std::size_t Walked) {
    TIndexDefinition& d = SlotAt(Slot);
    const auto forIndex = [&d](std::string_view Text) {
      return std::string(Text) + " for index " + ReportName(d.IndexName.View());
    };
    if (Walked != d.KeyFieldCount) {
      log.Finding(forIndex("Invalid key field count of " + std::to_string(d.KeyFieldCount)));
      if (log.Repairing()) d.KeyFieldCount = static_cast<std::uint8_t>(Walked);
    }
    if (!ValidPageNumber(FHeader.RootPages[Slot])) {
      log.Finding(forIndex("Invalid root page pointer"));
    }
    if (!ValidPageNumber(FHeader.DataRootPages[Slot])) {
      log.Finding(forIndex("Invalid data root page pointer"));
    }
  };

  std::array<bool, kIndexSlots> removeIndex{};
  for (std::int32_t slot = 0; slot <= last; ++slot) {
    TIndexDefinition& d = SlotAt(slot);
    if (log.Repairing()) d.RemoveIndex = 0;
    std::string upper = TrimText(d.IndexName.View());
    LocaleUpperCase(locale, upper);
    const auto forIndex = [&d](std::string_view Text) {
      return std::string(Text) + " for index " + ReportName(d.IndexName.View());
    };

    // The name with a "_" before it, appended rather than "_" + name, which
    // GCC 12 misreads (-Wstringop-overflow).
    const auto underscored = [&d] {
      std::string name(1, '_');
      name += d.IndexName.View();
      return name;
    };

    if (slot >= 1) {
      // The name as stored, as the open's check reads it: a blank before
      // it, or a byte whose capital would pass (255), fails there.
      if (!ValidNameStart(d.IndexName.View())) {
        log.Finding(forIndex("Invalid index name"));
        if (log.Repairing()) rename(slot, underscored());
      }
      if (StoredLength(d.IndexName) > kMaxStoredNameLength) {
        log.Finding(forIndex("Invalid index name (too long)"));
        if (log.Repairing()) rename(slot, d.IndexName.View());
      }
      for (std::int32_t other = 1; other <= last; ++other) {
        if (other == slot || !AnsiSameText(trimmed[other], upper)) continue;
        log.Finding("Duplicate index name for index " + ReportName(d.IndexName.View()));
        if (log.Repairing()) rename(slot, underscored());
      }
    } else if (!d.IndexName.Empty() || d.KeyUnique == 0 || d.KeyFields.Fields[0] == 0) {
      log.Finding("Invalid primary index definition");
      if (log.Repairing()) {
        if (d.KeyFields.Fields[0] == 0) {
          d = AutoPrimaryIndexDefinition();
        } else {
          d.IndexName.Assign({});
          d.KeyUnique = 1;
        }
      }
    }

    std::size_t walked = 0;
    const std::int64_t keyLength = walkKeyFields(d, false, walked);
    if (keyLength == 0 || keyLength > kMaxKeyLength || keyLength > pageKeyLength) {
      log.Finding(forIndex("Invalid key size of " + std::to_string(keyLength)), kErrorIndexRemoved);
      removeIndex[slot] = true;
      if (log.Repairing()) d.RemoveIndex = 1;
    }
    if (!removeIndex[slot]) {
      const std::int64_t keySize = keyLength + (d.KeyUnique != 0 ? 0 : kRecordIDSuffix);
      if (d.KeySize != keySize) {
        log.Finding(forIndex("Invalid key size of " + std::to_string(d.KeySize)));
        if (log.Repairing()) d.KeySize = static_cast<std::uint16_t>(keySize);
      }
    }
    checkCountAndPages(slot, walked);
  }

  TIndexDefinition& text = SlotAt(kTextIndexSlot);
  if (!AnsiSameText(text.IndexName.View(), kTextIndexName) || text.KeySize != kTextIndexKeySize ||
      text.KeyCompressionType != icFull || text.NoKeyStatistics == 0) {
    log.Finding("Invalid index definition for index " + ReportName(text.IndexName.View()));
    if (log.Repairing()) {
      text.IndexName.Assign(kTextIndexName);
      text.KeySize = kTextIndexKeySize;
      text.KeyCompressionType = icFull;
      text.NoKeyStatistics = 1;
    }
  }
  std::size_t walked = 0;
  walkKeyFields(text, true, walked);
  checkCountAndPages(kTextIndexSlot, walked);

  if (log.Repairing()) {
    for (std::int32_t slot = last; slot >= 1; --slot) {
      if (removeIndex[slot]) DeleteIndex(static_cast<std::uint8_t>(slot), true);
    }
    // A damaged primary index whose first key field is the record ID passes
    // for the automatic one, which DeleteIndex leaves alone: it is reset
    // here whatever it looks like.
    if (removeIndex[kPrimaryIndexSlot]) {
      SlotAt(kPrimaryIndexSlot) = AutoPrimaryIndexDefinition();
      FHeader.RootPages[kPrimaryIndexSlot] = 0;
    }
    FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
  }
  return log.Sound();
}

}  // namespace vortaq
