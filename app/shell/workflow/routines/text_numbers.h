// How the routines read a field's text as a number: "0" + the text as a
// whole integer, so an empty text is 0 and anything else that is not an
// integer raises EConvertError ("'%s' is not a valid integer value").
#pragma once

#include <cstdint>
#include <string_view>

namespace vortaq::shell {

std::int64_t inteiro_de_texto(std::string_view texto);

}  // namespace vortaq::shell
