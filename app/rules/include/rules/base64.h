// Base64 of RFC 4648: the standard alphabet, "=" padding to a multiple of
// four characters, no line breaks.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// The Base64 text of the bytes.
std::string codifica_base64(std::string_view bytes);

}  // namespace vortaq::shell
