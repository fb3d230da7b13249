// The closed-orders controller over the demo shop: the first activation,
// the totals, a bad closing date, an empty list, the look-ups, the print
// dispatch, the listings' texts and the reversal of a listed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "closed/fechadas_teste.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/values/rtl_errors.h"
#include "orders/closed/controle_os_fechadas.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::orders::testing {
namespace {
namespace controle_os_fechadas_test {

// Runs the closed-orders controller over the demo shop's module, with the window's own ports
// played by FechadasFalsas. A test sets the rows and the clock first, because Abre creates and
// activates the controller and activation already runs the query. Results are read in three
// places: the controller's campos, the module's query and tables, and the lines logged in
// portas.registro. Prepared answers go the other way, through portas.respostas and the fields of
// falsas.
class ControleFechadasTeste : public OrdemTeste {
 protected:
  // Three concluded orders of the demo closed in May 2024 (the clock's
  // month), with a discount and charges on two.
  void FechaEmMaio() {
    // The closing dates do not follow the numbers: by dtbaixa the orders run 8 (3 May), 13 (10
    // May), 3 (20 May), so a list sorted by number would be told apart from one sorted by date.
    Sql("update os set status='B',dtbaixa='2024-05-20',vl_desconto=10.5,vl_juro=0 where numero=3;"
        "update os set status='B',dtbaixa='2024-05-03',vl_desconto=0,vl_juro=2.25 where numero=8;"
        "update os set status='B',dtbaixa='2024-05-10',vl_desconto=0,vl_juro=0 where numero=13;");
  }
  // Modulo has to come first, since the controller takes a reference to *modulo. A further call
  // replaces the controller and ends the reference returned before.
  ControleOsFechadas& Abre() {
    Modulo();
    controle = std::make_unique<ControleOsFechadas>(*modulo, falsas.fechadas());
    controle->cria();
    controle->ativa();
    return *controle;
  }
  // Matches a whole line anywhere in the log and does not consume it, so a line from an earlier
  // step still counts. Tests that care about order or absence clear registro first or compare it
  // whole.
  bool Viu(const std::string& linha) {
    return std::find(portas.registro.begin(), portas.registro.end(), linha) !=
           portas.registro.end();
  }
  // Trims the padding, so that amounts and names are compared by content and not by column width.
  std::string T(const std::string& s) { return shell::Trim(s); }

  // Declared before controle and therefore destroyed after it: the ports handed to the controller
  // are raw pointers into this object.
  FechadasFalsas falsas{portas};
  std::unique_ptr<ControleOsFechadas> controle;
};

TEST_F(ControleFechadasTeste, TheFirstActivationListsTheMonthsClosedOrdersTotalledAndTheLatestCurrent) {
  FechaEmMaio();
  // Read straight from os before the controller exists, so the expected sums owe nothing to the
  // code that totals the list.
  const std::string somas = Consulta(
      "select sum(mo),sum(pc),sum(despesas) from os where numero=3 or numero=8 or numero=13");
  ControleOsFechadas& c = Abre();
  // The opening period starts wide open, and only the closing period is narrowed to the clock's
  // month, 1 to 31 May 2024.
  EXPECT_EQ(c.campos.edtdata1, "01/01/1800");
  EXPECT_EQ(c.campos.edtdata2, "31/12/2099");
  EXPECT_EQ(c.campos.edtdata3, "01/05/2024");
  EXPECT_EQ(c.campos.edtdata4, "31/05/2024");
  EXPECT_EQ(c.tipoos.itens.back(), "999 Tudo");
  // The list starts on its last item, 999 Tudo, which puts no order type in the filter.
  EXPECT_EQ(c.tipoos.indice, static_cast<int>(c.tipoos.itens.size()) - 1);
  EXPECT_EQ(c.tipoobjeto.itens.front().substr(0, 4), "001 ");
  components::TVORTAQQuery& os = *modulo->qros;
  EXPECT_EQ(os.RecordCount(), 3);
  // The rows ascend by closing date, so the latest one, order 3 of 20 May, is the last row and the
  // cursor has to be moved there.
  EXPECT_EQ(os.FieldByName("numero")->AsInteger(), 3);
  EXPECT_EQ(c.foco, "grade");
  EXPECT_EQ(c.ordenacao, ControleOsFechadas::kDataEncerramento);
  // The dd/mm/yyyy of the screen must reach the statement as yyyy-mm-dd, the form in which text
  // order is date order.
  EXPECT_NE(os.SQL()->Text().find("os.dtbaixa>='2024-05-01' and os.dtbaixa<='2024-05-31'"),
            std::string::npos);
  // The sums, as the shop's own sum reads them.
  double mo = 0, pc = 0, desp = 0;
  // Consulta separates the columns with a bar, which the format reads back as three numbers.
  std::sscanf(somas.c_str(), "%lf|%lf|%lf", &mo, &pc, &desp);
  EXPECT_EQ(T(c.campos.edtservicos), T(shell::formata_valor(mo)));
  EXPECT_EQ(T(c.campos.edtmaterial), T(shell::formata_valor(pc)));
  EXPECT_EQ(T(c.campos.edtdespesas), T(shell::formata_valor(desp)));
  EXPECT_EQ(T(c.campos.edtdescontos), "10,50");
  EXPECT_EQ(T(c.campos.edtencargos), "2,25");
  // Charges add and discounts subtract: here 2.25 - 10.5 takes 8.25 off the sum of services,
  // material and expenses.
  EXPECT_EQ(T(c.campos.edttotal), T(shell::formata_valor(mo + pc + desp + 2.25 - 10.5)));
  // The detail tables follow the current order.
  EXPECT_TRUE(modulo->tblos2->Active());
  EXPECT_TRUE(modulo->tblos7->Active());
}

TEST_F(ControleFechadasTeste, ABadClosingDateKeepsTheRowsAndAnEmptyListTotalsZero) {
  FechaEmMaio();
  ControleOsFechadas& c = Abre();
  const std::string sql = modulo->qros->SQL()->Text();
  const std::string total = c.campos.edttotal;
  // A month 13, an untouched date mask and a day 32: three ways for the text to be no date.
  for (const char* ruim : {"31/13/2024", "  /  /    ", "32/05/2024"}) {
    SCOPED_TRACE(ruim);
    c.campos.edtdata4 = ruim;
    // The conversion has to fail before the query is touched. Were it closed or given new text
    // first, the user would lose the rows and totals on screen over a typing slip.
    EXPECT_THROW(c.aplica(), EConvertError);
    EXPECT_EQ(modulo->qros->SQL()->Text(), sql);
    EXPECT_TRUE(modulo->qros->Active());
    EXPECT_EQ(modulo->qros->RecordCount(), 3);
    EXPECT_EQ(c.campos.edttotal, total);
  }
  // Leaving a field mends the opening dates only.
  c.campos.edtdata1 = "99/99/9999";
  c.campos.edtdata2 = "";
  // Both opening dates fall back to the bounds of the clock's month, not to the wide 1800 to 2099
  // of the first activation. The closing date still holds 32/05/2024 from the last turn of the
  // loop above.
  c.sai_filtro();
  EXPECT_EQ(c.campos.edtdata1, "01/05/2024");
  EXPECT_EQ(c.campos.edtdata2, "31/05/2024");
  EXPECT_EQ(c.campos.edtdata4, "32/05/2024");

  c.campos.edtdata1 = "01/01/1800";
  c.campos.edtdata2 = "31/12/2099";
  c.campos.edtdata3 = "01/01/1990";
  c.campos.edtdata4 = "31/12/1990";
  // All four dates are readable again, so this call goes through, and no order was closed in 1990.
  // An empty result is a valid answer: the query gives no rows and the totals read 0,00 rather
  // than staying blank or keeping the old sums.
  c.aplica();
  EXPECT_EQ(modulo->qros->RecordCount(), 0);
  for (const std::string* t : {&c.campos.edtservicos, &c.campos.edtmaterial, &c.campos.edtdespesas,
                               &c.campos.edtdescontos, &c.campos.edtencargos, &c.campos.edttotal})
    EXPECT_EQ(T(*t), "0,00");
  // Nothing to print, reverse or view.
  c.imprime();
  EXPECT_TRUE(Viu("mensagem0:Não existe nenhuma OS para imprimir !"));
  // registro has not been cleared since the start of the test, so this rules out a report at any
  // earlier step too.
  EXPECT_FALSE(Viu("relatorio"));
  c.estorna();
  EXPECT_TRUE(Viu("mensagem0:Não é possível realizar a operação !"));
}

TEST_F(ControleFechadasTeste, TheCustomerAndEmployeeLookUps) {
  ControleOsFechadas& c = Abre();
  const std::string nome1 = T(Consulta("select nome from cliente where codigo=1"));
  const std::string func2 = T(Consulta("select nome from funcion where codigo=2"));
  Modulo();
  // Assigning here destroys the controller that c refers to, so the rest of the test uses d. This
  // one is created but not activated, which the look-ups do not need.
  controle = std::make_unique<ControleOsFechadas>(*modulo, falsas.fechadas());
  controle->cria();
  ControleOsFechadas& d = *controle;
  (void)c;
  struct Caso {
    const char* nome;
    std::string codigo;
    bool funcionario;
    std::string esperado_codigo, esperado_nome, foco, mensagem;
  };
  // Plays the user's choice in the search window by placing tblfunc on employee 2. The case with
  // code 0 ends up with that employee's code and name.
  portas.escolhe_funcionario = [&] {
    return modulo->tblfunc->Locate("codigo", db::Variant(2), {});
  };
  // The focus tells the outcome: a code found, or an empty customer code, moves on to the next
  // field, while a missing one empties the code and returns to its own field.
  const Caso casos[] = {
      {"customer found", "1", false, "1", nome1, "edtcontato", ""},
      {"customer missing", "99999", false, "", "", "edtcodigo", "mensagem0:Cliente não encontrado !"},
      {"no customer", "", false, "", "", "edtcontato", ""},
      {"employee found", "2", true, "2", func2, "btaplicar", ""},
      {"employee by search", "0", true, "2", func2, "btaplicar", ""},
      {"employee missing", "999", true, "", "", "edtfunc",
       "mensagem0:O cadastro solicitado não foi encontrado !"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    portas.registro.clear();
    d.foco.clear();
    if (k.funcionario) {
      d.campos.edtfunc = k.codigo;
      d.funcionario_enter();
      EXPECT_EQ(d.campos.edtfunc, k.esperado_codigo);
      EXPECT_EQ(T(d.campos.edtnomefunc), k.esperado_nome);
    } else {
      d.campos.edtcodigo = k.codigo;
      // The old name is planted so that a missing customer is seen to clear it; with an empty
      // field the check would pass by itself.
      d.campos.edtnome = "antes";
      d.cliente_enter();
      EXPECT_EQ(d.campos.edtcodigo, k.esperado_codigo);
      // With no code typed and no message there is no expectation for the name, so that case skips
      // it.
      if (!k.esperado_codigo.empty() || !k.mensagem.empty()) {
        EXPECT_EQ(T(d.campos.edtnome), k.esperado_nome);
      }
      // The search must not leave the customer table filtered, whether or not the code was found.
      EXPECT_FALSE(modulo->tblcli->Filtered());
    }
    EXPECT_EQ(d.foco, k.foco);
    if (k.mensagem.empty()) {
      EXPECT_FALSE(Viu("bipe"));
    } else {
      EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", k.mensagem}));
    }
  }
  portas.registro.clear();
  // An empty employee code is no error: nothing is looked up aloud and no message appears.
  d.campos.edtfunc.clear();
  d.funcionario_enter();
  EXPECT_TRUE(portas.registro.empty());
}

TEST_F(ControleFechadasTeste, ThePrintsFollowTheWorkstationsModel) {
  FechaEmMaio();
  ControleOsFechadas& c = Abre();
  const struct {
    int modelo;
    std::vector<std::string> chamadas;
  } casos[] = {{0, {"relatorio"}}, {1, {"texto48"}}, {2, {"texto80"}},
               {3, {"menu"}},      {4, {}},          {7, {}}};
  // The controller stays the same while the model in tblpath changes, so the model has to be read
  // at each print and not kept from activation. Models 4 and 7 print nothing and raise no message.
  for (const auto& k : casos) {
    SCOPED_TRACE(k.modelo);
    components::TVORTAQTable& path = *modulo->tblpath;
    path.Open();
    path.Edit();
    path.FieldByName("OS_Impressora_modelo")->SetAsInteger(k.modelo);
    path.Post();
    portas.registro.clear();
    c.imprime();
    EXPECT_EQ(portas.registro, k.chamadas);
  }
  // The menu's items; the double report holds up to 15 lines.
  const struct {
    int item;
    int linhas_extra;
    std::string chamada;
  } itens[] = {{1, 0, "texto48"}, {2, 0, "texto80"}, {3, 0, "relatorio"},
               {4, 0, "relatorio duplo"}, {4, 16, "relatorio"}};
  // Item 4 gives the double report only while the lines fit. The last case adds 16 lines to order
  // 3, over the limit of 15 whatever it had, and falls back to the plain report. It runs last
  // because its lines stay in tblos5.
  for (const auto& k : itens) {
    SCOPED_TRACE(std::to_string(k.item) + "/" + std::to_string(k.linhas_extra));
    for (int i = 0; i < k.linhas_extra; ++i) {
      modulo->tblos5->Append();
      modulo->tblos5->FieldByName("numero")->SetAsInteger(3);
      modulo->tblos5->FieldByName("descricao")->SetAsString("LINHA");
      modulo->tblos5->Post();
    }
    // Set before each item so that item 3 can be seen to switch it off.
    modulo->qr_descricao = true;
    portas.registro.clear();
    c.item_menu(k.item);
    EXPECT_EQ(portas.registro, std::vector<std::string>{k.chamada});
    if (k.item == 3) {
      EXPECT_FALSE(modulo->qr_descricao);
    }
  }
}

TEST_F(ControleFechadasTeste, TheListingsGetTheWindowsTextsAndTheCheckListAndDocuments) {
  FechaEmMaio();
  ControleOsFechadas& c = Abre();
  c.lista_os();
  // The list's heading shows the opening period, while the services listing below gets the closing
  // one.
  EXPECT_TRUE(Viu("lista Do período de 01/01/1800 a 31/12/2099"));
  EXPECT_EQ(falsas.lista.sql, c.sql);
  // c.sql is a piece of the query's text and not the whole, hence the search instead of an
  // equality.
  EXPECT_NE(modulo->qros->SQL()->Text().find(c.sql), std::string::npos);
  EXPECT_EQ(falsas.lista.total, T(c.campos.edttotal));
  EXPECT_EQ(falsas.lista.pc, T(c.campos.edtmaterial));
  c.servicos();
  EXPECT_TRUE(Viu("servicos 01/05/2024 31/05/2024"));
  EXPECT_EQ(falsas.servicos_.mo, T(c.campos.edtservicos));
  c.imprime_checklist();
  EXPECT_TRUE(Viu("checklist"));

  // The note of the current order (3).
  portas.notas["C:\\dados\\os|os_obs_3.txt"] = "TROCAR FILTRO";
  // The note's file name carries the order number, 3, and is looked up in the os folder under the
  // data folder that the double gives.
  EXPECT_EQ(c.nota(), "TROCAR FILTRO");
  // Documents: none, one without a file, one whose file is not there.
  portas.registro.clear();
  c.ver_documento();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", "mensagem0:Não há imagem selecionada !"}));
  components::TVORTAQTable& os4 = *modulo->tblos4;
  os4.Append();
  os4.FieldByName("numero")->SetAsInteger(3);
  os4.FieldByName("descricao")->SetAsString("NOTA");
  os4.Post();
  portas.registro.clear();
  c.ver_documento();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem0:Não foi especificado o documento para visualizar !"}));
  os4.Edit();
  os4.FieldByName("arquivo_documento")->SetAsString("nota.pdf");
  os4.Post();
  portas.registro.clear();
  // The double's recebe returns an empty path, so the fetch is tried and logged before the beep
  // and the message. The two earlier refusals come without any fetch.
  c.ver_documento();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"recebe C:\\dados\\os|nota.pdf", "bipe",
                                      "mensagem0:O arquivo do documento não foi enconbtrado !"}));
}

TEST_F(ControleFechadasTeste, TheReversalReopensTheOrderAndTakesItOffTheList) {
  // Order 14 of the demo was closed on 2024-04-29.
  portas.relogio.instante = {{2024, 4, 15}, {9, 0, 0}, 0};
  // Taken before the reversal, because these two numbers are what the dependent rows are searched
  // by afterwards.
  const std::string antes = Consulta("select numero_cupom,movimento from os where numero=14");
  ControleOsFechadas& c = Abre();
  // The clock is set to April, so the month's list holds just order 14; the reversal acts on the
  // current row, which must be that one.
  ASSERT_EQ(modulo->qros->RecordCount(), 1);
  ASSERT_EQ(modulo->qros->FieldByName("numero")->AsInteger(), 14);
  // Refused, then not confirmed: nothing changes.
  falsas.autoriza.reset();
  // The user says yes here but the access double gives no employee, so the refusal comes from the
  // permission alone.
  portas.respostas = {true};
  c.estorna();
  EXPECT_TRUE(Viu("mensagem0:Usuário não autorizado a efetuar a operação !"));
  portas.respostas = {false};
  c.estorna();
  EXPECT_EQ(modulo->qros->RecordCount(), 1);
  falsas.autoriza = 1;
  portas.respostas = {true};
  portas.registro.clear();
  c.estorna();
  // The order matters: the question comes first and access is asked only after a yes.
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", "mensagem1:A OS selecionada será estornada ?!",
                                                       "acesso 725"}));
  // The list and its totals are refreshed by the reversal itself, with no aplica from the test.
  EXPECT_EQ(modulo->qros->RecordCount(), 0);
  EXPECT_EQ(T(c.campos.edttotal), "0,00");
  const std::string cupom = antes.substr(0, antes.find('|'));
  const std::string movimento = T(antes.substr(antes.find('|') + 1));
  // The order goes back to status O, and its rows in os3, cupom, cupom2, caixa and cr must be gone
  // together; any one left would keep a settled amount for an open order.
  EXPECT_EQ(T(Consulta("select status from os where numero=14")), "O");
  EXPECT_EQ(T(Consulta("select count(*) from os3 where numero=14")), "0");
  EXPECT_EQ(T(Consulta("select count(*) from cupom where numero=" + cupom)), "0");
  EXPECT_EQ(T(Consulta("select count(*) from cupom2 where numero=" + cupom)), "0");
  EXPECT_EQ(T(Consulta("select count(*) from caixa where movimento=" + movimento)), "0");
  EXPECT_EQ(T(Consulta("select count(*) from cr where movimento=" + movimento)), "0");
}

}  // namespace controle_os_fechadas_test
}  // namespace
}  // namespace vortaq::orders::testing
