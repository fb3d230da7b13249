// The revision window and the revisions list, headless over the demo shop
// and driven by the keyboard and their buttons; their pictures (the
// revision's pages, the distance calculation, the list and the reminder)
// are kept under the build's artefacts folder for people to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QWidget>
#include <filesystem>

#include "orders/windows/revisions/abre_revisoes.h"
#include "orders/windows/revisions/frmosrev.h"
#include "orders/windows/revisions/frmrevisoes.h"
#include "shell/module/dm.h"
#include "support/revisoes_teste.h"
#include "ui/forms/keys.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace janelas_revisoes_test {

using namespace vortaq::ui;

// Each test opens the demo shop, queues one script per window it expects and then makes the call
// that opens the first of them. The scripts press keys and buttons and check the controls while
// the windows are up; once the call returns, the tests read the tables, or novas, for what was
// left behind. Scripts are handed out in the order the windows open, so their order in a test must
// follow the order of the opening calls.
class JanelasRevisoesTeste : public RevisaoTeste {
 protected:
  // The picture is only written, not compared with a reference: a test fails here when the file
  // cannot be saved, not when the window looks different.
  static void Salva(TForm& j, const std::string& nome) {
    const std::filesystem::path pasta = ORDERS_ARTEFACTS;
    std::filesystem::create_directories(pasta);
    const QImage imagem = j.Widget()->grab().toImage();
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / nome).string()), "PNG"));
  }
  // The user clicks the tab of a page.
  static void Clica(TPageControl* pgc, TTabSheet* pagina) {
    // The change is made on the Qt widget, as a click would make it, so the window's own handling
    // can still turn it back. PageIndex serves as the Qt index, which needs both to count the tabs
    // alike.
    dynamic_cast<QTabWidget*>(pgc->Widget())->setCurrentIndex(pagina->PageIndex());
  }
  // Runs the scripts over the modal windows the call opens.
  static void Roda(const std::vector<std::function<void(TForm&)>>& scripts,
                   const std::function<void()>& abre) {
    // The runner has to outlive the call to abre, since the scripts run inside it.
    ScriptedModalRunner janelas;
    for (const auto& s : scripts) janelas.Expect(s);
    abre();
    // The text after the check is evaluated only when the check fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    // A window that never opened leaves its script pending; without this check the expectations in
    // that script would be skipped unnoticed.
    EXPECT_EQ(janelas.Pending(), 0);
  }
  std::vector<std::string> novas;
  // Stands in for the opening of a new order and notes its arguments as text: revision 2 with
  // apagarev true becomes "2:apagar". It captures the fixture, so it must not be called after the
  // test ends.
  NovaOsDeRevisao nova_os = [this](int nro, bool apagarev) {
    novas.push_back(std::to_string(nro) + (apagarev ? ":apagar" : ":manter"));
  };
};

TEST_F(JanelasRevisoesTeste, ANewRevisionIsTypedWithItsProductServiceAndExpense) {
  shell::Tdm& dm = Abre(2);
  // The numbers the searches give back; product 3 and service 9 are looked for again in osrev1 and
  // osrev2 at the end.
  buscas.objeto_ = 5;
  buscas.funcionario_ = 4;
  buscas.produto_ = 3;
  buscas.servico_ = 9;
  Roda({[&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         EXPECT_EQ(j.Caption(), "Revisões de OS");
         EXPECT_EQ(j.pgc->ActivePage(), j.tabdados);
         EXPECT_FALSE(j.tabcalculo->TabVisible());
         EXPECT_FALSE(j.tabcontato->TabVisible());
         EXPECT_FALSE(j.btprodutos->Visible());
         EXPECT_EQ(j.edtdata->Text(), "02/05/2024");
         j.btobjeto->Click();
         j.btfuncionario->Click();
         j.edtdescricao->SetFocus();
         // Double quotes are dropped, letters go to upper case and the apostrophe stays, so the
         // saved row also shows that an apostrophe gets through the insert.
         j.SendText("troca \"de\" óleo d'água");
         EXPECT_EQ(j.edtdescricao->Text(), "TROCA DE ÓLEO D'ÁGUA");
         j.edtdata->SetFocus();
         // The field already holds 02/05/2024; selecting it all lets the eight digits replace it,
         // and the slashes are put in by the field.
         j.edtdata->SelectAll();
         j.SendText("10062024");
         EXPECT_EQ(j.edtdata->Text(), "10/06/2024");
         Salva(j, "frmosrev_dados.png");
         j.btsalvar->Click();
         ASSERT_EQ(j.pgc->ActivePage(), j.tabprodutos);
         // Outside mode 2 the tabs do not change the page.
         Clica(j.pgc, j.tabdespesas);
         EXPECT_EQ(j.pgc->ActivePage(), j.tabprodutos);
         j.btnovoprod->Click();
         EXPECT_EQ(j.edtqtde->Text(), "1,00");
         EXPECT_EQ(j.ActiveControl(), j.edtqtde);
         j.edtqtde->SetText("");
         // The point turns into the decimal comma and the x is refused. The grid shows 2,5 while
         // the table gives 2.5.
         j.SendText("2.5x");
         EXPECT_EQ(j.edtqtde->Text(), "2,5");
         j.btsalvarprod->Click();
         EXPECT_EQ(j.gradeprodutos->CellText(0, 3), "2,5");
         Salva(j, "frmosrev_produtos.png");
         j.btservicos->Click();
         j.btnovoserv->Click();
         j.btsalvarserv->Click();
         j.btdespesas->Click();
         EXPECT_FALSE(j.edtdespesa->Enabled());
         // The description is disabled until this button is pressed, which also moves the focus
         // there, so the typed text needs no SetFocus.
         j.btnovadesp->Click();
         EXPECT_EQ(j.ActiveControl(), j.edtdespesa);
         j.SendText("lavagem");
         j.btsalvardesp->Click();
         Salva(j, "frmosrev_despesas.png");
         j.btsair->Click();
       }},
       [&] { abre_osrev(dm, PortasRevisao(), 1, 0); });
  // The demo shop already has revisions 1 to 3, so the new one takes number 4, and its lines carry
  // the same number.
  EXPECT_EQ(Consulta("select * from osrev where nro=4"),
            "4|5|5|10/06/2024|TROCA DE ÓLEO D'ÁGUA|4\n");
  EXPECT_EQ(Consulta("select codigo,qtde from osrev1 where nro=4"), "3|2.5\n");
  EXPECT_EQ(Consulta("select codigo from osrev2 where nro=4"), "9\n");
  EXPECT_EQ(Consulta("select descricao from osrev3 where nro=4"), "LAVAGEM\n");
}

// A new revision opens on "Dados" with no arrow forward: Esc, or "ESC -
// Voltar", is the way out of every page, and leaving writes nothing.
TEST_F(JanelasRevisoesTeste, EscOrVoltarLeavesANewRevisionFromAnyPage) {
  const std::string antes = Consulta("select count(*) from osrev");
  shell::Tdm& dm = Abre(2);
  Roda({[&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         ASSERT_TRUE(j.btvoltar->Visible());
         EXPECT_EQ(j.btvoltar->Caption(), "ESC - Voltar");
         Salva(j, "frmosrev_voltar.png");
         j.edtdescricao->SetFocus();
         j.SendText("troca de oleo");
         // Esc is sent with a description typed but not saved, so the unchanged count shows that
         // the text was dropped.
         j.SendKey(VK_ESCAPE);
       },
       [&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         j.btvoltar->Click();
       },
       [&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         j.btcalculo->Click();
         ASSERT_EQ(j.pgc->ActivePage(), j.tabcalculo);
         j.edtkm->SetFocus();
         j.SendKey(VK_ESCAPE);
       }},
       [&] {
         // The modes pair with the scripts in order: 1 leaves by Esc from the data, 0 by the
         // button, and 4 by Esc from the calculation page.
         for (int modo : {1, 0, 4}) abre_osrev(dm, PortasRevisao(), modo, 0);
       });
  EXPECT_EQ(Consulta("select count(*) from osrev"), antes);
}

TEST_F(JanelasRevisoesTeste, TheDistanceCalculationFillsTheDate) {
  shell::Tdm& dm = Abre(2);
  Roda({[&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         j.btcalculo->Click();
         ASSERT_EQ(j.pgc->ActivePage(), j.tabcalculo);
         EXPECT_TRUE(j.tabcalculo->TabVisible());
         EXPECT_EQ(j.lblresultado->Caption(), "A ser definido");
         j.rgkm->SetItemIndex(1);
         EXPECT_EQ(j.lblkm->Caption(), "KMs por semana");
         j.edtkm->SetFocus();
         j.SendText("700");
         j.edtkmrevisao->SetFocus();
         j.SendText("1000");
         j.btcalcular->Click();
         // 700 km a week is 100 km a day, so 1000 km take 10 days, and 02/05/2024 plus 10 days is
         // 12/05/2024.
         EXPECT_EQ(j.lblresultado->Caption(), "12/05/2024");
         Salva(j, "frmosrev_calculo.png");
         j.btusardata->Click();
         EXPECT_EQ(j.pgc->ActivePage(), j.tabdados);
         EXPECT_FALSE(j.tabcalculo->TabVisible());
         EXPECT_EQ(j.edtdata->Text(), "12/05/2024");
         j.Close();
       }},
       [&] { abre_osrev(dm, PortasRevisao(), 0, 0); });
}

TEST_F(JanelasRevisoesTeste, TheListOpensTheRevisionByEnterAndANewOrderByF7) {
  // Customer 3 is the one of revision 2; the number set here is what the contact page must show.
  Sql("update cliente set fone='(81) 3333-4444' where codigo=3");
  shell::Tdm& dm = Abre(2);
  portas.respostas = {true};
  Roda({[&](TForm& f) {
         auto& j = dynamic_cast<Tfrmrevisoes&>(f);
         EXPECT_EQ(j.Caption(), "Revisões/Manutenção Preventiva");
         EXPECT_FALSE(j.cbparar->Visible());
         EXPECT_EQ(j.edtde->Text(), "01/01/1800");
         EXPECT_EQ(j.edtate->Text(), "31/12/2099");
         EXPECT_EQ(j.ActiveControl(), j.graderevisoes);
         Salva(j, "frmrevisoes.png");
         // The three keys that follow act on the selected row, so the move comes first. Enter and
         // F6 each open a window served by the next script in the queue, and this script goes on
         // when that window closes.
         j.SendKey(VK_DOWN);
         j.SendKey(VK_RETURN);  // revision 2 in mode 2
         j.SendKey(VK_F6);      // its customer's contact
         j.SendKey(VK_F7);
       },
       [&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         EXPECT_EQ(j.edtdescricao->Text(), "REVISÃO DOS 10.000 KM");
         EXPECT_TRUE(j.btprodutos->Visible());
         // In mode 2 a click on a tab does change the page, unlike in the new revision above.
         Clica(j.pgc, j.tabservicos);
         EXPECT_EQ(j.pgc->ActivePage(), j.tabservicos);
         Salva(j, "frmosrev_alteracao.png");
         j.Close();
       },
       [&](TForm& f) {
         auto& j = dynamic_cast<Tfrmosrev&>(f);
         EXPECT_EQ(j.pgc->ActivePage(), j.tabcontato);
         EXPECT_FALSE(j.tabdados->TabVisible());
         EXPECT_EQ(j.edtcontatofone->Text(), "(81) 3333-4444");
         Salva(j, "frmosrev_contato.png");
         j.btfechar->Click();
       }},
       [&] { abre_revisoes(dm, PortasRevisao(), nova_os); });
  EXPECT_EQ(novas, (std::vector<std::string>{"2:apagar"}));
}

TEST_F(JanelasRevisoesTeste, TheReminderOffersToStopForTheDay) {
  // Cleared first, so that the date read at the end can only come from this run.
  Sql("update configos set dt_ultima_abert_os=null");
  shell::Tdm& dm = Abre(2);
  // The reminder lists the rows already open in qrosrev, so the query is opened before the window.
  dm.qrosrev->SetSQLText("select * from osrev where nro=3");
  dm.qrosrev->Open();
  Roda({[&](TForm& f) {
         auto& j = dynamic_cast<Tfrmrevisoes&>(f);
         ASSERT_TRUE(j.cbparar->Visible());
         EXPECT_EQ(j.graderevisoes->CellText(0, 3), "REVISÃO DOS 10.000 KM");
         j.cbparar->Toggle();
         Salva(j, "frmrevisoes_lembrete.png");
         // Leaving by Esc still keeps the ticked box: the day, 02/05/2024, is stored in configos.
         j.SendKey(VK_ESCAPE);
       }},
       [&] { abre_revisoes(dm, PortasRevisao(), nova_os, 1, true); });
  EXPECT_EQ(Consulta("select dt_ultima_abert_os from configos"), "02/05/2024\n");
}

}  // namespace janelas_revisoes_test
}  // namespace
}  // namespace vortaq::orders::testing
