// The employee search (see shell/search/frmbuscafunc.h).
#include "shell/search/frmbuscafunc.h"

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

// Looks up employees by code and name in one grid. The base window saves the table's state and
// calls abre, which closes the table, sets its name order and reopens it unfiltered; typed text
// then reaches busca.
Tfrmbuscafunc::Tfrmbuscafunc(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblfunc) {
  monta("frmbuscafunc", "Cadastro de Funcionários", "Pesquisa no cadastro de funcionários",
        dm_.dtsfunc, 560, 480, 96, 322, "Procurar por", "ESC - Voltar");
  grade->AddColumn("codigo", "Código", 70);
  grade->AddColumn("nome", "Nome do Funcionário", 420);
  // This grid keeps one colour, focused or not.
  FocusColors = false;
}

void Tfrmbuscafunc::abre() {
  auto* t = dm_.tblfunc;
  t->Close();
  t->SetIndexName("nome");
  desfiltra(t);
  t->Open();
  grade->SetFocus();
}

// No Locate is tried here: text filters at once, and empty text brings all the rows back.
void Tfrmbuscafunc::busca(const std::string& texto) {
  if (texto.empty()) {
    desfiltra(dm_.tblfunc);
  } else {
    filtra(dm_.tblfunc, filtro_busca_funcionarios(texto));
  }
}

}  // namespace vortaq::shell
