// The sequence numbers kept in the shop's one "sistema" row. Each routine
// runs, in one transaction of the shop's database, the update that adds
// one to its counter (an empty counter counting as 0, so the first number
// is 1 and the numbers grow) and the read of the new value through the
// shared query, which stays open on the read; then commits with flush.
// The transaction lock makes another workstation's draw wait for the
// commit, so two draws never give the same number. A failure rolls back
// and is raised. With no "sistema" row the read is empty and gives the
// default: 1, or 0 for the movement number.
#pragma once

#include <cstdint>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

std::int32_t proximo_numero_os(Oficina& oficina);
std::int32_t proximo_numero_osrev(Oficina& oficina);
std::int32_t proximo_numero_cr(Oficina& oficina);
std::int32_t proximo_numero_cupom(Oficina& oficina);
std::int32_t proximo_numero_cliente(Oficina& oficina);
double proximo_movimento(Oficina& oficina);

}  // namespace vortaq::shell
