// The service search (see shell/search/frmbuscaserv.h).
#include "shell/search/frmbuscaserv.h"

#include <filesystem>

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

using namespace vortaq::ui;

namespace {
// Searches the services by description and lets the user pick the order of the grid. This array is
// indexed by the radio group's item number, so its entries must stay in the same order as the
// captions given to Ordem. The base window calls abre on the first activation, busca on typed text
// and ao_fechar on closing, where the column layout is saved.
const char* const kIndicesServicos[] = {"", "descricao", "grupo"};
}

Tfrmbuscaserv::Tfrmbuscaserv(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblservicos) {
  monta("frmbuscaserv", "Pesquisa em Serviços", "Pesquisa no cadastro de serviços", dm_.dtsservicos,
        860, 560, 96, 340, "Procurar por (F12 - Limpar )", "Voltar");
  grade->AddColumn("codigo", "Código", 70);
  grade->AddColumn("descricao", "Descrição do Serviço", 330);
  grade->AddColumn("valor", "Valor R$", 90);
  grade->AddColumn("grupo", "Grupo", 160);
  grade->AddColumn("subgrupo", "Subgrupo", 160);
  // This grid keeps one colour, focused or not.
  FocusColors = false;
  rgordem = Ordem("rgordem", "Ordenação",
                  {"F7 - Código", "F8 - Descrição", "F9 - Grupo / Subgrupo"}, 1, 8, 444, 520, 72);
  rgordem->SetColumns(3);
  // Only the order changes here; the search text and any filter stay as they are.
  rgordem->OnClick = [this](TObject*) {
    const int i = rgordem->ItemIndex();
    if (i >= 0 && i < 3) dm_.tblservicos->SetIndexName(kIndicesServicos[i]);
  };
  if (std::filesystem::exists(kLayout)) grade->LoadLayout(kLayout);
}

void Tfrmbuscaserv::ao_fechar() { grade->SaveLayout(kLayout); }

void Tfrmbuscaserv::abre() {
  auto* t = dm_.tblservicos;
  t->Close();
  desfiltra(t);
  const int i = rgordem->ItemIndex();
  // An item number outside 0 to 2 falls back to 1, the description order that the group also
  // starts with.
  t->SetIndexName(kIndicesServicos[i >= 0 && i < 3 ? i : 1]);
  t->Open();
  grade->SetFocus();
}

void Tfrmbuscaserv::busca(const std::string& texto) {
  // The text is matched against descricao whichever order is chosen.
  localiza_ou_filtra("descricao", texto,
                     [](const std::string& padrao) { return filtro_busca_servicos(padrao); });
}

void Tfrmbuscaserv::tecla(Word& key) {
  switch (key) {
    case VK_F7:
      rgordem->SetItemIndex(0);
      break;
    case VK_F8:
      rgordem->SetItemIndex(1);
      break;
    case VK_F9:
      rgordem->SetItemIndex(2);
      break;
    case VK_F12:
      muda_texto("");
      break;
    default:
      return;
  }
  // Keys handled above are consumed; the default branch returns earlier and leaves the rest for
  // the grid.
  key = 0;
}

}  // namespace vortaq::shell
