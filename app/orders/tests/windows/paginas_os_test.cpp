// The order window's payments, check-list, documents and revisions pages,
// headless over the demo shop and driven by the keyboard; their pictures
// are kept under the build's artefacts folder for people to look at.
#include "orders/windows/paginas_os.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "orders/windows/faixa_os.h"
#include "orders/windows/frmos.h"
#include "support/paginas_os.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace paginas_os_test {

using namespace vortaq::ui;

// The fixture opens the order window, plays a script against it while it is modal and then checks
// that the script ran. The tests act through keys, clicks and focus, and afterwards read the
// database or the ports' journal.
class PaginasJanelaTeste : public PaginaTeste {
 protected:
  // AbreOs makes the order ready in dm, and the script is queued before ShowModal because
  // ShowModal returns only once the window has closed. The cast is to a reference, so any other
  // form throws instead of being scripted by mistake.
  void Mostra(int numero, const std::function<void(Tfrmos&)>& script) {
    shell::Tdm& dm = AbreOs(numero);
    ScriptedModalRunner janelas;
    janelas.Expect([&](TForm& f) { script(dynamic_cast<Tfrmos&>(f)); });
    {
      // The inner block destroys the window before the checks below, so whatever its teardown does
      // is already done when they and the caller's queries run.
      Tfrmos janela(nullptr, dm, TodasPortas(), principal);
      janela.ShowModal();
    }
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    // A script still pending means the window never reached its modal loop, and the expectations
    // inside it never ran.
    EXPECT_EQ(janelas.Pending(), 0);
  }

  // The user clicks the tab of the window's page.
  static void Clica(Tfrmos& j, TTabSheet* pagina) {
    // The index is set on the Qt widget and not through the form's own page control, so the window
    // can refuse the change just as it can for a real click. The documents test depends on this.
    dynamic_cast<QTabWidget*>(j.pgcos->Widget())->setCurrentIndex(pagina->PageIndex());
  }

  // A picture that cannot be written fails the test but does not stop it, so the rest of the
  // script still runs and closes the window.
  static void Salva(Tfrmos& j, const std::string& nome) {
    const std::filesystem::path pasta = ORDERS_ARTEFACTS;
    std::filesystem::create_directories(pasta);
    const QImage imagem = j.Widget()->grab().toImage();
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / nome).string()), "PNG"));
  }
};

TEST_F(PaginasJanelaTeste, AnAdvanceIsAddedByKeysOnThePaymentsPage) {
  Mostra(2, [&](Tfrmos& j) {
    PaginaPagamentos& p = j.paginas().pagamentos;
    Clica(j, j.tabpagamentos);
    EXPECT_EQ(p.edtnumero->Text(), "2");
    EXPECT_EQ(j.ActiveControl(), p.gradepgto);
    j.SendKey(VK_INSERT);
    EXPECT_EQ(p.pgcpgto->ActivePage(), p.tabedicao);
    EXPECT_EQ(j.ActiveControl(), p.edtdata);
    EXPECT_EQ(p.edtdata->Text(), "02/05/2024");
    j.SendKey(VK_RETURN);
    // The text goes in with small letters and quotes; the grid and the table must show SINAL X, in
    // capitals and without the quotes.
    j.SendText("sinal \"x\"");
    j.SendKey(VK_RETURN);
    j.SendText("rec-1");
    j.SendKey(VK_RETURN);
    // The script stops here if the focus is elsewhere, since the keys that follow would go into
    // the wrong field.
    ASSERT_EQ(j.ActiveControl(), p.edtvalor);
    p.edtvalor->SetText("");
    // The point becomes the decimal comma and the letter is refused, so 12.5a reads 12,5 in the
    // field, while the query at the end gives 12.5.
    j.SendText("12.5a");
    EXPECT_EQ(p.edtvalor->Text(), "12,5");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), p.edtforma);
    p.edtforma->SetText("PIX");
    Salva(j, "frmos_pagamentos_edicao.png");
    // Enter on the last field stores the payment and brings the list page back.
    j.SendKey(VK_RETURN);
    EXPECT_EQ(p.pgcpgto->ActivePage(), p.tablista);
    EXPECT_EQ(p.gradepgto->CellText(0, 1), "SINAL X");
    Salva(j, "frmos_pagamentos.png");
    j.btvolta->Click();
  });
  EXPECT_EQ(Consulta("select numero,descricao,documento,valor,forma from os10 where numero=2"),
            "2|SINAL X|REC-1|12.5|PIX\n");
}

// Every page after the header repeats the order: number, date, customer,
// telephone, situation and the identifiers under their captions.
TEST_F(PaginasJanelaTeste, ThePagesAfterTheHeaderRepeatTheOrder) {
  // The query names its columns in the order in which visto is put together below, so one
  // comparison covers all eight values.
  const std::string os = Consulta(
      "select numero,data,codigo,descsituacao,descid1,id1,descid2,id2 from os where numero=2");
  Mostra(2, [&](Tfrmos& j) {
    const std::string nome = j.edtnome->Text();
    const std::string fone = j.edtfone->Text();
    // With an empty name, the comparison with each page's strip would prove nothing.
    ASSERT_FALSE(nome.empty());
    TTabSheet* abas[] = {j.tabexecucao, j.tabchecklist, j.tabdocumentos, j.tabrevisoes};
    const char* figuras[] = {"frmos_execucao_faixa.png", "frmos_checklist_faixa.png",
                             "frmos_documentos_faixa.png", "frmos_revisoes_faixa.png"};
    // abas and figuras run parallel to j.faixas; a further strip needs an entry in both, or the
    // index runs past their four.
    for (std::size_t i = 0; i < j.faixas.size(); ++i) {
      Clica(j, abas[i]);
      ASSERT_EQ(j.pgcos->ActivePage(), abas[i]);
      const FaixaOs& f = *j.faixas[i];
      const std::string visto = f.edtnumero->Text() + "|" + f.edtdata->Text() + "|" +
                                f.edtcodigo->Text() + "|" + f.edtsituacao->Text() + "|" +
                                f.lblid[0]->Caption() + "|" + f.edtid[0]->Text() + "|" +
                                f.lblid[1]->Caption() + "|" + f.edtid[1]->Text() + "\n";
      EXPECT_EQ(visto, os) << abas[i]->Caption();
      EXPECT_EQ(f.edtnome->Text(), nome);
      EXPECT_EQ(f.edtfone->Text(), fone);
      EXPECT_TRUE(f.edtnumero->Visible());
      Salva(j, figuras[i]);
    }
    j.btvolta->Click();
  });
}

TEST_F(PaginasJanelaTeste, TheCheckListIsMarkedByEnterAndPainted) {
  // All of the order's lines start unmarked, so the final query can return only what the Enter
  // below has marked. A second marked line would add a second row to its text.
  Sql("update os7 set status=false,funcion=null,data=null,hora=null where numero=2");
  Mostra(2, [&](Tfrmos& j) {
    PaginaChecklist& c = j.paginas().checklist;
    Clica(j, j.tabchecklist);
    c.gradechk->SetFocus();
    j.SendKey(VK_RETURN);
    EXPECT_EQ(c.gradechk->CellText(0, 1), "OK");
    // The selection leaves the marked line before the picture is taken.
    j.SendKey(VK_DOWN);
    Salva(j, "frmos_checklist.png");
    j.SendKey(VK_F5);
    j.SendKey(VK_ESCAPE);
  });
  EXPECT_EQ(Consulta("select status,funcion,data,hora from os7 where numero=2 and status=true"),
            "True|1|02/05/2024|14:03:09\n");
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"imprime checklist", "aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
}

TEST_F(PaginasJanelaTeste, DocumentsAreListedViewedAndTheRevisionButtonsCallTheirWindow) {
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before the window looks for it.
  std::ofstream(std::filesystem::path(loja->DataFolder()) / "os" / "laudo.pdf") << "pdf";
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'LAUDO DO MOTOR','laudo.pdf')");
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'FOTO DA LATARIA',"
      "'os-000000002_foto_20240502140309.jpg')");
  Mostra(2, [&](Tfrmos& j) {
    PaginaDocumentos& d = j.paginas().documentos;
    Clica(j, j.tabdocumentos);
    EXPECT_EQ(j.ActiveControl(), d.gradedoc);
    Salva(j, "frmos_documentos.png");
    j.SendKey('G', {ssCtrl});
    j.SendKey(VK_INSERT);
    EXPECT_EQ(d.pgcdoc->ActivePage(), d.tabedicao);
    // A new document keeps the window on its page.
    Clica(j, j.tabpagamentos);
    EXPECT_EQ(j.pgcos->ActivePage(), j.tabdocumentos);
    Salva(j, "frmos_documentos_edicao.png");
    // The new document has no file yet, so it cannot be stored and the window still refuses to
    // change page.
    j.SendKey(VK_RETURN);
    Clica(j, j.tabrevisoes);
    EXPECT_EQ(j.pgcos->ActivePage(), j.tabdocumentos);
    // Moving the focus back to the grid gives up the new document, and after that the same tab
    // click is accepted.
    d.gradedoc->SetFocus();
    Clica(j, j.tabrevisoes);
    EXPECT_EQ(j.pgcos->ActivePage(), j.tabrevisoes);
    Salva(j, "frmos_revisoes.png");
    j.paginas().revisoes.btnovo->Click();
    j.paginas().revisoes.btnovocompleto->Click();
    j.btvolta->Click();
  });
  const std::string copia = (std::filesystem::path(loja->LocalFolder()) / "temp" / "laudo.pdf").string();
  // The journal also proves the order of events: the viewed copy, a single refusal with beep and
  // message, the two revision calls with 0 and 4, and last the notice opening and closing.
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"desktop:" + copia, "bipe",
                                      "mensagem0:Não foi especificado o arquivo do documento !",
                                      "revisao:0", "revisao:4", "aviso:Calculando OS.../Aguarde...",
                                      "aviso fechado"}));
}

}  // namespace paginas_os_test
}  // namespace
}  // namespace vortaq::orders::testing
