// The object search (see shell/search/frmbuscaobjeto.h).
#include "shell/search/frmbuscaobjeto.h"

#include <filesystem>

#include "shell/module/dm.h"
#include "shell/scripts/transaction.h"
#include "shell/search/padrao_busca.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;

// Lists the objects under maintenance in one grid and service orders in a second grid below, and
// lets the user delete the selected object. The base window drives it: the first activation runs
// abre, typed text runs busca, and closing runs ao_fechar. Both grids keep their column layouts in
// files, read at the end of construction and written on closing.
Tfrmbuscaobjeto::Tfrmbuscaobjeto(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblobjetos) {
  monta("frmbuscaobjeto", "Objetos para manutenção", "Objetos para Manutenção", dm_.dtsobjeto, 1000,
        660, 96, 250, "Procurar por", "ESC - Voltar");
  const struct {
    const char* campo;
    const char* titulo;
    int largura;
  } objetos[] = {
      {"descobjeto", "Tipo de objeto", 160},
      {"descid1", "Identificador", 110},
      {"id1", "Identificador", 140},
      {"nome", "Cliente", 250},
      {"descid2", "* * *", 90},
      {"id2", "* * *", 110},
      {"descid3", "* * *", 90},
      {"id3", "* * *", 110},
  };
  for (const auto& c : objetos) grade->AddColumn(c.campo, c.titulo, c.largura);

  Rotulo("lblordens", "Ordens de serviço do objeto", 8, 352);
  gradeos = Faz<TDBGrid>(this, "gradeos", 8, 372, 984, 230);
  // This grid has its own data source and none of the key handlers the base gives the main grid,
  // so typing here does not change the search text.
  gradeos->SetDataSource(dm_.dtsosobjeto);
  const struct {
    const char* campo;
    const char* titulo;
    int largura;
  } ordens[] = {
      {"numero", "OS Nro.", 70},
      {"data", "Data", 90},
      {"codigo", "Código", 60},
      {"cnpj", "CPF/CNPJ", 130},
      {"ie", "RG/Insc.Est.", 110},
      {"nome", "Nome do Cliente / Razão Social", 250},
      {"fantasia", "Apelido / Nome Fantasia", 180},
      {"cep", "CEP", 80},
      {"endereco", "Endereço", 200},
      {"nro", "Nro", 50},
      {"complemento", "Complemento", 100},
      {"bairro", "Bairro", 130},
      {"idcidade", "Cod.Cidade", 80},
      {"cidade", "Cidade", 130},
      {"uf", "UF", 40},
      {"telefone", "Telefone", 120},
      {"email", "Email", 160},
      {"nomecontato", "Contato", 130},
      {"fonecontato", "Fone de Contato", 120},
      {"emailcontato", "Email de Contato", 160},
      {"obs", "Serviço Solicitado", 250},
      {"despesas", "Despesas R$", 90},
      {"mo", "Serviços R$", 90},
      {"pc", "Material R$", 90},
      {"total", "Total R$", 90},
      {"dtbaixa", "Dt.Encerramento", 110},
      {"desctipoos", "Tipo de OS", 120},
      {"id1cl", "id1cl", 90},
      {"id2cl", "id2cl", 90},
      {"id3cl", "id3cl", 90},
  };
  for (const auto& c : ordens) gradeos->AddColumn(c.campo, c.titulo, c.largura);

  btdeletar = Faz<TButton>(this, "btdeletar", 8, 614, 150, 38);
  btdeletar->SetCaption("Deletar");
  btdeletar->OnClick = [this](TObject*) { btdeletarClick(); };

  // The layouts are loaded after the columns are added, because they apply to grids that already
  // have them. Without a saved file the widths and order set above stand.
  if (std::filesystem::exists(kLayoutObjetos)) grade->LoadLayout(kLayoutObjetos);
  if (std::filesystem::exists(kLayoutOrdens)) gradeos->LoadLayout(kLayoutOrdens);
}

// The base calls this before it restores the table's filter and row. It runs for a choice and a
// cancel alike, so column changes are kept either way.
void Tfrmbuscaobjeto::ao_fechar() {
  grade->SaveLayout(kLayoutObjetos);
  gradeos->SaveLayout(kLayoutOrdens);
}

void Tfrmbuscaobjeto::abre() {
  // The kinds and the customers' names are looked up there.
  for (auto* t : {dm_.tblid, dm_.tblcli}) {
    // A lookup table that is already open is left as it is, which keeps its current row for
    // whoever else uses it.
    if (!t->Active()) t->Open();
  }
  auto* os = dm_.tblosobjeto;
  // The orders are reopened without a filter, so a condition left on this shared table does not
  // hide rows from the second grid.
  os->Close();
  desfiltra(os);
  os->Open();
  grade->SetFocus();
}

void Tfrmbuscaobjeto::busca(const std::string& texto) {
  const std::string padrao = padrao_busca(texto);
  if (padrao.empty()) return;
  // The filter is built from the pattern, not from the raw text, and it narrows the objects table
  // only.
  filtra(dm_.tblobjetos, filtro_busca_objetos(padrao));
}

void Tfrmbuscaobjeto::btdeletarClick() {
  if (!exibe_mensagem("O item selecionado será excluído ?!", 1)) return;
  // Delete needs a current row, so a closed or empty table is passed over even after the user
  // confirms. The deletion runs inside em_transacao on dbdados.
  if (dm_.tblobjetos->Active() && !dm_.tblobjetos->IsEmpty())
    em_transacao(*dm_.dbdados, [&] { dm_.tblobjetos->Delete(); });
}

}  // namespace vortaq::shell
