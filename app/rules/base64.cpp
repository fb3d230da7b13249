// Base64 encoding; the contract is in rules/base64.h.
#include "rules/base64.h"

#include <algorithm>
#include <cstdint>

namespace vortaq::shell {

std::string codifica_base64(std::string_view bytes) {
  static constexpr std::string_view kAlfabeto =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texto;
  texto.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // Three bytes, missing ones as zero, make four 6-bit groups.
    std::uint32_t grupo = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      grupo <<= 8;
      if (k < n) grupo |= static_cast<unsigned char>(bytes[i + k]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      texto += k <= n ? kAlfabeto[(grupo >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return texto;
}

}  // namespace vortaq::shell
