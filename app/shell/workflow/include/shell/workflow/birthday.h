// The customer's birthday notice, by the workstation's mode (field
// alerta_aniver of "path", "0" + its text as an integer): 0 or above 5
// none; 5 always ("Alerta de Aniversário Sempre!"); 1 to 4 "O Aniversário
// do cliente é hoje!" when the customer's birth day and month are today's;
// 2, 3 and 4 otherwise "Aniversário do Cliente está próximo" when the
// birthday falls within the next 6, 14 or 30 days (from tomorrow to the
// end of this month, then from the 1st to that day of the next, when the
// span crosses a month). The engine compares the days and months through
// EXTRACT on the birth date and on today's date as a literal; every read
// scans all customers and a row counts when it is the customer's. The
// notice shows in the birthday window over the customer. Always true.
#pragma once

#include <cstdint>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

bool alerta_aniversario(Oficina& oficina, std::int32_t codigo);

}  // namespace vortaq::shell
