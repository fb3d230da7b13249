// ControleChecklist: the check-list page of the order window ("&3 -
// Check-List") without its window: the os7 rows of the current order of
// qros (tblos7, a detail of it), each an item the order received from its
// type, marked or not.
//
//   marca    Enter, Space or a double-click: the current item's status
//            turns over in one transaction; marked, it records who (the
//            logged user), the day and the time; unmarked, the three are
//            null. On an order with no item, and for any other character
//            typed in the grid (tecla), a beep and "Não é possível realizar
//            a operação !!".
//   imprime  F5: the check-list print (a port).
// A marked row is painted on kCorMarcada, red 166 green 202 blue 240.
#pragma once

#include <cstdint>
#include <string>

#include "orders/order/portas_os.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

class ControleChecklist {
 public:
  // The framework's 0x00BBGGRR value of the marked rows' colour.
  static constexpr std::uint32_t kCorMarcada = 15780518;

  ControleChecklist(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});

  void entra();
  void marca();
  // A character typed in the grid while the order has no item.
  void tecla();
  void imprime();
  // The current row is marked.
  bool marcada() const;

 private:
  void recusa();

  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
};

}  // namespace vortaq::orders
