// Brazilian documents: the check digits and masks of CPF and CNPJ, the
// state registration (inscrição estadual) of each of the 27 federation
// units, GTIN codes and CEP postal codes.
// The routines ignore the characters ".", "/" and "-" in what they check,
// so a document may be given with or without its mask. Plain routines over
// UTF-8 texts; they use the text routines of the shop rules and the engine
// library's conversion error, nothing else.
#pragma once

#include "rules/documents/cep.h"
#include "rules/documents/cpf_cnpj.h"
#include "rules/documents/gtin.h"
#include "rules/documents/state_registration.h"
