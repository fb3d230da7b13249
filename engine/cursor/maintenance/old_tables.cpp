// Readers of the layouts of table format versions 0 to 5, and the
// conversion of their locale-dependent default and limit texts.
#include "cursor/maintenance/old_tables.h"

#include <cstring>

#include "core/definitions/field_definitions.h"
#include "library/text/text_routines.h"
#include "library/values/date_time_text.h"
#include "library/values/format_settings.h"
#include "library/values/number_text.h"
#include "library/values/numeric.h"
#include "library/values/text_forms.h"

namespace vortaq {
namespace {

// A stored short text of at most Capacity characters.
std::string_view OldText(const std::uint8_t* Stored, std::size_t Capacity) {
  // The length byte comes from the file: 200 in a 30-character slot is cut to 30, so the view
  // stays inside the slot.
  const std::size_t length = Stored[0] <= Capacity ? Stored[0] : Capacity;
  return std::string_view(reinterpret_cast<const char*>(Stored + 1), length);
}

// Folds only ASCII a to z, whatever the locale; other bytes must match exactly.
bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const auto a = static_cast<unsigned char>(A[i]);
    const auto b = static_cast<unsigned char>(B[i]);
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (upper(a) != upper(b)) return false;
  }
  return true;
}

}  // namespace

// Copied bytewise because stored fields may lie at unaligned offsets; the byte order is the
// machine's own.
std::int32_t LoadInt32(const std::uint8_t* Stored) {
  std::int32_t value;
  std::memcpy(&value, Stored, sizeof value);
  return value;
}

std::uint16_t LoadUInt16(const std::uint8_t* Stored) {
  std::uint16_t value;
  std::memcpy(&value, Stored, sizeof value);
  return value;
}

void StoreInt32(std::uint8_t* Stored, std::int32_t Value) {
  std::memcpy(Stored, &Value, sizeof Value);
}

// Before version 5 a reference is a byte offset into the BLOB file, and the result is a block
// number counted from 1. With blocks of 512 bytes, kOldBlobHeaderSize gives 1 and
// kOldBlobHeaderSize + 512 gives 2; an offset within a block yields that block.
std::int32_t OldBlobReferenceToBlock(std::int32_t Reference, std::int32_t OldBlockSize,
                                     std::uint8_t Version) {
  if (Version >= 5) return Reference;
  if (Reference <= 0 || OldBlockSize <= 0) return 0;
  // An offset inside the file header can name no block, so it becomes 0, which the table code
  // takes as an empty BLOB.
  if (Reference < kOldBlobHeaderSize) return 0;
  return (Reference - kOldBlobHeaderSize) / OldBlockSize + 1;
}

TOldField ReadOldFieldDefinition(const std::uint8_t* Stored, std::uint8_t Version) {
  // From version 3 the offset moves from byte 88 to 90 and the limit and default texts move by two
  // as well. Each of these texts takes 51 bytes, a length byte and 50 characters, hence 94, 145
  // and 196.
  const bool wide = Version >= 3;
  TOldField result;
  TFieldDefinition& d = result.Definition;
  d.FieldNum = LoadUInt16(Stored);
  d.FieldName.Assign(OldText(Stored + 2, 30));
  d.Description.Assign(OldText(Stored + 33, 50));
  d.DataType = Stored[84];
  d.SubType = Stored[85];
  d.Length = Stored[86];
  d.Decimals = Stored[87];
  // Kept apart from Decimals, since from version 3 the two come from different bytes, 89 and 87.
  result.StoredDecimals = wide ? Stored[89] : Stored[87];
  result.OldOffset = LoadUInt16(Stored + (wide ? 90 : 88));
  d.Required = Stored[wide ? 92 : 90];
  // Version 3 already has the wide layout, but its byte 93 is not taken as a case setting.
  d.CharCase = Version >= 4 ? Stored[93] : 0;
  d.Minimum.Assign(OldText(Stored + (wide ? 94 : 92), 50));
  d.Maximum.Assign(OldText(Stored + (wide ? 145 : 143), 50));
  d.Default.Assign(OldText(Stored + (wide ? 196 : 194), 50));
  d.Compression = 0;
  // Only the none, memo and graphic subtypes survive for a BLOB; another stored value falls back
  // to none.
  if (d.DataType == ftBlob && d.SubType != fstNone && d.SubType != fstMemo &&
      d.SubType != fstGraphic) {
    d.SubType = fstNone;
  }
  return result;
}

TIndexDefinition ReadOldIndexEntry(const std::uint8_t* Stored, std::uint8_t Version,
                                   std::int32_t EntryOffset) {
  // From version 3 the key size takes two bytes instead of one, which moves the flags after it by
  // one; the compression byte at 36 then moves the field count by two, from 35 to 37.
  const bool wide = Version >= 3;
  const std::uint8_t* e = Stored + EntryOffset;
  TIndexDefinition d{};
  d.IndexName.Assign(OldText(e, 30));
  d.KeySize = wide ? LoadUInt16(e + 31) : e[31];
  d.KeyDescending = e[wide ? 33 : 32];
  // An old entry has one direction for the whole key, so every per-field flag receives it.
  for (auto& flag : d.KeyDescendingFields.Descending) flag = d.KeyDescending;
  d.KeyCaseInsensitive = e[wide ? 34 : 33];
  d.KeyUnique = e[wide ? 35 : 34];
  d.KeyCompressionType = wide ? e[36] : 0;
  d.KeyFieldCount = e[wide ? 37 : 35];
  // Field numbers are two bytes each. The narrow layout starts them right after the count; the
  // wide one starts them at 54.
  const std::uint8_t* fields = e + (wide ? 54 : 36);
  for (std::int32_t k = 0; k < kOldKeyFieldCount; ++k) {
    d.KeyFields.Fields[k] = LoadUInt16(fields + 2 * k);
  }
  d.NoKeyStatistics = 0;
  d.IndexChanged = 0;
  d.RemoveIndex = 0;
  return d;
}

// Parses the text by the current locale and writes it back in the ANSI form, so it no longer
// depends on that locale. Text that does not parse is returned unchanged rather than dropped.
std::string UpgradeDefaultValue(std::string_view Text, std::uint8_t DataType) {
  if (Text.empty()) return std::string(Text);
  TDateTime value = 0;
  switch (DataType) {
    case ftDate:
      if (SameText(Text, "DATE")) return "CURRENT_DATE";
      if (IsValidLocaleDateStr(Text) && TryStrToDate(Text, value)) return DateToAnsiStr(value);
      return std::string(Text);
    case ftTime:
      if (SameText(Text, "TIME")) return "CURRENT_TIME";
      if (IsValidLocaleTimeStr(Text) && TryStrToTime(Text, value)) {
        return TimeToAnsiStr(value, true);
      }
      return std::string(Text);
    case ftTimeStamp:
      if (SameText(Text, "NOW")) return "CURRENT_TIMESTAMP";
      if (SameText(Text, "DATE")) return "CURRENT_DATE";
      if (SameText(Text, "TIME")) return "CURRENT_TIME";
      // The full date and time is tried first, then a date alone, then a time alone; each result
      // keeps only the parts its text had.
      if (IsValidLocaleDateTimeStr(Text) && TryStrToDateTime(Text, value)) {
        return DateTimeToAnsiStr(value, true);
      }
      if (IsValidLocaleDateStr(Text) && TryStrToDate(Text, value)) return DateToAnsiStr(value);
      if (IsValidLocaleTimeStr(Text) && TryStrToTime(Text, value)) {
        return TimeToAnsiStr(value, true);
      }
      return std::string(Text);
    case ftFloat:
    case ftBCD: {
      TLocaleSettings settings;
      GetLocaleSettings(settings);
      if (DataType == ftFloat) {
        long double number = 0;
        // The locale's decimal separator decides the reading: where it is a comma, 1,5 is one and
        // a half.
        if (TryTextToFloat(Text, settings.DecimalSeparator, number)) return FloatToAnsiStr(number);
      } else {
        Currency number = 0;
        if (TryTextToCurr(Text, settings.DecimalSeparator, number)) return CurrToAnsiStr(number);
      }
      return std::string(Text);
    }
    default:
      return std::string(Text);
  }
}

}  // namespace vortaq
