// The system's error numbers (errno) as the clerk reads them: in
// Portuguese, whatever the session's locale, from a table of our own (the
// C library's texts follow LC_MESSAGES and are English under the C
// locale). A number the table lacks reads "erro do sistema N".
#pragma once

#include <string>
#include <system_error>

namespace vortaq::shell {

// The text of errno value numero, starting in lower case, as it follows
// "…: " in a message.
std::string texto_erro_sistema(int numero);

// The errno values as an error category whose messages are those texts:
// std::system_error(errno, categoria_erro_sistema(), "Não foi possível …")
// reads "Não foi possível …: permissão negada" and compares equal to the
// generic category's condition of the same number.
const std::error_category& categoria_erro_sistema();

}  // namespace vortaq::shell
