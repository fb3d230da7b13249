// The refusals of the settlement posting (orders/order/baixa_os.h), which
// the settlement window answers: each what() is the clerk's message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "shell/workflow/order_state.h"

namespace vortaq::orders {

// The order is settled already (here or on another workstation); what()
// says so to the clerk.
class OsJaEncerrada : public shell::OsMudou {
 public:
  explicit OsJaEncerrada(std::int64_t numero);
};

// A voucher of the payments cannot pay: its number (numero) is spent by
// another sale, unknown, or entered twice in this settlement.
class ValeIndisponivel : public std::runtime_error {
 public:
  ValeIndisponivel(const std::string& numero, const std::string& texto);
  std::string numero;
};

}  // namespace vortaq::orders
