// The execution page's commands over the demo shop's order 1: the checks
// and their notices (nothing written), expenses, history with its password,
// the deletes and their questions, and the line windows it opens.
#include "orders/order/pagina_execucao.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>

#include "components/tables/vortaq_table.h"
#include "rules/texts.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace pagina_execucao_test {

// The password window and the line windows, recorded in the shared
// transcript; a line window runs what the test gives it.
struct PortasPagina final : SenhaOs, JanelasLinhaOs {
  // Must be set before any port is called; SetUp points it at the transcript of the other ports,
  // so the order of entries across all of them can be compared.
  std::vector<std::string>* registro = nullptr;
  // Answers for the password window, used up from the front. With none left the password counts as
  // refused.
  std::deque<bool> senhas;
  // Optional: an empty function means the window opens, is recorded and changes nothing.
  std::function<void(bool)> ao_material, ao_servico;
  bool pede_senha(int acesso) override {
    registro->push_back("senha " + std::to_string(acesso));
    if (senhas.empty()) return false;
    const bool s = senhas.front();
    senhas.pop_front();
    return s;
  }
  void material(bool novo) override {
    registro->push_back(std::string("material ") + (novo ? "novo" : "altera"));
    if (ao_material) ao_material(novo);
  }
  void servico(bool novo) override {
    registro->push_back(std::string("servico ") + (novo ? "novo" : "altera"));
    if (ao_servico) ao_servico(novo);
  }
};

class PaginaTeste : public OrdemTeste {
 protected:
  void SetUp() override {
    OrdemTeste::SetUp();
    // The user who entered; expenses and history rows are expected to carry this number in
    // funcion.
    principal.quementrou = "3";
    extras.registro = &portas.registro;
    // Turns off the recalculation on showing a sub-page, which would otherwise add its notices to
    // the transcripts and rewrite the order's totals.
    Sql("update configos set valores_no_edt=false");
  }

  // The page over the order (numero 0: an order with no number yet), shown
  // from its labour sub-page; the transcript starts empty.
  PaginaExecucao& Pagina(int numero) {
    // For 0 the module still opens order 1 and only the page's own numero is left empty, so those
    // cases test the page's check and not a missing row.
    shell::Tdm& m = Modulo(numero == 0 ? 1 : numero);
    PortasOs p = portas.portas();
    p.senha = &extras;
    p.linhas = &extras;
    pagina = std::make_unique<PaginaExecucao>(m, p, principal);
    pagina->numero = numero == 0 ? "" : std::to_string(numero);
    pagina->entra();
    // Cleared after entra, so a test compares only what its own commands caused. Anything queued
    // as an answer is left alone.
    portas.registro.clear();
    return *pagina;
  }

  // Releases the page, then takes a picture of the tables the commands could write to. Comparing
  // two pictures with Diferenca shows any row that changed.
  std::string Linhas() {
    pagina.reset();
    return Foto({"os1", "os2", "os5", "os9", "produtos"});
  }

  std::unique_ptr<PaginaExecucao> pagina;
  PortasPagina extras;
};

TEST_F(PaginaTeste, ChecksBeepAndTellWithoutWriting) {
  // With all four line tables emptied for order 1, the "no line" cases have no current row to act
  // on.
  Sql("delete from os1 where numero=1");
  Sql("delete from os2 where numero=1");
  Sql("delete from os5 where numero=1");
  Sql("delete from os9 where numero=1");
  struct Caso {
    const char* nome;
    int numero;
    std::function<void(PaginaExecucao&)> comando;
    const char* mensagem;
  } casos[] = {
      {"new labour, no number", 0, [](PaginaExecucao& p) { p.servico_novo(); },
       "Não é possível realizar alteração !"},
      {"change labour, no line", 1, [](PaginaExecucao& p) { p.servico_altera(); },
       "Não é possível realizar alteração !"},
      {"new material, no number", 0, [](PaginaExecucao& p) { p.material_novo(); },
       "Não existe OS selecionada para lançar item !"},
      {"change material, no line", 1, [](PaginaExecucao& p) { p.material_altera(); },
       "Não foi selecionado item para alterar !"},
      {"delete labour, no line", 1, [](PaginaExecucao& p) { p.servico_apaga(); },
       "Não há item para excluir !"},
      {"delete material, no line", 1, [](PaginaExecucao& p) { p.material_apaga(); },
       "Não há item para excluir !"},
      {"delete expense, no line", 1, [](PaginaExecucao& p) { p.despesa_apaga(); },
       "Não há item para excluir !"},
      {"save expense, no number", 0,
       [](PaginaExecucao& p) {
         // Starting an expense is allowed without an order number; the refusal comes only on
         // saving.
         p.despesa_nova();
         p.despesa.edtdescricao = "TAXI";
         p.despesa_salva();
       },
       "Não é possível salvar o lançamento !!"},
      {"save history, empty", 1,
       [](PaginaExecucao& p) {
         // Blanks alone count as an empty text.
         p.edthistorico = "   ";
         p.historico_salva();
       },
       "Falta dados para salvar a ocorrência !"},
      {"delete history, no line", 1, [](PaginaExecucao& p) { p.historico_apaga(); },
       "Usuário não autorizado a efetuar a operação !!"},
  };
  // Taken after the deletes above, so that they do not count as changes made by the commands.
  const std::string antes = Linhas();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    PaginaExecucao& p = Pagina(c.numero);
    c.comando(p);
    // The whole transcript is compared, so a refused command must also ask no question, request no
    // password and open no line window.
    EXPECT_EQ(portas.registro,
              (std::vector<std::string>{"bipe", std::string("mensagem0:") + c.mensagem}));
  }
  // One comparison after the loop covers all the cases: not one of them may leave a trace in the
  // five tables.
  EXPECT_EQ(Diferenca(antes, Linhas()), std::vector<std::string>{});
}

TEST_F(PaginaTeste, AnExpenseStoresQuantityTimesValueAndWhoLastSavedIt) {
  Sql("delete from os5 where numero=1");
  PaginaExecucao& p = Pagina(1);
  p.despesa_nova();
  EXPECT_TRUE(p.editando_despesa);
  EXPECT_EQ(p.foco, "edtdescricaodesp");
  EXPECT_EQ(p.despesa.edtqtde, "1,00");
  // The value is padded with blanks for display, hence the Trim; the quantity of a new expense is
  // compared as it stands.
  EXPECT_EQ(shell::Trim(p.despesa.edtvalor), "0,00");
  p.despesa.edtdescricao = "TAXI D'OESTE";
  p.despesa.edtun = "UN";
  p.despesa.edtqtde = "0";
  // Leaving a field is what normalises the quantity and works out the total, so it is called after
  // each change that is then checked.
  p.despesa_sai_campo();
  EXPECT_EQ(p.despesa.edtqtde, "1,00") << "a quantity of 0 becomes 1,00";
  p.despesa.edtqtde = "2";
  // Typed with a decimal comma: 2 x 10,5 gives 21,00 in the window, and the row reads back as 10.5
  // and 21.
  p.despesa.edtvalor = "10,5";
  p.despesa_sai_campo();
  EXPECT_EQ(shell::Trim(p.despesa.edttotal), "21,00");
  ASSERT_TRUE(p.despesa_salva());
  EXPECT_FALSE(p.editando_despesa);
  EXPECT_EQ(Consulta("select descricao,un,qtde,valor,total,funcion from os5 where numero=1"),
            "TAXI D'OESTE|UN|2|10.5|21|3\n");

  // Changed later by another user: the row is updated, not added.
  principal.quementrou = "2";
  PaginaExecucao& q = Pagina(1);
  // The page enters on its labour sub-page; the expenses have to be shown before their current row
  // can be changed or deleted.
  q.mostra_subpagina(PaginaExecucao::kDespesas);
  q.despesa_altera();
  EXPECT_FALSE(q.novadespesa);
  EXPECT_EQ(q.despesa.edtdescricao, "TAXI D'OESTE");
  EXPECT_EQ(shell::Trim(q.despesa.edtqtde), "2,00");
  // The dots are thousands separators, so this is 1000000 and the total 2 x 1000000 = 2000000. No
  // field is left before saving, so the save itself works out the total.
  q.despesa.edtvalor = "1.000.000,00";
  ASSERT_TRUE(q.despesa_salva());
  EXPECT_EQ(Consulta("select count(*) from os5 where numero=1 and qtde=2 and valor=1000000 and "
                     "total=2000000 and funcion=2"),
            "1\n");

  // Cancel writes nothing; delete asks first.
  PaginaExecucao& r = Pagina(1);
  r.mostra_subpagina(PaginaExecucao::kDespesas);
  r.despesa_altera();
  r.despesa.edtdescricao = "OUTRA";
  r.despesa_cancela();
  EXPECT_FALSE(r.editando_despesa);
  // No answer is queued, which counts as a no: the question is recorded and the row stays. The
  // second call, answered yes, finds it and deletes it.
  r.despesa_apaga();
  portas.respostas = {true};
  r.despesa_apaga();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem1:O item selecionado será excluído ?!", "bipe",
                                      "mensagem1:O item selecionado será excluído ?!"}));
  EXPECT_EQ(Consulta("select count(*) from os5 where numero=1"), "0\n");
}

TEST_F(PaginaTeste, HistoryIsAddedWithTheClockAndDeletedOnlyWithThePassword) {
  Sql("delete from os9 where numero=1");
  {
    PaginaExecucao& p = Pagina(1);
    p.edthistorico = "CLIENTE LIGOU D'AVILA";
    // The row takes its date and time from the fixed test clock. A successful save also empties
    // the text and returns the focus to it, ready for the next entry.
    ASSERT_TRUE(p.historico_salva());
    EXPECT_EQ(p.edthistorico, "");
    EXPECT_EQ(p.foco, "edthistorico");
  }
  EXPECT_EQ(Consulta("select data,hora,descricao,funcion from os9 where numero=1"),
            "02/05/2024|14:03:09|CLIENTE LIGOU D'AVILA|3\n");
  // The password is asked even of a user holding access 740.
  struct Caso {
    const char* nome;
    bool confirma, senha;
    std::vector<std::string> registro;
    const char* linhas;
  } casos[] = {
      {"not confirmed", false, true,
       {"mensagem1:O item do histórico selecionado será excluído ?!"}, "1\n"},
      {"password refused", true, false,
       {"mensagem1:O item do histórico selecionado será excluído ?!", "senha 740", "bipe",
        "mensagem0:Usuário não autorizado a efetuar a operação !!"},
       "1\n"},
      {"password granted", true, true,
       {"mensagem1:O item do histórico selecionado será excluído ?!", "senha 740"}, "0\n"},
  };
  // The cases share the one row saved above and their order matters: the first two must leave it
  // in place for the third to delete.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    PaginaExecucao& p = Pagina(1);
    p.mostra_subpagina(PaginaExecucao::kHistorico);
    portas.respostas = {c.confirma};
    // Replaced for each case, because the unconfirmed delete never reaches the password window and
    // leaves its answer unused.
    extras.senhas = {c.senha};
    p.historico_apaga();
    // The question comes before the password, and a refused password adds the beep and the notice.
    // Unlike the other deletes, this question has no beep of its own.
    EXPECT_EQ(portas.registro, c.registro);
    EXPECT_EQ(Consulta("select count(*) from os9 where numero=1"), c.linhas);
  }
}

// Products 9101 (plain) and 9102, a kit of 2 x 9101.
TEST_F(PaginaTeste, LineDeletesAskAndAMaterialDeleteGivesStockBackUnlessBudget) {
  Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
      "(9101,'P1','PLAINA','UN',10,4,50)");
  Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
      "(9102,'K1','KIT','UN',10,4,5)");
  Sql("insert into prod1 (produto,codigo,qtde) values (9102,9101,2)");
  // The line holds 3 kits of 2 x 9101, so deleting it gives back 3 x 2 = 6 pieces and 9101 goes
  // from 50 to 56. The kit's own stock stays at 5. With status_baixar 2, the budget, the line goes
  // but no stock is returned.
  struct Caso {
    const char* nome;
    int status_baixar;
    bool confirma;
    const char* estoque;
    const char* linhas;
  } casos[] = {
      {"order, not confirmed", 0, false, "9101|50\n9102|5\n", "1\n"},
      {"order", 0, true, "9101|56\n9102|5\n", "0\n"},
      {"budget", 2, true, "9101|50\n9102|5\n", "0\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Only 9101 is reset, since no case changes the stock of the kit itself.
    Sql("update produtos set qtde=50 where codigo=9101");
    Sql("delete from os1 where numero=1");
    Sql("delete from os2 where numero=1");
    Sql("insert into os1 (numero,codigo,qtde,valor,total) values (1,9102,3,10,30)");
    Sql("insert into os2 (numero,codigomo,descricao,qtde,valor,total,codigo) values "
        "(1,1,'TROCA',1,50,50,2)");
    // Set before the page opens the order, so that the page works with this status from the start.
    Sql("update os set status_baixar=" + std::to_string(c.status_baixar) + " where numero=1");
    PaginaExecucao& p = Pagina(1);
    p.mostra_subpagina(PaginaExecucao::kMaterial);
    portas.respostas = {c.confirma};
    p.material_apaga();
    p.mostra_subpagina(PaginaExecucao::kServicos);
    // Each question uses up an answer, so the labour delete needs its own.
    portas.respostas = {c.confirma};
    p.servico_apaga();
    EXPECT_EQ(portas.registro,
              (std::vector<std::string>{"bipe", "mensagem1:O item selecionado será excluído ?!",
                                        "bipe", "mensagem1:O item selecionado será excluído ?!"}));
    // Limits the check to the products added by this test.
    EXPECT_EQ(Consulta("select codigo,qtde from produtos where codigo>9100"), c.estoque);
    EXPECT_EQ(Consulta("select count(*) from os1 where numero=1"), c.linhas);
    EXPECT_EQ(Consulta("select count(*) from os2 where numero=1"), c.linhas);
  }
}

TEST_F(PaginaTeste, TheLineWindowsOpenOverTheOrderAndTheRowComesBack) {
  Sql("delete from os2 where numero=1");
  // Three labour lines, so that the one in the middle differs from both the first and the last row
  // when the position is checked.
  for (int i = 1; i <= 3; ++i)
    Sql("insert into os2 (numero,codigomo,descricao,qtde,valor,total,codigo) values (1,1,'S" +
        std::to_string(i) + "',1,1,1,2)");
  // A material line without a product, used below to have the change refused.
  Sql("insert into os1 (numero,codigo,qtde,valor,total) values (1,null,1,1,1)");
  PaginaExecucao& p = Pagina(1);
  shell::Tdm& m = *modulo;
  int numero_na_janela = 0;
  // Stands in for the labour window: it notes which order is current while the window is open,
  // then moves the table away from the row it was opened on.
  extras.ao_servico = [&](bool) {
    numero_na_janela = m.qros->FieldByName("numero")->AsInteger();
    m.tblos2->Close();  // the window leaves its table reopened on its last row
    m.tblos2->Open();
    m.tblos2->Last();
  };
  m.tblos2->First();
  m.tblos2->Next();
  p.servico_altera();
  EXPECT_EQ(numero_na_janela, 1);
  // The window left the table on its last row, S3; the page has to put it back on S2, the row that
  // was being changed.
  EXPECT_EQ(m.tblos2->FieldByName("descricao")->AsString(), "S2");
  p.servico_novo();
  p.mostra_subpagina(PaginaExecucao::kMaterial);
  m.tblos1->Last();
  p.material_altera();  // a line with no product cannot be changed
  p.material_novo();
  // The refused change leaves a beep and a notice where "material altera" would stand, so the
  // window was never opened.
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"servico altera", "servico novo", "bipe",
                                      "mensagem0:Não foi selecionado item para alterar !",
                                      "material novo"}));
  // Going back only raises fechar on the page; the object itself stays alive until the fixture
  // releases it.
  p.volta();
  EXPECT_TRUE(p.fechar);
}

TEST_F(PaginaTeste, ShowingASubPageRecalculatesTheTotalsWhenTheSettingsSaySo) {
  // Zeroed totals make a recalculation visible: the stored total can only differ from 0 if it was
  // worked out again.
  Sql("update os set pc=0,mo=0,despesas=0,total=0 where numero=1");
  PaginaExecucao& p = Pagina(1);
  // With the setting off, the sub-page is shown and takes the focus, but the result is false and
  // no notice appears.
  EXPECT_FALSE(p.mostra_subpagina(PaginaExecucao::kMaterial));
  EXPECT_EQ(p.foco, "gridpc");
  EXPECT_EQ(portas.registro, std::vector<std::string>{});
  pagina.reset();
  // Changed while no page is open, so that the next one enters with the new setting.
  Sql("update configos set valores_no_edt=true");
  PaginaExecucao& q = Pagina(1);
  portas.registro.clear();
  // True tells that the totals were recalculated. The waiting notice must be closed again as well
  // as shown.
  EXPECT_TRUE(q.mostra_subpagina(PaginaExecucao::kDespesas));
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
  // The recalculation must leave the module on the same order, since the page goes on working over
  // it.
  EXPECT_EQ(modulo->qros->FieldByName("numero")->AsInteger(), 1);
  EXPECT_NE(Consulta("select total from os where numero=1"), "0\n");
}

}  // namespace pagina_execucao_test
}  // namespace
}  // namespace vortaq::orders::testing
