// Support of the setup windows' tests: the demo shop in a scratch folder
// with the data module started on it, a local peer file service, and the
// message windows answered in turn.
#pragma once

#include <string>

#include "shell/setup/portas_setup.h"
#include "shell/testing/estacao_teste.h"

namespace vortaq::shell::testing {

class LojaTeste : public EstacaoTeste {
 protected:
  LojaTeste() : EstacaoTeste(true, {"os"}) {}
  void SetUp() override;
  void SaveImage(ui::TForm& f, const std::string& arquivo);
};

}  // namespace vortaq::shell::testing
