// The contact search (see shell/search/frmbuscacontatos.h).
#include "shell/search/frmbuscacontatos.h"

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

using namespace vortaq::ui;

// Shows the customers' contacts in a grid, with the current row repeated in disabled fields below
// it. The base window calls abre on the first activation and busca whenever the typed text
// changes. Text first moves the cursor to a matching name, and only when none is found does it
// narrow the table. Opening and clearing both go through volta_ao_filtro, so a filter held in
// filtro stays in force throughout.
Tfrmbuscacontatos::Tfrmbuscacontatos(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblcontatos) {
  monta("frmbuscacontatos", "Contatos", "Pesquisa no cadastro dos contatos de Clientes",
        dm_.dtscontatos, 900, 560, 96, 280, "Procurar por (F12 - Limpar )", "ESC - Voltar");
  grade->AddColumn("nome", "Nome do Contato", 220);
  grade->AddColumn("telefone", "Telefone", 120);
  grade->AddColumn("email", "Email", 180);
  grade->AddColumn("descricao", "Obs.", 160);
  grade->AddColumn("codigo", "Cliente", 60);
  grade->AddColumn("nomecliente", "Nome do Cliente", 220);
  struct Campo {
    const char* nome;
    const char* campo;
    const char* rotulo;
    int left, top, width;
  };
  const Campo campos[] = {
      {"dbnomecliente", "nomecliente", "Cliente", 104, 406, 500},
      {"dbcodigo", "codigo", "Código", 8, 406, 88},
      {"dbnome", "nome", "Contato", 8, 452, 340},
      {"dbemail", "email", "Email", 356, 452, 300},
      {"dbtelefone", "telefone", "Telefone", 664, 452, 228},
      {"dbdescricao", "descricao", "Obs.", 612, 406, 280},
  };
  for (const Campo& c : campos) {
    // Each caption sits 18 pixels above its field, so a field at top 406 gets its label at 388.
    Rotulo((std::string("lbl") + c.campo).c_str(), c.rotulo, c.left, c.top - 18);
    CampoDB(c.nome, dm_.dtscontatos, c.campo, c.left, c.top, c.width);
  }
}

void Tfrmbuscacontatos::abre() {
  // The customer's name is looked up there.
  if (!dm_.tblcli->Active()) dm_.tblcli->Open();
  auto* t = dm_.tblcontatos;
  t->Close();
  volta_ao_filtro();
  t->SetIndexName("nome");
  t->Open();
  grade->SetFocus();
}

void Tfrmbuscacontatos::volta_ao_filtro() {
  if (filtro.empty()) {
    desfiltra(dm_.tblcontatos);
  } else {
    filtra(dm_.tblcontatos, filtro);
  }
}

// A pattern that comes out empty means there is nothing to look for, so the starting filter
// returns. Otherwise a partial, case-blind Locate on nome is tried before the filter, which is
// built from filtro and the pattern together.
void Tfrmbuscacontatos::busca(const std::string& texto) {
  const std::string padrao = padrao_busca(texto);
  if (padrao.empty()) {
    volta_ao_filtro();
    return;
  }
  if (dm_.tblcontatos->Locate("nome", db::Variant(texto),
                              {db::loPartialKey, db::loCaseInsensitive}))
    return;
  filtra(dm_.tblcontatos, filtro_busca_contatos(filtro, padrao));
}

void Tfrmbuscacontatos::tecla(Word& key) {
  if (key != VK_F12) return;
  muda_texto("");
  // Zeroing the key marks F12 as handled; other keys leave through the early return unchanged.
  key = 0;
}

}  // namespace vortaq::shell
