// The revision window (see orders/windows/revisions/frmosrev.h).
#include "orders/windows/revisions/frmosrev.h"

#include "orders/windows/controles.h"
#include "shell/module/dm.h"
#include "shell/workflow/amount_edit.h"
#include "ui/forms/keys.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using controles::Faz;
using controles::Rotulo;

namespace {

// Builds the window for one revision, spread over six tabbed pages, and ties its widgets to a
// ControleOsrev. The constructor creates the controls, hooks the events with Liga and paints the
// controller's first state with DoControle. A command button goes through Comando, which pairs the
// action with ParaControle, to hand the typed text to controle_->campos, and DoControle, to show
// what the controller made of it. The flag mostrando_ is up during the repaint, so that events it
// causes are not taken for the user's. Which pages, buttons and focus to show is read from the
// controller.
template <class T = TEdit>
T* CampoRevisao(TForm* f, TWinControl* pai, const std::string& nome, const std::string& rotulo,
                int left, int top, int width, bool somente_leitura = false) {
  Rotulo(f, pai, "lbl" + nome, rotulo, left, top, width);
  // The field sits 18 below its label: with top 58 it lands at 76, which is why the "..." button
  // beside edtnome is placed at 76.
  auto* e = Faz<T>(f, pai, nome, left, top + 18, width, 24);
  e->SetReadOnly(somente_leitura);
  return e;
}

TButton* BotaoRevisao(TForm* f, TWinControl* pai, const std::string& nome, const std::string& texto,
                      int left, int top, int width = 130) {
  auto* b = Faz<TButton>(f, pai, nome, left, top, width, 30);
  b->SetCaption(texto);
  return b;
}

TDBGrid* GradeRevisao(TForm* f, TWinControl* pai, const std::string& nome, db::TDataSource* fonte) {
  // The grid ends at 64 + 250 = 314, just above the row of buttons that the pages place at 320.
  auto* g = Faz<TDBGrid>(f, pai, nome, 8, 64, 600, 250);
  g->SetDataSource(fonte);
  return g;
}

}  // namespace

// The controller is made before any control, because Liga keeps a reference to it and DoControle
// reads from it.
Tfrmosrev::Tfrmosrev(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas)
    : TForm(Owner), controle_(std::make_unique<ControleOsrev>(dm, portas)) {
  SetName("frmosrev");
  SetCaption("Revisões de OS");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(640, 400);
  // Lets the form's OnKeyDown see a key before the focused control, so Esc also works while a
  // field is being edited.
  KeyPreview = true;

  pgc = Faz<TPageControl>(this, this, "pgc", 4, 4, 632, 392);
  // The sheets are owned by the form and join pgc in the order of the calls below. That order has
  // to match the paginas array in DoControle, since page indexes travel both ways between window
  // and controller.
  auto pagina = [&](const std::string& nome, const std::string& titulo) {
    auto* p = new TTabSheet(this);
    p->SetName(nome);
    p->SetPageControl(pgc);
    p->SetCaption(titulo);
    return p;
  };
  tabdados = pagina("tabdados", "Dados");
  tabprodutos = pagina("tabprodutos", "Produtos");
  tabservicos = pagina("tabservicos", "Serviços");
  tabdespesas = pagina("tabdespesas", "Despesas");
  tabcalculo = pagina("tabcalculo", "Cálculo de KM");
  tabcontato = pagina("tabcontato", "Contato");

  // The parent for the controls that follow; it is reassigned at the start of each page's block,
  // so a control added in the wrong block appears on the wrong page.
  TWinControl* p = tabdados;
  Rotulo(this, p, "lbldata", "Data da revisão", 8, 8, 130);
  edtdata = Faz<TMaskEdit>(this, p, "edtdata", 8, 26, 110, 24);
  edtdata->SetEditMask("99/99/9999");
  // Client, plate and employee are read-only: they change through the "..." buttons, whose
  // commands update the controller's fields, and not by typing.
  edtcodigo = CampoRevisao(this, p, "edtcodigo", "Código", 8, 58, 80, true);
  edtnome = CampoRevisao(this, p, "edtnome", "Cliente", 96, 58, 440, true);
  btcliente = BotaoRevisao(this, p, "btcliente", "...", 544, 76, 34);
  btcliente->SetHint("Selecionar Cliente");
  edtplaca = CampoRevisao(this, p, "edtplaca", "Placa", 8, 108, 160, true);
  btobjeto = BotaoRevisao(this, p, "btobjeto", "...", 176, 126, 34);
  btobjeto->SetHint("Selecionar Carro");
  edtfuncionario = CampoRevisao(this, p, "edtfuncionario", "Funcionário", 226, 108, 310, true);
  btfuncionario = BotaoRevisao(this, p, "btfuncionario", "...", 544, 126, 34);
  btfuncionario->SetHint("Selecionar Funcionário");
  edtdescricao = CampoRevisao(this, p, "edtdescricao", "Descrição", 8, 158, 570);
  edtdescricao->SetMaxLength(60);
  edtdescricao->SetCharCase(ecUpperCase);
  btsalvar = BotaoRevisao(this, p, "btsalvar", "Salvar", 8, 220);
  btcalculo = BotaoRevisao(this, p, "btcalculo", "Cálculo de KMs", 146, 220);
  btvoltar = BotaoRevisao(this, p, "btvoltar", "ESC - Voltar", 284, 220);
  btprodutos = BotaoRevisao(this, p, "btprodutos", "Produtos >>", 478, 320);

  p = tabprodutos;
  edtref = CampoRevisao(this, p, "edtref", "Referência", 8, 6, 120, true);
  edtdescprod = CampoRevisao(this, p, "edtdescprod", "Descrição", 136, 6, 360, true);
  edtqtde = CampoRevisao<shell::TEditValor>(this, p, "edtqtde", "Qtde", 504, 6, 100);
  // The three grids here use the data module's dtsosrev1 to dtsosrev3, which the revisions list
  // window also shows. Work on those datasets therefore affects both windows.
  gradeprodutos = GradeRevisao(this, p, "gradeprodutos", dm.dtsosrev1);
  gradeprodutos->AddColumn("codigo", "Código", 70);
  gradeprodutos->AddColumn("ref", "Referência", 110);
  gradeprodutos->AddColumn("descricao", "Descrição", 300);
  gradeprodutos->AddColumn("qtde", "Qtde", 80);
  btsalvarprod = BotaoRevisao(this, p, "btsalvarprod", "Salvar", 8, 320, 110);
  btnovoprod = BotaoRevisao(this, p, "btnovoprod", "Novo Produto", 124, 320, 110);
  btdeletarprod = BotaoRevisao(this, p, "btdeletarprod", "Deletar", 240, 320, 110);
  btdados = BotaoRevisao(this, p, "btdados", "<< Dados", 384, 320, 110);
  btservicos = BotaoRevisao(this, p, "btservicos", "Serviços >>", 500, 320, 110);

  p = tabservicos;
  edtcodserv = CampoRevisao(this, p, "edtcodserv", "Código", 8, 6, 80, true);
  edtdescserv = CampoRevisao(this, p, "edtdescserv", "Descrição", 96, 6, 508);
  edtdescserv->SetMaxLength(30);
  edtdescserv->SetCharCase(ecUpperCase);
  gradeservicos = GradeRevisao(this, p, "gradeservicos", dm.dtsosrev2);
  gradeservicos->AddColumn("codigo", "Código", 70);
  gradeservicos->AddColumn("descricao", "Descrição", 400);
  btsalvarserv = BotaoRevisao(this, p, "btsalvarserv", "Salvar", 8, 320, 110);
  btnovoserv = BotaoRevisao(this, p, "btnovoserv", "Novo serviço", 124, 320, 110);
  btdeletarserv = BotaoRevisao(this, p, "btdeletarserv", "Deletar", 240, 320, 110);
  btvoltaprodutos = BotaoRevisao(this, p, "btvoltaprodutos", "<< Produtos", 384, 320, 110);
  btdespesas = BotaoRevisao(this, p, "btdespesas", "Despesas >>", 500, 320, 110);

  p = tabdespesas;
  edtdespesa = CampoRevisao(this, p, "edtdespesa", "Descrição", 8, 6, 480);
  edtdespesa->SetMaxLength(60);
  edtdespesa->SetCharCase(ecUpperCase);
  btnovadesp = BotaoRevisao(this, p, "btnovadesp", "Nova Despesa", 496, 24, 110);
  gradedespesas = GradeRevisao(this, p, "gradedespesas", dm.dtsosrev3);
  gradedespesas->AddColumn("descricao", "Descrição", 480);
  btsalvardesp = BotaoRevisao(this, p, "btsalvardesp", "Salvar", 8, 320, 110);
  btdeletardesp = BotaoRevisao(this, p, "btdeletardesp", "Deletar", 124, 320, 110);
  btsair = BotaoRevisao(this, p, "btsair", "Sair", 240, 320, 110);
  btvoltaservicos = BotaoRevisao(this, p, "btvoltaservicos", "<< Serviços", 500, 320, 110);

  p = tabcalculo;
  rgkm = Faz<TRadioGroup>(this, p, "rgkm", 8, 8, 400, 56);
  rgkm->SetCaption("Quilometragem por");
  rgkm->SetColumns(3);
  // The controller receives the position and not the text: 0 is day, 1 is week, 2 is month.
  // Reordering the items would change what a choice means.
  rgkm->Items().Add("DIA ");
  rgkm->Items().Add("SEMANA");
  rgkm->Items().Add("MÊS (30 dias)");
  // Label and field are made separately because DoControle rewrites this caption, so its pointer
  // must be kept. The field's top, 94, is 76 + 18, in line with edtkmrevisao.
  lblkm = Rotulo(this, p, "lblkm", "KMs por dia", 8, 76, 160);
  edtkm = Faz<TEdit>(this, p, "edtkm", 8, 94, 160, 24);
  edtkmrevisao = CampoRevisao(this, p, "edtkmrevisao", "KMs para revisão", 184, 76, 160);
  btcalcular = BotaoRevisao(this, p, "btcalcular", "Calcular", 360, 92, 110);
  Rotulo(this, p, "lbldiarevisao", "Dia para revisão", 8, 136, 160);
  lblresultado = Rotulo(this, p, "lblresultado", "A ser definido", 8, 156, 300);
  TFont destaque;
  destaque.Height = 16;
  destaque.Bold = true;
  destaque.Color = clNavy;
  lblresultado->SetFont(destaque);
  lblresultado->SetHeight(24);
  btusardata = BotaoRevisao(this, p, "btusardata", "Usar a data calculada", 8, 200, 190);
  btescolherdata = BotaoRevisao(this, p, "btescolherdata", "Quero escolher a data", 206, 200, 190);

  p = tabcontato;
  // The contact fields are display only: DoControle fills them and ParaControle does not read them
  // back.
  edtcontatonome = CampoRevisao(this, p, "edtcontatonome", "Nome", 8, 8, 500, true);
  edtcontatofone = CampoRevisao(this, p, "edtcontatofone", "Telefone", 8, 58, 300, true);
  edtcontatoemail = CampoRevisao(this, p, "edtcontatoemail", "E-mail", 8, 108, 500, true);
  btfechar = BotaoRevisao(this, p, "btfechar", "Fechar", 8, 170);
  Liga();
  // Runs after Liga, so the handlers are already in place while the first state is painted;
  // mostrando_ keeps the page and period handlers quiet.
  DoControle();
}

// Defaulted here, where ControleOsrev is a complete type, as the unique_ptr needs in order to
// delete it.
Tfrmosrev::~Tfrmosrev() = default;

// Buttons that act on the revision go through Comando. Those that only leave the window call Close
// directly, so fields typed since the last command are not handed to the controller.
void Tfrmosrev::Liga() {
  // Start-up work waits for activation because tipoabertura and revisaonro are set after the
  // constructor has returned.
  OnActivate = [this](TObject*) { Comando([this] { controle_->ativa(); }); };
  pgc->OnChange = [this](TObject*) {
    // DoControle also changes the active page. Without this return, a change event raised by the
    // repaint would start a new command inside the current one.
    if (mostrando_) return;
    Comando([this] { controle_->troca_pagina(pgc->ActivePageIndex()); });
  };
  auto liga = [this](TButton* b, std::function<void()> f) {
    // f is captured by copy because the handler outlives this call.
    b->OnClick = [this, f](TObject*) { Comando(f); };
  };
  // c names the controller itself and not a local object, so the [&c] captures stay valid after
  // Liga returns, as long as controle_ is not replaced.
  ControleOsrev& c = *controle_;
  liga(btcliente, [&c] { c.escolhe_cliente(); });
  liga(btobjeto, [&c] { c.escolhe_objeto(); });
  liga(btfuncionario, [&c] { c.escolhe_funcionario(); });
  liga(btsalvar, [&c] { c.salva(); });
  liga(btcalculo, [&c] { c.calculo_km(); });
  liga(btprodutos, [&c] { c.vai_para(pgprodutos); });
  liga(btsalvarprod, [&c] { c.salva_produto(); });
  liga(btnovoprod, [&c] { c.novo_produto(); });
  liga(btdeletarprod, [&c] { c.apaga_produto(); });
  liga(btdados, [&c] { c.vai_para(pgdados); });
  liga(btservicos, [&c] { c.vai_para(pgservicos); });
  liga(btsalvarserv, [&c] { c.salva_servico(); });
  liga(btnovoserv, [&c] { c.novo_servico(); });
  liga(btdeletarserv, [&c] { c.apaga_servico(); });
  liga(btvoltaprodutos, [&c] { c.vai_para(pgprodutos); });
  liga(btdespesas, [&c] { c.vai_para(pgdespesas); });
  liga(btnovadesp, [&c] { c.nova_despesa(); });
  liga(btsalvardesp, [&c] { c.salva_despesa(); });
  liga(btdeletardesp, [&c] { c.apaga_despesa(); });
  liga(btvoltaservicos, [&c] { c.vai_para(pgservicos); });
  liga(btcalcular, [&c] { c.calcula(); });
  liga(btusardata, [&c] { c.usa_data_calculada(); });
  liga(btescolherdata, [&c] { c.escolhe_data(); });
  btsair->OnClick = [this](TObject*) { Close(); };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  // Without a window manager Esc is the clerk's way out of any page.
  OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k != VK_ESCAPE) return;
    // Clearing the key marks it as handled, so the focused control does not act on it too.
    k = 0;
    Close();
  };
  btfechar->OnClick = [this](TObject*) { Close(); };
  rgkm->OnClick = [this](TObject*) {
    // The same guard as for the page change, since DoControle sets the item index as well.
    if (mostrando_) return;
    Comando([this] { controle_->escolhe_periodo(rgkm->ItemIndex()); });
  };
}

// New commands should take this path too: calling the controller directly would let it work on old
// text and leave its result off the screen.
void Tfrmosrev::Comando(const std::function<void()>& comando) {
  controles::Comando([this] { ParaControle(); }, comando, [this] { DoControle(); });
}

// Copies the read-only fields as well, which simply return the values DoControle gave them.
// Captions, contact data and enabled states are left out because they flow only from controller to
// window.
void Tfrmosrev::ParaControle() {
  CamposOsrev& c = controle_->campos;
  c.edtdata = edtdata->Text();
  c.edtcodigo = edtcodigo->Text();
  c.edtnome = edtnome->Text();
  c.edtplaca = edtplaca->Text();
  c.edtfuncionario = edtfuncionario->Text();
  c.edtdescricao = edtdescricao->Text();
  c.edtref = edtref->Text();
  c.edtdescprod = edtdescprod->Text();
  c.edtqtde = edtqtde->Text();
  c.edtcodserv = edtcodserv->Text();
  c.edtdescserv = edtdescserv->Text();
  c.edtdespesa = edtdespesa->Text();
  c.rgkm = rgkm->ItemIndex();
  c.edtkm = edtkm->Text();
  c.edtkmrevisao = edtkmrevisao->Text();
}

// Overwrites every field listed here, so an editable field added to this method must also be added
// to ParaControle; otherwise the next command would replace the typed text with the controller's
// older value.
void Tfrmosrev::DoControle() {
  mostrando_ = true;
  const ControleOsrev& k = *controle_;
  const CamposOsrev& c = k.campos;
  edtdata->SetText(c.edtdata);
  edtcodigo->SetText(c.edtcodigo);
  edtnome->SetText(c.edtnome);
  edtplaca->SetText(c.edtplaca);
  edtfuncionario->SetText(c.edtfuncionario);
  edtdescricao->SetText(c.edtdescricao);
  edtref->SetText(c.edtref);
  edtdescprod->SetText(c.edtdescprod);
  edtqtde->SetText(c.edtqtde);
  edtcodserv->SetText(c.edtcodserv);
  edtdescserv->SetText(c.edtdescserv);
  edtdespesa->SetText(c.edtdespesa);
  edtdespesa->SetEnabled(c.despesa_habilitada);
  rgkm->SetItemIndex(c.rgkm);
  lblkm->SetCaption(c.lblkm);
  edtkm->SetText(c.edtkm);
  edtkmrevisao->SetText(c.edtkmrevisao);
  lblresultado->SetCaption(c.lblresultado);
  edtcontatonome->SetText(c.edtcontatonome);
  edtcontatofone->SetText(c.edtcontatofone);
  edtcontatoemail->SetText(c.edtcontatoemail);
  btcliente->SetEnabled(k.btcliente);
  btobjeto->SetEnabled(k.btobjeto);
  btfuncionario->SetEnabled(k.btfuncionario);
  // One flag drives both arrows between the data and products pages; the arrows among the other
  // pages are not touched.
  btprodutos->SetVisible(k.setas_dados);
  btdados->SetVisible(k.setas_dados);
  // The position is the page number used by visivel and pagina: 0 is tabdados, 4 is tabcalculo, 5
  // is tabcontato. A new page needs an entry here, a larger loop bound and its place in the
  // constructor.
  TTabSheet* paginas[] = {tabdados, tabprodutos, tabservicos, tabdespesas, tabcalculo, tabcontato};
  for (int i = 0; i < 6; ++i) paginas[i]->SetTabVisible(k.visivel[static_cast<std::size_t>(i)]);
  tabcalculo->SetEnabled(k.calculo_habilitado);
  // pagina must be from 0 to 5, as it indexes the array directly. Tabs are shown or hidden first,
  // so the page being opened already has its final visibility.
  pgc->SetActivePage(paginas[k.pagina]);
  if (!k.foco.empty()) {
    // The copy is needed because k refers to the same controller, and the clear below empties
    // k.foco. Clearing makes the request work once, so later repaints do not pull the focus back.
    const std::string foco = k.foco;
    controle_->foco.clear();
    // A name that matches no control, or a control that is disabled, is skipped. The enabled
    // states were set above, so the test sees the new ones.
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco)); alvo != nullptr && alvo->Enabled())
      alvo->SetFocus();
  }
  mostrando_ = false;
}

}  // namespace vortaq::orders
