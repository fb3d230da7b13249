// The system's error numbers (errno) as the clerk reads them: in
// Portuguese, whatever the session's locale, from a table of our own (the
// C library's texts follow LC_MESSAGES and are English under the C
// locale). A number the table lacks reads "erro do sistema N".
#pragma once

#include <string>

namespace vortaq::shell {

// The text of errno value numero, starting in lower case, as it follows
// "…: " in a message.
std::string texto_erro_sistema(int numero);

}  // namespace vortaq::shell
