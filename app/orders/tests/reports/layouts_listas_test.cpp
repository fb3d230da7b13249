// The technical sheet, check-list, payments receipt and list layouts, read
// back from their PDFs with pdftotext: paper and bands, each routine's
// captions and rows, the empty cases (no material, no payment), the lists'
// headings printed once while the page header repeats, and a picture of
// page 1 of each kept for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "components/queries/vortaq_query.h"
#include "orders/order/listas_servicos.h"
#include "orders/reports/impressao_listas.h"
#include "orders/reports/impressao_os.h"
#include "orders/reports/impressao_qt.h"
#include "orders/reports/layouts_listas.h"
#include "orders/windows/portas_paginas.h"
#include "report/preview.h"
#include "report/printer_output.h"
#include "report/report.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "support/ordem_impressa.h"
#include "testing/xvfb_child.h"

namespace vortaq::orders::testing {
namespace {
namespace layouts_listas_test {

namespace fs = std::filesystem;
using Rotina = std::function<void(shell::Tdm&, const PortasImpressao&)>;

// The text with every run of blanks made one blank: the pages mix sizes,
// so pdftotext spaces the words of a line by no one pitch.
std::string Plano(const std::string& texto) {
  // Only the blank character is squeezed; line breaks stay, so a caption that pdftotext splits
  // over two lines will not be found as one phrase. "Total   R$" becomes "Total R$". Working byte
  // by byte does not harm accented letters, since a UTF-8 multibyte sequence never holds the byte
  // of a blank.
  std::string r;
  for (char c : texto)
    if (c != ' ' || r.empty() || r.back() != ' ') r += c;
  return r;
}

bool Tem(const std::string& texto, const std::string& parte) {
  // The match is a plain substring search, sensitive to case and accents, so a short text such as
  // "1,00" is also found inside "71,00".
  return texto.find(parte) != std::string::npos;
}

int Vezes(const std::string& texto, const std::string& parte) {
  int n = 0;
  // The search resumes one byte after each hit, so overlapping hits count too: "aa" occurs twice
  // in "aaa".
  for (auto at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1)) ++n;
  return n;
}

// The sheet's inputs that the caller supplies: the notes, the object and order types, and the
// seven identifier captions. The values beside the captions, such as the plate ABC1D23, are not
// set here. The customer's note ends in a line break on purpose to exercise one.
FichaTecnicaOs Ficha() {
  FichaTecnicaOs f;
  f.obs_os = "Cliente pediu orçamento das pastilhas.\r\n";
  f.obs_padrao = "Obrigado pela preferência!";
  const char* const ids[] = {"Placa", "Modelo", "Ano", "Cor", "KM", "Chassi", "Motor"};
  for (int i = 0; i < 7; ++i) f.id[i] = ids[i];
  f.tipoobjeto = "VEÍCULO";
  f.tipoos = "REVISÃO PREVENTIVA";
  return f;
}

// Fixture over order 50. The inherited saida collects what was output: a destination word in
// saidas, a PDF path in pdfs and a page model in paginas. These lists grow with each print, so a
// test that prints twice clears them or expects both entries.
class Listas : public ImpressaoTeste {
 protected:
  void SetUp() override {
    // The base set-up comes first because the statements below work on the database and the order
    // 50 it provides.
    ImpressaoTeste::SetUp();
    // One check-list line has its date, time and employee and the other has nulls in all three, so
    // both forms go through the layout. The closing date is what the payments receipt shows as
    // "Encerrada em 02/05/2024".
    Sql("insert into os7 (numero,descricao,status,data,hora,funcion) values"
        " (50,'NÍVEL DO ÓLEO',true,'2024-04-30','09:15:00',90);"
        "insert into os7 (numero,descricao,status,data,hora,funcion) values"
        " (50,'PNEUS E ESTEPE',false,null,null,null);"
        "update os set dtbaixa='2024-05-02' where numero=50;");
  }

  // Runs a routine over order 50 and gives the text of its one output.
  std::string Imprime(const Rotina& rotina, shell::Tdm* dm = nullptr) {
    rotina(dm != nullptr ? *dm : Ordem(), Impressao());
    // Holds only if pdfs was empty before the call, so a second Imprime in the same test needs
    // saida.pdfs.clear() first.
    EXPECT_EQ(saida.pdfs.size(), 1u);
    // The expectation above does not stop the function, and back() on an empty vector would be
    // undefined behaviour; the empty text makes the caller's caption checks fail instead.
    if (saida.pdfs.empty()) return "";
    return Plano(Texto(saida.pdfs.back(), 2.0));
  }

  // The demo shop's closed orders of 2024 and their services lists.
  shell::Tdm& Fechadas() {
    shell::Tdm& dm = Modulo();
    // The query is closed before its text changes and opened before the lists are built, as the
    // builder is handed nothing but the module.
    dm.qros->Close();
    dm.qros->SetSQLText("select * from os where status='B' order by dtbaixa asc");
    dm.qros->Open();
    monta_listas_servicos(dm);
    return dm;
  }

  // Draws page 1 of the latest PDF, so a routine must have printed first. With -singlefile
  // pdftoppm adds no page number and the picture is named nome.png. The paths stand between single
  // quotes in a shell command and must not contain one themselves.
  void Figura(const std::string& nome) {
    fs::create_directories(ORDERS_ARTEFACTS);
    // The status is 0 only when the shell ran and pdftoppm succeeded, so a missing tool fails the
    // test too.
    EXPECT_EQ(std::system(("pdftoppm -png -r 80 -f 1 -l 1 -singlefile '" + saida.pdfs.back() +
                           "' '" + ORDERS_ARTEFACTS + "/" + nome + "'")
                              .c_str()),
              0);
  }
};

TEST_F(Listas, LayoutsHaveTheirPaperAndBands) {
  using report::TBandType;
  using report::TOrientation;
  using report::TPaperSize;
  shell::Tdm& dm = Ordem();
  struct Banda {
    TBandType tipo;
    double altura;
  };
  // Expected geometry of each layout, with the bands in the order Bands() returns them. Moving a
  // band or changing its height in a layout means changing its row here.
  const struct {
    const char* nome;
    std::function<std::unique_ptr<report::TReport>(shell::Tdm&)> cria;
    TPaperSize papel;
    TOrientation orientacao;
    std::string titulo;
    std::vector<Banda> bandas;
  } casos[] = {
      {"Tqrfichatecnica", cria_qrfichatecnica, TPaperSize::Letter, TOrientation::Portrait, "",
       {{TBandType::PageHeader, 17.5}, {TBandType::Title, 89.4}, {TBandType::Detail, 6.6},
        {TBandType::SubDetail, 4.5}}},
      {"Tqrchklst", cria_qrchklst, TPaperSize::A4, TOrientation::Portrait, "",
       {{TBandType::PageHeader, 41.3}, {TBandType::Title, 54.5}, {TBandType::SubDetail, 5.8}}},
      {"Tqros1", cria_qros1, TPaperSize::A4, TOrientation::Portrait, "",
       {{TBandType::PageHeader, 39.7}, {TBandType::Title, 77.8}, {TBandType::SubDetail, 26.5},
        {TBandType::Summary, 6.9}}},
      {"Tqrlistaos", cria_qrlistaos, TPaperSize::A4, TOrientation::Landscape, "",
       {{TBandType::PageHeader, 46.3}, {TBandType::Title, 5.8}, {TBandType::SubDetail, 4.8},
        {TBandType::Summary, 18.5}}},
      {"Tqrlistamo", cria_qrlistamo, TPaperSize::A4, TOrientation::Landscape,
       "Listagem de Serviços",
       {{TBandType::Title, 47.4}, {TBandType::SubDetail, 4.8}, {TBandType::Summary, 5.8}}},
      {"Tqrresumofunc", cria_qrresumofunc, TPaperSize::Letter, TOrientation::Portrait, "",
       {{TBandType::PageHeader, 48.4}, {TBandType::SubDetail, 5.8}, {TBandType::Summary, 7.9}}},
  };
  for (const auto& c : casos) {
    // Names the layout in any failure message, as the checks below are shared by the six cases.
    SCOPED_TRACE(c.nome);
    auto r = c.cria(dm);
    EXPECT_EQ(r->Page.Size, c.papel);
    EXPECT_EQ(r->Page.Orientation, c.orientacao);
    for (double m : {r->Page.TopMargin, r->Page.LeftMargin, r->Page.RightMargin,
                     r->Page.BottomMargin})
      EXPECT_EQ(m, 10);
    EXPECT_EQ(r->ReportTitle, c.titulo);
    // An assertion, not an expectation: the loop below indexes both lists by the same i and would
    // run past the shorter one.
    ASSERT_EQ(r->Bands().size(), c.bandas.size());
    for (std::size_t i = 0; i < c.bandas.size(); ++i) {
      EXPECT_EQ(r->Bands()[i]->BandType(), c.bandas[i].tipo) << i;
      EXPECT_DOUBLE_EQ(r->Bands()[i]->Height, c.bandas[i].altura) << i;
    }
    // Every element inside its band and the printable width.
    const double largura = r->Page.PrintableWidth();
    for (const auto& b : r->Bands())
      for (const auto& e : b->Elements()) {
        // The 0.01 absorbs floating-point rounding for an element that ends exactly on the edge;
        // in doubles 0.1 + 0.2 is already slightly more than 0.3.
        EXPECT_LE(e->Top + e->Height, b->Height + 0.01) << e->Name();
        EXPECT_GE(e->Top, 0) << e->Name();
        EXPECT_LE(e->Left + e->Width, largura + 0.01) << e->Name();
      }
  }
}

TEST_F(Listas, EachRoutinePrintsItsCaptionsAndRows) {
  // For each routine: the word saida must record, texts that must appear and texts that must not.
  // The flag of imprime_ficha_tecnica picks the destination, true for the preview and false for
  // the printer. "Dados do CLiente" is expected with its capital L, and the usual spelling is
  // checked to be absent. The payment of 100,00 must also appear in words, "cem Reais".
  const struct {
    const char* nome;
    Rotina rotina;
    std::string saida;
    std::vector<std::string> tem;
    std::vector<std::string> nao_tem;
  } casos[] = {
      {"technical sheet",
       [](auto& dm, auto& p) { imprime_ficha_tecnica(dm, p, Ficha(), true); },
       "visualiza",
       {"OFICINA SÃO JOÃO", "Ordem de Serviços Nro:", "50", "30/04/2024", "Tipo de Objeto",
        "VEÍCULO", "REVISÃO PREVENTIVA", "Placa", "ABC1D23", "Motor", "KM entrada", "85000",
        "Serviço solicitado", "Barulho ao frear", "Cliente....:", "MARIA D'ÁVILA",
        "Informações diversas", "Cliente pediu orçamento das pastilhas.",
        "Obrigado pela preferência!",
        "Descrição do material aplicado para execução do(s) serviços(s)", "Qtde.",
        "FILTRO DE ÓLEO", "2,00", "PASTILHA DE FREIO", "1,00"},
       {"Funcionário Responsável", "CARLOS MECÂNICO", "ALINHAMENTO"}},
      {"technical sheet to the printer",
       [](auto& dm, auto& p) { imprime_ficha_tecnica(dm, p, Ficha(), false); },
       "imprime",
       {"Ordem de Serviços Nro:", "FILTRO DE ÓLEO"},
       {}},
      {"check-list", [](auto& dm, auto& p) { imprime_checklist(dm, p); }, "visualiza",
       {"OFICINA SÃO JOÃO LTDA", "Ficha técnica - Check-List - OS Nr.", "50", "30/04/2024",
        "VEÍCULO", "Placa", "ABC1D23", "Cor", "PRATA", "KM", "Cliente....:", "MARIA D'ÁVILA",
        "Endereço:", "RUA DAS FLORES", "Bairro.:", "CENTRO", "CEP.........:", "88000-000",
        "Cidade....:", "FLORIANÓPOLIS", "Fone........:", "(48) 3333-4444", "E-mail..:",
        "CPF/CNPJ.:", "529.982.247-25", "RG/Insc.Est.:", "ISENTO", "CHECK-LIST", "Descrição",
        "Data", "Hora", "Observações", "NÍVEL DO ÓLEO", "09:15", "PNEUS E ESTEPE"},
       {"Pg.", "Página"}},
      {"payments receipt", [](auto& dm, auto& p) { imprime_recibo_pagamentos(dm, p); },
       "visualiza modal",
       {"OFICINA SÃO JOÃO", "Página.:1", "Ordem de Serviço número", "Dt.Abertura:",
        "Encerrada em", "02/05/2024", "Dados do CLiente", "MARIA D'ÁVILA", "(48) 3333-4444",
        "Objeto da OS / Tipo de OS", "Tipo de Objeto", "VEÍCULO", "Tipo de OS", "REVISÃO",
        "KM entrada", "Placa", "ABC1D23", "Pagamento", "Data.:", "Documento.:", "ADT50",
        "Obs.:", "ADIANTAMENTO", "Valor R$", "100,00", "cem Reais", "Forma / Moeda.:", "DINHEIRO",
        "Total dos pagamentos R$"},
       {"Dados do Cliente"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Both lists are emptied for each case: Imprime wants exactly one PDF, and the comparison
    // below wants exactly one destination.
    saida.saidas.clear();
    saida.pdfs.clear();
    const std::string texto = Imprime(c.rotina);
    // Comparing the whole list checks the destination and also that the routine produced output
    // once, not twice.
    EXPECT_EQ(saida.saidas, std::vector<std::string>{c.saida});
    for (const auto& s : c.tem) EXPECT_TRUE(Tem(texto, s)) << "missing |" << s << "|\n" << texto;
    for (const auto& s : c.nao_tem) EXPECT_FALSE(Tem(texto, s)) << "present |" << s << "|\n" << texto;
  }
  // The check-list's observations column stays empty: each line's last
  // text is its time.
  saida.pdfs.clear();
  // One hit in the whole text means the description is not repeated in another column or band.
  EXPECT_EQ(Vezes(Imprime([](auto& dm, auto& p) { imprime_checklist(dm, p); }), "NÍVEL DO ÓLEO"), 1);
}

// The demo workstation previews nothing and has no printer: every report
// the clerk asks for opens in the preview, with the modality it would have
// had, instead of failing; with a printer it is printed.
TEST_F(Listas, WithNoPrinterEveryReportOpensInThePreviewInstead) {
  // The last column is the destination expected without a printer; with one, each case must give
  // "imprime". The technical sheet passes false, asking for the printer directly, and must still
  // fall back to the preview.
  const struct {
    const char* nome;
    Rotina rotina;
    const char* visualiza;
  } casos[] = {
      {"service order (Ctrl+P)", [](auto& dm, auto& p) { cupomw(dm, p, true); },
       "visualiza modal"},
      {"technical sheet (Ctrl+O)",
       [](auto& dm, auto& p) { imprime_ficha_tecnica(dm, p, Ficha(), false); }, "visualiza"},
      {"payments receipt", [](auto& dm, auto& p) { imprime_recibo_pagamentos(dm, p); },
       "visualiza modal"},
      {"list of orders",
       [](auto& dm, auto& p) {
         imprime_lista_os(dm, p, {}, "Listagem de ORDENS DE SERVIÇOS");
       },
       "visualiza modal"},
      {"check-list", [](auto& dm, auto& p) { imprime_checklist(dm, p); }, "visualiza"},
  };
  // With previews off the reports head for the printer, which makes the presence of a printer the
  // thing that decides.
  Visualizar(false);
  for (const bool impressora : {true, false}) {
    // For the receipt, true must give "imprime" and false "visualiza modal".
    saida.impressora = impressora;
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nome) + (impressora ? " with a printer" : " without one"));
      saida.saidas.clear();
      saida.pdfs.clear();
      const std::string texto = Imprime(c.rotina);
      EXPECT_EQ(saida.saidas, std::vector<std::string>{impressora ? "imprime" : c.visualiza});
      EXPECT_TRUE(Tem(texto, "OFICINA SÃO JOÃO")) << texto;
    }
  }
}

// The same on a real X server with the program's own output: this program
// runs again on Xvfb, where "R - Recibo" with previews off and no printer
// opens the preview window, grabbed from the screen for people to look at.
constexpr const char* kFilhoSemImpressora = "VORTAQ_ORDERS_NO_PRINTER_CHILD";

TEST(PreviewWithoutPrinter, TheReceiptOpensInThePreviewUnderXvfb) {
  // Parent and child are the same program, told apart by this environment variable; the parent's
  // side must not start another child from within one.
  if (std::getenv(kFilhoSemImpressora) != nullptr) GTEST_SKIP() << "the child runs the window";
  // With a default printer the receipt would be printed and no preview would open.
  if (report::DefaultPrinterAvailable()) GTEST_SKIP() << "this machine has a printer";
  const fs::path figura = fs::path(ORDERS_ARTEFACTS) / "preview_sem_impressora.png";
  fs::create_directories(ORDERS_ARTEFACTS);
  // A picture left by an earlier run would let the last check pass even if this run saved none.
  fs::remove(figura);
  const vortaq::testing::TXvfbRun run = vortaq::testing::RunChildUnderXvfb(
      "Listas.TheReceiptOnTheScreenWithoutPrinter", kFilhoSemImpressora, 160, "1280x1024x24");
  // The order matters: no Xvfb installed is a reason to skip, while a missing display, a server
  // that did not start or a failed child are failures, each checked before the next one can mean
  // anything.
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: no real window tested";
  ASSERT_FALSE(run.Display.empty()) << "no free display";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  ASSERT_EQ(run.ExitCode, 0) << "the child failed";
  // QImage is null when the file is missing or cannot be read as an image, so this proves that the
  // child saved a picture.
  EXPECT_FALSE(QImage(QString::fromStdString(figura.string())).isNull());
}

// The child's side, on the X server.
TEST_F(Listas, TheReceiptOnTheScreenWithoutPrinter) {
  // In an ordinary run of the whole suite the variable is not set and this half is skipped.
  if (std::getenv(kFilhoSemImpressora) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  // The grab below needs a real X screen; on another Qt platform it would not show what the server
  // displays.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ASSERT_FALSE(report::DefaultPrinterAvailable());
  Visualizar(false);
  SaidaRelatorioQt tela;
  // A copy of the fixture's ports with just the output replaced by the Qt one. It keeps a pointer
  // to tela, which must therefore outlive the print call.
  PortasImpressao na_tela = Impressao();
  na_tela.saida = &tela;
  bool aberta = false;
  // The receipt's preview is modal and holds imprime_recibo_pagamentos until it closes, so the
  // picture must be taken from this hook, and the hook must close the window or the test would
  // hang.
  report::TReportPreview::Opened = [&](report::TReportPreview& w) {
    aberta = true;
    w.move(0, 0);
    // Placed at the corner, 900 by 960 fits whole on the 1280 by 1024 screen that the parent asks
    // for.
    w.resize(900, 960);
    // Thirty rounds of 20 ms give the window at least 600 ms of event handling to be shown and
    // painted; grabbed at once it could come out blank.
    for (int i = 0; i < 30; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const QPixmap foto = QGuiApplication::primaryScreen()->grabWindow(w.winId());
    foto.save(QString::fromStdString(ORDERS_ARTEFACTS "/preview_sem_impressora.png"), "PNG");
    w.CloseButton->click();
  };
  imprime_recibo_pagamentos(Ordem(), na_tela);
  // The hook is static and its lambda refers to local variables, so it must be removed before they
  // go out of scope.
  report::TReportPreview::Opened = nullptr;
  // Without this check the test would pass even if no preview had opened.
  EXPECT_TRUE(aberta);
}

TEST_F(Listas, TheOrderWindowsCheckListPortPrintsTheLayout) {
  shell::Tdm& dm = Ordem();
  const PortasImpressao impressao = Impressao();
  // Reaches the check-list through the port object instead of calling imprime_checklist directly,
  // and expects the same destination and captions.
  ChecklistImpresso porta(dm, impressao);
  porta.imprime();
  ASSERT_EQ(saida.saidas, std::vector<std::string>{"visualiza"});
  const std::string texto = Plano(Texto(saida.pdfs.at(0), 2.0));
  for (const char* s : {"Ficha técnica - Check-List - OS Nr.", "NÍVEL DO ÓLEO", "PNEUS E ESTEPE"})
    EXPECT_TRUE(Tem(texto, s)) << s;
  Visualizar(false);
  ChecklistImpresso(Ordem(), impressao).imprime();
  // saidas was not cleared, so it lists both prints in order: the preview first, then the printer
  // once previews are off.
  EXPECT_EQ(saida.saidas, (std::vector<std::string>{"visualiza", "imprime"}));
}

TEST_F(Listas, EmptyOrdersPrintTheirHeadingsAndAZeroTotal) {
  // Removes the order's materials (os1) and payments (os10). The amount received is a column of
  // the order itself, so it is set to zero as well.
  Sql("delete from os1 where numero=50; delete from os10 where numero=50;"
      "update os set vl_recebido=0 where numero=50;");
  const std::string ficha =
      Imprime([](auto& dm, auto& p) { imprime_ficha_tecnica(dm, p, Ficha(), true); });
  EXPECT_TRUE(Tem(ficha, "Descrição do material aplicado para execução do(s) serviços(s)"));
  EXPECT_FALSE(Tem(ficha, "FILTRO DE ÓLEO"));
  // "1,00" was the quantity of the second material, so its absence shows that no row was left
  // without its description.
  EXPECT_FALSE(Tem(ficha, "1,00"));
  saida.pdfs.clear();
  const std::string recibo = Imprime([](auto& dm, auto& p) { imprime_recibo_pagamentos(dm, p); });
  EXPECT_TRUE(Tem(recibo, "Dados do CLiente")) << recibo;
  EXPECT_FALSE(Tem(recibo, "Documento.:")) << recibo;
  EXPECT_FALSE(Tem(recibo, "DINHEIRO")) << recibo;
  // Asserted because the next line cuts at this caption; if it were missing, substr would throw.
  ASSERT_TRUE(Tem(recibo, "Total dos pagamentos R$")) << recibo;
  // Keeps the text from the total's caption onwards, so that a zero printed earlier on the page
  // does not count.
  const std::string resto = recibo.substr(recibo.find("Total dos pagamentos R$"));
  EXPECT_TRUE(Tem(resto, "0,00")) << recibo;
}

TEST_F(Listas, TheOrderListRepeatsItsHeaderAndPrintsItsHeadingsOnce) {
  // Enough orders for two landscape pages.
  std::string sql;
  // Numbers 100 to 149 add 50 rows; at the 4.8 of the detail band they need 240, more than the 210
  // mm height of a landscape A4 page.
  for (int n = 100; n < 150; ++n)
    sql += "insert into os (numero,data,codigo,status,mo,pc,despesas,total,tipoobjeto,id1,id2)"
           " values (" + std::to_string(n) + ",'2024-05-01',900,'O',10,20,30,60,1,'XYZ" +
           std::to_string(n) + "','UNO');";
  Sql(sql);
  shell::Tdm& dm = Ordem();
  dm.qros->Close();
  dm.qros->SetSQLText("select * from os order by numero");
  dm.qros->Open();
  // Printing goes through the whole query, so the cursor is put on order 50 first; the check after
  // the print wants it back there.
  dm.qros->Locate("numero", db::Variant(50), {});
  // The totals arrive as ready, left-padded texts and are printed as given. They add up among
  // themselves (1.234,50 + 7,00 = 1.241,50) but not to the rows: the 50 new orders alone come to
  // 3.000,00. Finding them proves that the layout does not compute its own.
  TotaisListaOs totais{"       1.234,50", "          7,00", "          0,00", "      1.241,50"};
  imprime_lista_os(dm, Impressao(), totais, "Do período de 01/01/2024 a 31/05/2024");
  EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 50);
  ASSERT_EQ(saida.saidas, std::vector<std::string>{"visualiza modal"});
  const report::TPageModel& m = saida.paginas.at(0);
  const int paginas = static_cast<int>(m.Pages.size());
  // With a single page the checks on repeated and unrepeated bands would prove nothing.
  ASSERT_GE(paginas, 2);
  const std::string texto = Plano(Texto(saida.pdfs.at(0), 2.0));
  for (const std::string& s :
       {std::string("Relação de ordens de serviços"), std::string("Emitido em 02/05/2024 14:03:09"),
        std::string("Do período de 01/01/2024 a 31/05/2024"), std::string("Pg.1"),
        "Pg." + std::to_string(paginas)})
    EXPECT_TRUE(Tem(texto, s)) << s << "\n" << texto;
  // As many hits as pages: these two texts belong to the header, which repeats on each page.
  for (const char* s : {"Relação de ordens de serviços", "Do período de 01/01/2024"})
    EXPECT_EQ(Vezes(texto, s), paginas) << s;
  // The column headings are looked up in the page model, which tells pages apart, while the PDF
  // text runs them together. They must be on page 1 and the object heading on no later page.
  for (const char* s : {"Número", "Objeto da OS", "Serviços R$", "Despesas R$"})
    EXPECT_NE(m.Pages[0].FindText(s), nullptr) << s;
  for (int i = 1; i < paginas; ++i) EXPECT_EQ(m.Pages[i].FindText("Objeto da OS"), nullptr) << i;
  // Order 50's row, the last order on page 2, then the caller's totals.
  for (const char* s : {"MARIA D'ÁVILA", "Placa", "ABC1D23", "120,00", "251,12", "521,13",
                        "XYZ149", "1.234,50", "1.241,50"})
    EXPECT_TRUE(Tem(texto, s)) << s << "\n" << texto;
  // The comparison works both ways: with two pages the total must be absent from index 0 and
  // present at index 1.
  for (int i = 0; i < paginas; ++i)
    EXPECT_EQ(m.Pages[i].FindText(totais.total) != nullptr, i == paginas - 1) << i;
  Figura("lista_os");
}

TEST_F(Listas, TheServiceListingsPrintTheInMemoryLists) {
  shell::Tdm& dm = Fechadas();
  // The data comes from the demo database, so the test first makes sure there are at least three
  // rows to list.
  ASSERT_GT(dm.tbllistaserv->RecordCount(), 2);
  // Supplies the period text and the analytic sum that the screen would hand to the two listings.
  ControleListaServicos c(dm, {"01/01/2024", "31/12/2024", "      9.876,00"}, nullptr);
  // The expected values are read from the first row instead of being written here, so the cursor
  // must be moved there first.
  dm.tbllistaserv->First();
  const std::string descricao = dm.tbllistaserv->FieldByName("descricao")->AsString();
  const std::string executor = dm.tbllistaserv->FieldByName("nome_func")->AsString();
  const std::string os = dm.tbllistaserv->FieldByName("os")->AsString();

  imprime_listagem_servicos(dm, Impressao(), shell::formata_valor(c.soma_analitica()),
                            c.periodo());
  std::string texto = Plano(Texto(saida.pdfs.at(0), 2.0));
  // The formatted sum is padded on the left and Plano squeezes that padding, so its first six
  // characters are dropped before the search: six blanks and 9.876,00 become just 9.876,00.
  for (const std::string& s :
       {std::string("Listagem de Serviços"), std::string("Período: 01/01/2024 até 31/12/2024"),
        std::string("Data: 02/05/2024"), std::string("O.S."), std::string("Descrição do Serviço"),
        std::string("Tempo H"), std::string("Executor"), std::string("Identificador"),
        std::string("***"), std::string("Total R$"), descricao, executor, os,
        shell::formata_valor(c.soma_analitica()).substr(6)})
    EXPECT_TRUE(Tem(texto, s)) << s << "\n" << texto;
  Figura("listagem_servicos");

  // The text is read from index 0, which would still be the first listing if the list were not
  // emptied.
  saida.pdfs.clear();
  // The summary's total is also a text from the caller, here a fixed 9.876,00 that the page must
  // show unchanged.
  imprime_resumo_funcionarios(dm, Impressao(), "      9.876,00", c.periodo());
  texto = Plano(Texto(saida.pdfs.at(0), 2.0));
  for (const std::string& s :
       {std::string("Resumo de serviços por funcionários"),
        std::string("Período: 01/01/2024 até 31/12/2024"), std::string("02/05/2024"),
        std::string("Código"), std::string("Nome do Funcionário"), std::string("Tempo (h)"),
        std::string("Pg.: 1"), std::string("9.876,00"), executor})
    EXPECT_TRUE(Tem(texto, s)) << s << "\n" << texto;
  EXPECT_EQ(Vezes(texto, "Total R$"), 2);  // the heading and the summary
  Figura("resumo_funcionarios");
}

TEST_F(Listas, PicturesOfTheSheetCheckListAndReceipt) {
  // A plain coloured logo, saved as logo.bmp in the test's folder before any printing, so that the
  // layouts with a logo box have a picture to place.
  QImage logo(240, 120, QImage::Format_RGB32);
  logo.fill(QColor(30, 90, 160));
  ASSERT_TRUE(logo.save(QString::fromStdString(Pasta() + "/logo.bmp"), "BMP"));
  const std::pair<const char*, Rotina> casos[] = {
      {"ficha_tecnica", [](auto& dm, auto& p) { imprime_ficha_tecnica(dm, p, Ficha(), true); }},
      {"checklist", [](auto& dm, auto& p) { imprime_checklist(dm, p); }},
      {"recibo_pagamentos", [](auto& dm, auto& p) { imprime_recibo_pagamentos(dm, p); }}};
  for (const auto& [nome, rotina] : casos) {
    saida.pdfs.clear();
    Imprime(rotina);
    bool imagem = false;
    // Page items are variants; one image among those of page 1 is enough. Only pdfs is emptied
    // between cases, so the current page model is the last in paginas.
    for (const auto& item : saida.paginas.back().Pages.at(0).Items)
      imagem = imagem || std::holds_alternative<report::TPageImage>(item);
    // The sheet's header has no logo box.
    EXPECT_EQ(imagem, std::string(nome) != "ficha_tecnica") << nome;
    Figura(nome);
  }
}

}  // namespace layouts_listas_test
}  // namespace
}  // namespace vortaq::orders::testing
