// Every report preview the program opens takes input, whichever window asked
// for it: the settlement window's order report, the closed orders' Ctrl+P,
// the main window's Ctrl+P by each printer model. Each preview is driven
// as the window system delivers a user's keys and clicks (a window that a
// modal one blocks receives none of them): "+" zooms, "Salvar PDF" writes
// the file, "Fechar" or Esc closes. Pictures of each preview are kept
// under the build's artefacts folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/windows/closed/frmosb.h"
#include "orders/windows/settlement/frmfimg.h"
#include "program/start/programa.h"
#include "program/window/frmprinc.h"
#include "program/window/janelas_programa.h"
#include "report/preview.h"
#include "rules/dates.h"
#include "rules/sql/sql_lit.h"
#include "shell/module/dm.h"
#include "support/oficina_os.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/application.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace previas_test {

#ifdef VORTAQ_HAVE_QTEST

using namespace vortaq::ui;
namespace fs = std::filesystem;
using report::TReportPreview;

// What a preview did with a user's input.
struct Previa {
  std::string titulo;
  bool modal = false;     // modal over every other window
  bool zoom = false;      // "+" zoomed in
  bool salvou = false;    // "Salvar PDF" wrote the file
  bool fechou = false;    // "Fechar" or Esc closed it
};

// Drives every preview opened while it lives; a preview that takes no
// input is closed from here, so that the test goes on and fails.
class Previas {
 public:
  Previas(fs::path pasta, bool com_esc) : pasta_(std::move(pasta)), com_esc_(com_esc) {
    fs::create_directories(pasta_);
    TReportPreview::Opened = [this](TReportPreview& w) { dirige(w); };
  }
  ~Previas() { TReportPreview::Opened = nullptr; }
  std::vector<Previa> vistas;

 private:
  void dirige(TReportPreview& w) {
    Previa p;
    p.titulo = w.windowTitle().toStdString();
    p.modal = w.windowModality() == Qt::ApplicationModal;
    const double antes = w.Zoom();
    QTest::keyClick(w.windowHandle(), Qt::Key_Plus);
    p.zoom = w.Zoom() > antes;
    const fs::path pdf = pasta_ / ("previa" + std::to_string(vistas.size() + 1) + ".pdf");
    w.AskPdfFileName = [pdf](const std::string&) { return pdf.string(); };
    QTest::mouseClick(w.SaveButton, Qt::LeftButton);
    p.salvou = fs::exists(pdf);
    const fs::path imagem = fs::path(ORDERS_ARTEFACTS) /
                            ("previa_" + std::to_string(++contador_) + ".png");
    fs::create_directories(imagem.parent_path());
    w.grab().save(QString::fromStdString(imagem.string()), "PNG");
    if (com_esc_) {
      QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(w.CloseButton, Qt::LeftButton);
    }
    p.fechou = !w.isVisible();
    if (w.isVisible()) w.reject();
    vistas.push_back(p);
  }

  fs::path pasta_;
  bool com_esc_;
  static inline int contador_ = 0;
};

class PreviasTeste : public OrdemTeste {
 protected:
  // The whole program over the shop with previews on, its main window
  // shown.
  std::unique_ptr<shell::Programa> Programa() {
    Para();
    loja->Close();
    shell::define_senhas(loja->LocalFolder(), false);
    auto programa = std::make_unique<shell::Programa>(opcoes_);
    programa->mostra();
    shell::Tdm& m = programa->modulo();
    m.tblpath->Close();
    m.tblpath->Open();
    m.tblpath->Edit();
    m.tblpath->FieldByName("preview")->SetAsBoolean(true);
    m.tblpath->FieldByName("OS_Impressora_modelo")->SetAsString("0");
    m.tblpath->Post();
    m.tblpath->Close();
    return programa;
  }
  void Modelo(shell::Tdm& m, const std::string& modelo) {
    m.tblpath->Close();
    m.tblpath->Open();
    m.tblpath->Edit();
    m.tblpath->FieldByName("OS_Impressora_modelo")->SetAsString(modelo);
    m.tblpath->Post();
    m.tblpath->Close();
  }
  static void Tomou(const Previa& p, bool modal) {
    SCOPED_TRACE(p.titulo);
    EXPECT_EQ(p.modal, modal);
    EXPECT_TRUE(p.zoom);
    EXPECT_TRUE(p.salvou);
    EXPECT_TRUE(p.fechou);
  }
  shell::OpcoesPrograma opcoes_;
};

// F6, cash for the whole amount, "Imprimir a OS ?!" answered yes: the
// order's report opens over the settlement window and takes input.
TEST_F(PreviasTeste, TheSettlementsReportTakesInput) {
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  ScriptedModalRunner roteiro;
  auto programa = Programa();
  shell::Tdm& dm = programa->modulo();
  components::TVORTAQQuery& os = *dm.qros;
  int numero = 0;
  for (os.First(); !os.Eof() && numero == 0; os.Next())
    if (os.FieldByName("status")->AsString() == "O" &&
        os.FieldByName("status_baixar")->AsInteger() == 0)
      numero = os.FieldByName("numero")->AsInteger();
  ASSERT_NE(numero, 0);
  ASSERT_TRUE(os.Locate("numero", db::Variant(numero), {}));
  Previas previas(fs::path(loja->LocalFolder()) / "pdf", true);
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmfimg&>(f);
    j.SendText("d");  // cash
    j.SendKey(VK_SPACE);
  });
  roteiro.Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "Imprimir a OS ?!");
    a.btok->Click();
  });
  shell::Tfrmprinc& p = programa->principal();
  p.dbgridos->SetFocus();
  p.SendKey(VK_F6);
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  ASSERT_EQ(previas.vistas.size(), 1u);
  EXPECT_EQ(previas.vistas[0].titulo, "Visualização de impressão - Ordem de Serviço");
  Tomou(previas.vistas[0], true);
  programa->principal().Close();
  programa.reset();
  // The settlement was committed before the report opened.
  EXPECT_EQ(Consulta("select status from os where numero=" + std::to_string(numero)), "B\n");
}

// "F8 - OSs fechadas", Ctrl+P: the closed order's report over that window,
// with the printer model of the page report.
TEST_F(PreviasTeste, TheClosedOrdersCtrlPTakesInput) {
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  Sql("update os set status='B',dtbaixa=" + shell::SqlLit::date(shell::hoje()) +
      " where numero=3");
  ScriptedModalRunner roteiro;
  auto programa = Programa();
  Previas previas(fs::path(loja->LocalFolder()) / "pdf", false);
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmosb&>(f);
    ASSERT_EQ(j.dbgridos->RowCount(), 1);
    j.dbgridos->SetFocus();
    j.SendKey('P', {ssCtrl});
    j.SendKey(VK_ESCAPE);
  });
  programa->principal().btfechadas->Click();
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  ASSERT_EQ(previas.vistas.size(), 1u);
  Tomou(previas.vistas[0], true);
  programa->principal().Close();
  programa.reset();
}

// The main window's Ctrl+P with no modal window over it: the report of
// model 0 modal, the customer's receipt of model 4 beside the main window;
// both take input.
TEST_F(PreviasTeste, TheMainWindowsCtrlPTakesInput) {
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  ScriptedModalRunner roteiro;
  auto programa = Programa();
  shell::Tdm& dm = programa->modulo();
  Previas previas(fs::path(loja->LocalFolder()) / "pdf", true);
  shell::Tfrmprinc& p = programa->principal();
  for (const char* modelo : {"0", "4"}) {
    Modelo(dm, modelo);
    p.dbgridos->SetFocus();
    p.SendKey('P', {ssCtrl});
  }
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  ASSERT_EQ(previas.vistas.size(), 2u);
  Tomou(previas.vistas[0], true);
  Tomou(previas.vistas[1], false);
  programa->principal().Close();
  programa.reset();
}

#endif

}  // namespace previas_test
}  // namespace
}  // namespace vortaq::orders::testing
