// The order settings and the default-note windows (see
// shell/setup/frmconfigos.h and shell/setup/frm_obs.h).
#include "shell/setup/frmconfigos.h"

#include "components/tables/vortaq_table.h"
#include "controles.h"
#include "library/values/number_text.h"
#include "shell/module/dm.h"
#include "shell/peer/servico_arquivos.h"
#include "rules/texts.h"
#include "shell/setup/frm_obs.h"

namespace vortaq::shell {

using namespace vortaq::ui;
using namespace setup;

std::string item_tipo(std::int64_t codigo, const std::string& descricao) {
  return zeros_esquerda(codigo, 3) + " " + descricao;
}

int codigo_item(const std::string& item) {
  if (item.empty()) return 0;
  return StrToInt(item.substr(0, 3));
}

namespace {

// Every row of the table, in its stored order, as items; the one whose code
// is escolhido is selected.
void Preenche(TComboBox* lista, components::TVORTAQTable& t, const char* descricao,
              std::int64_t escolhido) {
  lista->Items().Clear();
  int indice = -1;
  t.Close();
  t.SetFilter("");
  t.SetFiltered(false);
  t.SetIndexName("");
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    const std::int64_t codigo = t.FieldByName("codigo")->AsInteger();
    if (codigo == escolhido) indice = lista->Items().Count();
    lista->Items().Add(item_tipo(codigo, Trim(t.FieldByName(descricao)->AsString())));
  }
  lista->SetItemIndex(indice);
}

TCheckBox* Marca(TForm* form, const char* nome, const char* texto, int top) {
  auto* c = NewControl<TCheckBox>(form, form, nome, 20, top, 660, 24);
  c->SetCaption(texto);
  return c;
}

bool Booleano(const db::TDataSet& t, const char* campo) {
  return !t.FieldByName(campo)->IsNull() && t.FieldByName(campo)->AsBoolean();
}

}  // namespace

Tfrmconfigos::Tfrmconfigos(db::TComponent* Owner, Tdm& modulo, PortasSetup portas)
    : TForm(Owner), dm_(modulo), portas_(std::move(portas)) {
  SetName("frmconfigos");
  SetCaption("Configurações da OS");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(700, 660);
  fundo = Fundo(this, 700, 660);
  lbltitulo = Titulo(this, this, "Configurações da OS", 8, 700);

  Rotulo(this, this, "Tipo de objeto da OS", 20, 44);
  cbtipoobjeto = NewControl<TComboBox>(this, this, "cbtipoobjeto", 20, 63, 320, 26);
  cbtipoobjeto->SetStyle(csDropDownList);
  Rotulo(this, this, "Tipo de OS - Objetivo", 360, 44);
  cbtipoos = NewControl<TComboBox>(this, this, "cbtipoos", 360, 63, 320, 26);
  cbtipoos->SetStyle(csDropDownList);

  Rotulo(this, this, "Funcionário responsável", 20, 98);
  edtfuncionario = NewControl<TEdit>(this, this, "edtfuncionario", 20, 117, 90, 26);
  edtfuncionario->SetMaxLength(9);
  btbuscafunc = Botao(this, this, "btbuscafunc", "...", 114, 115, 34);
  edtnomefunc = NewControl<TEdit>(this, this, "edtnomefunc", 156, 117, 524, 26);
  edtnomefunc->SetReadOnly(true);
  cbfuncionario_auto =
      Marca(this, "cbfuncionario_auto", "Usar este Funcionário ao iniciar OS", 150);

  cblancar_convenio = Marca(this, "cblancar_convenio",
                            "Lançar detalhadamente produtos e serviços da OS em convênio", 184);
  cbpdv = Marca(this, "cbpdv", "Lançamento em resumo de funcionário operador (VENDAS)", 212);
  cbvalores_no_edt = Marca(this, "cbvalores_no_edt", "Apresentar valores na edição da OS", 240);
  cbsemref = Marca(this, "cbsemref",
                   "Substituir REF do produto pelo código interno do sistema na impressão", 268);
  cbconcluidas_ta =
      Marca(this, "cbconcluidas_ta",
            "Concluída por TA (se estiver desmarcada permite encerrar as concluídas)", 296);
  cbimprime_funcion = Marca(this, "cbimprime_funcion", "Mostrar o funcionário na impressão", 324);

  Rotulo(this, this, "Tipo de alerta de Revisões", 20, 360);
  cbalerta = NewControl<TComboBox>(this, this, "cbalerta", 20, 379, 200, 26);
  cbalerta->SetStyle(csDropDownList);
  for (const char* p : {"Nunca", "Diário", "Semanal", "Quinzenal", "Mensal"}) cbalerta->Items().Add(p);
  cbosrev_sempre = NewControl<TCheckBox>(this, this, "cbosrev_sempre", 240, 380, 440, 24);
  cbosrev_sempre->SetCaption("Abrir Revisões toda vez que o módulo OS for Aberto");

  rgimpressora = NewControl<TRadioGroup>(this, this, "rgimpressora", 20, 420, 660, 110);
  rgimpressora->SetCaption("Modelo de impressão da OS");
  rgimpressora->SetColumns(2);
  for (const char* m : {"Gráfica WINDOWS", "40 Colunas", "80 Colunas", "Selecionar"})
    rgimpressora->Items().Add(m);

  cbvisualizar =
      Marca(this, "cbvisualizar", "Mostrar as impressões na tela antes de imprimir", 540);

  btobs = Botao(this, this, "btobs", "OBS padrão impressões", 20, 590, 240);
  btsalvar = Botao(this, this, "btsalvar", "&Salvar", 380, 590, 140);
  btvoltar = Botao(this, this, "btvoltar", "ESC - Voltar", 540, 590, 140);

  for (TComboBox* lista : {cbtipoobjeto, cbtipoos, cbalerta}) {
    lista->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
      if (key != VK_ESCAPE) return;
      key = 0;
      btvoltar->Click();
    };
  }
  btbuscafunc->OnClick = [this](TObject*) { BuscaFuncionario(); };
  btobs->OnClick = [this](TObject*) { obs().ShowModal(); };
  btsalvar->OnClick = [this](TObject*) { Salvar(); };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  OnActivate = [this](TObject*) { FormActivate(); };
}

Tfrmconfigos::~Tfrmconfigos() = default;

Tfrm_obs& Tfrmconfigos::obs() {
  if (!obs_) obs_ = std::make_unique<Tfrm_obs>(nullptr, portas_.arquivos);
  return *obs_;
}

void Tfrmconfigos::FormActivate() {
  components::TVORTAQTable& c = *dm_.tblconfigos;
  c.Close();
  c.Open();
  Preenche(cbtipoobjeto, *dm_.tblid, "descricao", c.FieldByName("tipo_objeto")->AsInteger());
  Preenche(cbtipoos, *dm_.tblchklst, "Descricao", c.FieldByName("tipo_os")->AsInteger());
  cblancar_convenio->SetChecked(Booleano(c, "lancar_os_completa_convenio"));
  cbpdv->SetChecked(Booleano(c, "pdv"));
  cbosrev_sempre->SetChecked(Booleano(c, "osrev_sempre"));
  cbfuncionario_auto->SetChecked(Booleano(c, "funcionario_auto"));
  cbvalores_no_edt->SetChecked(Booleano(c, "valores_no_edt"));
  cbsemref->SetChecked(Booleano(c, "semref"));
  cbconcluidas_ta->SetChecked(Booleano(c, "concluidas_TA"));
  cbimprime_funcion->SetChecked(Booleano(c, "imprime_funcion"));
  // A stored period outside the list reminds never (the reminder knows
  // only these), so it shows as "Nunca".
  const std::int64_t periodo = c.FieldByName("alerta_revisao")->AsInteger();
  cbalerta->SetItemIndex(periodo >= 0 && periodo < cbalerta->Items().Count() ? static_cast<int>(periodo) : 0);
  edtfuncionario->SetText(c.FieldByName("funcion_responsavel")->AsString());
  edtnomefunc->Clear();
  dm_.tblpath->Close();
  dm_.tblpath->Open();
  rgimpressora->SetItemIndex(
      static_cast<int>(dm_.tblpath->FieldByName("OS_Impressora_modelo")->AsInteger()));
  cbvisualizar->SetChecked(Booleano(*dm_.tblpath, "preview"));
  cbtipoobjeto->SetFocus();
}

void Tfrmconfigos::BuscaFuncionario() {
  if (!portas_.busca_funcionario) return;
  const std::string codigo = portas_.busca_funcionario();
  if (codigo.empty()) return;
  edtfuncionario->SetText(codigo);
  edtnomefunc->SetText(Trim(dm_.tblfunc->FieldByName("nome")->AsString()));
}

void Tfrmconfigos::Salvar() {
  const int objeto = codigo_item(cbtipoobjeto->Text());
  const int tipo = codigo_item(cbtipoos->Text());
  components::TVORTAQTable& c = *dm_.tblconfigos;
  grava_linha(*dm_.dbdados, c, [&] {
    if (c.IsEmpty()) {
      c.Append();
    } else {
      c.Edit();
    }
    c.FieldByName("tipo_objeto")->SetAsInteger(objeto);
    c.FieldByName("tipo_os")->SetAsInteger(tipo);
    c.FieldByName("lancar_os_completa_convenio")->SetAsBoolean(cblancar_convenio->Checked());
    c.FieldByName("semref")->SetAsBoolean(cbsemref->Checked());
    c.FieldByName("funcionario_auto")->SetAsBoolean(cbfuncionario_auto->Checked());
    c.FieldByName("funcion_responsavel")->SetAsInteger(StrToInt(edtfuncionario->Text()));
    c.FieldByName("valores_no_edt")->SetAsBoolean(cbvalores_no_edt->Checked());
    c.FieldByName("pdv")->SetAsBoolean(cbpdv->Checked());
    c.FieldByName("concluidas_TA")->SetAsBoolean(cbconcluidas_ta->Checked());
    if (cbalerta->ItemIndex() >= 0)
      c.FieldByName("alerta_revisao")->SetAsInteger(cbalerta->ItemIndex());
    c.FieldByName("osrev_sempre")->SetAsBoolean(cbosrev_sempre->Checked());
    c.FieldByName("imprime_funcion")->SetAsBoolean(cbimprime_funcion->Checked());
    c.Post();
  });
  if (portas_.lancar_os_completa_convenio)
    portas_.lancar_os_completa_convenio(Booleano(c, "lancar_os_completa_convenio"));
  components::TVORTAQTable& path = *dm_.tblpath;
  path.Edit();
  path.FieldByName("OS_Impressora_modelo")->SetAsInteger(rgimpressora->ItemIndex());
  path.FieldByName("preview")->SetAsBoolean(cbvisualizar->Checked());
  path.Post();
  Close();
}

Tfrm_obs::Tfrm_obs(db::TComponent* Owner, const ServicoArquivos* arquivos)
    : TForm(Owner), arquivos_(arquivos) {
  SetName("frm_obs");
  SetCaption("OBS Padrão para OS");
  SetPosition(poMainFormCenter);
  SetClientSize(620, 260);
  lblaviso = Rotulo(this, this, "Máximo de 62 caracteres, os demais serão  cortados nas impressões",
                    12, 10);
  memoobs = NewControl<TMemo>(this, this, "memoobs", 12, 34, 596, 170);
  btsalvar = Botao(this, this, "btsalvar", "Salvar", 340, 216, 130);
  btvoltar = Botao(this, this, "btvoltar", "Voltar", 478, 216, 130);
  btsalvar->OnClick = [this](TObject*) {
    if (arquivos_ != nullptr) arquivos_->grava_texto_servidor(memoobs->Text(), pasta(), kArquivo);
    Close();
  };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  OnActivate = [this](TObject*) {
    std::string texto;
    if (arquivos_ != nullptr) arquivos_->le_texto_servidor(pasta(), kArquivo, texto);
    memoobs->SetText(texto);
    memoobs->SetFocus();
  };
}

std::string Tfrm_obs::pasta() const {
  return (arquivos_ != nullptr ? arquivos_->pasta_dados() : std::string()) + "\\os";
}

}  // namespace vortaq::shell
