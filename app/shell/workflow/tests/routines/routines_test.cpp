// The stock movement, the look-ups of employees, payment forms, customers
// and cities, and key typing.
#include <gtest/gtest.h>

#include "library/values/rtl_errors.h"
#include "shell/workflow/customers.h"
#include "shell/workflow/employees.h"
#include "shell/workflow/keys.h"
#include "shell/workflow/payment_forms.h"
#include "shell/workflow/stock.h"
#include "support/shop_test.h"

namespace vortaq::shell {
namespace {
namespace routines_test {

using testing::ShopTest;

// A value every text the routines write or search must carry unchanged.
const std::string kTextoDificil = "D'Ávila \"Zé\" 50%";

// Exercises the smaller workflow routines on a shop whose windows and keyboard are recorders. Each
// test inserts its own rows, calls a routine through the shop's Oficina and checks the result, and
// where it matters also the rows, the current record or the entries left in janelas. Several tests
// first put a filter on the table that hides its rows, since the routines must find a record
// whatever filter the screen had set. One text with quotes, accents and a percent sign is reused
// in the look-ups.
class Routines : public ShopTest {};

TEST_F(Routines, StockStatementsFollowTheOperationAndMark) {
  struct Caso {
    int operacao, marca;
    const char* instrucao;
    const char* qtde;
    const char* data_venda;
    const char* data_compra;
    const char* data_atualizacao;
  };
  // The quantity starts at 10 and 2.5 is moved: operation 0 leaves 7.5, operation 1 gives 12.5,
  // and 2 and 3 set it to 2.5. Operation 0 dates the sale with mark 0 but not with 2, operation 1
  // dates the purchase with mark 1 but not with 0, and operations 2 and 3 date the update. For 4
  // and -1 the statement is empty and the row stays as it was.
  const Caso casos[] = {
      {0, 0, "update produtos set qtde=qtde-2.50000,data_ultima_venda='2024-05-06' where codigo=7",
       "7,5", "06/05/2024", "<null>", "<null>"},
      {0, 2, "update produtos set qtde=qtde-2.50000 where codigo=7", "7,5", "<null>", "<null>",
       "<null>"},
      {1, 1, "update produtos set qtde=qtde+2.50000,data_ultima_compra='2024-05-06' where codigo=7",
       "12,5", "<null>", "06/05/2024", "<null>"},
      {1, 0, "update produtos set qtde=qtde+2.50000 where codigo=7", "12,5", "<null>", "<null>",
       "<null>"},
      {2, 9, "update produtos set qtde=2.50000,data_ultima_atualizacao='2024-05-06' where codigo=7",
       "2,5", "<null>", "<null>", "06/05/2024"},
      {3, 0, "update produtos set qtde=2.50000,data_ultima_atualizacao='2024-05-06' where codigo=7",
       "2,5", "<null>", "<null>", "06/05/2024"},
      {4, 0, "", "10", "<null>", "<null>", "<null>"},
      {-1, 0, "", "10", "<null>", "<null>", "<null>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.operacao) + "/" + std::to_string(c.marca));
    EXPECT_EQ(instrucao_estoque(7, c.operacao, c.marca, 2.5, {2024, 5, 6}), c.instrucao);
    // The row is made anew for each case, so the quantity is 10 again and no date is left from the
    // case before.
    loja->Sql("delete from produtos");
    loja->Sql("insert into produtos (codigo,qtde) values (7,10)");
    movimenta_estoque_produto(loja->oficina, 7, c.operacao, c.marca, 2.5, {2024, 5, 6});
    // The statement is written with a decimal point, while the column read back as text shows a
    // comma.
    EXPECT_EQ(loja->Coluna("select qtde from produtos"), std::vector<std::string>{c.qtde});
    EXPECT_EQ(loja->Coluna("select data_ultima_venda from produtos")[0], c.data_venda);
    EXPECT_EQ(loja->Coluna("select data_ultima_compra from produtos")[0], c.data_compra);
    EXPECT_EQ(loja->Coluna("select data_ultima_atualizacao from produtos")[0], c.data_atualizacao);
  }
  // An amount of a million or more reaches the table whole.
  EXPECT_EQ(
      instrucao_estoque(1, 2, 0, 1234567.5, {2024, 5, 6}),
      "update produtos set qtde=1234567.50000,data_ultima_atualizacao='2024-05-06' where codigo=1");
}

TEST_F(Routines, AMissingProductMovesNothing) {
  loja->Sql("insert into produtos (codigo,qtde) values (7,10)");
  // No row has code 8, so the update touches nothing and raises no error.
  movimenta_estoque_produto(loja->oficina, 8, 0, 0, 1, {2024, 5, 6});
  EXPECT_EQ(loja->Coluna("select qtde from produtos"), std::vector<std::string>{"10"});
}

TEST_F(Routines, EmployeeNamesByTheTextOfTheirCode) {
  loja->Sql("insert into funcion (codigo,nome) values (0,'SEM NOME')");
  loja->Sql("insert into funcion (codigo,nome) values (5,'D''ÁVILA')");
  loja->tblfunc.Open();
  // No employee has code -1, so the table looks empty until the routine deals with the filter.
  loja->tblfunc.SetFilter("codigo=-1");
  loja->tblfunc.SetFiltered(true);
  EXPECT_EQ(nome_funcionario(loja->oficina, "5"), "D'ÁVILA");
  // The text is converted to a number, so a leading zero makes no difference.
  EXPECT_EQ(nome_funcionario(loja->oficina, "05"), "D'ÁVILA");
  // An empty text counts as code 0, which here is a real row; a code without a row, such as 6,
  // gives an empty name.
  EXPECT_EQ(nome_funcionario(loja->oficina, ""), "SEM NOME");
  EXPECT_EQ(nome_funcionario(loja->oficina, "6"), "");
  // Text that is no number raises an error instead of being taken for an unknown employee.
  EXPECT_THROW(nome_funcionario(loja->oficina, "5a"), EConvertError);
}

TEST_F(Routines, PaymentFormsByDescriptionAndThroughTheSearch) {
  loja->Sql("insert into formas (codigo,descricao,evento) values (1,'DINHEIRO',0)");
  loja->Sql(
      "insert into formas (codigo,descricao,evento) values (2,'"
      "D''Ávila \"Zé\" 50%"
      "',7)");
  loja->Sql("insert into formas (codigo,descricao) values (3,'SEM EVENTO')");
  EXPECT_EQ(evento_forma_pagamento(loja->oficina, "DINHEIRO"), 0);
  EXPECT_EQ(evento_forma_pagamento(loja->oficina, kTextoDificil), 7);
  // A null event reads as 0, the same as a stored 0; only a description that is not found gives
  // -1.
  EXPECT_EQ(evento_forma_pagamento(loja->oficina, "SEM EVENTO"), 0);
  // The description must match whole and in the same case: neither a shortened form nor lower case
  // finds DINHEIRO.
  EXPECT_EQ(evento_forma_pagamento(loja->oficina, "DINHEIR"), -1);
  EXPECT_EQ(evento_forma_pagamento(loja->oficina, "dinheiro"), -1);

  // The recorder stands in for the search window and answers with form 2. The condition is only
  // passed on to it, so form 2 is accepted although its event is 7.
  loja->janelas.escolha_forma = 2;
  EXPECT_EQ(busca_forma_pagamento(loja->oficina, "evento<2"), kTextoDificil);
  // Choice 0 stands for leaving the search without a form, and the routine returns an empty text.
  loja->janelas.escolha_forma = 0;
  EXPECT_EQ(busca_forma_pagamento(loja->oficina, "evento<2"), "");
  EXPECT_EQ(loja->janelas.registro,
            (std::vector<std::string>{"busca forma:evento<2", "busca forma:evento<2"}));
}

TEST_F(Routines, CustomersByDocumentThenStateRegistrationThenShortCode) {
  // The rows are made to collide: customer 7 has the document "123", which is also the code of
  // another customer, and customer 123456 can be told apart only by a code of six numerals.
  const char* const clientes[] = {
      "insert into cliente (codigo,nome,cnpj,ie,bloqueio,alerta) values (123,'CODIGO',"
      "'11.222.333/0001-81','',false,false)",
      "insert into cliente (codigo,nome,cnpj,ie,bloqueio,alerta) values (7,'CNPJ 123','123','',"
      "false,true)",
      "insert into cliente (codigo,nome,cnpj,ie,bloqueio,alerta) values (8,'IE','','110.042.490."
      "114',false,false)",
      "insert into cliente (codigo,nome,cnpj,ie,bloqueio,alerta) values (9,'BLOQUEADO',"
      "'529.982.247-25','',true,false)",
      "insert into cliente (codigo,nome,cnpj,ie,bloqueio,alerta) values (123456,'LONGO','','',"
      "false,false)",
      "insert into cliente (codigo,nome,cnpj,ie,bloqueio,alerta) values (124,'ASPAS',"
      "'D''Ávila \"Zé\" 50%','',false,false)",
  };
  for (const char* c : clientes) loja->Sql(c);
  struct Caso {
    std::string documento;
    bool resultado;
    int codigo;  // the current customer afterwards; 0 when not checked
    std::vector<std::string> janelas;
  };
  // The order of the searches shows in the results. "123" finds customer 7 by document, while
  // "00123" matches no document or registration and falls through to code 123. The blocked
  // customer 9 returns false with a message, yet stays the current one. Two customers have an
  // empty document, so the code is not checked for the empty text.
  const Caso casos[] = {
      {"11.222.333/0001-81", true, 123, {}},
      {"123", true, 7, {"alerta do cliente"}},  // a CNPJ of "123" wins over the code
      {"110.042.490.114", true, 8, {}},
      {"529.982.247-25",
       false,
       9,
       {"mensagem0:O cadastro está bloqueado para operacões comerciais !"}},
      {"00123", true, 123, {}},
      {"123456", false, 0, {}},  // six numerals never try the code
      {"12a", false, 0, {}},
      {"", true, 0, {}},  // as typed: a customer without a CNPJ has the empty one
      {kTextoDificil, true, 124, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.documento);
    loja->janelas.registro.clear();
    loja->tblcli.Open();
    // No customer has a negative code, so the routine can succeed only by lifting this filter.
    loja->tblcli.SetFilter("codigo<0");
    loja->tblcli.SetFiltered(true);
    EXPECT_EQ(localiza_cliente(loja->oficina, c.documento), c.resultado);
    if (c.codigo != 0) {
      EXPECT_EQ(loja->tblcli.FieldByName("codigo")->AsInteger(), c.codigo);
    }
    // The filter must be off afterwards, also when no customer was found.
    EXPECT_FALSE(loja->tblcli.Filtered());
    EXPECT_EQ(loja->janelas.registro, c.janelas);
  }
}

TEST_F(Routines, TheCustomerAlertShowsOnlyForACustomerWithAnAlert) {
  loja->Sql("insert into cliente (codigo,nome,alerta) values (1,'COM',true)");
  loja->Sql("insert into cliente (codigo,nome,alerta) values (2,'SEM',false)");
  loja->Sql("insert into cliente (codigo,nome) values (3,'NULO')");
  for (int codigo : {1, 2, 3, 4}) {
    loja->janelas.registro.clear();
    // The result is true for each of the four, even for code 4, which has no row; only the window
    // tells them apart. A null alert counts as no alert.
    EXPECT_TRUE(alerta_cliente(loja->oficina, codigo, true));
    EXPECT_EQ(loja->janelas.registro.size(), codigo == 1 ? 1u : 0u) << codigo;
  }
  // Without the search, the current customer's alert counts.
  loja->tblcli.Locate("codigo", db::Variant(1), {});
  loja->janelas.registro.clear();
  // With false as the last argument the code 2 is not looked up: customer 1, located above, is
  // still current and has an alert.
  alerta_cliente(loja->oficina, 2, false);
  EXPECT_EQ(loja->janelas.registro, std::vector<std::string>{"alerta do cliente"});
}

TEST_F(Routines, AmbiguousCitiesAndNamesWithApostrophes) {
  // Two names stand under two states each, the other two under one.
  for (const char* c : {"'SÃO JOSÉ','SC'", "'SÃO JOSÉ','SP'", "'PAU D''ARCO','PA'",
                        "'PAU D''ARCO','TO'", "'D''Ávila \"Zé\" 50%','MG'", "'CURITIBA','PR'"})
    loja->Sql(std::string("insert into cidades (cidade,uf) values (") + c + ")");
  EXPECT_TRUE(cidade_ambigua(loja->oficina, "SÃO JOSÉ"));
  EXPECT_TRUE(cidade_ambigua(loja->oficina, "PAU D'ARCO"));
  EXPECT_FALSE(cidade_ambigua(loja->oficina, "CURITIBA"));
  EXPECT_FALSE(cidade_ambigua(loja->oficina, "CASCAVEL"));
  // The quotes and the percent sign are matched literally, and the single row found is not
  // ambiguous.
  EXPECT_FALSE(cidade_ambigua(loja->oficina, kTextoDificil));
  // The count is 1 because the table is still filtered to the city asked for last.
  EXPECT_EQ(loja->tblcidades.RecordCount(), 1);  // the filter stays
  // The whole text is one city name and matches no row. If its apostrophe ended the literal, the
  // condition would hold for all six rows and the answer would be true.
  EXPECT_FALSE(cidade_ambigua(loja->oficina, "X' or cidade<>'"));
}

TEST_F(Routines, TypingSendsOneKeyPerCharacter) {
  digita_teclas(loja->oficina, "A1,ã\r");
  // The keys are recorded as UTF-32, so "ã", two bytes in the UTF-8 argument, arrives as one key,
  // and the carriage return is sent like the other characters.
  EXPECT_EQ(loja->janelas.teclas, U"A1,ã\r");
  loja->janelas.teclas.clear();
  // An empty text sends no key at all.
  digita_teclas(loja->oficina, "");
  EXPECT_TRUE(loja->janelas.teclas.empty());
}

}  // namespace routines_test
}  // namespace
}  // namespace vortaq::shell
