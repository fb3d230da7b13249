// The main window's print commands and its print menu (see frmprinc.h).
#include <QPoint>
#include <QWidget>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "shell/settings/workstation.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace ui;

namespace {

void reabre(db::TDataSet& d) {
  d.Close();
  d.Open();
}

// The double half-page report holds up to this many lines of the order.
constexpr int kLinhasRelatorioDuplo = 15;

}  // namespace

void Tfrmprinc::CriaMenuImpressao() {
  menuimpressao = new TPopupMenu(this);
  menuimpressao->SetName("menuimpressao");
  struct Item {
    TMenuItem** alvo;
    const char* nome;
    const char* texto;
    void (Tfrmprinc::*acao)(db::TObject*);
  };
  const Item itens[] = {
      {&N1MiniImpressora40colunas1, "N1MiniImpressora40colunas1",
       "&1 - Mini Impressora 40 colunas", &Tfrmprinc::N1MiniImpressora40colunas1Click},
      {&N2Impressoramatricial80colunas1, "N2Impressoramatricial80colunas1",
       "&2 - Impressora matricial 80 colunas", &Tfrmprinc::N2Impressoramatricial80colunas1Click},
      {&N3ImpressopeloWINDOWS1, "N3ImpressopeloWINDOWS1", "&3 - Impressão pelo WINDOWS",
       &Tfrmprinc::N3ImpressopeloWINDOWS1Click},
      {&N4ImpressopeloWINDOWSDupla1, "N4ImpressopeloWINDOWSDupla1",
       "&4 - Impressão pelo WINDOWS (Dupla)", &Tfrmprinc::N4ImpressopeloWINDOWSDupla1Click},
      {&Recibodocliente1, "Recibodocliente1", "&5 - Recibo do cliente",
       &Tfrmprinc::Recibodocliente1Click},
      {&N6ImpressoSimplificada1, "N6ImpressoSimplificada1", "&6 - Impressão Simplificada",
       &Tfrmprinc::N6ImpressoSimplificada1Click},
      {&N7ImpressoDescriodeitensextendida1, "N7ImpressoDescriodeitensextendida1",
       "&7 - Impressão Descrição de itens extendida",
       &Tfrmprinc::N7ImpressoDescriodeitensextendida1Click},
      {&N8ImpressoResumida1, "N8ImpressoResumida1", "&8 - Impressão Resumida",
       &Tfrmprinc::N8ImpressoResumida1Click},
  };
  for (const Item& i : itens) {
    auto* item = new TMenuItem(menuimpressao);
    item->SetName(i.nome);
    item->SetCaption(i.texto);
    const auto acao = i.acao;
    item->OnClick = [this, acao](db::TObject* s) { (this->*acao)(s); };
    menuimpressao->Add(item);
    *i.alvo = item;
  }
}

void Tfrmprinc::btimprimirClick(db::TObject*) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty() || m.qros->FieldByName("numero")->AsString().empty())
    return recusa("Não existe nenhuma OS para imprimir !");
  libera_memoria();
  reabre(*m.tblpath);
  const int modelo = le_inteiro_path(m, "OS_Impressora_modelo");
  if (modelo == 0) {
    janelas_->relatorio_os(true);
  } else if (modelo == 1) {
    janelas_->cupom40();
  } else if (modelo == 2) {
    janelas_->cupom80();
  } else if (modelo == 3) {
    const QPoint canto = Widget()->pos();
    menuimpressao->Popup(canto.x() + 750, canto.y() + 200);
  } else if (modelo == 4) {
    janelas_->recibo_cliente();
  } else if (modelo >= 5 && modelo <= 99) {
    exibe_mensagem("A impressão não foi configurada !", 0);
  }
  libera_memoria();
}

void Tfrmprinc::btpdfClick(db::TObject*) { janelas_->relatorio_os(false); }

void Tfrmprinc::btemailClick(db::TObject*) {
  reabre(*dm->tblos3);
  reabre(*dm->tblsistema);
  janelas_->envia_email();
}

void Tfrmprinc::N1MiniImpressora40colunas1Click(db::TObject*) {
  dm->qr_descricao = false;
  janelas_->cupom40();
}

void Tfrmprinc::N2Impressoramatricial80colunas1Click(db::TObject*) {
  dm->qr_descricao = false;
  janelas_->cupom80();
}

void Tfrmprinc::N3ImpressopeloWINDOWS1Click(db::TObject*) {
  dm->qr_descricao = false;
  libera_memoria();
  janelas_->relatorio_os(true);
  libera_memoria();
}

void Tfrmprinc::N4ImpressopeloWINDOWSDupla1Click(db::TObject*) {
  Tdm& m = *dm;
  m.qr_descricao = false;
  int linhas = 0;
  for (TVORTAQTable* t : {m.tblos1, m.tblos2, m.tblos5}) {
    reabre(*t);
    linhas += t->RecordCount();
  }
  if (linhas > kLinhasRelatorioDuplo) {
    janelas_->relatorio_os(true);
  } else {
    janelas_->relatorio_duplo(true);
  }
}

void Tfrmprinc::Recibodocliente1Click(db::TObject*) {
  dm->qr_descricao = false;
  janelas_->recibo_cliente();
}

void Tfrmprinc::N6ImpressoSimplificada1Click(db::TObject*) {
  Tdm& m = *dm;
  m.qr_descricao = false;
  libera_memoria();
  for (TVORTAQTable* t : {m.tblos1, m.tblos2, m.tblos5}) reabre(*t);
  janelas_->relatorio_simplificado(true);
  libera_memoria();
}

void Tfrmprinc::N7ImpressoDescriodeitensextendida1Click(db::TObject*) {
  dm->qr_descricao = true;
  libera_memoria();
  janelas_->relatorio_os(true);
  libera_memoria();
}

void Tfrmprinc::N8ImpressoResumida1Click(db::TObject*) {
  libera_memoria();
  janelas_->relatorio_resumido();
  libera_memoria();
}

}  // namespace vortaq::shell
