// The system's local clock; the contract is in rules/clock.h.
#include "rules/clock.h"

#include <chrono>
#include <ctime>

namespace vortaq::shell {
namespace {

class RelogioDoSistema final : public Relogio {
 public:
  Instante agora() const override {
    const auto instante = std::chrono::system_clock::now();
    const std::time_t segundos = std::chrono::system_clock::to_time_t(instante);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(instante.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&segundos, &local);
    return Instante{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                    {local.tm_hour, local.tm_min, local.tm_sec},
                    static_cast<int>(ms.count())};
  }
};

}  // namespace

const Relogio& relogio_do_sistema() {
  static const RelogioDoSistema relogio;
  return relogio;
}

}  // namespace vortaq::shell
