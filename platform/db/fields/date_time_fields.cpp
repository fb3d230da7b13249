// Date and time fields over the engine's stored forms.
#include "db/fields/date_time_fields.h"

#include "db/classes/exceptions.h"
#include "db/values/app_format.h"
#include "library/values/day_number.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"

namespace vortaq::db {

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) {
  SetDataType(ftDateTime);
}

bool TDateTimeField::TryGet(std::int32_t& day, std::int32_t& ms) const {
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf)) return false;
  return LoadTimeStampValue(buf.data(), day, ms);
}

void TDateTimeField::Put(std::int32_t day, std::int32_t ms) {
  std::uint8_t buf[8];
  StoreTimeStampValue(buf, day, ms);
  SetData(buf);
}

bool TDateTimeField::IsNull() const {
  std::int32_t day, ms;
  return !TryGet(day, ms);
}

TDateTime TDateTimeField::AsDateTime() const {
  std::int32_t day, ms;
  if (!TryGet(day, ms)) return 0;
  return DateTimeFromParts(day, ms);
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  std::int32_t day, ms;
  if (!TryDateTimeToParts(value, day, ms) || day < 1 || day > kMaxDayNumber)
    throw EConvertError(std::string(kInvalidDateTimeValue));
  Put(day, ms);
}

double TDateTimeField::AsFloat() const {
  return AsDateTime();
}

void TDateTimeField::SetAsFloat(double value) {
  SetAsDateTime(value);
}

std::string TDateTimeField::GetText(bool displayText) const {
  std::int32_t day, ms;
  if (!TryGet(day, ms)) return "";
  const std::string& format =
      displayText && !DisplayFormat.empty() ? DisplayFormat : DefaultFormat();
  return FormatDateTimeText(format, DateTimeFromParts(day, ms));
}

std::string TDateTimeField::AsString() const {
  return GetText(false);
}

bool TDateTimeField::TryRead(const std::string& text, TDateTime& value) const {
  return TryTextToDateTime(text, value);
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (value.find_first_not_of(' ') == std::string::npos) {
    Clear();
    return;
  }
  TDateTime v;
  if (!TryRead(value, v)) {
    const std::string_view message = DataType() == ftDate   ? kInvalidDate
                                     : DataType() == ftTime ? kInvalidTime
                                                            : kInvalidDateTime;
    RaiseConvertError(message, {value});
  }
  SetAsDateTime(v);
}

Variant TDateTimeField::AsVariant() const {
  std::int32_t day, ms;
  if (!TryGet(day, ms)) return Null();
  return Variant::FromDate(DateTimeFromParts(day, ms));
}

void TDateTimeField::SetVarValue(const Variant& value) {
  SetAsDateTime(value.AsDate());
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) {
  SetDataType(ftDate);
}

bool TDateField::TryGet(std::int32_t& day, std::int32_t& ms) const {
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf) || !LoadDateValue(buf.data(), day)) return false;
  ms = 0;
  return true;
}

void TDateField::Put(std::int32_t day, std::int32_t) {
  std::uint8_t buf[4];
  StoreDateValue(buf, day);
  SetData(buf);
}

std::string TDateField::DefaultFormat() const {
  return AppFormatSettings().ShortDateFormat;
}

bool TDateField::TryRead(const std::string& text, TDateTime& value) const {
  return TryTextToDate(text, value);
}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) {
  SetDataType(ftTime);
}

bool TTimeField::TryGet(std::int32_t& day, std::int32_t& ms) const {
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf) || !LoadTimeValue(buf.data(), ms)) return false;
  day = kDateDelta;
  return true;
}

void TTimeField::Put(std::int32_t, std::int32_t ms) {
  std::uint8_t buf[4];
  StoreTimeValue(buf, ms);
  SetData(buf);
}

std::string TTimeField::DefaultFormat() const {
  return AppFormatSettings().LongTimeFormat;
}

bool TTimeField::TryRead(const std::string& text, TDateTime& value) const {
  return TryTextToTime(text, value);
}

}  // namespace vortaq::db
