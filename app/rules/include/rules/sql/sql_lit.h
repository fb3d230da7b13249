// The literals every statement and filter of the application is written
// with. A value typed by the user never reaches SQL or a filter text
// except through these (or a parameter):
//   text     'x' with every apostrophe doubled, and CR, LF and NUL turned
//            into blanks: a literal never ends early and never spans two
//            lines of a one-statement-per-line script; the engine reads ''
//            as one apostrophe in SQL, filters, LIKE and TEXTSEARCH
//            patterns alike
//   money    valor_sql: five decimals, "." and no thousands separator,
//            never cut (1000000.00000)
//   date     'yyyy-mm-dd'
//   time     'hh:mm:ss'
//   boolean  true or false
//   intOrNull the integer, or null when there is none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/dates.h"

namespace vortaq::shell {

struct SqlLit {
  static std::string text(std::string_view valor);
  static std::string money(double valor);
  static std::string date(const Data& data);
  static std::string time(const Hora& hora);
  static std::string boolean(bool valor);
  static std::string intOrNull(std::optional<std::int64_t> valor);

  // The text of a date without apostrophes, "yyyy-mm-dd" (file names and
  // the EXTRACT comparisons build on it).
  static std::string dateText(const Data& data);
};

}  // namespace vortaq::shell
