// The execution page of the order window driven by the keyboard, headless,
// over the demo shop's order 1: a labour line and a material line through
// their windows, an expense and a history entry on the page. The pictures
// of the page and of both line windows are kept under the build's
// artefacts folder.
#include <gtest/gtest.h>

#include "components/tables/vortaq_table.h"
#include "orders/windows/frmitem.h"
#include "orders/windows/frmitemmo.h"
#include "orders/windows/frmos.h"
#include "orders/windows/portas_programa.h"
#include "support/oficina_os.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace execucao_janela_test {

using namespace vortaq::ui;

// Refuses each password request, so a deletion that needs one must leave its row in place.
struct SenhaNegada final : SenhaOs {
  bool pede_senha(int) override { return false; }
};

// Starts from order 1 stripped of its lines, so the row counts and totals checked in the tests
// come from what they enter.
class ExecucaoJanelaTeste : public OrdemTeste {
 protected:
  void SetUp() override {
    OrdemTeste::SetUp();
    // The expense and history rows are saved with this employee, though the test types none for
    // them.
    principal.quementrou = "3";
    // The later checks build on these figures: 50 in stock, a price of 120 and a cost of 70.
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde,minimo,medio) values "
        "(9001,'PL-1','PASTILHA DIANTEIRA','JG',120,70,50,2,10)");
    Sql("delete from os1 where numero=1");
    Sql("delete from os2 where numero=1");
    Sql("delete from os5 where numero=1");
    Sql("delete from os9 where numero=1");
    Sql("update os set status_baixar=0 where numero=1");
  }
};

// The scripts are queued first and run later, inside ShowModal: the page's script opens the labour
// window and then the material window by Insert, so their scripts run nested in it, in the order
// of the Expect calls. A script given the wrong window would throw from its dynamic_cast. A failed
// ASSERT leaves just that script, not the test.
TEST_F(ExecucaoJanelaTeste, ALineOfEachKindIsTypedThroughThePage) {
  shell::Tdm& dm = Modulo(1);
  SenhaNegada senha;
  PortasOs p = portas.portas();
  p.senha = &senha;
  JanelasLinhaForm linhas(dm, p, principal);
  p.linhas = &linhas;
  ScriptedModalRunner janelas;
  janelas.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmos&>(f);
    Aba(j.pgcos, 1);
    ASSERT_EQ(j.pgcexecucao->ActivePage(), j.tabservicos);
    ASSERT_EQ(j.ActiveControl(), j.gridmo);
    EXPECT_EQ(j.gridmo->RowCount(), 0);
    j.SendKey(VK_INSERT);  // the labour window (below)
    EXPECT_EQ(j.ActiveControl(), j.gridmo);
    ASSERT_EQ(j.gridmo->RowCount(), 1);
    EXPECT_EQ(j.gridmo->CellText(0, 1), "TROCA DE OLEO E FILTRO");
    EXPECT_EQ(j.gridmo->CellText(0, 8), "1,75");

    Aba(j.pgcexecucao, 1);
    ASSERT_EQ(j.ActiveControl(), j.gridpc);
    j.SendKey(VK_INSERT);  // the material window (below)
    ASSERT_EQ(j.gridpc->RowCount(), 1);
    EXPECT_EQ(j.gridpc->CellText(0, 0), "PL-1");
    EXPECT_EQ(j.gridpc->CellText(0, 1), "PASTILHA DIANTEIRA");
    // Delete, not confirmed: the line stays.
    j.SendKey(VK_DELETE);
    EXPECT_EQ(j.gridpc->RowCount(), 1);

    Aba(j.pgcexecucao, 2);
    ASSERT_EQ(j.ActiveControl(), j.griddesp);
    j.SendKey(VK_INSERT);
    ASSERT_EQ(j.pgcdespesas->ActivePage(), j.tabeditadesp);
    ASSERT_EQ(j.ActiveControl(), j.edtdescricaodesp);
    EXPECT_EQ(j.edtqtdedesp->Text(), "1,00");
    // The apostrophe is dropped and the text put in capitals, so the grid shows GUINCHO DOESTE.
    j.SendText("guincho d'oeste");
    j.SendKey(VK_RETURN);
    j.SendText("un");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtqtdedesp);
    j.SendText("2");  // entering an amount selects it
    j.SendKey(VK_RETURN);
    // The x is not taken and the point becomes the decimal comma, giving 80,50; with the quantity
    // 2 the total is 161,00.
    j.SendText("80.5x");
    j.SendKey(VK_DOWN);
    EXPECT_EQ(j.edtvalordesp->Text(), "80,50");
    EXPECT_EQ(j.edttotaldesp->Text(), "161,00");
    GuardaImagem(j, "frmos_execucao_despesa.png");
    j.btsalvadesp->Click();
    EXPECT_EQ(j.pgcdespesas->ActivePage(), j.tablistadesp);
    ASSERT_EQ(j.griddesp->RowCount(), 1);
    EXPECT_EQ(j.griddesp->CellText(0, 0), "GUINCHO DOESTE");

    Aba(j.pgcexecucao, 3);
    ASSERT_EQ(j.ActiveControl(), j.edthistorico);
    // Leaves a beep and the "Falta dados" message in the record, which is compared at the end.
    j.SendKey(VK_RETURN);  // empty: refused
    j.SendText("cliente avisado por telefone");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edthistorico->Text(), "");
    ASSERT_EQ(j.gridhistorico->RowCount(), 1);
    EXPECT_EQ(j.gridhistorico->CellText(0, 2), "CLIENTE AVISADO POR TELEFONE");
    // Deleting it asks the password, which is refused.
    portas.respostas = {true};
    // The confirmation was just granted, so the row stays only because SenhaNegada refuses.
    j.gridhistorico->SetFocus();
    j.SendKey(VK_DELETE);
    EXPECT_EQ(j.gridhistorico->RowCount(), 1);
    GuardaImagem(j, "frmos_execucao_historico.png");
    Aba(j.pgcexecucao, 0);
    GuardaImagem(j, "frmos_execucao_servicos.png");
    j.SendKey(VK_ESCAPE);  // "ESC - Voltar" closes the window
  });
  // Runs while the page's first Insert is still being handled. The 3 is an employee code and the 1
  // a service code; Enter turns them into the name and into the description and price.
  janelas.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmitemmo&>(f);
    EXPECT_EQ(j.Caption(), "Serviços");
    EXPECT_EQ(j.painel.numero->Text(), "1");
    EXPECT_EQ(j.painel.rotulos[0]->Caption(), "Placa");
    ASSERT_EQ(j.ActiveControl(), j.edtcodigo);
    j.SendText("3");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edtnome->Text(), "RAIMUNDO NONATO");
    ASSERT_EQ(j.ActiveControl(), j.edtmo);
    j.SendText("1");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtdescricao);
    EXPECT_EQ(j.edtdescricao->Text(), "TROCA DE ÓLEO E FILTRO");
    EXPECT_EQ(j.edtvalor->Text(), "60,00");
    j.SendKey(VK_RETURN);
    j.SendText("hr");
    j.edthora->SetFocus();
    // Four digits read as hours and minutes: 01:45 is 1 + 45/60 = 1.75 hours.
    j.SendText("0145");
    j.SendKey(VK_F2);
    ASSERT_EQ(j.ActiveControl(), j.edtobs);
    EXPECT_EQ(j.edttempo->Text(), "1,75");
    // The slash and the comma each turn into a blank, so the saved text has two blanks before
    // "ok"; unlike the descriptions it stays in small letters.
    j.SendText("filtro/junta, ok");
    j.SendKey('W', {ssCtrl});
    EXPECT_EQ(j.ActiveControl(), j.btsalva);
    GuardaImagem(j, "frmitemmo.png");
    j.btsalva->Click();
  });
  // Runs during the Insert on the material grid. The employee is already 3, though none was typed
  // in this window.
  janelas.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmitem&>(f);
    EXPECT_EQ(j.Caption(), "Material da OS");
    ASSERT_EQ(j.ActiveControl(), j.edtref);
    EXPECT_EQ(j.edtfunc->Text(), "3");
    j.SendText("pl,1");  // the comma is typed as a point
    EXPECT_EQ(j.edtref->Text(), "PL.1");
    // Selecting the text makes the real reference replace PL.1 instead of following it.
    j.edtref->SelectAll();
    j.SendText("pl-1");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtqtde);
    EXPECT_EQ(j.edtdescricao->Text(), "PASTILHA DIANTEIRA");
    EXPECT_EQ(j.edtun->Text(), "JG");
    EXPECT_EQ(j.edtvalor->Text(), "120,00");
    j.SendText("3");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edttotal->Text(), "360,00");
    j.edtserie->SetFocus();
    j.SendText("ab12");
    GuardaImagem(j, "frmitem.png");
    j.btsalva->Click();
  });
  {
    // The block destroys the window before the rows are checked, while dm and the ports it was
    // given still live.
    Tfrmos janela(nullptr, dm, p, principal);
    janela.controle().novo = false;
    janela.ShowModal();
  }
  // front() is reached only when the check fails, so an empty list is not read.
  EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
  // Nothing pending means that all three windows did open.
  EXPECT_EQ(janelas.Pending(), 0);
  // The accent shown in the window is gone from the saved description, and the time is kept in
  // decimal hours.
  EXPECT_EQ(Consulta("select codigomo,descricao,qtde,tempo,codigo,obs from os2 where numero=1"),
            "1|TROCA DE OLEO E FILTRO|1|1.75|3|filtro junta  ok\n");
  EXPECT_EQ(Consulta("select codigo,qtde,valor,total,serie,funcion from os1 where numero=1"),
            "9001|3|120|360|AB12|3\n");
  // 50 in stock less the 3 on the line.
  EXPECT_EQ(Consulta("select qtde from produtos where codigo=9001"), "47\n");
  EXPECT_EQ(Consulta("select descricao,un,qtde,valor,total,funcion from os5 where numero=1"),
            "GUINCHO DOESTE|UN|2|80.5|161|3\n");
  EXPECT_EQ(Consulta("select data,hora,descricao,funcion from os9 where numero=1"),
            "02/05/2024|14:03:09|CLIENTE AVISADO POR TELEFONE|3\n");
  // In order: the material deletion that was not confirmed, the empty history entry, and the
  // history deletion that was confirmed but refused for its password. The entries typed in the two
  // line windows add no message or beep.
  const std::vector<std::string> esperado = {
      "bipe",
      "mensagem1:O item selecionado será excluído ?!",
      "bipe",
      "mensagem0:Falta dados para salvar a ocorrência !",
      "mensagem1:O item do histórico selecionado será excluído ?!",
      "bipe",
      "mensagem0:Usuário não autorizado a efetuar a operação !!",
  };
  std::vector<std::string> mensagens;
  // rfind at position 0 tests for a prefix, so entries that start with "aviso" are left out.
  for (const std::string& r : portas.registro)
    if (r.rfind("aviso", 0) != 0) mensagens.push_back(r);
  EXPECT_EQ(mensagens, esperado);
}

// The line windows' searches as the program's search windows leave them:
// the chosen row current in its table.
struct BuscasEscolhem final : BuscasOs {
  // Employee, product and service are answered here; the other searches pass on to the Portas
  // given. Both references must outlive this object.
  BuscasEscolhem(shell::Tdm& modulo, Portas& outras) : dm(modulo), resto(outras) {}
  bool cliente() override { return resto.cliente(); }
  bool contato(const std::string& f) override { return resto.contato(f); }
  bool funcionario() override { return escolhe(*dm.tblfunc, funcionario_escolhido); }
  bool objeto() override { return resto.objeto(); }
  bool cidade(const std::string& f) override { return resto.cidade(f); }
  bool produto() override { return escolhe(*dm.tblprod, produto_escolhido); }
  bool servico() override { return escolhe(*dm.tblservicos, servico_escolhido); }
  // Filter and index name are cleared while the table is closed, so the code is looked up among
  // all rows and FindKey matches it on the table's default index; false means there is no such
  // code.
  static bool escolhe(components::TVORTAQTable& t, int codigo) {
    t.Close();
    t.SetFilter("");
    t.SetFiltered(false);
    t.SetIndexName("");
    t.Open();
    return t.FindKey({db::Variant(codigo)});
  }
  shell::Tdm& dm;
  Portas& resto;
  int funcionario_escolhido = 3, produto_escolhido = 9001, servico_escolhido = 1;
};

// A labour and a material line, each typed in one run and picked with the
// "..." buttons in another: the saved rows and the order's totals are the
// same both ways (a price filled by a search is counted as a typed one).
TEST_F(ExecucaoJanelaTeste, ALinePickedWithTheButtonsSavesWhatATypedOneSaves) {
  // Both runs start alike: the lines are deleted and the stock put back to 50 before the module is
  // taken, otherwise the second run would count the first one's rows.
  for (const bool escolhendo : {false, true}) {
    SCOPED_TRACE(escolhendo ? "picked" : "typed");
    Sql("delete from os1 where numero=1");
    Sql("delete from os2 where numero=1");
    Sql("update produtos set qtde=50 where codigo=9001");
    shell::Tdm& dm = Modulo(1);
    BuscasEscolhem buscas(dm, portas);
    PortasOs p = portas.portas();
    p.buscas = &buscas;
    ScriptedModalRunner janelas;
    janelas.Expect([&](TForm& f) {
      auto& j = dynamic_cast<Tfrmitemmo&>(f);
      ASSERT_EQ(j.ActiveControl(), j.edtcodigo);
      if (escolhendo) {
        // The buttons go through BuscasEscolhem, which picks employee 3 and service 1, the same
        // codes as the typed run.
        j.btfunc->Click();
        j.btservico->Click();
      } else {
        j.SendText("3");
        j.SendKey(VK_RETURN);
        j.SendText("1");
        j.SendKey(VK_RETURN);
      }
      EXPECT_EQ(j.edtnome->Text(), "RAIMUNDO NONATO");
      EXPECT_EQ(j.edtvalor->Text(), "60,00");
      EXPECT_EQ(j.edttotal->Text(), "60,00");
      GuardaImagem(j, escolhendo ? "frmitemmo_escolhido.png" : "frmitemmo_digitado.png");
      j.btsalva->Click();
    });
    janelas.Expect([&](TForm& f) {
      auto& j = dynamic_cast<Tfrmitem&>(f);
      ASSERT_EQ(j.ActiveControl(), j.edtref);
      if (escolhendo) {
        j.btref->Click();
        j.edtqtde->SetFocus();
        j.edtqtde->SelectAll();
        j.SendText("3");
        j.btref->SetFocus();  // leaving the quantity for the button
      } else {
        j.SendText("pl-1");
        j.SendKey(VK_RETURN);
        j.SendText("3");
        j.SendKey(VK_RETURN);
      }
      EXPECT_EQ(j.edtvalor->Text(), "120,00");
      EXPECT_EQ(j.edttotal->Text(), "360,00");
      j.btsalva->Click();
    });
    {
      // The windows open in the order of their scripts, labour first and then material.
      Tfrmitemmo mo(nullptr, dm, p);
      mo.ShowModal();
      Tfrmitem pc(nullptr, dm, p, principal);
      pc.ShowModal();
    }
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    EXPECT_EQ(janelas.Pending(), 0);
    EXPECT_EQ(Consulta("select codigomo,codigo,qtde,valor,total from os2 where numero=1"),
              "1|3|1|60|60\n");
    // The line also carries the product's cost: 3 x 70 = 210.
    EXPECT_EQ(Consulta("select codigo,qtde,valor,total,custo,custototal from os1 where numero=1"),
              "9001|3|120|360|70|210\n");
    // SetUp left no expense line, so the total is labour plus material: 60 + 360 = 420.
    EXPECT_EQ(Consulta("select mo,pc,total from os where numero=1"), "60|360|420\n");
  }
}

}  // namespace execucao_janela_test
}  // namespace
}  // namespace vortaq::orders::testing
