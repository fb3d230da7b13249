// The clock the application reads the date and time from: the system's in
// the program, a fixed one in tests (a birthday on the 28th, two scripts
// in the same millisecond).
#pragma once

#include "rules/dates.h"

namespace vortaq::shell {

// A moment of local time to the millisecond.
struct Instante {
  Data data;
  Hora hora;
  int milissegundos = 0;
};

class Relogio {
 public:
  virtual ~Relogio() = default;
  virtual Instante agora() const = 0;
};

// The system's local clock.
const Relogio& relogio_do_sistema();

}  // namespace vortaq::shell
