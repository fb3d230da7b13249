// The closed-orders window driven by the keyboard, headless, over the demo
// shop with three orders closed in the clock's month: the list and its
// totals, the ordering keys, the CSV export read back by Python's csv
// module, a bad closing date shown by the error box with the rows kept,
// the customer code's digits and look-up, and the pages' pictures (kept
// under the build's artefacts folder).
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdio>
#include <filesystem>

#include "closed/fechadas_teste.h"
#include "orders/windows/closed/frmosb.h"
#include "orders/windows/listings/frmlistamo.h"
#include "components/queries/vortaq_query.h"
#include "shell/integration/dmacbr.h"
#include "program/window/frmprinc.h"
#include "program/window/janelas_programa.h"
#include "program/start/programa.h"
#include "rules/dates.h"
#include "shell/setup/frmutil.h"
#include "rules/sql/sql_lit.h"
#include "shell/module/dm.h"
#include "support/oficina_os.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/application.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace frmosb_test {

using namespace vortaq::ui;

std::string Executa(const std::string& comando) {
  std::string saida;
  FILE* p = popen(comando.c_str(), "r");
  if (p == nullptr) return "popen falhou";
  char b[512];
  while (fgets(b, sizeof b, p) != nullptr) saida += b;
  const int rc = pclose(p);
  return rc == 0 ? saida : "erro " + std::to_string(rc) + ": " + saida;
}

class FrmosbTeste : public OrdemTeste {
 protected:
  void TearDown() override {
    FileDialogRunner() = nullptr;
    Application().ErrorBox = nullptr;
    OrdemTeste::TearDown();
  }
  // Order 3 closed today, then the whole program over the shop, its main
  // window shown.
  std::unique_ptr<shell::Programa> ProgramaComOsFechada() {
    Sql("update os set status='B',dtbaixa=" + shell::SqlLit::date(shell::hoje()) +
        " where numero=3");
    Para();
    loja->Close();
    shell::define_senhas(loja->LocalFolder(), false);
    auto programa = std::make_unique<shell::Programa>(opcoes_);
    programa->mostra();
    return programa;
  }
  FechadasFalsas falsas{portas};
  shell::OpcoesPrograma opcoes_;
};

TEST_F(FrmosbTeste, TheWindowByKeys) {
  Sql("update os set status='B',dtbaixa='2024-05-20',vl_desconto=10.5 where numero=3;"
      "update os set status='B',dtbaixa='2024-05-03' where numero=8;"
      "update os set status='B',dtbaixa='2024-05-10' where numero=13;");
  shell::Tdm& dm = Modulo();
  shell::Tdmacbr integracao(nullptr, dm);
  const std::string csv = (std::filesystem::current_path() / "fechadas").string();
  FileDialogRunner() = [&](const TFileDialogRequest&) { return csv; };
  std::vector<std::string> erros;
  Application().ErrorBox = [&](const std::string& m) { erros.push_back(m); };
  AmbienteOsFechadas a;
  a.portas = falsas.fechadas();
  a.exporta_csv = [&](TDBGrid& g) { integracao.exporta_grade_csv(g); };
  a.canto_principal = [] { return QPoint(10, 20); };

  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmosb&>(f);
    EXPECT_EQ(j.Caption(), "Ordens de Serviço fechadas");
    EXPECT_EQ(j.pgcos->ActivePage(), j.tablista);
    EXPECT_EQ(j.ActiveControl(), j.dbgridos);
    EXPECT_EQ(j.dbgridos->RowCount(), 3);
    EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 3);
    EXPECT_EQ(j.edtdescontos->Text(), "10,50");
    EXPECT_EQ(j.rgordem->ItemIndex(), 2);
    EXPECT_EQ(j.edtdata3->Text(), "01/05/2024");
    EXPECT_EQ(j.lblvazia->Caption(), "");
    GuardaImagem(j, "frmosb.png");
    j.SendKey(VK_F7);
    EXPECT_EQ(j.rgordem->ItemIndex(), 0);
    j.SendKey(VK_F11);
    EXPECT_EQ(j.rgordem->ItemIndex(), 3);
    EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 3);
    // Ctrl+P with the page report as the workstation's model.
    j.SendKey('P', TShiftState{ssCtrl});
    EXPECT_EQ(portas.registro.back(), "relatorio");
    // Model 3: the menu beside the main window's corner; its first item.
    dm.tblpath->Edit();
    dm.tblpath->FieldByName("OS_Impressora_modelo")->SetAsInteger(3);
    dm.tblpath->Post();
    j.SendKey('P', TShiftState{ssCtrl});
    EXPECT_TRUE(j.menuimpressao->Popped());
    EXPECT_EQ(j.menuimpressao->PopupPoint(), QPoint(760, 220));
    j.menuimpressao->Items(0)->Click();
    EXPECT_EQ(portas.registro.back(), "texto48");
    // E exports the grid.
    j.SendText("e");
    // A closing date that is no date: the error box, the rows kept.
    j.pgcos->SetActivePage(j.tabfiltro);
    j.SetActiveControl(j.edtdata4);
    j.edtdata4->SetText("31/13/2024");
    j.btaplicar->Click();
    EXPECT_EQ(erros, std::vector<std::string>{"'31/13/2024' não é uma data válida"});
    EXPECT_EQ(j.dbgridos->RowCount(), 3);
    j.edtdata4->SetText("31/05/2024");
    // The customer code takes digits; Enter looks it up.
    j.SetActiveControl(j.edtcodigo);
    j.SendText("1a'\"");
    EXPECT_EQ(j.edtcodigo->Text(), "1");
    j.SendKey(VK_RETURN);
    EXPECT_FALSE(j.edtnome->Text().empty());
    EXPECT_EQ(j.ActiveControl(), j.edtcontato);
    j.SendText("X'Y");
    EXPECT_EQ(j.edtcontato->Text(), "XY");
    j.SendKey(VK_UP);
    EXPECT_EQ(j.ActiveControl(), j.edtcodigo);
    j.edtcontato->SetText("");
    GuardaImagem(j, "frmosb_filtro.png");
    j.edtcodigo->SetText("");
    j.btaplicar->Click();
    EXPECT_EQ(j.ActiveControl(), j.dbgridos);
    EXPECT_EQ(j.pgcos->ActivePage(), j.tablista);
    EXPECT_EQ(j.rgordem->ItemIndex(), 2);
    portas.notas["C:\\dados\\os|os_obs_3.txt"] = "TROCAR O FILTRO DE AR";
    // As the user's switch of the page.
    j.pgcos->SetActivePage(j.tabdados);
    j.pgcos->OnChange(j.pgcos);
    EXPECT_EQ(j.memoobs->Text(), "TROCAR O FILTRO DE AR");
    GuardaImagem(j, "frmosb_dados.png");
    j.pgcos->SetActivePage(j.tabexecucao);
    GuardaImagem(j, "frmosb_execucao.png");
    j.pgcos->SetActivePage(j.tabchecklist);
    j.SetActiveControl(j.gridchklst);
    GuardaImagem(j, "frmosb_checklist.png");
    j.SendKey(VK_F5);
    EXPECT_EQ(portas.registro.back(), "checklist");
    j.SendKey(VK_ESCAPE);
    EXPECT_EQ(j.pgcos->ActivePage(), j.tablista);
    EXPECT_EQ(j.ActiveControl(), j.dbgridos);
    j.SendKey(VK_ESCAPE);
  });
  roteiro.Expect([&](TForm& f) {
    auto& alerta = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(alerta.alerta1->Caption(),
              "Os dados foram exportados para " + csv + ".csv");
    alerta.SendKey(VK_ESCAPE);
  });
  {
    Tfrmosb janela(nullptr, dm, a);
    janela.ShowModal();
  }
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);

  // The file, read as a spreadsheet reads it: the orders in closing order.
  const std::string script = std::string(ORDERS_TESTS_DIR) + "/closed/csv_fechadas.py";
  EXPECT_EQ(Executa("python3 '" + script + "' '" + csv + ".csv' Número Dt.Baixa Vl.Desc.\\ R\\$"),
            "8|03/05/2024|0,00\n13|10/05/2024|0,00\n3|20/05/2024|10,50\n");
}

// The demo shop closed nothing in the clock's month: the first look says so
// and where to widen it, and the closing dates are typed as bare digits.
TEST_F(FrmosbTeste, AnEmptyFirstLookSaysWhyAndTheDatesTakeDigits) {
  shell::Tdm& dm = Modulo();
  AmbienteOsFechadas a;
  a.portas = falsas.fechadas();
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmosb&>(f);
    EXPECT_TRUE(dm.qros->IsEmpty());
    EXPECT_EQ(j.lblvazia->Caption(),
              "Nenhuma OS encerrada de 01/05/2024 a 31/05/2024 atende ao filtro. Mude as datas "
              "na página \"Filtargem\".");
    GuardaImagem(j, "frmosb_vazia.png");
    j.pgcos->SetActivePage(j.tabfiltro);
    struct Caso {
      TMaskEdit* campo;
      const char* digitado;
      const char* visto;
    } casos[] = {{j.edtdata1, "01012020", "01/01/2020"},
                 {j.edtdata2, "31/12/2030", "31/12/2030"},
                 {j.edtdata3, "01012020", "01/01/2020"},
                 {j.edtdata4, "3112a2030", "31/12/2030"}};
    for (const Caso& c : casos) {
      j.SetActiveControl(c.campo);
      c.campo->SelectAll();
      j.SendText(c.digitado);
      EXPECT_EQ(c.campo->Text(), c.visto) << c.campo->Name();
    }
    GuardaImagem(j, "frmosb_filtro_datas.png");
    j.btaplicar->Click();
    EXPECT_FALSE(dm.qros->IsEmpty());
    EXPECT_EQ(j.lblvazia->Caption(), "");
    EXPECT_EQ(j.ActiveControl(), j.dbgridos);
    j.SendKey(VK_ESCAPE);
  });
  {
    Tfrmosb janela(nullptr, dm, a);
    janela.ShowModal();
  }
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
}

// The main window's "F8 - OSs fechadas" opens the window over the program's ports: an order
// closed today is listed, the services listing shows its labour lines, and the main
// list comes back when the window closes.
TEST_F(FrmosbTeste, TheMainWindowsButtonOpensIt) {
  // A remote workstation's main window asks the peer file service on the
  // server's machine first, which these tests do not run.
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  const std::string linhas = Consulta("select count(*) from os2 where numero=3");
  ASSERT_NE(linhas, "0\n");
  ScriptedModalRunner roteiro;
  auto programa = ProgramaComOsFechada();
  shell::Tdm& dm = programa->modulo();
  const int antes = dm.qros->RecordCount();
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmosb&>(f);
    EXPECT_EQ(j.dbgridos->RowCount(), 1);
    EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 3);
    j.btmo->Click();
    j.SendKey(VK_ESCAPE);
  });
  roteiro.Expect([&](TForm& f) {
    auto& l = dynamic_cast<Tfrmlistamo&>(f);
    // The listing holds the labour lines of the one order shown.
    EXPECT_EQ(std::to_string(l.gradeanalitica->RowCount()) + "\n", linhas);
    l.SendKey(VK_ESCAPE);
  });
  shell::Tfrmprinc& p = programa->principal();
  p.btfechadas->Click();
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  EXPECT_EQ(dm.qros->RecordCount(), antes);
  programa->principal().Close();
  programa.reset();
}

// The utilities' "&G - OSs fechadas" opens the same window over the program's ports,
// and the main list comes back on its own order when it closes.
TEST_F(FrmosbTeste, TheUtilitiesButtonOpensIt) {
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  ScriptedModalRunner roteiro;
  auto programa = ProgramaComOsFechada();
  shell::Tdm& dm = programa->modulo();
  const int antes = dm.qros->RecordCount();
  const std::string atual = dm.qros->FieldByName("numero")->AsString();
  bool aberta = false;
  roteiro.Expect([&](TForm& f) {
    auto& u = dynamic_cast<shell::Tfrmutil&>(f);
    EXPECT_EQ(u.btfechadas->Caption(), "&G - OSs fechadas");
    u.SendKey('G');
    u.SendKey(VK_ESCAPE);
  });
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmosb&>(f);
    aberta = true;
    EXPECT_EQ(j.dbgridos->RowCount(), 1);
    EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 3);
    j.SendKey(VK_ESCAPE);
  });
  programa->principal().btutilitarios->Click();
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  EXPECT_TRUE(aberta);
  EXPECT_EQ(dm.qros->RecordCount(), antes);
  EXPECT_EQ(dm.qros->FieldByName("numero")->AsString(), atual);
  programa->principal().Close();
  programa.reset();
}

}  // namespace frmosb_test
}  // namespace
}  // namespace vortaq::orders::testing
