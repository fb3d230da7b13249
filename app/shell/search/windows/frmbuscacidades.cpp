// The city search (see shell/search/frmbuscacidades.h).
#include "shell/search/frmbuscacidades.h"

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

// Looks a city up by name as it is typed, starting inside a condition the caller may have put in
// filtro. abre applies that condition, and busca replaces or removes it once the text asks for it,
// so the choice can lie outside what the caller named.
Tfrmbuscacidades::Tfrmbuscacidades(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblcidades) {
  monta("frmbuscacidades", "Pesquisa na tabela de cidades", "Pesquisa de Cidades", dm_.dtscidades,
        560, 480, 96, 322, "Procurar por", "ESC - Voltar");
  grade->AddColumn("id", "Código", 80);
  grade->AddColumn("cidade", "Cidade", 340);
  grade->AddColumn("uf", "UF", 50);
  // This grid keeps one colour, focused or not.
  FocusColors = false;
}

// Digits and punctuation are refused: "são 1" leaves "SÃO ".
bool Tfrmbuscacidades::aceita(ui::TKeyChar& c) const {
  return c == ' ' || letra_windows1252(c);
}

void Tfrmbuscacidades::abre() {
  auto* t = dm_.tblcidades;
  t->Close();
  desfiltra(t);
  if (!filtro.empty()) filtra(t, filtro);
  t->SetIndexName("cidade");
  t->Open();
  t->First();
  grade->SetFocus();
}

void Tfrmbuscacidades::busca(const std::string& texto) {
  // A text with no searchable word would make an empty search condition. It removes the filter
  // instead, the caller's included.
  if (padrao_busca(texto).empty()) {
    desfiltra(dm_.tblcidades);
    return;
  }
  // Tried first because it only moves the row and keeps the list whole. It looks within the filter
  // now in force, which a success leaves unchanged.
  if (dm_.tblcidades->Locate("cidade", db::Variant(texto),
                             {db::loPartialKey, db::loCaseInsensitive}))
    return;
  filtra(dm_.tblcidades, filtro_busca_cidades(texto));
}

}  // namespace vortaq::shell
