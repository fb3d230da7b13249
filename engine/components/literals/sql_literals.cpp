// The literal conversions at the component boundary: the application's
// text becomes the engine's 8-bit text, the engine library converts, and
// the result comes back as the application's text. Errors name the text as
// the application gave it.
#include "components/literals/sql_literals.h"

#include "db/values/engine_text.h"
#include "library/text/text_routines.h"
#include "library/values/rtl_errors.h"
#include "library/values/text_forms.h"

namespace vortaq::components {
namespace {

// Runs a reader on the engine form of Value; its conversion error is
// raised again with the application's text.
template <class Read>
auto ReadText(const std::string& Value, std::string_view Message, Read read) {
  const std::string text = db::ToEngineText(Value);
  try {
    return read(text);
  } catch (const EConvertError&) {
    RaiseConvertError(Message, {Value});
  }
}

}  // namespace

std::string QuotedSQLStr(const std::string& Value) {
  return db::FromEngineText(vortaq::QuotedSQLStr(db::ToEngineText(Value)));
}

std::string DateToAnsiStr(TDateTime Value) {
  return vortaq::DateToAnsiStr(Value);
}

std::string TimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
  return vortaq::TimeToAnsiStr(Value, MilitaryTime);
}

std::string DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
  return vortaq::DateTimeToAnsiStr(Value, MilitaryTime);
}

TDateTime AnsiStrToDate(const std::string& Value) {
  return ReadText(Value, kInvalidDate, [](const std::string& t) { return vortaq::AnsiStrToDate(t); });
}

TDateTime AnsiStrToTime(const std::string& Value) {
  return ReadText(Value, kInvalidTime, [](const std::string& t) { return vortaq::AnsiStrToTime(t); });
}

TDateTime AnsiStrToDateTime(const std::string& Value) {
  return ReadText(Value, kInvalidDateTime,
                  [](const std::string& t) { return vortaq::AnsiStrToDateTime(t); });
}

std::string BooleanToAnsiStr(bool Value) {
  return Value ? "TRUE" : "FALSE";
}

bool AnsiStrToBoolean(const std::string& Value) {
  return ReadText(Value, kInvalidBoolean,
                  [](const std::string& t) { return vortaq::AnsiStrToBoolean(t); });
}

std::string FloatToAnsiStr(long double Value) {
  return vortaq::FloatToAnsiStr(Value);
}

std::string CurrToAnsiStr(Currency Value) {
  return vortaq::CurrToAnsiStr(Value);
}

long double AnsiStrToFloat(const std::string& Value) {
  return ReadText(Value, kInvalidFloat,
                  [](const std::string& t) { return vortaq::AnsiStrToFloat(t); });
}

Currency AnsiStrToCurr(const std::string& Value) {
  return ReadText(Value, kInvalidFloat,
                  [](const std::string& t) { return vortaq::AnsiStrToCurr(t); });
}

}  // namespace vortaq::components
