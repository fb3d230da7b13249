// The engine's table caches of this program; the contract is in
// shell/settings/table_cache.h.
#include "shell/settings/table_cache.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "core/engine/data_engine.h"

namespace vortaq::shell {

int le_cache_mb(const char* texto) {
  if (texto == nullptr) return kCacheMbPadrao;
  const char* fim = texto + std::strlen(texto);
  int valor = 0;
  const auto [resto, erro] = std::from_chars(texto, fim, valor);
  if (erro != std::errc() || resto != fim || resto == texto) return kCacheMbPadrao;
  if (valor < 1 || valor > TDataEngine::kMaxCacheMegabytes) return kCacheMbPadrao;
  return valor;
}

void aplica_cache_tabelas() {
  components::TVORTAQEngine* motor = components::GetEngineComponent();
  if (motor == nullptr || motor->Handle() == nullptr) return;
  motor->Handle()->SetCacheMegabytes(le_cache_mb(std::getenv(kVariavelCacheMb)));
  // The tables' own caches hold what this program reads: the process's
  // shared cache would keep a second copy of it, and of every scan's
  // windows, in the workstation's memory.
  TDataEngine::SetSharedCacheMegabytes(0);
}

}  // namespace vortaq::shell
