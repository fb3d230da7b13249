// The revisions list (see orders/windows/revisions/frmrevisoes.h).
#include "orders/windows/revisions/frmrevisoes.h"

#include <exception>

#include "orders/windows/controles.h"
#include "shell/module/dm.h"
#include "ui/controls/containers.h"
#include "ui/forms/application.h"
#include "ui/forms/keys.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using controles::Faz;
using controles::Rotulo;

namespace {

// Shows the revisions with a client and period filter, and below them grids for their products,
// services and expenses. Buttons, grid keys and the double click meet in the buttons' OnClick,
// which runs a ControleRevisoes command through Comando: ParaControle hands over the filter, and
// DoControle shows it again afterwards. The controller is given JanelasRevisoes to reach other
// windows. Closing has its own path, which hands the fields over one last time before calling
// fecha.
TButton* BotaoRevisoes(TForm* f, TWinControl* pai, const std::string& nome,
                       const std::string& texto, int left, int top, int width) {
  auto* b = Faz<TButton>(f, pai, nome, left, top, width, 32);
  b->SetCaption(texto);
  return b;
}

}  // namespace

Tfrmrevisoes::Tfrmrevisoes(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas,
                           JanelasRevisoes& janelas)
    : TForm(Owner), controle_(std::make_unique<ControleRevisoes>(dm, portas, janelas)) {
  SetName("frmrevisoes");
  SetCaption("Revisões/Manutenção Preventiva");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(1000, 620);
  KeyPreview = true;

  auto* filtro = Faz<TGroupBox>(this, this, "gbfiltro", 8, 4, 984, 70);
  filtro->SetCaption("Selecionar Cliente");
  edtcodcli = Faz<TEdit>(this, filtro, "edtcodcli", 10, 30, 70, 24);
  // The client is not typed: btcliente's command chooses it, and DoControle writes code and name.
  edtcodcli->SetReadOnly(true);
  edtnomecli = Faz<TEdit>(this, filtro, "edtnomecli", 86, 30, 360, 24);
  edtnomecli->SetReadOnly(true);
  btcliente = BotaoRevisoes(this, filtro, "btcliente", "...", 450, 27, 34);
  Rotulo(this, filtro, "lblde", "De", 500, 12, 110);
  edtde = Faz<TMaskEdit>(this, filtro, "edtde", 500, 30, 110, 24);
  edtde->SetEditMask("99/99/9999");
  Rotulo(this, filtro, "lblate", "Até", 620, 12, 110);
  edtate = Faz<TMaskEdit>(this, filtro, "edtate", 620, 30, 110, 24);
  edtate->SetEditMask("99/99/9999");
  btbuscar = BotaoRevisoes(this, filtro, "btbuscar", "Buscar", 744, 27, 100);
  btlimpar = BotaoRevisoes(this, filtro, "btlimpar", "Limpar Filtros", 852, 27, 122);

  graderevisoes = Faz<TDBGrid>(this, this, "graderevisoes", 8, 80, 984, 250);
  graderevisoes->AddColumn("data", "Data", 90);
  graderevisoes->AddColumn("cliente", "Cliente", 280);
  graderevisoes->AddColumn("placa", "Placa", 100);
  graderevisoes->AddColumn("descricao", "Descrição", 270);
  graderevisoes->AddColumn("nome_funcionario", "Funcionário", 220);
  graderevisoes->SetDataSource(dm.dtsosrev);

  Rotulo(this, this, "lblprodutos", "Produtos Pré definidos", 8, 336, 400);
  gradeprodutos = Faz<TDBGrid>(this, this, "gradeprodutos", 8, 354, 440, 200);
  gradeprodutos->AddColumn("codigo", "Código", 60);
  gradeprodutos->AddColumn("qtde", "Qtde", 60);
  gradeprodutos->AddColumn("ref", "Referência", 100);
  gradeprodutos->AddColumn("descricao", "Descrição", 200);
  gradeprodutos->SetDataSource(dm.dtsosrev1);
  Rotulo(this, this, "lblservicos", "Serviços Pré definidos", 456, 336, 260);
  gradeservicos = Faz<TDBGrid>(this, this, "gradeservicos", 456, 354, 268, 200);
  gradeservicos->AddColumn("codigo", "Código", 60);
  gradeservicos->AddColumn("descricao", "Descrição", 190);
  gradeservicos->SetDataSource(dm.dtsosrev2);
  Rotulo(this, this, "lbldespesas", "Despesas Pré definidas", 732, 336, 260);
  gradedespesas = Faz<TDBGrid>(this, this, "gradedespesas", 732, 354, 260, 200);
  gradedespesas->AddColumn("descricao", "Descrição", 240);
  gradedespesas->SetDataSource(dm.dtsosrev3);

  // The keys named in these captions are handled by the grid's OnKeyDown in Liga; change the two
  // together.
  btnovo = BotaoRevisoes(this, this, "btnovo", "INS - Novo", 8, 566, 140);
  btalterar = BotaoRevisoes(this, this, "btalterar", "ENTER - Alterar", 154, 566, 140);
  btapagar = BotaoRevisoes(this, this, "btapagar", "DEL - Apagar", 300, 566, 140);
  btcontato = BotaoRevisoes(this, this, "btcontato", "F6 - Contato de Cliente", 446, 566, 180);
  btnovaos = BotaoRevisoes(this, this, "btnovaos", "F7 - Nova OS de Revisão", 632, 566, 180);
  cbparar = Faz<TCheckBox>(this, this, "cbparar", 822, 570, 172, 24);
  cbparar->SetCaption("Parar de alertar Hoje");
  // Starts hidden; from the first DoControle on, the controller's parar_visivel decides.
  cbparar->SetVisible(false);
  Liga();
  DoControle();
}

Tfrmrevisoes::~Tfrmrevisoes() = default;

void Tfrmrevisoes::Liga() {
  ControleRevisoes& c = *controle_;
  OnActivate = [this](TObject*) {
    Comando([this] { controle_->ativa(); });
    // INS, ENTER, DEL, F6 and F7 are handled by the grid alone, so without the focus here they
    // would do nothing until the user clicked on it.
    graderevisoes->SetFocus();
  };
  OnClose = [this](TObject*, TCloseAction&) {
    // Closing does not go through Comando, so the fields are copied by hand; this is how fecha can
    // see the final state of cbparar. Nothing is repainted, as the window is going away.
    ParaControle();
    try {
      controle_->fecha();
    } catch (...) {
      // The error goes to the application's handler and does not leave this event, so the close
      // carries on after a failing fecha.
      Application().HandleException(std::current_exception());
    }
  };
  auto liga = [this](TButton* b, std::function<void()> f) {
    b->OnClick = [this, f](TObject*) { Comando(f); };
  };
  liga(btcliente, [&c] { c.escolhe_cliente(); });
  liga(btbuscar, [&c] { c.buscar(); });
  liga(btlimpar, [&c] { c.limpar_filtros(); });
  liga(btnovo, [&c] { c.novo(); });
  liga(btalterar, [&c] { c.alterar(); });
  liga(btapagar, [&c] { c.apagar(); });
  liga(btcontato, [&c] { c.contato(); });
  // Hooked without liga because there is a step after the command: the controller cannot close the
  // window itself, so it raises fechar, which is read once the command is over.
  btnovaos->OnClick = [this](TObject*) {
    Comando([this] { controle_->nova_os(); });
    if (controle_->fechar) Close();
  };
  graderevisoes->OnDblClick = [this](TObject*) { btalterar->Click(); };
  graderevisoes->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    // For example, F7 yields btnovaos. Other keys yield null and keep their value, so the arrows
    // still move through the grid.
    TButton* b = k == VK_RETURN   ? btalterar
                 : k == VK_INSERT ? btnovo
                 : k == VK_DELETE ? btapagar
                 : k == VK_F6     ? btcontato
                 : k == VK_F7     ? btnovaos
                                  : nullptr;
    if (b == nullptr) return;
    // Cleared before the click, because the command may open a modal window and the key should
    // count as handled by then.
    k = 0;
    b->Click();
  };
  // Esc is handled on the form and not on the grid, so with KeyPreview it also closes the window
  // from the filter fields.
  OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_ESCAPE) {
      k = 0;
      Close();
    }
  };
}

void Tfrmrevisoes::Comando(const std::function<void()>& comando) {
  controles::Comando([this] { ParaControle(); }, comando, [this] { DoControle(); });
}

// cbparar travels only this way: DoControle sets its visibility but never its check mark, so the
// user's choice survives a repaint.
void Tfrmrevisoes::ParaControle() {
  CamposRevisoes& c = controle_->campos;
  c.edtcodcli = edtcodcli->Text();
  c.edtnomecli = edtnomecli->Text();
  c.edtde = edtde->Text();
  c.edtate = edtate->Text();
  c.cbparar = cbparar->Checked();
}

// Needs no repaint flag, since Liga hooks no change event on the controls written here.
void Tfrmrevisoes::DoControle() {
  const CamposRevisoes& c = controle_->campos;
  edtcodcli->SetText(c.edtcodcli);
  edtnomecli->SetText(c.edtnomecli);
  edtde->SetText(c.edtde);
  edtate->SetText(c.edtate);
  cbparar->SetVisible(controle_->parar_visivel);
}

}  // namespace vortaq::orders
