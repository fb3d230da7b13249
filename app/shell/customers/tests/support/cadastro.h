// Support of the register's tests: the demo shop in a scratch folder with
// the data module started on it when asked, a local peer file service over
// that folder, and the register shown with its ports. The clock is fixed
// and can be moved.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/customers/frmcadcli.h"
#include "shell/integration/dmacbr.h"
#include "shell/testing/estacao_teste.h"

namespace vortaq::shell::testing {

class RelogioFixo : public Relogio {
 public:
  Instante agora() const override { return instante; }
  Instante instante{{2026, 3, 14}, {9, 26, 53}, 589};
};

class CadastroTeste : public EstacaoTeste {
 protected:
  CadastroTeste() : EstacaoTeste(true, {"documentos", "imagens"}) {}
  void TearDown() override;

  void Inicia();
  void Para();
  PortasCadastro Portas();

  // Shows the register (novo as given) with script as the user; the
  // message windows it opens are answered in turn with respostas.
  void Mostra(bool novo, const std::function<void(Tfrmcadcli&)>& script,
              const std::vector<bool>& respostas = {});

  std::unique_ptr<Tdmacbr> integracao;
  RelogioFixo relogio;
  std::vector<int> acessos;
  bool autoriza = true;
  const ServicoConsulta* consulta = nullptr;  // the look-up service, when given
};

}  // namespace vortaq::shell::testing
