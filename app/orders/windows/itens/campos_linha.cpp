// The line windows' controls; the contract is in orders/windows/campos_linha.h.
#include "orders/windows/campos_linha.h"

namespace vortaq::orders::linha {

using namespace vortaq::ui;

TButton* Reticencias(TForm* form, TWinControl* pai, const std::string& nome, int left, int top) {
  auto* b = Faz<TButton>(form, pai, nome, left, top + 18, 30, 24);
  b->SetCaption("...");
  return b;
}

void FiltroTexto(TObject*, TKeyChar& c) {
  if (c == '\r' || c == 27 || c == '"') c = 0;
}

void SelecionaAoEntrar(TEdit* e) {
  e->OnEnter = [e](TObject*) { e->SelectAll(); };
}

PainelOs FazPainelOs(TForm* form, TWinControl* pai, int top, int largura) {
  PainelOs p;
  auto so_leitura = [&](const std::string& nome, const std::string& rotulo, int left, int t,
                        int width) {
    auto* e = Campo(form, pai, nome, rotulo, left, t, width, 0, ecNormal);
    e->SetReadOnly(true);
    e->SetEnabled(false);
    return e;
  };
  p.numero = so_leitura("edtnumeroos", "OS Nro.", 8, top, 80);
  p.data = so_leitura("edtdataos", "Data", 96, top, 100);
  p.codigo = so_leitura("edtcodigocliente", "Cliente", 204, top, 70);
  p.nome = so_leitura("edtnomecliente", "Nome / Razão Social", 280, top, largura - 280 - 340);
  p.telefone = so_leitura("edttelefoneos", "Telefone", largura - 332, top, 150);
  p.situacao = so_leitura("edtsituacaoos", "Situação", largura - 174, top, 166);
  const int w = (largura - 8) / 5 - 8;
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    p.ids[i] = so_leitura("edtid" + n + "linha", "* * *", 8 + i * (w + 8), top + 46, w);
    p.rotulos[i] = &form->Control<TLabel>("lbledtid" + n + "linha");
    p.rotulos[i]->SetWidth(w);
  }
  return p;
}

void MostraPainelOs(PainelOs& p, const ResumoOs& r) {
  p.numero->SetText(r.numero);
  p.data->SetText(r.data);
  p.codigo->SetText(r.codigo);
  p.nome->SetText(r.nome);
  p.telefone->SetText(r.telefone);
  p.situacao->SetText(r.situacao);
  for (int i = 0; i < 5; ++i) {
    p.rotulos[i]->SetCaption(r.rotulos[i].empty() ? "* * *" : r.rotulos[i]);
    p.ids[i]->SetText(r.ids[i]);
  }
}

}  // namespace vortaq::orders::linha
