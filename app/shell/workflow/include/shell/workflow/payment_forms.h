// Payment forms.
//   evento_forma_pagamento: the event of the form whose description is
//   exactly descricao ("0" + its text as an integer), or -1 when none.
//   busca_forma_pagamento: opens the payment-form search with the filter
//   and, when it has closed, gives the description of the payment forms'
//   current row (the user's choice), or the empty text.
#pragma once

#include <string>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

int evento_forma_pagamento(Oficina& oficina, const std::string& descricao);
std::string busca_forma_pagamento(Oficina& oficina, const std::string& filtro);

}  // namespace vortaq::shell
