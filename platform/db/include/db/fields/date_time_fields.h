// Date and time fields, with the engine's stored forms as native buffers:
// TDateField the 32-bit day number (0001-01-01 = 1), TTimeField the 32-bit
// milliseconds since midnight, TDateTimeField the double day number ×
// 86400000 + milliseconds. Values are exchanged as TDateTime; a date field
// drops the time and a time field the date. A value that is not a valid
// date-time is refused (EConvertError "Invalid date and time value"), and a
// stored value the engine would not accept reads as null.
//
// Texts: DisplayFormat when set, otherwise "dd/mm/yyyy" for dates,
// "hh:mm:ss" for times and the date followed by the time (unless midnight)
// for date-times; texts are read in the same formats, and "" clears.
#pragma once

#include <cstdint>
#include <string>

#include "db/fields/field.h"

namespace vortaq::db {

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner);
  std::string ClassName() const override { return "TDateTimeField"; }
  int DataSize() const override { return 8; }

  std::string DisplayFormat;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;
  bool IsNull() const override;

 protected:
  std::string GetText(bool displayText) const override;
  void SetVarValue(const Variant& value) override;
  int DefaultWidth() const override { return 18; }
  // The stored value as day number and milliseconds; false when null or
  // not a valid stored value.
  virtual bool TryGet(std::int32_t& day, std::int32_t& ms) const;
  virtual void Put(std::int32_t day, std::int32_t ms);
  virtual std::string DefaultFormat() const { return "c"; }
  virtual bool TryRead(const std::string& text, TDateTime& value) const;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);
  std::string ClassName() const override { return "TDateField"; }
  int DataSize() const override { return 4; }

 protected:
  int DefaultWidth() const override { return 10; }
  bool TryGet(std::int32_t& day, std::int32_t& ms) const override;
  void Put(std::int32_t day, std::int32_t ms) override;
  std::string DefaultFormat() const override;
  bool TryRead(const std::string& text, TDateTime& value) const override;
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);
  std::string ClassName() const override { return "TTimeField"; }
  int DataSize() const override { return 4; }

 protected:
  int DefaultWidth() const override { return 10; }
  bool TryGet(std::int32_t& day, std::int32_t& ms) const override;
  void Put(std::int32_t day, std::int32_t ms) override;
  std::string DefaultFormat() const override;
  bool TryRead(const std::string& text, TDateTime& value) const override;
};

}  // namespace vortaq::db
