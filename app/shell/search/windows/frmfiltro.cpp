// The customer filter window (see shell/search/frmfiltro.h).
#include "shell/search/frmfiltro.h"

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

using namespace vortaq::ui;

// Turns the conditions typed in a form into one filter on the customer table and applies it. Each
// edit and radio group feeds a field of CondicoesCadastro through condicoes, and filtro_cadastro
// joins the filled ones with "and". Applying and clearing both change the shared tblcli directly
// and close with mrOk, while Esc and the back button close with mrCancel and leave the table
// alone. The filter stays on tblcli after the window closes.
std::string filtro_cadastro(const CondicoesCadastro& c) {
  // This first condition is always present, so every later one can simply be added with a leading
  // " and ".
  std::string f = "codigo>0 ";
  const struct {
    // The rows hold references to the strings in c, which outlives the array, so nothing is
    // copied.
    const std::string& texto;
    const char* coluna;
    bool livre;
  } linhas[] = {
      {c.nome, "nome", false},
      {c.fantasia, "fantasia", false},
      {c.contato, "contato", true},
      {c.bairro, "bairro", false},
      {c.cidade, "cidade", false},
      {c.uf, "uf", false},
      {c.email, "email", true},
      {c.profissao, "profissao", false},
      {c.fone, "fone", true},
      {c.obs, "upper(obs)", true},
      {c.busca,
       "upper(nome+fantasia+contato+pagina+profissao+endereco+bairro+cidade+fone+email+cnpj+ie+"
       "im+obs+referencia+pai+mae+conjuge+naturalidade)",
       true},
  };
  for (const auto& l : linhas) {
    // An empty field adds no condition. With only nome filled and cliente at 0, the result is
    // codigo>0, then nome like the literal, then cliente=true.
    if (l.texto.empty()) continue;
    f += " and ";
    f += l.coluna;
    f += " like ";
    f += like_literal(l.texto, l.livre);
  }
  // Item 0 asks for true and item 1 for false. The third item, 2, matches neither test and so
  // leaves that column unrestricted.
  if (c.cliente == 0) f += " and cliente=true";
  if (c.cliente == 1) f += " and cliente=false";
  if (c.fornecedor == 0) f += " and fornecedor=true";
  if (c.fornecedor == 1) f += " and fornecedor=false";
  return f;
}

Tfrmfiltro::Tfrmfiltro(db::TComponent* Owner, Tdm& modulo) : TForm(Owner), dm_(modulo) {
  SetName("frmfiltro");
  SetCaption("Filtragem de Cadastros");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(640, 560);

  lbltitulo =
      NewHeading(this, this, "lbltitulo", "Filtragem de Cliente / Fornecedor", {0, 6, 640, 30});

  TFont negrito;
  negrito.Bold = true;
  auto edit = [&](const char* nome, const char* rotulo, int left, int top, int width,
                  TEditCharCase caixa) {
    auto* l =
        NewControl<TLabel>(this, (std::string("lbl") + (nome + 3)).c_str(), left, top, width, 18);
    l->SetFont(negrito);
    l->SetCaption(rotulo);
    auto* e = NewControl<TEdit>(this, nome, left, top + 18, width, 26);
    e->SetCharCase(caixa);
    // All the edits share one key handler, so moving between fields and the F keys work alike in
    // each of them.
    e->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { edtKeyDown(s, k, sh); };
    return e;
  };
  edtnome = edit("edtnome", "Nome/Razão Social", 16, 44, 608, ecUpperCase);
  edtfantasia = edit("edtfantasia", "Nome Fantasia", 16, 92, 608, ecUpperCase);
  edtcontato = edit("edtcontato", "Contato", 16, 140, 296, ecLowerCase);
  edtprofissao = edit("edtprofissao", "Profissão / Atividade", 328, 140, 296, ecLowerCase);
  edtbairro = edit("edtbairro", "Bairro", 16, 188, 296, ecUpperCase);
  edtcidade = edit("edtcidade", "Cidade", 328, 188, 232, ecUpperCase);
  edtuf = edit("edtuf", "UF", 576, 188, 48, ecUpperCase);
  edtuf->SetMaxLength(2);
  edtemail = edit("edtemail", "E-mail", 16, 236, 296, ecLowerCase);
  edtfone = edit("edtfone", "Telefone", 328, 236, 296, ecUpperCase);
  // This edit and edtbusca force capitals because their columns are compared through upper() in
  // the filter; changing one side without the other would break the match.
  edtobs = edit("edtobs", "Observação", 16, 284, 608, ecUpperCase);
  edtbusca = edit("edtbusca", "Expressão contida em um ou mais campos do cadastro", 16, 332, 608,
                  ecUpperCase);

  rgcli = NewControl<TRadioGroup>(this, "rgcli", 16, 384, 296, 110);
  rgcli->SetCaption("Cadastro de Clientes");
  for (const char* i : {"F2 - Clientes", "F3 - Não clientes", "F5 - Todos"}) rgcli->Items().Add(i);
  rgcli->SetItemIndex(2);
  rgforn = NewControl<TRadioGroup>(this, "rgforn", 328, 384, 296, 110);
  rgforn->SetCaption("Cadastro de Fornecedores");
  for (const char* i : {"F6 - Fornecedores", "F7 - Não fornecedores", "F8 - Todos"})
    rgforn->Items().Add(i);
  rgforn->SetItemIndex(2);

  btaplicar = NewControl<TButton>(this, "btaplicar", 158, 510, 150, 38);
  btaplicar->SetCaption("&Aplicar");
  btlimpar = NewControl<TButton>(this, "btlimpar", 316, 510, 150, 38);
  btlimpar->SetCaption("&Limpar");
  btvoltar = NewControl<TButton>(this, "btvoltar", 474, 510, 150, 38);
  btvoltar->SetCaption("ESC - Voltar");
  btaplicar->OnClick = [this](TObject*) { btaplicarClick(); };
  btlimpar->OnClick = [this](TObject*) { btlimparClick(); };
  btvoltar->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  OnActivate = [this](TObject*) {
    // Focus is set only when no control has it, so coming back to the window does not move the
    // user away from the current field.
    if (ActiveControl() == nullptr) edtnome->SetFocus();
  };
}

void Tfrmfiltro::edtKeyDown(TObject* Sender, Word& Key, TShiftState) {
  auto* atual = dynamic_cast<TControl*>(Sender);
  switch (Key) {
    case VK_RETURN:
    case VK_DOWN:
      // Enter acts like the down arrow and moves on to the next control instead of applying the
      // filter.
      SelectNext(atual, true);
      break;
    case VK_UP:
      SelectNext(atual, false);
      break;
    case VK_ESCAPE:
      SetModalResult(mrCancel);
      break;
    case VK_F2:
      rgcli->SetItemIndex(0);
      break;
    case VK_F3:
      rgcli->SetItemIndex(1);
      break;
    case VK_F5:
      rgcli->SetItemIndex(2);
      break;
    case VK_F6:
      rgforn->SetItemIndex(0);
      break;
    case VK_F7:
      rgforn->SetItemIndex(1);
      break;
    case VK_F8:
      rgforn->SetItemIndex(2);
      break;
    default:
      return;
  }
  // Handled keys are zeroed so they go no further; the default branch returns before this and
  // ordinary typing reaches the edit.
  Key = 0;
}

CondicoesCadastro Tfrmfiltro::condicoes() const {
  CondicoesCadastro c;
  c.nome = edtnome->Text();
  c.fantasia = edtfantasia->Text();
  c.contato = edtcontato->Text();
  c.bairro = edtbairro->Text();
  c.cidade = edtcidade->Text();
  c.uf = edtuf->Text();
  c.email = edtemail->Text();
  c.profissao = edtprofissao->Text();
  c.fone = edtfone->Text();
  c.obs = edtobs->Text();
  c.busca = edtbusca->Text();
  // The item numbers are passed on raw, so the order of the captions in each group is what gives
  // 0, 1 and 2 their meaning in filtro_cadastro.
  c.cliente = rgcli->ItemIndex();
  c.fornecedor = rgforn->ItemIndex();
  return c;
}

void Tfrmfiltro::btaplicarClick() {
  // The new text is set before filtering is switched on, and it replaces the previous filter
  // instead of adding to it.
  dm_.tblcli->SetFilter(filtro_cadastro(condicoes()));
  dm_.tblcli->SetFiltered(true);
  SetModalResult(mrOk);
}

void Tfrmfiltro::btlimparClick() {
  dm_.tblcli->SetFiltered(false);
  dm_.tblcli->SetFilter("");
  // Clearing also counts as a confirmed result, so the caller sees mrOk here just as after
  // applying; the difference lies in whether tblcli is filtered.
  SetModalResult(mrOk);
}

}  // namespace vortaq::shell
