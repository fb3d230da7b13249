// Record buffers: the prefix, field values, defaults, constraints, the hash.
#include "cursor/records/record_buffers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "library/expression/exp_evaluate.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "library/values/bcd.h"
#include "library/values/date_time.h"
#include "library/values/number_text.h"
#include "library/values/numeric.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"
#include "library/values/text_forms.h"

namespace vortaq {
namespace {

// Words that DateTimeParts and DefaultFieldValue take in place of a literal. They are resolved on
// each call, so a default or limit that uses one can give a different value each time.
constexpr std::string_view kCurrentGUID = "CURRENT_GUID";
constexpr std::string_view kCurrentDate = "CURRENT_DATE";
constexpr std::string_view kCurrentTime = "CURRENT_TIME";
constexpr std::string_view kCurrentTimeStamp = "CURRENT_TIMESTAMP";

// Goes through the unsigned little-endian load, so a negative number comes back from its bit
// pattern: bytes FF FF FF FF give -1.
std::int32_t LoadRecordInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(LoadLE32(p));
}

void StoreRecordInt32(std::uint8_t* p, std::int32_t v) {
  StoreLE32(p, static_cast<std::uint32_t>(v));
}

// AnsiSameText ignores case, so "current_date" matches as well as "CURRENT_DATE". The whole text
// must match; a word with blanks around it falls through to the literal parsers.
bool IsWord(std::string_view Text, std::string_view Word) {
  return AnsiSameText(Text, Word);
}

// The local date and time now, as a day number and milliseconds of the day.
void LocalNow(std::int32_t& DayNumber, std::int32_t& MsOfDay) {
  // Both parts come from one reading of the clock, so a call around midnight cannot pair the old
  // day with the new time.
  if (!TryDateTimeToParts(OSGetLocalDateTime(), DayNumber, MsOfDay)) {
    RaiseConvertError(kInvalidDateTimeValue, {});
  }
}

// The date-time of a date, time or timestamp text as a day number and
// milliseconds (a time lies on 1899-12-30), the CURRENT_ words included.
void DateTimeParts(std::string_view Text, std::uint8_t DataType, std::int32_t& DayNumber,
                   std::int32_t& MsOfDay) {
  std::int32_t today = 0;
  std::int32_t now = 0;
  // The field's type decides which words are understood and which part is forced to a base value.
  // Text that is neither a known word nor convertible ends in a conversion error, so the outputs
  // are to be used only on normal return.
  switch (DataType) {
    case ftDate:
      if (IsWord(Text, kCurrentDate)) {
        LocalNow(DayNumber, now);
      } else if (!TryDateTimeToParts(AnsiStrToDate(Text), DayNumber, now)) {
        RaiseConvertError(kInvalidDate, {Text});
      }
      // The time of day went into now and is dropped; a date is its day number alone.
      MsOfDay = 0;
      return;
    case ftTime:
      if (IsWord(Text, kCurrentTime)) {
        LocalNow(today, MsOfDay);
      } else if (!TryDateTimeToParts(AnsiStrToTime(Text), today, MsOfDay)) {
        RaiseConvertError(kInvalidTime, {Text});
      }
      // The day from the clock or the parser is dropped for the base day, so two times differ only
      // by their milliseconds.
      DayNumber = kDateDelta;
      return;
    default:
      // A timestamp takes all three words: CURRENT_DATE gives today at midnight, CURRENT_TIME the
      // present time on the base day, and CURRENT_TIMESTAMP keeps both parts.
      if (IsWord(Text, kCurrentTimeStamp)) {
        LocalNow(DayNumber, MsOfDay);
      } else if (IsWord(Text, kCurrentDate)) {
        LocalNow(DayNumber, MsOfDay);
        MsOfDay = 0;
      } else if (IsWord(Text, kCurrentTime)) {
        LocalNow(DayNumber, MsOfDay);
        DayNumber = kDateDelta;
      } else if (!TryDateTimeToParts(AnsiStrToDateTime(Text), DayNumber, MsOfDay)) {
        RaiseConvertError(kInvalidDateTime, {Text});
      }
      return;
  }
}

// A timestamp's stored double of day number and milliseconds.
double TimeStampValue(std::int32_t DayNumber, std::int32_t MsOfDay) {
  // The day is widened before the product: with 86,400,000 ms a day, day 25 already gives
  // 2,160,000,000, past a signed 32-bit integer. Day 2 and 500 ms give 172,800,500.
  return static_cast<double>(DayNumber) * kMSecsPerDay + MsOfDay;
}

// Copies the bytes because a value follows a one-byte flag in the record and need not be aligned
// for T. The bytes are read in the machine's own order, unlike the LoadLE helpers.
template <class T>
T Load(const std::uint8_t* Value) {
  T v;
  std::memcpy(&v, Value, sizeof v);
  return v;
}

// Uses only the less-than operator. If either side is a NaN both tests fail and the result is 0,
// which CheckFieldConstraint takes as within the limit.
template <class T>
int Compare(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// -1, 0 or 1: the value against the constraint text; 0 for the types that
// have no order here.
int CompareWithConstraint(std::string_view Constraint, const TFieldDefinition& Definition,
                          const std::uint8_t* Value, TLocaleID LocaleID) {
  switch (Definition.DataType) {
    case ftString: {
      // The constraint is a view that need not end in a zero, and LocaleCompareStr is given C
      // strings, so it is copied first.
      const std::string text(Constraint);
      std::string value(reinterpret_cast<const char*>(Value), Definition.DataSize);
      // The slot is padded with zeros, so the value is cut at the first one: a 6-byte slot holding
      // "ab" and four zeros compares as "ab".
      value.resize(std::strlen(value.c_str()));
      return LocaleCompareStr(LocaleID, value.c_str(), text.c_str(), 0, TextCase::Sensitive);
    }
    case ftDate:
    case ftTime:
    // The limit is brought to the form in which the type is stored: a day number or milliseconds
    // as 32-bit integers, a timestamp as one double.
    case ftTimeStamp: {
      std::int32_t day = 0;
      std::int32_t ms = 0;
      DateTimeParts(Constraint, Definition.DataType, day, ms);
      if (Definition.DataType == ftDate) return Compare(LoadRecordInt32(Value), day);
      if (Definition.DataType == ftTime) return Compare(LoadRecordInt32(Value), ms);
      return Compare(LoadDoubleLE(Value), TimeStampValue(day, ms));
    }
    case ftSmallInt:
      // The stored value is widened and the limit is not narrowed. A minimum of 40000 on this type
      // therefore stays 40000 and lies above whatever the field can hold.
      return Compare<std::int32_t>(Load<std::int16_t>(Value), AnsiStrToInt(Constraint));
    case ftInteger:
      return Compare<std::int32_t>(LoadRecordInt32(Value), AnsiStrToInt(Constraint));
    case ftWord:
      return Compare<std::int32_t>(Load<std::uint16_t>(Value), AnsiStrToInt(Constraint));
    case ftFloat:
      return Compare<long double>(LoadDoubleLE(Value), AnsiStrToFloat(Constraint));
    case ftBCD: {
      TBcd bcd;
      std::memcpy(&bcd, Value, sizeof bcd);
      return Compare(BCDToCurrOrZero(bcd), AnsiStrToCurr(Constraint));
    }
    case ftLargeInt:
      return Compare(static_cast<std::int64_t>(LoadLE64(Value)), StrToInt64(Constraint));
    // A result of 0 is neither below a minimum nor above a maximum, so limits on these types never
    // fail. Booleans are handled before this call, in CheckFieldConstraint.
    default:
      return 0;
  }
}

// A wide string: two-byte characters up to a zero character, at most
// (Size - 1) div 2 of them, trailing blank characters removed; the slot is
// zero already.
void PutWideString(std::uint8_t* Value, std::size_t Size, const std::uint8_t* Text) {
  // The test for zero keeps the unsigned subtraction from wrapping. A size of 21 gives (21 - 1) /
  // 2 = 10 characters, or 20 bytes.
  const std::size_t limit = Size > 0 ? (Size - 1) / 2 : 0;
  std::size_t count = 0;
  while (count < limit && (Text[2 * count] | Text[2 * count + 1]) != 0) ++count;
  while (count > 0 && Text[2 * count - 2] == ' ' && Text[2 * count - 1] == 0) --count;
  if (count != 0) std::memcpy(Value, Text, 2 * count);
}

}  // namespace

std::uint8_t GetRecordStatus(const std::uint8_t* RecordBuffer) {
  return RecordBuffer[kRecordStatusOffset];
}

void PutRecordStatus(std::uint8_t* RecordBuffer, std::uint8_t Value) {
  RecordBuffer[kRecordStatusOffset] = Value;
}

// The number is held at the link offset. PutRecordNo writes the same four bytes, so storing a
// number replaces whatever was there.
std::int32_t GetRecordNo(const std::uint8_t* RecordBuffer) {
  return LoadRecordInt32(RecordBuffer + kRecordLinkOffset);
}

void PutRecordNo(std::uint8_t* RecordBuffer, std::int32_t Value) {
  StoreRecordInt32(RecordBuffer + kRecordLinkOffset, Value);
}

std::int32_t GetRecordID(const std::uint8_t* RecordBuffer) {
  return LoadRecordInt32(RecordBuffer + kRecordIDOffset);
}

void PutRecordID(std::uint8_t* RecordBuffer, std::int32_t Value) {
  StoreRecordInt32(RecordBuffer + kRecordIDOffset, Value);
}

TMD5Digest GetRecordHash(const std::uint8_t* RecordBuffer) {
  TMD5Digest digest;
  std::memcpy(&digest, RecordBuffer + kRecordHashOffset, sizeof digest);
  return digest;
}

// Only stores the digest. Changing a field afterwards does not update it; the caller has to
// calculate the hash again.
void PutRecordHash(std::uint8_t* RecordBuffer, const TMD5Digest& Value) {
  std::memcpy(RecordBuffer + kRecordHashOffset, &Value, sizeof Value);
}

bool IsSystemField(const TFieldDefinition& Definition) {
  return IsSystemFieldNum(Definition.FieldNum);
}

void GetFieldValue(const TFieldDefinition& Definition, const std::uint8_t* RecordBuffer,
                   bool& IsBlank, void* FieldBuffer) {
  // A system field has no blank flag: its data starts at Offset itself. Other fields keep the flag
  // at Offset and the value one byte later, so mixing up the two layouts shifts the value by a
  // byte.
  if (IsSystemField(Definition)) {
    IsBlank = false;
    if (FieldBuffer != nullptr) {
      std::memcpy(FieldBuffer, RecordBuffer + Definition.Offset, Definition.DataSize);
    }
    return;
  }
  const std::uint8_t* slot = RecordBuffer + Definition.Offset;
  IsBlank = slot[0] == 0;
  // The value is copied even when the field is blank, so callers must look at IsBlank. A null
  // FieldBuffer asks for the blank state alone.
  if (FieldBuffer != nullptr) {
    // For a BLOB only the first four bytes of the slot's value are handed out, whatever DataSize
    // says, so the buffer needs at least four bytes.
    const std::size_t size = Definition.DataType == ftBlob ? 4 : Definition.DataSize;
    std::memcpy(FieldBuffer, slot + 1, size);
  }
}

// Returns false, with the record untouched, when the field may not be written, and true once the
// slot is set. A null FieldBuffer makes the field blank.
bool PutFieldValue(const TFieldDefinition& Definition, std::uint8_t* RecordBuffer, bool BlobEmpty,
                   bool WriteToExpressions, const void* FieldBuffer, TLocaleID LocaleID) {
  if (IsSystemField(Definition)) return false;
  if (Definition.ExpressionField != 0 && !WriteToExpressions) return false;
  std::uint8_t* flag = RecordBuffer + Definition.Offset;
  std::uint8_t* value = flag + 1;
  const std::size_t size = Definition.DataSize;
  if (FieldBuffer == nullptr) {
    // A BLOB made blank keeps the bytes of its slot; only its flag is cleared. Other types are
    // zeroed, so a blank field leaves no old value for the record hash to pick up.
    if (Definition.DataType != ftBlob) std::memset(value, 0, size);
    *flag = 0;
    return true;
  }
  switch (Definition.DataType) {
    case ftString: {
      // Clearing the full slot first supplies the terminator and removes the tail of a longer old
      // value. CheckRecordValidity reads even a blank string's bytes, and the hash covers the
      // padding too.
      std::memset(value, 0, size);
      if (Definition.SubType == fstWideString) {
        PutWideString(value, size, static_cast<const std::uint8_t*>(FieldBuffer));
        *flag = size >= 2 && (value[0] | value[1]) != 0 ? 1 : 0;
        return true;
      }
      if (size == 0) {
        *flag = 0;
        return true;
      }
      const char* text = static_cast<const char*>(FieldBuffer);
      // Stops one short of the size to leave room for the terminating zero: a slot of 5 keeps
      // "abcd" of "abcdef".
      std::size_t length = 0;
      while (length + 1 < size && text[length] != 0) ++length;
      std::memcpy(value, text, length);
      char* stored = reinterpret_cast<char*>(value);
      // Trailing blanks are dropped except from fixed-length fields. A text of blanks alone thus
      // becomes empty and the field blank, while a fixed-length field keeps them and counts as
      // filled.
      if (Definition.SubType != fstFixedChar) {
        while (length > 0 && stored[length - 1] == ' ') stored[--length] = 0;
      }
      // The conversion works in place on the stored copy, after trimming, and leaves the caller's
      // buffer alone.
      if (Definition.CharCase == 1) LocaleLowerCase(LocaleID, stored);
      if (Definition.CharCase == 2) LocaleUpperCase(LocaleID, stored);
      *flag = stored[0] != 0 ? 1 : 0;
      return true;
    }
    case ftBlob: {
      std::memcpy(value, FieldBuffer, 4);
      // The flag follows BlobEmpty only when the four copied bytes are negative as an integer. For
      // zero or a positive number it keeps its earlier state.
      if (LoadRecordInt32(value) < 0) *flag = BlobEmpty ? 0 : 1;
      return true;
    }
    case ftBoolean: {
      // Two bytes are read and brought to one form, so equal truth values are stored, and hashed,
      // as equal bytes.
      const std::uint16_t normal =
          NormalizeBoolean(Load<std::uint16_t>(static_cast<const std::uint8_t*>(FieldBuffer)));
      std::memcpy(value, &normal, sizeof normal);
      *flag = 1;
      return true;
    }
    default:
      // FieldBuffer must hold at least DataSize bytes in the stored form; nothing is converted
      // here.
      std::memcpy(value, FieldBuffer, size);
      *flag = 1;
      return true;
  }
}

std::vector<std::uint8_t> DefaultFieldValue(const TFieldDefinition& Definition,
                                            std::string_view Text) {
  // Sized for the larger of the field and a TBcd, plus one, so the fixed-size stores below fit
  // even when DataSize is small. It starts as zeros, which is what a type without a case returns.
  std::vector<std::uint8_t> value(std::max<std::size_t>(Definition.DataSize, sizeof(TBcd)) + 1);
  std::uint8_t* p = value.data();
  switch (Definition.DataType) {
    case ftString:
    case ftBytes:
    case ftVarBytes: {
      std::string text(Text);
      if (Definition.DataType == ftString && IsWord(Text, kCurrentGUID)) {
        // A new GUID is made on each call, so one result must not be reused where records need
        // different values. For the two byte types the word stays plain text.
        text = OSCreateGUIDString();
      }
      value.assign(text.begin(), text.end());
      // Long text is not cut here; PutFieldValue does that when it stores the value. With a
      // DataSize of 10, "abc" gives max(4, 11) = 11 bytes and a text of 20 gives 21, so a zero
      // follows the text in both cases.
      value.resize(std::max<std::size_t>(text.size() + 1, Definition.DataSize + 1u), 0);
      break;
    }
    case ftDate:
    case ftTime:
    case ftTimeStamp: {
      std::int32_t day = 0;
      std::int32_t ms = 0;
      DateTimeParts(Text, Definition.DataType, day, ms);
      // The three stored forms match what CompareWithConstraint loads, so a default can be checked
      // against the field's limits once it is stored.
      if (Definition.DataType == ftDate) StoreDateValue(p, day);
      if (Definition.DataType == ftTime) StoreTimeValue(p, ms);
      if (Definition.DataType == ftTimeStamp) StoreTimeStampValue(p, day, ms);
      break;
    }
    case ftBoolean: {
      const std::uint16_t b = AnsiStrToBoolean(Text) ? 1 : 0;
      std::memcpy(p, &b, sizeof b);
      break;
    }
    case ftSmallInt: {
      const auto v = static_cast<std::int16_t>(AnsiStrToInt(Text));
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case ftWord: {
      const auto v = static_cast<std::uint16_t>(AnsiStrToInt(Text));
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case ftInteger:
      StoreRecordInt32(p, AnsiStrToInt(Text));
      break;
    case ftFloat:
      StoreDoubleLE(p, static_cast<double>(AnsiStrToFloat(Text)));
      break;
    case ftBCD: {
      TBcd bcd{};
      // The text passes through a currency value, which holds four decimals, before it is given
      // the field's own number of decimals.
      CurrToBCDWithDecimals(Definition.DataDecimals, bcd, AnsiStrToCurr(Text));
      std::memcpy(p, &bcd, sizeof bcd);
      break;
    }
    case ftLargeInt:
      StoreLE64(p, static_cast<std::uint64_t>(StrToInt64(Text)));
      break;
    default:
      break;
  }
  return value;
}

// Returns true when the limit is broken, not when it is met. A value equal to the limit passes.
bool CheckFieldConstraint(std::string_view Constraint, bool IsMinimum,
                          const TFieldDefinition& Definition, const std::uint8_t* Value,
                          TLocaleID LocaleID) {
  if (Definition.DataType == ftBoolean) {
    const bool value = Load<std::uint16_t>(Value) != 0;
    const bool limit = AnsiStrToBoolean(Constraint);
    // False ranks below True. Only a minimum of True with the value False, or a maximum of False
    // with the value True, breaks the limit.
    return IsMinimum ? (limit && !value) : (!limit && value);
  }
  const int order = CompareWithConstraint(Constraint, Definition, Value, LocaleID);
  return IsMinimum ? order < 0 : order > 0;
}

void CheckRecordValidity(const std::uint8_t* RecordBuffer,
                         std::span<const TFieldDefinition* const> PhysicalFields,
                         TLocaleID LocaleID, const TErrorNames& Names) {
  std::vector<std::uint8_t> value;
  for (const TFieldDefinition* field : PhysicalFields) {
    // The list may have empty places; they are passed over.
    if (field == nullptr) continue;
    const bool required = field->Required != 0;
    if (!required && field->Minimum.Empty() && field->Maximum.Empty()) continue;
    // At least four bytes, because GetFieldValue copies four for a BLOB whatever its DataSize. The
    // buffer is zeroed again for each field checked, so nothing carries over from the last one.
    value.assign(std::max<std::size_t>(field->DataSize, 4), 0);
    bool blank = false;
    GetFieldValue(*field, RecordBuffer, blank, value.data());
    std::uint16_t code = VORTAQ_NONE;
    // A missing required value is reported as such, before its limits are tried; otherwise a blank
    // string could be reported as below the minimum.
    if (blank && required) {
      code = VORTAQ_REQDERR;
    } else if (!blank || field->DataType == ftString) {
      // Other types skip the limits when blank, but a string is still compared as an empty text: a
      // minimum of "A" rejects a blank string even if the field is not required. The minimum is
      // tried first, so one code is reported per field.
      if (!field->Minimum.Empty() &&
          CheckFieldConstraint(field->Minimum.View(), true, *field, value.data(), LocaleID)) {
        code = VORTAQ_MINVALERR;
      } else if (!field->Maximum.Empty() && CheckFieldConstraint(field->Maximum.View(), false,
                                                                 *field, value.data(), LocaleID)) {
        code = VORTAQ_MAXVALERR;
      }
    }
    if (code != VORTAQ_NONE) {
      // The field name goes into a copy, so the caller's Names stays as it was.
      TErrorNames names = Names;
      names.FieldName = field->FieldName.Str();
      GetDataEngine()->RaiseError(code, names);
    }
  }
}

namespace {

// The prefix holds the stored hash and is left out, so storing a hash does not change the next
// one. A size no larger than the prefix gives 0, not a negative number turned into a huge size.
std::size_t HashedBytes(std::int32_t PhysicalRecordSize) {
  return PhysicalRecordSize > kRecordPrefixSize
             ? static_cast<std::size_t>(PhysicalRecordSize - kRecordPrefixSize)
             : 0;
}

// The bytes a record's hash is taken of (from the prefix's end on): the
// record's own, or the image of its hashed fields built in HashImage.
const std::uint8_t* HashedArea(const std::uint8_t* RecordBuffer, std::int32_t PhysicalRecordSize,
                               bool WholeRecord,
                               std::span<const TFieldDefinition* const> PhysicalFields,
                               std::uint8_t* HashImage) {
  // The record itself is used, so HashImage is not touched and may be null.
  if (WholeRecord) return RecordBuffer + kRecordPrefixSize;
  // Starting from zeros gives skipped fields and gaps a fixed content; without it, leftovers of an
  // earlier image would change the hash.
  std::memset(HashImage, 0, static_cast<std::size_t>(PhysicalRecordSize));
  for (const TFieldDefinition* field : PhysicalFields) {
    // BLOB and hidden fields stay zero in the image, so a change in one of them does not alter
    // this hash. It does when WholeRecord is set.
    if (field == nullptr || field->DataType == ftBlob || field->Hidden != 0) continue;
    // The extra byte is the blank flag, so a blank field and one filled with zeros hash
    // differently. Offsets are the record's own, so both kinds of area have the same length.
    std::memcpy(HashImage + field->Offset, RecordBuffer + field->Offset, field->DataSize + 1u);
  }
  return HashImage + kRecordPrefixSize;
}

}  // namespace

// The result points into RecordBuffer or HashImage and owns nothing. Use it with
// RecordHashAreaSize, before either buffer is changed or reused.
const std::uint8_t* RecordHashArea(const std::uint8_t* RecordBuffer,
                                   std::int32_t PhysicalRecordSize, bool WholeRecord,
                                   std::span<const TFieldDefinition* const> PhysicalFields,
                                   std::uint8_t* HashImage) {
  return HashedArea(RecordBuffer, PhysicalRecordSize, WholeRecord, PhysicalFields, HashImage);
}

std::size_t RecordHashAreaSize(std::int32_t PhysicalRecordSize) {
  return HashedBytes(PhysicalRecordSize);
}

// Only calculates; the record is not changed. Unless WholeRecord is set, HashImage must offer
// PhysicalRecordSize writable bytes. PutRecordHashes must build its areas the same way, or the two
// would disagree on a record.
TMD5Digest CalcRecordHash(const std::uint8_t* RecordBuffer, std::int32_t PhysicalRecordSize,
                          bool WholeRecord, std::span<const TFieldDefinition* const> PhysicalFields,
                          std::uint8_t* HashImage) {
  TMD5Digest digest;
  MD5DigestOfBuffer(
      HashedArea(RecordBuffer, PhysicalRecordSize, WholeRecord, PhysicalFields, HashImage),
      HashedBytes(PhysicalRecordSize), digest);
  return digest;
}

// Hashes many records in groups and stores each digest in its own record. Unless WholeRecord is
// set, HashImages must hold one image of PhysicalRecordSize bytes per record, not just per group.
void PutRecordHashes(std::span<std::uint8_t* const> RecordBuffers, std::int32_t PhysicalRecordSize,
                     bool WholeRecord, std::span<const TFieldDefinition* const> PhysicalFields,
                     std::uint8_t* HashImages) {
  constexpr std::size_t kSideBySide = 16;
  std::array<const std::uint8_t*, kSideBySide> areas{};
  std::array<TMD5Digest, kSideBySide> digests{};
  for (std::size_t first = 0; first < RecordBuffers.size(); first += kSideBySide) {
    // The last group takes what is left: 40 records go as 16, 16 and 8. An empty list does not
    // enter the loop.
    const std::size_t n = std::min(kSideBySide, RecordBuffers.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
      // Each record needs an image of its own, since the digests are taken only after the group's
      // areas are all built; a shared one would leave just the last record's fields. Record 4 of
      // the second group uses image 16 + 4 = 20.
      std::uint8_t* image =
          WholeRecord ? nullptr
                      : HashImages + (first + i) * static_cast<std::size_t>(PhysicalRecordSize);
      areas[i] = HashedArea(RecordBuffers[first + i], PhysicalRecordSize, WholeRecord,
                            PhysicalFields, image);
    }
    // One length serves the whole group because the records share one physical size.
    MD5DigestsOfBuffers(std::span(areas.data(), n), HashedBytes(PhysicalRecordSize),
                        digests.data());
    // Digests come back in the order of the areas, so index i still belongs to record first + i.
    for (std::size_t i = 0; i < n; ++i) PutRecordHash(RecordBuffers[first + i], digests[i]);
  }
}

}  // namespace vortaq
