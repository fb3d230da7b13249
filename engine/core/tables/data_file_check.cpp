// The data file's header check at open, and the verification and repair of
// its header and field definitions against each other and against the
// file's size (the tests are listed in data_file.h). Nothing here divides
// by a stored size: the record length the file tests divide by is the one
// computed from the definitions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_file.h"
#include "core/tables/header_repair.h"
#include "core/tables/index_file.h"
#include "library/os/buffers.h"
#include "library/text/locale.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

constexpr std::int64_t kRecordLengthMultiple = 8;
constexpr std::uint16_t kMaxWideLength = 256;
constexpr std::uint16_t kMaxDeclaredLength = 512;
constexpr std::string_view kRepairedNamePrefix = "Repaired_Fld";

// Strings, bytes and variable bytes declare their size in Length.
bool HasDeclaredLength(std::uint8_t DataType) {
  return DataType == ftString || DataType == ftBytes || DataType == ftVarBytes;
}

std::uint16_t MaxDeclaredLength(const TFieldDefinition& Definition) {
  return Definition.SubType == fstWideString ? kMaxWideLength : kMaxDeclaredLength;
}

bool ValidNameStart(std::string_view Name) {
  return !Name.empty() && IsIdentStartChar(Name[0]);
}

// Field numbers are signed 16-bit: -1 and -2 name the system fields.
std::string FieldNumText(std::uint16_t FieldNum) {
  return std::to_string(static_cast<std::int16_t>(FieldNum));
}

}  // namespace

void TDataFile::CheckHeader() {
  if (FHeader.LocaleID != kNoLocale && !OSIsValidLocale(FHeader.LocaleID)) {
    RaiseTableError(VORTAQ_CANNOTLOADLDDRV);
  }
  const std::int32_t count = FHeader.FieldCount;
  if (count > kMaxFieldDefinitions) RaiseTableError(VORTAQ_HEADERCORRUPT);
  std::vector<std::string> trimmed(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i) {
    if (Slot(i) == nullptr) RaiseTableError(VORTAQ_HEADERCORRUPT);
    trimmed[i - 1] = TrimText(Slot(i)->FieldName.View());
  }

  std::int64_t running = kRecordPrefixSize;
  bool blobFields = FHeader.BlobFieldCount != 0;
  for (std::int32_t i = 1; i <= count; ++i) {
    TFieldDefinition& d = *Slot(i);
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    const std::string_view name = d.FieldName.View();
    bool sound = ValidNameStart(name) && StoredLength(d.FieldName) <= kMaxStoredNameLength;
    for (std::int32_t j = 1; sound && j <= count; ++j) {
      const TFieldDefinition* other = Slot(j);
      if (j != i && other != nullptr && (other->FieldNum == d.FieldNum || AnsiSameText(trimmed[j - 1], name))) {
        sound = false;
      }
    }
    sound = sound && d.DataType != ftUnknown;
    sound =
        sound && (HasDeclaredLength(d.DataType) ? d.Length <= MaxDeclaredLength(d) : d.Length == 0);
    sound = sound && IsValidFieldValue(d.Default.View(), d.DataType) &&
            IsValidFieldValue(d.Minimum.View(), d.DataType) &&
            IsValidFieldValue(d.Maximum.View(), d.DataType);
    sound = sound && (d.DataType == ftBCD || d.Decimals == 0);
    sound = sound && d.Offset == running;
    running += std::int64_t{d.DataSize} + 1;
    sound = sound && d.FieldNum == i;
    if (!sound) RaiseTableError(VORTAQ_HEADERCORRUPT);
    blobFields = blobFields || d.DataType == ftBlob;
  }

  const std::int64_t recordLength = RoundUpToMultiple(running, kRecordLengthMultiple);
  if (FHeader.RecordLength != recordLength) RaiseTableError(VORTAQ_HEADERCORRUPT);
  const TBlockSpan span = WholeBlocks(GetSize(), DataHeaderSize(count), recordLength);
  if (span.Remainder != 0 || FHeader.NextEndingRecord != span.Blocks + 1 ||
      FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > span.Blocks) {
    RaiseTableError(VORTAQ_HEADERCORRUPT);
  }
  // The sizes the index and BLOB files divide by.
  if ((blobFields && !UsableBlobBlockSize(FHeader.BlobBlockSize)) ||
      !UsableIndexPageSize(FHeader.IndexPageSize)) {
    RaiseTableError(VORTAQ_HEADERCORRUPT);
  }
}

std::int32_t TDataFile::StoredDefinitionRun() {
  const std::int64_t room = (GetSize() - kDataHeaderSize) / kFieldDefinitionSize;
  const std::int32_t most =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 0, kMaxFieldDefinitions));
  if (most == 0) return 0;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(most) * kFieldDefinitionSize);
  {
    TFileSectionLock lock(*this);
    Seek(kDataHeaderSize, kSeekFromStart);
    Read(stored.data(), static_cast<std::int32_t>(stored.size()), false);
  }
  // The area is enciphered as one run; the start of a run deciphers alike.
  if (Encrypted()) FDataTable.Decrypt(stored.data(), static_cast<std::int32_t>(stored.size()));
  std::int64_t running = kRecordPrefixSize;
  std::int32_t run = 0;
  for (std::int32_t i = 1; i <= most; ++i) {
    TFieldDefinition d;
    std::memcpy(&d, stored.data() + std::size_t(i - 1) * kFieldDefinitionSize, sizeof d);
    SetFieldDataSize(d);
    if (d.FieldNum != i || !ValidNameStart(d.FieldName.View()) ||
        StoredLength(d.FieldName) > kMaxStoredNameLength || d.DataType == ftUnknown ||
        d.Offset != running) {
      break;
    }
    running += std::int64_t{d.DataSize} + 1;
    const std::int64_t length = RoundUpToMultiple(running, kRecordLengthMultiple);
    if (length > FHeader.RecordLength) break;
    if (length == FHeader.RecordLength) run = i;
  }
  return run;
}

bool TDataFile::RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) {
  THeaderRepairLog log(DataCursor, VerifyOnly);
  // Every engine knows the same locales: one it does not know is a damaged
  // header, which the open refuses. The default locale takes its place.
  if (FHeader.LocaleID != kNoLocale && !OSIsValidLocale(FHeader.LocaleID)) {
    log.Finding("Invalid locale ID of " + std::to_string(FHeader.LocaleID) + " in table header");
    if (log.Repairing()) FHeader.LocaleID = kNoLocale;
  }
  // A count below the definitions that stand there would read them as
  // records, and the record tests would cut them away.
  const std::int32_t stored = StoredDefinitionRun();
  if (stored > FHeader.FieldCount) {
    log.Finding("Invalid field count of " + std::to_string(FHeader.FieldCount) +
                " in table header");
    if (log.Repairing()) {
      FHeader.FieldCount = static_cast<std::uint16_t>(stored);
      for (std::int32_t i = 0; i < stored; ++i) {
        std::unique_ptr<TFieldDefinition>& slot = Place(static_cast<std::size_t>(i));
        if (!slot) slot = std::make_unique<TFieldDefinition>();
      }
      ReadFieldDefinitions();
    }
  }
  const std::int32_t count = DefinitionSlots();
  const TLocaleID locale = FHeader.LocaleID;

  // The trimmed names as they stand, mends included.
  std::vector<std::string> trimmed(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i) {
    if (Slot(i) != nullptr) trimmed[i - 1] = TrimText(Slot(i)->FieldName.View());
  }
  const auto nameTaken = [&](std::int32_t Position, std::string_view Name) {
    const std::string name = TrimText(Name);
    for (std::int32_t j = 1; j <= count; ++j) {
      if (j != Position && Slot(j) != nullptr && AnsiSameText(trimmed[j - 1], name)) return true;
    }
    return false;
  };
  // A name of its own for the field at Position, made from OldName: the
  // position after "Fld" keeps it apart from its namesakes, and a count
  // after it from names that already have that form. Of the candidates
  // with a count, at most count - 1 can be taken.
  const auto spareName = [&](std::int32_t Position, std::string_view OldName) {
    const std::string prefix = "Fld" + std::to_string(Position) + "_";
    std::string name = CutShortText(prefix + std::string(OldName), kMaxStoredNameLength);
    for (std::int32_t n = 2; nameTaken(Position, name); ++n) {
      name = CutShortText(prefix + std::to_string(n) + "_" + std::string(OldName),
                          kMaxStoredNameLength);
    }
    return name;
  };
  // Renames to Preferred, cut to 60, unless another field has that name.
  const auto rename = [&](std::int32_t Position, std::string_view Preferred) {
    TFieldDefinition& d = *Slot(Position);
    std::string name = CutShortText(Preferred, kMaxStoredNameLength);
    if (nameTaken(Position, name)) name = spareName(Position, d.FieldName.View());
    d.FieldName.Assign(name);
    trimmed[Position - 1] = TrimText(d.FieldName.View());
  };

  std::int64_t running = kRecordPrefixSize;
  std::int32_t blobFields = 0;
  for (std::int32_t i = 1; i <= count; ++i) {
    if (Slot(i) == nullptr) continue;
    TFieldDefinition& d = *Slot(i);
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    std::string upper(d.FieldName.View());
    LocaleUpperCase(locale, upper);
    const bool tooLong = StoredLength(d.FieldName) > kMaxStoredNameLength;
    // "for field <name> in table header", the name as it stands now.
    const auto forField = [&d](std::string_view Text) {
      return std::string(Text) + " for field " + ReportName(d.FieldName.View()) +
             " in table header";
    };

    if (upper.empty()) {
      log.Finding("Invalid field name (blank) for field # " + FieldNumText(d.FieldNum) +
                  " in table header");
      if (log.Repairing()) {
        rename(i, std::string(kRepairedNamePrefix) + FieldNumText(d.FieldNum));
      }
    } else if (!ValidNameStart(d.FieldName.View())) {
      // The name as stored, as the open's check reads it: the capital of
      // byte 255 would pass.
      log.Finding(forField("Invalid field name (first character)"));
      if (log.Repairing()) rename(i, "_" + std::string(d.FieldName.View()));
    }
    if (tooLong) {
      log.Finding(forField("Invalid field name (too long)"));
      if (log.Repairing()) rename(i, d.FieldName.View());
    }
    // A name an earlier mend gave is the field's own already; once the
    // name is known to be, the other duplicates need no new one.
    bool ownName = false;
    for (std::int32_t j = 1; j <= count; ++j) {
      if (j == i || Slot(j) == nullptr || !AnsiSameText(trimmed[j - 1], upper)) continue;
      log.Finding(forField("Invalid field name (duplicate)"));
      if (log.Repairing() && !ownName) {
        if (nameTaken(i, d.FieldName.View())) {
          d.FieldName.Assign(spareName(i, d.FieldName.View()));
          trimmed[i - 1] = TrimText(d.FieldName.View());
        }
        ownName = true;
      }
    }

    if (d.DataType == ftUnknown) {
      log.Finding(forField("Invalid field data type (Unknown)"), kErrorNotFixed);
    }
    if (HasDeclaredLength(d.DataType)) {
      const std::uint16_t limit = MaxDeclaredLength(d);
      if (d.Length > limit) {
        log.Finding(forField("Invalid field length") + " (" + std::to_string(d.Length) + ")");
        if (log.Repairing()) {
          d.Length = limit;
          SetFieldDataSize(d);
        }
      }
      if (d.Length == 0) {
        log.Finding(forField("Invalid field length") + " (0)", kErrorNotFixed);
      }
    } else if (d.Length != 0) {
      log.Finding(forField("Invalid field length"));
      if (log.Repairing()) {
        // The types that take their size from Length keep it in step.
        d.Length = 0;
        SetFieldDataSize(d);
      }
    }
    if (!IsValidFieldValue(d.Default.View(), d.DataType)) {
      log.Finding(forField("Invalid default value"));
      if (log.Repairing()) d.Default.Assign({});
    }
    if (!IsValidFieldValue(d.Minimum.View(), d.DataType)) {
      log.Finding(forField("Invalid minimum value"));
      if (log.Repairing()) d.Minimum.Assign({});
    }
    if (!IsValidFieldValue(d.Maximum.View(), d.DataType)) {
      log.Finding(forField("Invalid maximum value"));
      if (log.Repairing()) d.Maximum.Assign({});
    }
    if (d.DataType != ftBCD && d.Decimals != 0) {
      log.Finding(forField("Invalid field decimals"));
      if (log.Repairing()) {
        d.Decimals = 0;
        SetFieldDataDecimals(d);
      }
    }
    if (d.Offset != running) {
      // An offset past the 16 bits of the slot cannot be stored.
      if (running > std::numeric_limits<std::uint16_t>::max()) {
        log.Finding(forField("Invalid field offset"), kErrorNotFixed);
      } else {
        log.Finding(forField("Invalid field offset"));
        if (log.Repairing()) d.Offset = static_cast<std::uint16_t>(running);
      }
    }
    running += std::int64_t{d.DataSize} + 1;
    if (d.FieldNum != i) {
      log.Finding(forField("Invalid field number"));
      if (log.Repairing()) d.FieldNum = static_cast<std::uint16_t>(i);
    }
    if (d.DataType == ftBlob) ++blobFields;
  }

  // The file after the definitions, measured in computed records; none
  // when the definitions need more than a record can hold.
  const std::int64_t computed = RoundUpToMultiple(running, kRecordLengthMultiple);
  const bool lengthFits = computed <= kMaxRecordLength;
  if (FHeader.RecordLength != computed) {
    if (!lengthFits) {
      log.Finding("Invalid physical record length in table header", kErrorNotFixed);
    } else {
      log.Finding("Invalid physical record length in table header");
      if (log.Repairing()) FHeader.RecordLength = static_cast<std::uint16_t>(computed);
    }
  }
  if (lengthFits) {
    const std::int64_t headerBytes = DataHeaderSize(FHeader.FieldCount);
    TBlockSpan span = WholeBlocks(GetSize(), headerBytes, computed);
    if (span.Remainder != 0) {
      log.Finding("Physical records not aligned on even record size boundaries");
      if (log.Repairing()) {
        CutFile(GetSize() - span.Remainder);
        span = WholeBlocks(GetSize(), headerBytes, computed);
      }
    }
    if (FHeader.NextEndingRecord != span.Blocks + 1) {
      if (span.Blocks >= std::numeric_limits<std::int32_t>::max()) {
        log.Finding("Physical record count not correct", kErrorNotFixed);
      } else {
        log.Finding("Physical record count not correct");
        if (log.Repairing()) FHeader.NextEndingRecord = static_cast<std::int32_t>(span.Blocks + 1);
      }
    }
    if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > span.Blocks) {
      log.Finding("Invalid next free record pointer");
      if (log.Repairing()) FHeader.NextFreeRecord = 0;
    }
  }
  if (FHeader.BlobFieldCount != blobFields) {
    log.Finding("Invalid BLOB field count in table header");
    if (log.Repairing()) FHeader.BlobFieldCount = static_cast<std::uint16_t>(blobFields);
  }

  if (log.Repairing()) {
    FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
    // The free chain is always rebuilt by the cursor's repair.
    FHeader.NextFreeRecord = 0;
    MarkHeaderDirty();
    FFieldsAreDirty = true;
  }
  return log.Sound();
}

}  // namespace vortaq
