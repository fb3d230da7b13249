/*
 * Fills message templates and throws the result as EConvertError, the common way for the
 * conversions to report a bad text.
 */
#include "library/values/rtl_errors.h"

namespace vortaq {

std::string FormatMessageText(std::string_view format,
                              std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        // Arguments are used in order. A %s with none left adds nothing, and surplus arguments are
        // ignored.
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

void RaiseConvertError(std::string_view format, std::initializer_list<std::string_view> args) {
  throw EConvertError(FormatMessageText(format, args));
}

}  // namespace vortaq
