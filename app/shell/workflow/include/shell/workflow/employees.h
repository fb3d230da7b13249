// The employee's name by the text of its code ("0" + codigo as an
// integer: an empty code is 0, a code that is not an integer raises
// EConvertError), searched on the primary key of the employees, unfiltered;
// the empty text when there is no such employee.
#pragma once

#include <string>
#include <string_view>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

std::string nome_funcionario(Oficina& oficina, std::string_view codigo);

}  // namespace vortaq::shell
