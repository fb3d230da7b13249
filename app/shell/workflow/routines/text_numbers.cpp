// Integers of field texts; the contract is in text_numbers.h.
#include "routines/text_numbers.h"

#include <charconv>
#include <string>

#include "library/values/rtl_errors.h"

namespace vortaq::shell {

std::int64_t inteiro_de_texto(std::string_view texto) {
  // Appended, not "0" + text, which GCC 12 misreads (-Wstringop-overflow).
  std::string com_zero(1, '0');
  com_zero += texto;
  std::int64_t valor = 0;
  const auto [fim, erro] =
      std::from_chars(com_zero.data(), com_zero.data() + com_zero.size(), valor);
  if (erro != std::errc() || fim != com_zero.data() + com_zero.size())
    RaiseConvertError(kInvalidInteger, {com_zero});
  return valor;
}

}  // namespace vortaq::shell
