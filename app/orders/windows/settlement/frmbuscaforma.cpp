// The settlement's searches (see orders/windows/settlement/frmbuscaforma.h).
#include "orders/windows/settlement/frmbuscaforma.h"

#include "componentes.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using namespace fechamento;

Tfrmbuscaforma::Tfrmbuscaforma(db::TComponent* Owner, shell::Tdm& dm, shell::Mensagens& mensagens,
                               Bipe* bipe, const std::string& filtro)
    : TForm(Owner), controle_(dm, mensagens, bipe) {
  controle_.filtro = filtro;
  SetName("frmbuscaforma");
  SetCaption("Formas de Pagamento");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(820, 400);
  Titulo(this, "Formas de Pagamento", 820);
  dbgridforma = Faz<TDBGrid>(this, this, "dbgridforma", 8, 44, 804, 296);
  // Every field of the table, under titles a user reads; the event's name
  // is the widest ("TEF DIAL - REDECARD / AMEX / VISA") and is shown whole,
  // the columns together within the grid beside its scroll bar.
  dbgridforma->AddColumn("codigo", "Código", 56);
  dbgridforma->AddColumn("descricao", "Descrição", 150);
  dbgridforma->AddColumn("evento", "Evento", 50);
  dbgridforma->AddColumn("atalho", "Atalho", 50);
  dbgridforma->AddColumn("imprimeadicional", "Imprime adicional", 122);
  dbgridforma->AddColumn("imprimecarne", "Imprime carnê", 102);
  dbgridforma->AddColumn("descevento", "Nome do evento", 250);
  dbgridforma->SetDataSource(dm.dtsforma);
  btok = Faz<TButton>(this, this, "btok", 504, 350, 150, 40);
  btok->SetCaption("ENTER - Ok");
  btcancela = Faz<TButton>(this, this, "btcancela", 662, 350, 150, 40);
  btcancela->SetCaption("ESC - Cancelar");

  OnActivate = [this](TObject*) {
    if (entrou_) return;
    entrou_ = true;
    controle_.ativa();
    dbgridforma->SetFocus();
  };
  btok->OnClick = [this](TObject*) { SetModalResult(mrOk); };
  btcancela->OnClick = [this](TObject*) {
    controle_.cancela();
    SetModalResult(mrCancel);
  };
  dbgridforma->OnDblClick = [this](TObject*) { btok->Click(); };
  dbgridforma->OnKeyPress = [this](TObject*, TKeyChar& c) {
    const TKeyChar tecla = c;
    c = 0;
    if (tecla == 13) {
      btok->Click();
    } else if (tecla == 27) {
      btcancela->Click();
    } else if (tecla >= 32 && tecla <= 255) {
      if (controle_.tecla(static_cast<char>(tecla))) btok->Click();
    }
  };
}

Tfrmbuscapgto::Tfrmbuscapgto(db::TComponent* Owner, shell::Tdm& dm) : TForm(Owner), controle_(dm) {
  SetName("frmbuscapgto");
  SetCaption("Formas de pagamento");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(560, 360);
  Titulo(this, "Pesquisa em parcelamentos", 560);
  dbgridpgto = Faz<TDBGrid>(this, this, "dbgridpgto", 8, 44, 544, 256);
  // Periods and the first instalment are counted in days.
  dbgridpgto->AddColumn("codigo", "Código", 60);
  dbgridpgto->AddColumn("descricao", "Descrição", 230);
  dbgridpgto->AddColumn("parcelas", "Parcelas", 74);
  dbgridpgto->AddColumn("periodo", "Período", 74);
  dbgridpgto->AddColumn("partida", "Partida", 74);
  dbgridpgto->SetDataSource(dm.dtspgto);
  btok = Faz<TButton>(this, this, "btok", 244, 310, 150, 40);
  btok->SetCaption("ENTER - Ok");
  btvoltar = Faz<TButton>(this, this, "btvoltar", 402, 310, 150, 40);
  btvoltar->SetCaption("ESC - Voltar");

  OnActivate = [this](TObject*) {
    if (entrou_) return;
    entrou_ = true;
    controle_.ativa();
    dbgridpgto->SetFocus();
  };
  btok->OnClick = [this](TObject*) { SetModalResult(mrOk); };
  btvoltar->OnClick = [this](TObject*) {
    controle_.cancela();
    SetModalResult(mrCancel);
  };
  dbgridpgto->OnDblClick = [this](TObject*) { btok->Click(); };
  dbgridpgto->OnKeyPress = [this](TObject*, TKeyChar& c) {
    const TKeyChar tecla = c;
    c = 0;
    if (tecla == 13) btok->Click();
    if (tecla == 27) btvoltar->Click();
  };
}

}  // namespace vortaq::orders
