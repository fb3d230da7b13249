// Tfrmfiltro, "Filtragem de Cadastros": narrows dm.tblcli by conditions on
// several columns; opened by the customer search's "F10 - Filtragem".
//
// "&Aplicar" sets on tblcli (activated) the filter filtro_cadastro builds
// from the edits and radio choices, then closes; "&Limpar" clears the
// filter and closes; "ESC - Voltar" (and Esc in any edit) closes and
// changes nothing. In the edits Enter and Down go to the next field, Up to
// the previous one; F2, F3, F5 choose the customer condition and F6, F7,
// F8 the supplier condition.
//
// filtro_cadastro starts from "codigo>0 " and appends, for each non-empty
// text, a LIKE condition: name, fantasy name, district, city, UF and
// profession match at the start of the column, contact, e-mail, telephone,
// observation and the free expression anywhere; the texts are matched as
// typed (an apostrophe, "%" or "_" is a plain character). The supplier
// condition names the table's column, fornecedor.
#pragma once

#include <string>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;

struct CondicoesCadastro {
  std::string nome, fantasia, contato, bairro, cidade, uf, email, profissao, fone, obs, busca;
  int cliente = 2;     // 0 customers, 1 not customers, 2 all
  int fornecedor = 2;  // 0 suppliers, 1 not suppliers, 2 all
};

std::string filtro_cadastro(const CondicoesCadastro& c);

class Tfrmfiltro : public ui::TForm {
 public:
  Tfrmfiltro(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmfiltro"; }

  ui::TLabel* lbltitulo;
  ui::TEdit* edtnome;
  ui::TEdit* edtfantasia;
  ui::TEdit* edtcontato;
  ui::TEdit* edtprofissao;
  ui::TEdit* edtbairro;
  ui::TEdit* edtcidade;
  ui::TEdit* edtuf;
  ui::TEdit* edtemail;
  ui::TEdit* edtfone;
  ui::TEdit* edtobs;
  ui::TEdit* edtbusca;
  ui::TRadioGroup* rgcli;
  ui::TRadioGroup* rgforn;
  ui::TButton* btaplicar;
  ui::TButton* btlimpar;
  ui::TButton* btvoltar;

  CondicoesCadastro condicoes() const;
  void btaplicarClick();
  void btlimparClick();

 private:
  void edtKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  Tdm& dm_;
};

}  // namespace vortaq::shell
