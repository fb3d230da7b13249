// Conversions across the component boundary, over the engine's code page.
#include "db/values/engine_text.h"

#include "library/text/code_page.h"

namespace vortaq::db {

std::string ToEngineText(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

std::string FromEngineText(std::string_view engineText) {
  return AnsiToUtf8(engineText);
}

std::size_t EngineLength(std::string_view utf8) {
  return Utf8ToAnsi(utf8).size();
}

}  // namespace vortaq::db
