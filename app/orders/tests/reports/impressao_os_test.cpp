// The page reports of one order, read back from their PDFs with pdftotext:
// each routine's captions, print lines and filled labels, its output
// (modal or non-modal preview, or the printer), the preparation's rules
// (budget caption, delivery forecast, payments hidden, employee line,
// plan lines), the band heights of the layouts, the PDF export with its
// proposed name, and a picture of page 1 of the order report kept for
// people to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "components/tables/vortaq_table.h"
#include "orders/reports/impressao_os.h"
#include "orders/reports/layouts_os.h"
#include "report/report.h"
#include "shell/module/dm.h"
#include "support/ordem_impressa.h"

namespace vortaq::orders::testing {
namespace {
namespace impressao_os_test {

namespace fs = std::filesystem;

// Runs a print routine against order 50 and gives back what a reader of its PDF would see. A test
// changes the data with Sql or the ports first, then Imprime opens the order, hands the routine
// the ports and reads the newest PDF as text. The ports record what happened: saida keeps the kind
// of output, the PDF paths and the page models, and portas.registro and dialogo keep the messages
// and the file dialog's requests. These records pile up within a test, so a loop that looks at
// exact contents clears them before the next run.
class Relatorios : public ImpressaoTeste {
 protected:
  // Runs a routine over order 50 and gives the text of its one output.
  std::string Imprime(const std::function<void(shell::Tdm&, const PortasImpressao&)>& rotina) {
    shell::Tdm& dm = Ordem();
    rotina(dm, Impressao());
    // A routine that printed nothing gives an empty text, so the checks for expected words fail
    // with a message instead of back() being called on an empty vector. Checks for absent words
    // pass on an empty text, which is why a case needs at least one expected word too.
    if (saida.pdfs.empty()) return "";
    return Texto(saida.pdfs.back());
  }
};

// Plain byte search: case, accents and the run of spaces inside a padded line all have to match.
bool Tem(const std::string& texto, const std::string& parte) {
  return texto.find(parte) != std::string::npos;
}

// The plan lines: L(16, forma) + " " + date + " " + V.
const std::string kPlano1 = L("CARTAO CREDITO", 16) + " 01/06/2024 " + V("210,56");
// The two instalments add up to the balance the report shows: 210,56 + 210,57 = 421,13.
const std::string kPlano2 = L("BOLETO", 16) + " 01/07/2024 " + V("210,57");

// One table drives all the routines over the same order. The words a case must not contain tell
// its layout from its neighbours, so moving a caption from one layout to another breaks two cases.
TEST_F(Relatorios, EachRoutinePrintsItsCaptionsLinesAndFilledLabels) {
  using Rotina = std::function<void(shell::Tdm&, const PortasImpressao&)>;
  // Expected of all the cases except the customer receipt, which has its own title and so lacks
  // "Ordem de Serviço número".
  const std::vector<std::string> comuns = {"OFICINA SÃO JOÃO", "Ordem de Serviço número",
                                           "Dt.Abertura:", "30/04/2024", "MARIA D'ÁVILA",
                                           "Serviço solicitado:", "Barulho ao frear"};
  // The field saida holds the kind of output: the order and summary reports open a modal preview,
  // the other routines a non-modal one. In the closed orders' copy, "Pagamento " with its trailing
  // space rules out the payment lines, while "Pagamentos R$" rules out the total's label.
  const struct {
    const char* nome;
    Rotina rotina;
    std::string saida;
    std::vector<std::string> tem;
    std::vector<std::string> nao_tem;
  } casos[] = {
      {"service-order report", [](auto& dm, auto& p) { cupomw(dm, p, true); }, "visualiza modal",
       {"Dados do Cliente", "Contato.:", "JOÃO", "Tipo de Objeto", "VEÍCULO", "Tipo de OS",
        "REVISÃO PREVENTIVA",
        "Placa", "ABC1D23", "KM entrada", "Funcionário Responsável: CARLOS MECÂNICO",
        "Entrega prevista para: 03/05/2024 as 17:30:00", "Total de Material R$", "251,12",
        "Pagamentos R$", "100,00", "Saldo a pagar R$", "421,13", "Pg.1",
        "Cliente pediu orçamento das pastilhas.", "Obrigado pela preferência!",
        "Garantia de 90 dias", kPlano1, kPlano2, kLinhasPadrao[0], kComplemento, kLinhasPadrao[1],
        kLinhasPadrao[2], kLinhasPadrao[3], kLinhasPadrao[4]},
       {"Orçamento número", "Encerrada em"}},
      {"summary report", [](auto& dm, auto& p) { cupomwred(dm, p); }, "visualiza modal",
       {"Placa", "ABC1D23", "Modelo", "KM", "85000", "Total R$", kPlano1, kLinhasPadrao[0],
        kLinhasPadrao[4]},
       {"Contato.:", "Tipo de Objeto", "Funcionário Responsável", "KM entrada"}},
      {"simplified report", [](auto& dm, auto& p) { cupomwsimples(dm, p, true); }, "visualiza",
       {"Tipo de Objeto", "VEÍCULO", "Placa", "Adiantamentos R$", "Saldo pagar R$",
        "Entrega prevista para: 03/05/2024 as 17:30:00", kLinhasPadrao[0], kLinhasPadrao[3],
        kLinhasPadrao[4]},
       {"Descontos R$", "Funcionário Responsável", "Pg.1", "Dados do Cliente"}},
      {"simplified report without payments",
       [](auto& dm, auto& p) { cupomwsimples(dm, p, false); }, "visualiza",
       {"Material R$", "Total R$", kLinhasPadrao[1]},
       {"Adiantamentos R$", "Saldo pagar R$"}},
      {"customer receipt", [](auto& dm, auto& p) { recibo_cliente(dm, p); }, "visualiza",
       {"RECIBO DE ABERTURA DE OS - Nr.", "Dados do Cliente", "Assinatura do Responsável",
        "Assinatura do Cliente", "Funcionário Responsável: CARLOS MECÂNICO",
        "Entrega prevista para: 03/05/2024 as 17:30:00", "Obrigado pela preferência!"},
       {"Material", "Total R$", "Ordem de Serviço número"}},
      {"closed orders' copy", [](auto& dm, auto& p) { cupomw_fechada(dm, p); }, "visualiza",
       {"Encerrada em:", "Total de Material R$", kLinhasPadrao[0], kLinhasPadrao[3], kPlano1},
       {"Pagamentos R$", "Saldo a pagar R$", "Descontos R$", "Pagamento ", "Entrega prevista"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Without this the comparison with a one-element vector would also see the outputs of the
    // earlier cases. The PDFs may pile up, since Imprime reads the last one.
    saida.saidas.clear();
    const std::string texto = Imprime(c.rotina);
    EXPECT_EQ(saida.saidas, std::vector<std::string>{c.saida});
    std::vector<std::string> tem = c.tem;
    // The name is wrapped in a std::string because comparing two const char* would compare
    // addresses, not letters.
    if (std::string(c.nome) != "customer receipt") tem.insert(tem.end(), comuns.begin(), comuns.end());
    for (const auto& s : tem) EXPECT_TRUE(Tem(texto, s)) << "missing |" << s << "|\n" << texto;
    for (const auto& s : c.nao_tem) EXPECT_FALSE(Tem(texto, s)) << "present |" << s << "|\n" << texto;
  }
}

// Both copies must land on a single page, so each text is counted in the whole PDF and has to
// occur exactly twice; a copy lost or a third one printed fails alike.
TEST_F(Relatorios, TheDoubleReportPrintsTwoCopiesOnOneSheet) {
  const std::string texto = Imprime([](auto& dm, auto& p) { imprime_os_a5(dm, p, true); });
  EXPECT_EQ(saida.saidas, std::vector<std::string>{"visualiza"});
  ASSERT_EQ(saida.paginas.back().Pages.size(), 1u);
  auto vezes = [&](const std::string& s) {
    int n = 0;
    // The search resumes one byte after the last hit, so no later occurrence is skipped.
    for (std::size_t at = texto.find(s); at != std::string::npos; at = texto.find(s, at + 1)) ++n;
    return n;
  };
  for (const std::string& s :
       {std::string("Ordem de Serviço número"), std::string("MARIA D'ÁVILA"),
        std::string("Entrega prevista para: 03/05/2024 as 17:30:00"),
        std::string("Adiantamentos R$"), std::string("Barulho ao frear"), kLinhasPadrao[0],
        kLinhasPadrao[4], std::string("Obrigado pela preferência!")})
    EXPECT_EQ(vezes(s), 2) << s << "\n" << texto;
  // The object box prints the order's own captions.
  EXPECT_EQ(vezes("VEÍCULO"), 2);
  // The count is of a piece of text, not of a whole word: a new caption or value containing "Cor"
  // with a capital C would raise it above 2 and fail here.
  EXPECT_EQ(vezes("Cor"), 2);
  // pdftoppm does not create its target folder, so the folder has to exist before the command
  // runs.
  fs::create_directories(ORDERS_ARTEFACTS);
  EXPECT_EQ(std::system(("pdftoppm -png -r 80 -singlefile '" + saida.pdfs.back() + "' '" +
                         ORDERS_ARTEFACTS + "/relatorio_duplo'").c_str()),
            0);
}

// The delivery cases pin the program's clock to 02/05/2024 14:03:08. A delivery at 14:03:09 is
// still a forecast, while one at 14:03:08 has already passed, so the exact moment counts as
// passed.
TEST_F(Relatorios, PreparationFollowsTheOrder) {
  // Run before each case's own statement so that cases don't inherit each other's changes. It
  // restores the columns the cases update, but not the os3 rows deleted by the last case, which
  // therefore has to stay last. A new case that updates another column needs that column added
  // here.
  const char* const kOriginal =
      "update os set status_baixar=0, data_entrega='2024-05-03', hora_entrega='17:30:00',"
      " vl_recebido=100, vl_saldo=421.13, tipoos=1, status='O', dtbaixa=null where numero=50;"
      "update configos set imprime_funcion=true;";
  // In "nothing received" the amount is 0.004, less than half a cent: it rounds to 0,00 and the
  // payment labels must be hidden, so a plain test for nonzero would not do. The balance becomes
  // 421.13 + 100 = 521.13 to match.
  const struct {
    const char* nome;
    std::string sql;
    bool sem_notas;
    std::vector<std::string> tem;
    std::vector<std::string> nao_tem;
  } casos[] = {
      {"a budget", "update os set status_baixar=2 where numero=50;", false, {"Orçamento número"},
       {"Ordem de Serviço número"}},
      {"delivery later today",
       "update os set data_entrega='2024-05-02', hora_entrega='14:03:09' where numero=50;", false,
       {"Entrega prevista para: 02/05/2024 as 14:03:09"}, {"Encerrada em"}},
      {"delivery passed today",
       "update os set data_entrega='2024-05-02', hora_entrega='14:03:08' where numero=50;", false,
       {"Encerrada em"}, {"Entrega prevista"}},
      {"delivery yesterday",
       "update os set data_entrega='2024-05-01', hora_entrega='23:00:00' where numero=50;", false,
       {"Encerrada em"}, {"Entrega prevista"}},
      // A settled order tells when it was closed, whatever its delivery.
      {"settled, delivery passed",
       "update os set status='B', dtbaixa='2024-05-02', data_entrega='2024-05-01' where numero=50;",
       false, {"Encerrada em: 02/05/2024"}, {"Entrega prevista"}},
      {"settled, delivery to come", "update os set status='B', dtbaixa='2024-05-02' where numero=50;",
       false, {"Encerrada em: 02/05/2024"}, {"Entrega prevista"}},
      {"nothing received", "update os set vl_recebido=0.004, vl_saldo=521.13 where numero=50;",
       false, {"Total R$"}, {"Pagamentos R$", "Saldo a pagar R$"}},
      {"no employee line", "update configos set imprime_funcion=false;", false, {"Total R$"},
       {"Funcionário Responsável"}},
      {"no notes, plan or checklist type",
       "delete from os3 where numero=50; update os set tipoos=99 where numero=50;", true,
       {"Total R$"},
       {"Garantia de 90 dias", "CARTAO CREDITO", "REVISÃO PREVENTIVA", "orçamento das pastilhas"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Sql(kOriginal + c.sql);
    // The notes are copied before they may be cleared and put back straight after printing, so the
    // next case finds them again.
    const auto notas = portas.notas;
    if (c.sem_notas) portas.notas.clear();
    const std::string texto = Imprime([](auto& dm, auto& p) { cupomw(dm, p, true); });
    portas.notas = notas;
    for (const auto& s : c.tem) EXPECT_TRUE(Tem(texto, s)) << "missing |" << s << "|\n" << texto;
    for (const auto& s : c.nao_tem) EXPECT_FALSE(Tem(texto, s)) << "present |" << s << "|\n" << texto;
  }
}

// The flag is set once and two routines run on the same module. If the first one reset it, the
// second would print the short line and fail. The routines are called directly because Imprime
// would call Ordem() again between them.
TEST_F(Relatorios, ExtendedLinesAndTheFlagPersist) {
  shell::Tdm& dm = Ordem();
  dm.qr_descricao = true;
  cupomw(dm, Impressao(), true);
  cupomw_fechada(dm, Impressao());
  // The extended line gives the description 65 columns, and its figures follow from each other:
  // 2,00 x 35,50 = 71,00.
  const std::string material = L("Material", 8) + " " + L("TEC-PSL55", 13) + " " +
                               L("FILTRO DE ÓLEO", 65) + " PC" + V("2,00") + " x " + V("35,50") +
                               " = " + V("71,00");
  // Stops the test here if an output is missing, since the loop indexes both the PDFs and the page
  // models.
  ASSERT_EQ(saida.pdfs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The line is wider than the sheet's printable width: it is drawn in
    // a smaller size of its font, whose pitch pdftotext is given.
    const auto texts = saida.paginas[i].Pages.at(0).Texts();
    const auto linha = std::find_if(texts.begin(), texts.end(), [](const report::TPageText& t) {
      return t.Text.find("TEC-PSL55") != std::string::npos;
    });
    ASSERT_NE(linha, texts.end());
    EXPECT_EQ(linha->Text, material);
    EXPECT_LT(linha->Font.Size, 7.0);
    // The pitch is 0.6 of the font size, so a line at 7.0 would need 4.2. This line was shrunk,
    // and reading it with the full-size pitch could change the number of spaces between its
    // columns and break the exact match.
    EXPECT_TRUE(Tem(Texto(saida.pdfs[i], linha->Font.Size * 0.6), material))
        << Texto(saida.pdfs[i], linha->Font.Size * 0.6);
  }
}

// With the preview off, routines that otherwise differ in modal and non-modal previews all take
// the same way out, to the printer. The three outputs are collected without clearing and compared
// together at the end.
TEST_F(Relatorios, WithoutPreviewTheReportGoesToThePrinter) {
  Visualizar(false);
  // Each generic lambda has its own type, so std::function is what lets them share one vector and
  // be handed to Imprime.
  for (const auto& rotina : std::vector<std::function<void(shell::Tdm&, const PortasImpressao&)>>{
           [](auto& dm, auto& p) { cupomw(dm, p, true); },
           [](auto& dm, auto& p) { recibo_cliente(dm, p); },
           [](auto& dm, auto& p) { imprime_os_a5(dm, p, false); }}) {
    Imprime(rotina);
  }
  EXPECT_EQ(saida.saidas, (std::vector<std::string>{"imprime", "imprime", "imprime"}));
}

TEST_F(Relatorios, ThePdfButtonExportsUnderTheProposedName) {
  const std::string pasta = Pasta();
  // Each answer of the dialog is paired with the file that must result. A doubled extension loses
  // its last part whatever the case of the first: "minha.pdf.PDF" becomes "minha.pdf". A single
  // one, as in "outra.PDF", is left alone.
  const struct {
    std::string resposta;
    std::string arquivo;
  } casos[] = {
      {pasta + "/OS-000050.PDF.PDF", pasta + "/OS-000050.PDF"},
      {pasta + "/minha.pdf.PDF", pasta + "/minha.pdf"},
      {pasta + "/outra.PDF", pasta + "/outra.PDF"},
      {"", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.resposta);
    portas.registro.clear();
    dialogo.pedidos.clear();
    dialogo.resposta = c.resposta;
    shell::Tdm& dm = Ordem();
    // The last argument false sends the report to the PDF export: the file dialog is asked and no
    // preview or printer output is recorded. With true the same routine previews or prints.
    cupomw(dm, Impressao(), false);
    // The proposed name pads the order number to six digits, 50 giving 000050, and carries its
    // extension already.
    EXPECT_EQ(dialogo.pedidos, std::vector<std::string>{"OS-000050.PDF|Arquivos PDF|*.PDF"});
    EXPECT_TRUE(saida.saidas.empty());
    // A case without a file stands for a dialog left without a choice: no beep and no message may
    // follow, and there is no file to look for.
    if (c.arquivo.empty()) {
      EXPECT_TRUE(portas.registro.empty());
      continue;
    }
    // The order counts: the beep comes first, then the message.
    EXPECT_EQ(portas.registro,
              (std::vector<std::string>{"bipe", "mensagem0:O arquivo foi exportado !"}));
    ASSERT_TRUE(fs::exists(c.arquivo));
    // Checks that the file was not written under the doubled name as well, or instead.
    EXPECT_FALSE(fs::exists(c.arquivo + ".PDF"));
    EXPECT_TRUE(Tem(Texto(c.arquivo), kLinhasPadrao[2]));
  }
}

// This routine gets the order's number as text and has to leave qros holding that one order.
// Unlike the closed orders' copy it does print the payment lines, but it leaves out the employee
// line and the notes.
TEST_F(Relatorios, TheSettlementsCopyReReadsTheOrderAndShowsItsClosingDate) {
  Sql("update os set status='B', dtbaixa='2024-05-02' where numero=50;");
  shell::Tdm& dm = Modulo(3);
  cupomw_os(dm, Impressao(), true, "50");
  EXPECT_EQ(dm.qros->RecordCount(), 1);
  EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 50);
  ASSERT_EQ(saida.saidas, std::vector<std::string>{"visualiza"});
  const std::string texto = Texto(saida.pdfs[0]);
  for (const std::string& s : {std::string("Encerrada em: 02/05/2024"), kLinhasPadrao[4], kPlano2})
    EXPECT_TRUE(Tem(texto, s)) << s << "\n" << texto;
  EXPECT_FALSE(Tem(texto, "Funcionário Responsável"));
  EXPECT_FALSE(Tem(texto, "Garantia de 90 dias"));
}

// Guards the geometry of the layouts, so a changed height or margin shows up here before it moves
// text on paper. The bands are compared by position, so their order in the table is that of the
// layout. Tqrossimples and Tqrosa5 have no SubDetail band: all they print has to fit the page
// header and the tall title band.
TEST_F(Relatorios, LayoutsHaveTheirPaperAndBands) {
  using report::TBandType;
  shell::Tdm& dm = Ordem();
  struct Banda {
    TBandType tipo;
    double altura;
  };
  const struct {
    const char* nome;
    std::function<std::unique_ptr<report::TReport>(shell::Tdm&)> cria;
    double topo;
    std::string titulo;
    std::vector<Banda> bandas;
  } casos[] = {
      {"Tqros", cria_qros, 15, "Ordem de Serviço",
       {{TBandType::PageHeader, 39.7}, {TBandType::Title, 71.7}, {TBandType::SubDetail, 4.0},
        {TBandType::Summary, 42.1}}},
      {"Tqrosresumida", cria_qrosresumida, 15, "Ordem de Serviço",
       {{TBandType::PageHeader, 39.7}, {TBandType::Title, 54.5}, {TBandType::SubDetail, 4.0},
        {TBandType::Summary, 42.1}}},
      {"Tqrossimples", cria_qrossimples, 10, "",
       {{TBandType::PageHeader, 33.6}, {TBandType::Title, 240.5}}},
      {"Tqrosa5", cria_qrosa5, 10, "", {{TBandType::PageHeader, 33.6}, {TBandType::Title, 244.5}}},
      {"Tqrrecibo", cria_qrrecibo, 15, "",
       {{TBandType::PageHeader, 41.0}, {TBandType::Title, 72.0}, {TBandType::Summary, 50.8}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto r = c.cria(dm);
    EXPECT_EQ(r->Page.Size, report::TPaperSize::A4);
    EXPECT_EQ(r->Page.Orientation, report::TOrientation::Portrait);
    EXPECT_EQ(r->Page.TopMargin, c.topo);
    EXPECT_EQ(r->Page.LeftMargin, 10);
    EXPECT_EQ(r->Page.RightMargin, 10);
    EXPECT_EQ(r->Page.BottomMargin, 10);
    EXPECT_EQ(r->ReportTitle, c.titulo);
    EXPECT_TRUE(r->PrintIfEmpty);
    // Must stop the case on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(r->Bands().size(), c.bandas.size());
    for (std::size_t i = 0; i < c.bandas.size(); ++i) {
      EXPECT_EQ(r->Bands()[i]->BandType(), c.bandas[i].tipo) << i;
      EXPECT_DOUBLE_EQ(r->Bands()[i]->Height, c.bandas[i].altura) << i;
    }
    // Every element stays inside its band (the item band's second line
    // prints when the band grows for it).
    for (const auto& b : r->Bands()) {
      if (b->BandType() == TBandType::SubDetail) continue;
      for (const auto& e : b->Elements()) {
        // The 0.01 absorbs rounding in the sum: in a band of 39.7 an element ending at 39.705
        // passes, one ending at 39.72 does not.
        EXPECT_LE(e->Top + e->Height, b->Height + 0.01) << e->Name() << " " << c.nome;
      }
    }
  }
}

// Item lines start at the same offset in their band, so the distance between two neighbouring
// lines is the height of the upper one's band. The first line carries a complement and takes 7.9;
// the second has none and takes the plain 4.0.
TEST_F(Relatorios, AnItemLineWithASecondLineTakesTheTallerBand) {
  shell::Tdm& dm = Ordem();
  cupomw(dm, Impressao(), true);
  const report::TPage& pagina = saida.paginas.at(0).Pages.at(0);
  const report::TPageText* a = pagina.FindText(kLinhasPadrao[0]);
  const report::TPageText* b = pagina.FindText(kLinhasPadrao[1]);
  const report::TPageText* c = pagina.FindText(kLinhasPadrao[2]);
  // FindText gives null for a text it does not find, so the pointers are checked before they are
  // followed.
  ASSERT_TRUE(a && b && c);
  EXPECT_NEAR(b->Top - a->Top, 7.9, 1e-6);
  EXPECT_NEAR(c->Top - b->Top, 4.0, 1e-6);
}

// Seventy lines of 4.0 need 280 mm, more than the 297 - 15 - 10 = 272 mm an A4 page has between
// this layout's margins, so a second page is certain. The numbered descriptions let the test check
// that the very last line was not dropped at the break.
TEST_F(Relatorios, ALongOrderContinuesOnTheNextPageUnderTheHeader) {
  std::string sql;
  for (int i = 0; i < 70; ++i)
    sql += "insert into os5 (numero,descricao,un,qtde,valor,total) values (50,'TAXA " +
           std::to_string(i) + "','UN',1,1,1);";
  Sql(sql);
  const std::string texto = Imprime([](auto& dm, auto& p) { cupomw(dm, p, true); });
  const report::TPageModel& m = saida.paginas.at(0);
  ASSERT_EQ(m.Pages.size(), 2u);
  // The title once, the header and strip on both pages, the summary last.
  EXPECT_NE(m.Pages[0].FindText("Dados do Cliente"), nullptr);
  // The title band must not come back on the second page, while the page header must.
  EXPECT_EQ(m.Pages[1].FindText("Dados do Cliente"), nullptr);
  EXPECT_NE(m.Pages[1].FindText("Ordem de Serviço número"), nullptr);
  EXPECT_NE(m.Pages[1].FindText("Pg.2"), nullptr);
  EXPECT_EQ(m.Pages[0].FindText("Total R$"), nullptr);
  EXPECT_NE(m.Pages[1].FindText("Total R$"), nullptr);
  EXPECT_TRUE(Tem(texto, "TAXA 69"));
}

TEST_F(Relatorios, TheShopsEMailStaysInsideTheHeadersBox) {
  for (const std::string endereco :
       {"contato@boaviagemauto.com.br", "oficina@autocentroboaviagem.com.br"}) {
    SCOPED_TRACE(endereco);
    Sql("update sistema set email='" + endereco + "'");
    // The checks below read the first page model, which has to be the one of this address and not
    // of the one before.
    saida.paginas.clear();
    Imprime([](auto& dm, auto& p) { cupomw(dm, p, true); });
    const report::TPage& pagina = saida.paginas.at(0).Pages.at(0);
    const report::TPageText* t = pagina.FindText(endereco);
    ASSERT_NE(t, nullptr);
    // The shop's box: the one that holds the e-mail's line.
    const report::TPageRect* caixa = nullptr;
    // Looks for the narrowest rectangle around the point where the e-mail starts, since a wider
    // frame may enclose the same point. The text's right end is deliberately left out of the
    // search: asking for it here would pick a larger box when the text overflows, and the check
    // that follows would pass. The left edge belongs to a box and the right edge does not, so on a
    // shared border the right-hand box wins.
    for (const auto& item : pagina.Items) {
      const auto* r = std::get_if<report::TPageRect>(&item);
      if (r != nullptr && r->Left <= t->Left && t->Left < r->Left + r->Width && r->Top <= t->Top &&
          t->Top < r->Top + r->Height && (caixa == nullptr || r->Width < caixa->Width))
        caixa = r;
    }
    ASSERT_NE(caixa, nullptr);
    EXPECT_LE(t->Left + t->Width, caixa->Left + caixa->Width);
  }
  // The longer one, for people to look at.
  fs::create_directories(ORDERS_ARTEFACTS);
  // The last PDF comes from the loop's last turn, so the longer address has to stay last in the
  // list.
  const std::string base = std::string(ORDERS_ARTEFACTS) + "/cabecalho_email_longo";
  EXPECT_EQ(std::system(("pdftoppm -png -r 110 -f 1 -l 1 -singlefile '" + saida.pdfs.back() +
                         "' '" + base + "'").c_str()),
            0);
}

// With the rows of all four line tables gone, the report must still come out as one page with its
// title and totals instead of being skipped as empty.
TEST_F(Relatorios, AnOrderWithoutLinesPrintsItsReportWithNoItems) {
  Sql("delete from os1 where numero=50; delete from os2 where numero=50;"
      "delete from os5 where numero=50; delete from os10 where numero=50;");
  const std::string texto = Imprime([](auto& dm, auto& p) { cupomw(dm, p, true); });
  ASSERT_EQ(saida.paginas.at(0).Pages.size(), 1u);
  for (const char* s : {"Dados do Cliente", "Total de Material R$", "Total R$"})
    EXPECT_TRUE(Tem(texto, s)) << s;
  // The padded word is what sets an item line apart: "Material" alone would also match the label
  // "Total de Material R$", which has to be there.
  for (const char* s : {"Material", "Serviços", "Despesas", "Pagamento"})
    EXPECT_FALSE(Tem(texto, L(s, 12) + " ")) << s;
}

TEST_F(Relatorios, PageOneOfTheOrderReportIsKeptAsAPicture) {
  // The shop's logo, as the workstation keeps it.
  QImage logo(240, 120, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so it is filled before it is saved.
  logo.fill(QColor(30, 90, 160));
  // The logo has to be in the folder before the routine runs, because the report picks it up while
  // printing.
  ASSERT_TRUE(logo.save(QString::fromStdString(Pasta() + "/logo.bmp"), "BMP"));
  const std::string texto = Imprime([](auto& dm, auto& p) { cupomw(dm, p, true); });
  ASSERT_FALSE(texto.empty());
  bool imagem = false;
  // The page model is searched for an image item because the PDF's text can't show whether the
  // logo was drawn.
  for (const auto& item : saida.paginas.at(0).Pages.at(0).Items)
    imagem = imagem || std::holds_alternative<report::TPageImage>(item);
  EXPECT_TRUE(imagem);
  fs::create_directories(ORDERS_ARTEFACTS);
  const std::string base = std::string(ORDERS_ARTEFACTS) + "/ordem_de_servico";
  // With -singlefile pdftoppm adds no page number to the name, so the result is exactly the base
  // name plus ".png", as the last check expects.
  ASSERT_EQ(std::system(("pdftoppm -png -r 110 -f 1 -l 1 -singlefile '" + saida.pdfs.at(0) +
                         "' '" + base + "'").c_str()),
            0);
  EXPECT_TRUE(fs::exists(base + ".png"));
}

}  // namespace impressao_os_test
}  // namespace
}  // namespace vortaq::orders::testing
