// Tfrmconfigos, "Configurações da OS": the shop's order settings (the one
// row of "configos") and this workstation's print kind and print preview
// (OS_Impressora_modelo and preview of "path").
//
// The object and order types are listed as their code in three digits, a
// blank and the description; saving reads the code back from the first
// three characters (0 when none is chosen). The twelve settings are written
// in one transaction: a failure (an employee code that is not a whole
// number) leaves the row as it was and reaches the error box. Then the
// main window's flag follows the stored value and the print kind and the
// preview are saved. A stored reminder period that is none of the five
// reminds never and shows as "Nunca".
#pragma once

#include <memory>

#include "shell/setup/portas_setup.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrm_obs;

class Tfrmconfigos : public ui::TForm {
 public:
  Tfrmconfigos(db::TComponent* Owner, Tdm& modulo, PortasSetup portas);
  ~Tfrmconfigos() override;
  std::string ClassName() const override { return "Tfrmconfigos"; }

  ui::TShape* fundo;
  ui::TLabel* lbltitulo;
  ui::TComboBox* cbtipoobjeto;
  ui::TComboBox* cbtipoos;
  ui::TEdit* edtfuncionario;
  ui::TButton* btbuscafunc;
  ui::TEdit* edtnomefunc;
  ui::TCheckBox* cbfuncionario_auto;
  ui::TCheckBox* cblancar_convenio;
  ui::TCheckBox* cbpdv;
  ui::TCheckBox* cbvalores_no_edt;
  ui::TCheckBox* cbsemref;
  ui::TCheckBox* cbconcluidas_ta;
  ui::TCheckBox* cbimprime_funcion;
  ui::TComboBox* cbalerta;
  ui::TCheckBox* cbosrev_sempre;
  ui::TRadioGroup* rgimpressora;
  ui::TCheckBox* cbvisualizar;
  ui::TButton* btobs;
  ui::TButton* btsalvar;
  ui::TButton* btvoltar;

  // The default-note window, made the first time it is asked for and only
  // hidden when it closes.
  Tfrm_obs& obs();

 private:
  void FormActivate();
  void Salvar();
  void BuscaFuncionario();
  Tdm& dm_;
  PortasSetup portas_;
  std::unique_ptr<Tfrm_obs> obs_;
};

// The item of a list of types: zeros_esquerda(codigo, 3) + " " + descricao.
std::string item_tipo(std::int64_t codigo, const std::string& descricao);
// The code of a chosen item: its first three characters, 0 for none.
int codigo_item(const std::string& item);

}  // namespace vortaq::shell
