// The services listings window, headless over the demo shop's closed
// orders and driven by the keyboard and the mouse: the employee filter by
// a double click, F3, F5 per tab, the CSV buttons, Esc; a picture of each
// tab is kept under the build's artefacts folder.
#include "orders/windows/listings/frmlistamo.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "components/queries/vortaq_query.h"
#include "shell/module/dm.h"
#include "support/oficina_os.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace frmlistamo_test {

using namespace vortaq::ui;

// Runs one scripted session of the listings window and then checks, in order, what it printed and
// exported. The script handed to Expect runs while abre_listagem_servicos has the window open, so
// its checks execute inside that call and the recorded requests are compared after it returns.
// Printing and CSV export reach the window through PortasListagem, which lets plain vectors take
// the place of a printer and of files. The row counts, the filter and the current order live in
// the data module's data sets, shared by the window and the test.
struct Impressoes final : ImpressaoListagens {
  void analitica(const std::string& total, const std::string& periodo) override {
    feitas.push_back("analitica|" + total + "|" + periodo);
  }
  void por_executor(const std::string& total, const std::string& periodo) override {
    feitas.push_back("por_executor|" + total + "|" + periodo);
  }
  std::vector<std::string> feitas;
};

void Salva(TForm& j, const std::string& nome) {
  const std::filesystem::path pasta = ORDERS_ARTEFACTS;
  std::filesystem::create_directories(pasta);
  const QImage imagem = j.Widget()->grab().toImage();
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / nome).string()), "PNG"));
}

class JanelaListagem : public OrdemTeste {};

TEST_F(JanelaListagem, TheEmployeeFilterF3F5AndTheExportsByKeysAndClicks) {
  shell::Tdm& dm = Modulo();
  dm.qros->Close();
  dm.qros->SetSQLText("select * from os where status='B' order by dtbaixa asc");
  dm.qros->Open();
  // A freshly opened query stands on its first row. Starting from the last one makes a cursor that
  // the window moved and did not put back show up in the final check on numero.
  dm.qros->Last();
  const int atual = dm.qros->FieldByName("numero")->AsInteger();

  Impressoes impressoes;
  std::vector<std::string> exportadas;
  PortasListagem portas_listagem;
  portas_listagem.impressao = &impressoes;
  portas_listagem.exporta_csv = [&](TDBGrid& g) { exportadas.push_back(g.Name()); };
  const std::string periodo = "|Período: 01/01/2024 até 31/12/2024";
  // Declared outside the script because it is filled on opening and compared again after the
  // filter and after F3.
  int linhas = 0;

  ScriptedModalRunner janelas;
  janelas.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmlistamo&>(f);
    EXPECT_EQ(j.Caption(), "Relação de serviços");
    EXPECT_EQ(j.lbltitulo->Caption(), "RELAÇÃO DE SERVIÇOS PRESTADOS");
    EXPECT_EQ(j.pgclistas->ActivePage(), j.tabanalitica);
    EXPECT_EQ(j.ActiveControl(), j.gradeanalitica);
    linhas = dm.tbllistaserv->RecordCount();
    EXPECT_GT(linhas, 2);
    Salva(j, "frmlistamo_analitica.png");
    // First print request, with the whole list: it becomes feitas[0].
    j.SendKey(VK_F5);

    // The services tab prints nothing.
    j.pgclistas->SetActivePage(j.tabservico);
    EXPECT_FALSE(j.btservico.listagem->Enabled());
    EXPECT_EQ(j.btservico.listagem->Hint(), "Função Momentâneamente Indisponível");
    j.gradeservico->SetFocus();
    // This F5 must add nothing: three requests are expected in all, from the first F5, the
    // analytic button and the F5 on the employees tab.
    j.SendKey(VK_F5);
    Salva(j, "frmlistamo_servico.png");
    j.btservico.csv->Click();

    // A double click on the second employee shows his lines only.
    j.pgclistas->SetActivePage(j.tabexecutor);
    j.gradeexecutor->SetFocus();
    Salva(j, "frmlistamo_executor.png");
    dm.tbllistaservfunc->First();
    dm.tbllistaservfunc->Next();
    // Read before the double click, so that the filtered rows are compared with the employee who
    // was current at that moment.
    const int codigo = dm.tbllistaservfunc->FieldByName("codigo")->AsInteger();
    j.gradeexecutor->DblClick();
    EXPECT_EQ(j.pgclistas->ActivePage(), j.tabanalitica);
    EXPECT_EQ(j.ActiveControl(), j.gradeanalitica);
    ASSERT_GT(dm.tbllistaserv->RecordCount(), 0);
    EXPECT_LT(dm.tbllistaserv->RecordCount(), linhas);
    for (dm.tbllistaserv->First(); !dm.tbllistaserv->Eof(); dm.tbllistaserv->Next())
      EXPECT_EQ(dm.tbllistaserv->FieldByName("codigo_func")->AsInteger(), codigo);
    // Printed while the filter is on, so its total must differ from feitas[0].
    j.btanalitica.listagem->Click();
    j.pgclistas->SetActivePage(j.tabexecutor);
    j.gradeexecutor->SetFocus();
    j.SendKey(VK_F5);
    // Clicked with the employees tab in front: the button exports its own grid, gradeanalitica,
    // not the one on the active page.
    j.btanalitica.csv->Click();
    j.SendKey(VK_F3);
    EXPECT_EQ(dm.tbllistaserv->RecordCount(), linhas);
    j.SendKey(VK_ESCAPE);
  });
  // The third text is the total of the closed-orders window. The employees' listing prints it as
  // received, leading blanks included.
  abre_listagem_servicos(dm, {"01/01/2024", "31/12/2024", "      1.840,00"}, portas_listagem);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
  // Zero pending scripts shows that the window did open; otherwise none of the checks inside the
  // script would have run.
  EXPECT_EQ(janelas.Pending(), 0);
  EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), atual);

  ASSERT_EQ(impressoes.feitas.size(), 3u);
  EXPECT_EQ(impressoes.feitas[0].substr(0, 10), "analitica|");
  EXPECT_EQ(impressoes.feitas[1].substr(0, 10), "analitica|");
  EXPECT_NE(impressoes.feitas[0], impressoes.feitas[1]);  // the filtered sum
  EXPECT_EQ(impressoes.feitas[2], "por_executor|      1.840,00" + periodo);
  EXPECT_EQ(exportadas, (std::vector<std::string>{"gradeservico", "gradeanalitica"}));
}

}  // namespace frmlistamo_test
}  // namespace
}  // namespace vortaq::orders::testing
