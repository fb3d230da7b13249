// Tfrm_obs, "OBS Padrão para OS": the default note printed on every order,
// the file "os_obs_padrao.txt" of the data folder's "os" through the peer
// file service. "Salvar" writes it (a failed write is not reported) and
// closes; "Voltar" closes without writing. Each activation reads it again.
#pragma once

#include "shell/setup/portas_setup.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrm_obs : public ui::TForm {
 public:
  Tfrm_obs(db::TComponent* Owner, const ServicoArquivos* arquivos);
  std::string ClassName() const override { return "Tfrm_obs"; }

  static constexpr const char* kArquivo = "os_obs_padrao.txt";
  std::string pasta() const;

  ui::TLabel* lblaviso;
  ui::TMemo* memoobs;
  ui::TButton* btsalvar;
  ui::TButton* btvoltar;

 private:
  const ServicoArquivos* arquivos_;
};

}  // namespace vortaq::shell
