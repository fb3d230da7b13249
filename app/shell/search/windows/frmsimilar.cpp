// The similar-products window (see shell/search/frmsimilar.h).
#include "shell/search/frmsimilar.h"

#include "shell/module/dm.h"
#include "shell/search/notas.h"

namespace vortaq::shell {

using namespace vortaq::ui;

// Shows the products in the current product's similarity group, with photo, details and note, and
// moves tblprod to the one chosen. The caller positions tblprod first; abre reopens the group from
// there. The note is reloaded whenever dtssimilar reports a data change. Button, Enter and double
// click all end in confirma, which replaces the base's plain choice because a second table must
// follow it.
Tfrmsimilar::Tfrmsimilar(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblsimilar) {
  monta("frmsimilar", "Tabela de Similaridade", "Produtos similares", dm_.dtssimilar, 1000, 600, 44,
        250, "", "ESC - Voltar");
  // The grid starts at 44, over the place where monta puts the search label and box, so both are
  // hidden.
  lblbusca->SetVisible(false);
  edtbusca->SetVisible(false);
  grade->AddColumn("codigo", "Código", 60);
  grade->AddColumn("ref", "Referência", 110);
  grade->AddColumn("descricao", "Descrição do Produto", 330);
  grade->AddColumn("marca", "Fábrica/Marca", 130);
  grade->AddColumn("venda", "Preço R$", 90);
  grade->AddColumn("prateleira", "Prateleira", 90);
  grade->AddColumn("box", "Box", 70);

  foto = Faz<TDBImage>(this, "foto", 8, 304, 220, 230);
  foto->SetDataSource(dm_.dtssimilar);
  foto->SetDataField("foto");
  foto->OnDblClick = [this](TObject*) { amplia(); };
  struct Campo {
    const char* nome;
    const char* campo;
    const char* rotulo;
    int left, top, width;
  };
  const Campo campos[] = {
      {"dbsimilar", "similar", "Cd.Similar", 236, 322, 100},
      {"dbref", "ref", "Referência", 344, 322, 150},
      {"dbref1", "ref1", "Referência 1", 502, 322, 150},
      {"dbref2", "ref2", "Referência 2", 660, 322, 150},
      {"dbun", "un", "Unidade", 818, 322, 70},
      {"dbdescricao", "descricao", "Descrição", 236, 368, 500},
      {"dbref3", "ref3", "Referência 3", 744, 368, 120},
      {"dbref4", "ref4", "Referência 4", 872, 368, 120},
      {"dbprateleira", "prateleira", "Prateleira", 236, 414, 120},
      {"dbbox", "box", "Box", 364, 414, 90},
      {"dbmarca", "marca", "Fábrica/Marca", 462, 414, 200},
      {"dbvenda", "venda", "Preço R$", 670, 414, 110},
      {"dbvlminimo", "vlminimo", "Preço minimo", 788, 414, 110},
  };
  for (const Campo& c : campos) {
    Rotulo((std::string("lbl") + c.campo).c_str(), c.rotulo, c.left, c.top - 18);
    CampoDB(c.nome, dm_.dtssimilar, c.campo, c.left, c.top, c.width);
  }
  Rotulo("lblaplicacao", "Aplicação", 236, 442);
  aplicacao = Faz<TMemo>(this, "aplicacao", 236, 460, 440, 86);
  aplicacao->SetReadOnly(true);
  aplicacao->SetWordWrap(true);
  // The product's note, as the product search shows it.
  dm_.dtssimilar->OnDataChange = [this](db::TObject*, db::TField*) {
    auto* s = dm_.tblsimilar;
    // With no current row there is no code to build a file name from, so the note is blanked. For
    // code 57 the note read is obsprod_57.txt.
    aplicacao->SetText(
        s->Active() && !s->IsEmpty()
            ? le_nota_documentos(dm_, "obsprod_" + s->FieldByName("codigo")->AsString() + ".txt")
            : std::string());
  };
  btampliar = Faz<TButton>(this, "btampliar", 8, 554, 220, 38);
  btampliar->SetCaption("F3 - Ampliar Imagem");
  btampliar->OnClick = [this](TObject*) { amplia(); };
  // These handlers replace the ones monta attached, which would set the result without moving
  // tblprod. The grid's key handler also takes no search text, only Enter and Esc.
  btok->OnClick = [this](TObject*) { confirma(); };
  grade->OnKeyPress = [this](TObject*, TKeyChar& c) {
    if (c == 13) {
      c = 0;
      confirma();
    } else if (c == 27) {
      c = 0;
      cancela();
    }
  };
  grade->OnDblClick = [this](TObject*) { confirma(); };
}

Tfrmsimilar::~Tfrmsimilar() {
  // The handler captures this window while the data source belongs to the data module, so it must
  // be detached before the window is gone.
  dm_.dtssimilar->OnDataChange = nullptr;
}

void Tfrmsimilar::abre() {
  // The caller left tblprod on the product whose group is shown.
  auto* p = dm_.tblprod;
  const bool posicionado = p->Active() && !p->IsEmpty();
  // The code is remembered before the index changes, and the product is located again afterwards,
  // so that the group shown is still that of the caller's product.
  const int codigo = posicionado ? p->FieldByName("codigo")->AsInteger() : 0;
  p->SetIndexName("descricao");
  p->Open();
  if (posicionado) p->Locate("codigo", db::Variant(codigo), {});
  dm_.tblsimilar->Close();
  desfiltra(dm_.tblsimilar);
  dm_.tblsimilar->Open();
  grade->SetFocus();
}

void Tfrmsimilar::tecla(Word& key) {
  if (key != VK_F3) return;
  key = 0;
  amplia();
}

void Tfrmsimilar::amplia() {
  // amplia_imagem is optional; when it is not set, the button, F3 and a double click on the photo
  // do nothing.
  if (amplia_imagem) amplia_imagem(foto->Picture());
}

void Tfrmsimilar::confirma() {
  SetModalResult(mrOk);
  int codigo = 0;
  try {
    // The leading zero lets an empty field parse: "" becomes "0" and gives 0, while "57" becomes
    // "057" and still gives 57. A number too large for int throws and is also taken as 0.
    codigo =
        std::stoi(std::string(1, '0').append(dm_.tblsimilar->FieldByName("codigo")->AsString()));
  } catch (const std::exception&) {
    codigo = 0;
  }
  // Without a positive code tblprod is not touched, though the result stays mrOk.
  if (codigo <= 0) return;
  auto* p = dm_.tblprod;
  p->Close();
  p->SetIndexName("");
  // Any filter on tblprod is dropped before the lookup, since it could hide the chosen product.
  desfiltra(p);
  p->Open();
  if (!p->FindKey({db::Variant(codigo)})) {
    // The earlier mrOk is withdrawn when the product is not found, so the caller does not take the
    // row for a choice.
    SetModalResult(mrCancel);
    return;
  }
  // The group follows the product again; it stands on the choice too.
  dm_.tblsimilar->Locate("codigo", db::Variant(codigo), {});
}

}  // namespace vortaq::shell
