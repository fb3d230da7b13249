// The order's strip over the order window's pages (see
// orders/windows/faixa_os.h).
#include "orders/windows/faixa_os.h"

#include "db/datasets/data_set.h"
#include "orders/order/leitura_campos.h"
#include "orders/windows/controles.h"
#include "rules/texts.h"

namespace vortaq::orders {

namespace {

// A caption beside its edit, on one line; the edit.
ui::TEdit* CampoFaixa(ui::TForm& form, ui::TWinControl* pai, const std::string& nome,
                      const std::string& rotulo, int& left, int top, int largura_rotulo,
                      int largura) {
  ui::TLabel* l =
      controles::Rotulo(&form, pai, "lbl" + nome, rotulo, left, top + 4, largura_rotulo);
  l->SetAlignment(ui::taRightJustify);
  left += largura_rotulo + 4;
  auto* e = controles::Faz<ui::TEdit>(&form, pai, nome, left, top, largura, 24);
  // Disabled as the header's number: never a stop of Enter or the arrows.
  e->SetEnabled(false);
  left += largura + 8;
  return e;
}

}  // namespace

FaixaOs::FaixaOs(ui::TForm& form, ui::TWinControl* pagina, const std::string& sufixo) {
  int x = 4;
  edtnumero = CampoFaixa(form, pagina, "edtfaixanumero" + sufixo, "OS Nro.", x, 4, 50, 64);
  edtdata = CampoFaixa(form, pagina, "edtfaixadata" + sufixo, "Data", x, 4, 32, 84);
  edtcodigo = CampoFaixa(form, pagina, "edtfaixacodigo" + sufixo, "Cliente", x, 4, 46, 54);
  x -= 4;
  edtnome = controles::Faz<ui::TEdit>(&form, pagina, "edtfaixanome" + sufixo, x, 4, 240, 24);
  edtnome->SetEnabled(false);
  x += 240 + 8;
  edtfone = CampoFaixa(form, pagina, "edtfaixafone" + sufixo, "Telefone", x, 4, 56, 116);
  edtsituacao = CampoFaixa(form, pagina, "edtfaixasituacao" + sufixo, "Situação", x, 4, 56, 120);
  x = 4;
  for (std::size_t i = 0; i < edtid.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    edtid[i] = CampoFaixa(form, pagina, "edtfaixaid" + n + sufixo, "", x, 32, 70, 112);
    lblid[i] = dynamic_cast<ui::TLabel*>(form.FindControl("lbledtfaixaid" + n + sufixo));
  }
}

void FaixaOs::mostra(db::TDataSet& os, const std::array<std::string, 5>& rotulos_cabecalho,
                     const std::string& situacao_cabecalho) {
  auto texto = [&os](const char* campo) {
    return os.Active() && !os.IsEmpty() ? leitura::texto(os, campo) : std::string();
  };
  auto ou = [](const std::string& proprio, const std::string& outro) {
    return shell::Trim(proprio).empty() ? outro : proprio;
  };
  edtnumero->SetText(texto("numero"));
  edtdata->SetText(texto("data"));
  edtcodigo->SetText(texto("codigo"));
  edtnome->SetText(texto("nome"));
  edtfone->SetText(texto("telefone"));
  edtsituacao->SetText(ou(texto("descsituacao"), situacao_cabecalho));
  for (std::size_t i = 0; i < edtid.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string rotulo = ou(texto(("descid" + n).c_str()), rotulos_cabecalho[i]);
    lblid[i]->SetCaption(rotulo);
    edtid[i]->SetText(texto(("id" + n).c_str()));
    edtid[i]->SetHint(rotulo);
  }
}

}  // namespace vortaq::orders
