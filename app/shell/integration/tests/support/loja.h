// Support of the integration tests: a workstation over a scratch shop with
// the data module and the integration module started on it.
#pragma once

#include <memory>

#include "shell/integration/dmacbr.h"
#include "shell/testing/estacao_teste.h"

namespace vortaq::shell::testing {

class LojaTeste : public EstacaoTeste {
 protected:
  void TearDown() override;

  // Starts the data module and the integration module.
  Tdmacbr& Inicia();
  void Para();

  std::unique_ptr<Tdmacbr> integracao;
};

}  // namespace vortaq::shell::testing
