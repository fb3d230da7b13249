// The customer search (see shell/search/frmbuscacli.h).
#include "shell/search/frmbuscacli.h"

#include "shell/module/dm.h"
#include "shell/search/frmfiltro.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

using namespace vortaq::ui;

namespace {
// Lists the customers with the details of the current row below the grid, and finds one by the
// start of the name or, failing that, by words. Keys and buttons lead to the same methods, and the
// sort keys go through the radio group, whose OnClick sets the table's index. Search, filter
// window and clearing share the single filter of tblcli, so the last one used decides which rows
// are seen.
const char* const kOrdens[] = {"", "nome", "cnpj", "ie"};
}

Tfrmbuscacli::Tfrmbuscacli(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblcli) {
  monta("frmbuscacli", "Pesquisa no Cadastro de Clientes", "Pesquisa no cadastro de Clientes",
        dm_.dtscli, 900, 690, 96, 300, "Procurar por (F12 - Limpar )", "ESC - Voltar");
  SetBorderStyle(bsNone);
  grade->AddColumn("codigo", "Código", 70);
  grade->AddColumn("cnpj", "CPF / CNPJ", 150);
  grade->AddColumn("nome", "Nome do Cliente", 400);
  grade->AddColumn("fone", "Telefone(s)", 230);

  struct Campo {
    const char* nome;
    const char* campo;
    const char* rotulo;
    int left, top, width;
  };
  const Campo campos[] = {
      {"dbcodigo", "codigo", "Código", 8, 420, 80},
      {"dbnome", "nome", "Nome", 96, 420, 420},
      {"dbfantasia", "fantasia", "Fantasia", 524, 420, 368},
      {"dbendereco", "endereco", "Endereço", 8, 466, 360},
      {"dbnumero", "numero", "Número", 376, 466, 80},
      {"dbcomplemento", "complemento", "Complemento", 464, 466, 120},
      {"dbbairro", "bairro", "Bairro", 592, 466, 300},
      {"dbcep", "cep", "CEP", 8, 512, 100},
      {"dbcidade", "cidade", "Cidade", 116, 512, 260},
      {"dbuf", "uf", "UF", 384, 512, 44},
      {"dbfone", "fone", "Telefone(s)", 436, 512, 456},
      {"dbcnpj", "cnpj", "CPF / CNPJ", 8, 558, 180},
      {"dbie", "ie", "RG / Insc. Est.", 196, 558, 180},
  };
  for (const Campo& c : campos) {
    // The caption stands 18 pixels above its field: a field at 420 has its label at 402.
    Rotulo((std::string("lbl") + c.campo).c_str(), c.rotulo, c.left, c.top - 18);
    CampoDB(c.nome, dm_.dtscli, c.campo, c.left, c.top, c.width);
  }
  rgc = Ordem("rgc", "Ordenação",
              {"F7 - Código", "F8 - Nome", "F9 - CPF / CNPJ", "RG / Insc. Est."}, 1, 8, 586,
              408, 96);
  rgc->SetColumns(2);
  rgc->OnClick = [this](TObject*) {
    const int i = rgc->ItemIndex();
    // The item number picks the index name, so kOrdens must keep the order of the captions: F9
    // selects item 2, which gives "cnpj". The range check covers -1, the value when nothing is
    // selected.
    if (i >= 0 && i < 4) dm_.tblcli->SetIndexName(kOrdens[i]);
  };
  btnovo = Faz<TButton>(this, "btnovo", 426, 596, 150, 38);
  btnovo->SetCaption("INS - Novo");
  btfiltro = Faz<TButton>(this, "btfiltro", 584, 596, 150, 38);
  btfiltro->SetCaption("F10 - Filtragem");
  btdesfiltra = Faz<TButton>(this, "btdesfiltra", 742, 596, 150, 38);
  btdesfiltra->SetCaption("F11 - Desfiltrar");
  btnovo->OnClick = [this](TObject*) { btnovoClick(); };
  btfiltro->OnClick = [this](TObject*) { btfiltroClick(); };
  btdesfiltra->OnClick = [this](TObject*) { btdesfiltraClick(); };
}

void Tfrmbuscacli::abre() {
  // The table is closed before filter and index change, so it opens once with both in place. A
  // filter left from earlier is dropped here.
  dm_.tblcli->Close();
  desfiltra(dm_.tblcli);
  dm_.tblcli->SetIndexName("nome");
  dm_.tblcli->Open();
  grade->SetFocus();
}

void Tfrmbuscacli::busca(const std::string& texto) {
  // The lambda is used only when no name starts with the text. It receives the finished pattern,
  // such as "SILVA* JOÃO*", and not the text as typed.
  localiza_ou_filtra("nome", texto,
                     [](const std::string& padrao) { return filtro_busca_clientes(padrao); });
}

void Tfrmbuscacli::tecla(Word& key) {
  switch (key) {
    case VK_INSERT:
      btnovoClick();
      break;
    case VK_F10:
      btfiltroClick();
      break;
    case VK_F11:
      btdesfiltraClick();
      break;
    case VK_F7:
      // Setting the item is enough, as the group's OnClick then changes the index. The button and
      // the key therefore cannot disagree.
      rgc->SetItemIndex(0);
      break;
    case VK_F8:
      rgc->SetItemIndex(1);
      break;
    case VK_F9:
      rgc->SetItemIndex(2);
      break;
    case VK_F12:
      muda_texto("");
      break;
    default:
      // Other keys return with their value intact, for whoever handles them next. Those handled
      // above reach the line below and are set to 0, which marks them as used.
      return;
  }
  key = 0;
}

void Tfrmbuscacli::btnovoClick() {
  // The callback is optional: with none set, Ins and the button do nothing, whereas calling an
  // empty std::function would throw.
  if (novo_cliente) novo_cliente();
}

void Tfrmbuscacli::btfiltroClick() {
  Tfrmfiltro filtro(nullptr, dm_);
  // Modal, so the filter has been applied, cleared or left alone by the time this returns. Nothing
  // is read back, since the window works on the shared data module.
  filtro.ShowModal();
}

void Tfrmbuscacli::btdesfiltraClick() {
  // Removes whichever filter is on, from the search or from the filter window. The typed text is
  // not touched here.
  desfiltra(dm_.tblcli);
}

}  // namespace vortaq::shell
