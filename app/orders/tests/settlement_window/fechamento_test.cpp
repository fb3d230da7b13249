// The settlement window's controller over the demo shop: the opening with
// the order's advances, payments by form, letter, TEF, voucher and
// instalments, the discount, the credit rule and the print dispatch; the
// postings are caught by a recording port with the rows of "venda1" it
// would read.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "library/values/rtl_errors.h"
#include "orders/order/baixa_os.h"
#include "orders/settlement_window/controle_desconto.h"
#include "orders/settlement_window/controle_fechamento.h"
#include "orders/settlement_window/pagamentos_venda.h"
#include "settlement_window/portas_fechamento_teste.h"
#include "rules/dates.h"
#include "shell/scripts/transaction.h"
#include "shop/testing/shop_fixture.h"

namespace vortaq::orders::testing {
namespace {

using shop::testing::OrderSpec;

// Expected log lines are compared whole, so these texts must match the window's character for
// character. In these tests the prefix mensagem1 marks a question that takes an answer from
// portas.respostas, and mensagem0 a notice that takes none.
constexpr const char* kNaoEOs = "mensagem0:Esta operação não é permitida em item que não é OS !";
constexpr const char* kImprimir = "mensagem1:Imprimir a OS ?!";
constexpr const char* kNaoCobre = "mensagem0:O limite de crédito não cobre o valor a prazo !";

// A test creates an order with Ordem, opens the window on it with Abre, then drives the controller
// through Paga, Letra or its own methods. What the window did is read from portas.registro, its
// fields and the rows of venda1.
class FechamentoTeste : public OrdemTeste {
 protected:
  // An open order of the demo customer 1 (or cliente) worth total, with
  // its advances.
  int Ordem(double total, std::vector<double> adiantamentos = {}, int cliente = 1) {
    // One material line of quantity 1 priced at total makes the order worth exactly that amount,
    // so expected balances follow directly from the argument and the advances.
    OrderSpec o;
    o.Customer = cliente;
    o.Materials = {{1, 1, total}};
    o.Advances = std::move(adiantamentos);
    return loja->Order(o);
  }
  ControleFechamento& Abre(int numero) {
    // The previous controller was built over *modulo, so it goes before Modulo prepares the module
    // for another order. This lets a test call Abre several times in a loop.
    fim.reset();
    Modulo(numero);
    // The controller is given no order number and works on the record the module stands on. This
    // check catches a module left on another order before its results mislead a test.
    EXPECT_EQ(modulo->qros->FieldByName("numero")->AsInteger(), numero);
    falsas.dm = modulo.get();
    fim = std::make_unique<ControleFechamento>(*modulo, falsas.portas());
    fim->ativa();
    return *fim;
  }
  void TearDown() override {
    // The fixture's members outlive TearDown, so without this the controller would still refer to
    // the module while the base class takes its surroundings down.
    fim.reset();
    OrdemTeste::TearDown();
  }
  // The amount typed into "Valor R$", then Enter.
  void Paga(const std::string& valor, const std::string& forma = "") {
    // The form is what the faked search hands back, and an empty one stands for a cancelled
    // search. It is set on each call, so a choice made earlier in the test does not carry over.
    fim->campos.edtpgto = valor;
    falsas.forma = forma;
    fim->pgto_enter();
  }
  void Letra(const std::string& valor, char letra) {
    // A shortcut letter takes the amount from the same field as Enter but names the form itself,
    // so no search is involved.
    fim->campos.edtpgto = valor;
    fim->atalho(letra);
  }
  static std::string T(const std::string& s) { return shell::Trim(s); }
  std::string Dia(int dias) { return shell::texto_data(shell::soma_dias(portas.relogio.agora().data, dias)); }
  // Looks for a whole line at any position, including lines logged before the step under test.
  // Clear portas.registro first when that matters, and compare the whole vector when order or
  // absence of other lines matters.
  bool Viu(const std::string& linha) {
    return std::find(portas.registro.begin(), portas.registro.end(), linha) != portas.registro.end();
  }

  PortasFechamentoTeste falsas{portas};
  // Declared after falsas so that it is destroyed first, since the controller holds ports obtained
  // from that object.
  std::unique_ptr<ControleFechamento> fim;
};

TEST_F(FechamentoTeste, TheOpeningTakesTheAdvancesAndTheOrdersAmounts) {
  const int n = Ordem(100, {30, 20.5});
  // A row left by an earlier settlement goes.
  loja->Local().Run("insert into venda1 (valor,evento) values (999,0)");
  ControleFechamento& f = Abre(n);
  modulo->tblos10->First();
  const std::string data = modulo->tblos10->FieldByName("data")->AsString();
  // The leftover 999 is gone and each advance has its own row. Advances carry event 6, as a cheque
  // does in a later test; what tells their rows apart is the next to last column, filled here and
  // "-" for a cheque.
  EXPECT_EQ(LinhasVenda1(*modulo),
            (std::vector<std::string>{data + "|30,00|T|DINHEIRO|6|-|30,00|30,00",
                                      data + "|20,50|T|DINHEIRO|6|-|20,50|20,50"}));
  EXPECT_EQ(T(f.campos.edtvltotal), "100,00");
  EXPECT_EQ(T(f.campos.edtvenda), "100,00");
  // 30,00 + 20,50 gives 50,50 already paid, and 100,00 − 50,50 leaves 49,50, which is both the
  // balance and the amount proposed for the next payment.
  EXPECT_EQ(T(f.campos.edtpagamento), "50,50");
  EXPECT_EQ(T(f.campos.edtpgto), "49,50");
  EXPECT_EQ(T(f.campos.edtsaldo), "49,50");
  EXPECT_EQ(T(f.campos.edttroco), "0,00");
  EXPECT_EQ(f.foco, "edtpgto");
  EXPECT_FALSE(f.detalhes);
  // A later activation (back from another window) keeps what was entered.
  Letra("10", 'd');
  f.ativa();
  // Two advances plus the 10,00 in cash make three rows. Running the opening again would clear the
  // scratch sale and bring back the advances alone.
  EXPECT_EQ(LinhasVenda1(*modulo).size(), 3u);
}

TEST_F(FechamentoTeste, ASettledOrderIsRefusedWhenTheWindowOpens) {
  const int n = Ordem(100);
  Sql("update os set status='B' where numero=" + std::to_string(n));
  loja->Local().Run("insert into venda1 (valor,evento) values (999,0)");
  ControleFechamento& f = Abre(n);
  EXPECT_TRUE(f.fechar);
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", kNaoEOs}));
  // The refusal comes before the scratch sale is cleared, so the 999 row is still there.
  EXPECT_EQ(LinhasVenda1(*modulo).size(), 1u);
}

// The list's row was read before the order changed: the opening reads the
// stored order and refuses what is no longer an order in work, saying what
// happened; the scratch sale is left alone.
TEST_F(FechamentoTeste, AnOrderChangedAfterTheListWasReadIsRefusedWhenTheWindowOpens) {
  // Each statement ends in "numero=" and each message starts after the order number; the loop
  // supplies the number to both.
  const struct {
    const char* mudanca;
    const char* mensagem;
  } casos[] = {
      {"update os set status='B' where numero=", " já foi encerrada em outra estação."},
      {"update os set status_baixar=2 where numero=", " foi transformada em orçamento em outra estação."},
      {"update os set status_baixar=1 where numero=", " foi concluída em outra estação."},
      {"delete from os where numero=", " foi excluída em outra estação."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mudanca);
    fim.reset();
    Para();
    const int n = Ordem(100);
    loja->Local().Run("delete from venda1");
    loja->Local().Run("insert into venda1 (valor,evento) values (999,0)");
    // The list is read here and the order changed afterwards, which leaves the module holding an
    // outdated row. Abre cannot be used, because it goes straight from reading the list to opening
    // the window.
    Modulo(n);
    const std::string numero = std::to_string(n);
    modulo->qru->SetSQLText(c.mudanca + numero);
    modulo->qru->ExecSQL();
    modulo->qru->SetSQLText("");
    portas.registro.clear();
    falsas.dm = modulo.get();
    fim = std::make_unique<ControleFechamento>(*modulo, falsas.portas());
    fim->ativa();
    EXPECT_TRUE(fim->fechar);
    EXPECT_EQ(portas.registro,
              (std::vector<std::string>{"bipe", "mensagem0:A OS " + numero + c.mensagem}));
    EXPECT_EQ(LinhasVenda1(*modulo).size(), 1u);
  }
}

TEST_F(FechamentoTeste, AnOrderPaidByItsAdvancesIsFinishedAtOnce) {
  ControleFechamento& f = Abre(Ordem(80, {50, 30}));
  // 80,00 − 50,00 − 30,00 leaves nothing due, so finishing needs no further payment and the two
  // advance rows are all that is posted.
  EXPECT_EQ(T(f.campos.edtpgto), "0,00");
  f.encerra();
  EXPECT_TRUE(Viu("baixa_os 0,00 0,00 0,00"));
  EXPECT_EQ(falsas.venda1_postada.size(), 2u);
  EXPECT_TRUE(f.fechar);
  // The list is reloaded as the last step, after the posting, so that it can reflect the order's
  // new state.
  EXPECT_EQ(portas.registro.back(), "recarrega");
}

TEST_F(FechamentoTeste, PaymentsByFormAndLetterUpToTheChange) {
  ControleFechamento& f = Abre(Ordem(100));
  // Enter without a form asks for one among the forms that are not TEF.
  Paga("60", "DINHEIRO");
  // Events 2 to 4 are the TEF forms, which this search leaves out; they are entered by letter in
  // the tests below.
  EXPECT_EQ(portas.registro.front(), "busca forma:evento<2 or evento>4");
  EXPECT_EQ(modulo->tblforma->Filter(), "evento<2 or evento>4 and descricao<>null");
  EXPECT_EQ(T(f.campos.edtpagamento), "60,00");
  EXPECT_EQ(T(f.campos.edtsaldo), "40,00");
  // What is still due, 100,00 − 60,00, is proposed as the next amount, and the form is emptied so
  // that the next Enter searches again.
  EXPECT_EQ(T(f.campos.edtpgto), "40,00");
  EXPECT_EQ(f.campos.edtformapgto, "");
  EXPECT_EQ(f.foco, "edtpgto");
  // A letter that is no form's shortcut is swallowed; a shortcut with an
  // amount records the payment at once.
  portas.registro.clear();
  Letra("50", 'z');
  EXPECT_TRUE(portas.registro.empty());
  Letra("50", 'q');
  // 60,00 + 50,00 exceeds the 100,00 due by 10,00, which becomes the change while the balance
  // stops at zero instead of going negative. With nothing left to pay, the focus moves to the Ok
  // button.
  EXPECT_EQ(T(f.campos.edtpagamento), "110,00");
  EXPECT_EQ(T(f.campos.edttroco), "10,00");
  EXPECT_EQ(T(f.campos.edtsaldo), "0,00");
  EXPECT_EQ(T(f.campos.edtpgto), "0,00");
  EXPECT_EQ(f.campos.edtformapgto, "");
  EXPECT_EQ(f.foco, "btok");
  const std::string hoje = Dia(0);
  EXPECT_EQ(LinhasVenda1(*modulo),
            (std::vector<std::string>{hoje + "|60,00|T|DINHEIRO|0|-|-|60,00",
                                      hoje + "|50,00|T|CHEQUE|6|-|-|50,00"}));
  // The change is shown only: the payments are posted as typed.
  f.encerra();
  EXPECT_TRUE(Viu("baixa_os 0,00 0,00 0,00"));
  EXPECT_EQ(falsas.venda1_postada.size(), 2u);
}

TEST_F(FechamentoTeste, WrongAmountsAndCancelledSearchesAddNothing) {
  ControleFechamento& f = Abre(Ordem(100));
  // An empty field counts as zero, and the amount is refused even though a form is available.
  for (const char* valor : {"0", "0,00", ""}) {
    portas.registro.clear();
    Paga(valor, "DINHEIRO");
    EXPECT_EQ(portas.registro.back(), "mensagem0:O valor do pagamento está incorreto !") << valor;
    EXPECT_EQ(f.foco, "edtpgto");
  }
  f.campos.edtformapgto.clear();
  Paga("10", "");  // the search cancelled
  // A cancelled search leaves the forms table filtered on this code and the form field empty, so
  // the payment has nothing to be recorded with and no row is added.
  EXPECT_EQ(modulo->tblforma->Filter(), "codigo=-999");
  EXPECT_EQ(f.campos.edtformapgto, "");
  EXPECT_TRUE(LinhasVenda1(*modulo).empty());
  // Finishing short of the amount due is refused.
  portas.registro.clear();
  f.encerra();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{
                                 "bipe", "mensagem0:O valor do(s) pagamento(s) é inferior ao total do movimento !"}));
  EXPECT_FALSE(f.fechar);
}

// A TEF payment is refused while any payment of event 2 or above exists.
TEST_F(FechamentoTeste, TheTefRule) {
  struct Caso {
    std::vector<double> adiantamentos;
    char antes;  // a payment by this letter first (0: none)
    bool recusado;
  };
  // The rule looks at the event number, not at the name of the form: an advance and a cheque both
  // carry event 6 and so block the TEF payment, while cash, with event 0, does not.
  const Caso casos[] = {
      {{}, 0, false},  {{}, 'd', false}, {{}, 'p', false}, {{10}, 0, true},
      {{}, 'n', true}, {{}, 'q', true},  {{}, 't', true},  {{}, 'h', true},
  };
  for (const Caso& c : casos) {
    ControleFechamento& f = Abre(Ordem(100, c.adiantamentos));
    if (c.antes != 0) Letra("10", c.antes);
    // Counted after the advance or first payment is in, so the comparison below shows only what
    // the TEF attempt added.
    const std::size_t linhas = LinhasVenda1(*modulo).size();
    portas.registro.clear();
    Letra("20", 'b');
    const std::string quem = std::string(1, c.antes) + std::to_string(c.adiantamentos.size());
    if (c.recusado) {
      EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", "mensagem0:Já existe um pagamento com TEF !"})) << quem;
      EXPECT_EQ(LinhasVenda1(*modulo).size(), linhas) << quem;
      // A refusal also resets the entry: the form is emptied and the typed 20 gives way to the
      // balance still due.
      EXPECT_EQ(f.campos.edtformapgto, "") << quem;
      EXPECT_EQ(f.campos.edtpgto, f.campos.edtsaldo) << quem;
    } else {
      EXPECT_EQ(LinhasVenda1(*modulo).size(), linhas + 1) << quem;
      // Skips the ten characters of the date and its separator, leaving the row from the amount
      // on.
      EXPECT_EQ(LinhasVenda1(*modulo).back().substr(11), "20,00|T|CARTÃO BANRISUL|3|-|-|20,00") << quem;
    }
  }
}

TEST_F(FechamentoTeste, ATefPaymentCoveringTheOrderKeepsItsForm) {
  ControleFechamento& f = Abre(Ordem(100));
  Letra("100", 't');
  // Unlike the cheque that completed an order above, whose form was cleared, a TEF form stays in
  // the field once nothing is left to pay.
  EXPECT_EQ(f.campos.edtformapgto, "CARTÃO CRÉDITO");
  EXPECT_EQ(f.foco, "btok");
}

TEST_F(FechamentoTeste, TheDiscountNeedsItsRightAndEscChangesNothing) {
  ControleFechamento& f = Abre(Ordem(200, {50}));
  // With right 236 denied, the access check is the only thing logged and the discount window is
  // not reached.
  falsas.negados = {236};
  f.descontos();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"acesso 236"}));
  falsas.negados.clear();
  const CamposFechamento antes = f.campos;
  f.descontos();  // left with Esc
  EXPECT_EQ(f.campos.edtvltotal, antes.edtvltotal);
  EXPECT_EQ(f.campos.edtsaldo, antes.edtsaldo);
  EXPECT_FALSE(f.detalhes);
  // Stands in for the clerk: types 10 %, leaves the field so that the other amounts are
  // recomputed, and confirms. Returning true reports that the window was closed with Ok.
  falsas.janela_desconto = [](ControleDesconto& d) {
    d.edtdesconto = "10";
    d.sai_desconto();
    d.ok();
    return true;
  };
  f.descontos();
  EXPECT_EQ(T(f.campos.edtdesconto), "10,00");
  EXPECT_EQ(T(f.campos.edtvldesconto), "20,00");
  EXPECT_EQ(T(f.campos.edtvltotal), "180,00");
  // 10 % of 200,00 is 20,00, leaving 180,00; the advance of 50,00 brings the balance to 130,00.
  EXPECT_EQ(T(f.campos.edtsaldo), "130,00");
  EXPECT_EQ(T(f.campos.edtpgto), "130,00");
  EXPECT_TRUE(f.detalhes);
  Letra("130", 'd');
  f.encerra();
  // The posting receives the discount amount first and its percentage second.
  EXPECT_TRUE(Viu("baixa_os 20,00 10,00 0,00"));
}

TEST_F(FechamentoTeste, AVoucherPaysItsWholeValueOnce) {
  Sql("insert into cp (codigo,documento,valor,tipo,baixado,data) values (1,'123',40,3,false,'2024-04-01')");
  ControleFechamento& f = Abre(Ordem(100));
  falsas.janela_vale = [](ControleVale& v) {
    v.edtvale = "123";
    v.vale_enter();
    EXPECT_EQ(v.foco, "btsalva");
    EXPECT_TRUE(v.ok());
  };
  // The typed 25 is ignored: the voucher enters for its full 40,00, leaving 60,00 of the 100,00
  // due.
  Letra("25", 'v');
  EXPECT_TRUE(Viu("vale:VALE COMPRAS"));
  EXPECT_EQ(T(f.campos.edtpagamento), "40,00");
  EXPECT_EQ(T(f.campos.edtpgto), "60,00");
  EXPECT_EQ(LinhasVenda1(*modulo),
            (std::vector<std::string>{Dia(0) + "|40,00|F|VALE COMPRAS|5|123|-|-"}));
  // The same voucher again is not found.
  portas.registro.clear();
  // Nothing in this test marks the voucher as spent in cp, so its refusal here comes from its
  // being among the payments already entered.
  falsas.janela_vale = [](ControleVale& v) {
    v.edtvale = "123";
    v.vale_enter();
    EXPECT_FALSE(v.ok());
  };
  Letra("25", 'v');
  EXPECT_EQ(LinhasVenda1(*modulo).size(), 1u);
  EXPECT_TRUE(Viu("mensagem0:Documento não encontrado !!"));
  EXPECT_TRUE(Viu("mensagem0:Falta dados para realizar a operação !!"));
}

// Another sale spends the voucher after it was entered: the posting
// refuses it, the voucher leaves the payments and the balance is proposed
// again with the window open; paid by another form, the order is posted
// without it.
TEST_F(FechamentoTeste, AVoucherThePostingRefusesLeavesThePayments) {
  Sql("insert into cp (codigo,documento,valor,tipo,baixado,data) values (1,'123',40,3,false,'2024-04-01')");
  const int n = Ordem(100);
  ControleFechamento& f = Abre(n);
  falsas.janela_vale = [](ControleVale& v) {
    v.edtvale = "123";
    v.vale_enter();
    EXPECT_TRUE(v.ok());
  };
  Letra("25", 'v');
  Letra("60", 'd');
  ASSERT_EQ(f.foco, "btok");
  // The voucher is spent after the window accepted it and before the finish, so only the posting
  // can notice.
  shell::em_transacao(*modulo->dbdados, [&] {
    modulo->qru->SetSQLText("update cp set baixado=true where documento='123'");
    modulo->qru->ExecSQL();
  });
  modulo->qru->SetSQLText("");
  // The window's posting is the real one.
  falsas.baixa_real();
  portas.registro.clear();
  f.encerra();
  EXPECT_FALSE(f.fechar);
  EXPECT_TRUE(Viu("mensagem0:O vale 123 já foi usado em outra venda e não paga esta OS ! "
                  "O vale foi retirado dos pagamentos."));
  EXPECT_FALSE(Viu(kImprimir));
  EXPECT_EQ(LinhasVenda1(*modulo), (std::vector<std::string>{Dia(0) + "|60,00|T|DINHEIRO|0|-|-|60,00"}));
  EXPECT_EQ(T(f.campos.edtpagamento), "60,00");
  // With the voucher's 40,00 withdrawn, the 60,00 in cash stays and 40,00 is due again, so the
  // focus returns to the amount.
  EXPECT_EQ(T(f.campos.edtpgto), "40,00");
  EXPECT_EQ(T(f.campos.edttroco), "0,00");
  EXPECT_EQ(f.foco, "edtpgto");

  Letra("40", 'd');
  f.encerra();
  EXPECT_TRUE(f.fechar);
  fim.reset();
  EXPECT_EQ(Consulta("select status from os where numero=" + std::to_string(n)), "B\n");
  EXPECT_EQ(Consulta("select count(*) from os3 where vale_compras_numero='123'"), "0\n");
  EXPECT_EQ(Invariantes(), std::vector<std::string>{});
}

TEST_F(FechamentoTeste, TheVoucherWindowFindsOnlyUnspentVouchers) {
  Sql("insert into cp (codigo,documento,valor,tipo,baixado,data) values (1,'200',10,3,true,'2024-04-01')");
  Sql("insert into cp (codigo,documento,valor,tipo,baixado,data) values (1,'201',10,1,false,'2024-04-01')");
  // The spent mark is left out here, and a voucher without one counts as unspent. Of the others,
  // 200 is marked spent and 201 is of another type.
  Sql("insert into cp (codigo,documento,valor,tipo,data) values (1,'202',15,3,'2024-04-01')");
  Abre(Ordem(100));
  const std::pair<const char*, bool> casos[] = {
      {"200", false}, {"201", false}, {"202", true}, {"", false}, {"999", false}};
  for (const auto& [numero, achado] : casos) {
    portas.registro.clear();
    ControleVale v(*modulo, falsas.portas(), fim->campos);
    v.ativa();
    v.edtvale = numero;
    v.vale_enter();
    EXPECT_EQ(v.foco, achado ? "btsalva" : "edtvale") << numero;
    EXPECT_EQ(T(v.edtvalor), achado ? "15,00" : "") << numero;
    if (!achado) {
      EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", "mensagem0:Documento não encontrado !!"}));
      EXPECT_FALSE(v.ok()) << numero;
    }
  }
  // Finding voucher 202 records nothing by itself; its window was never confirmed with ok.
  EXPECT_TRUE(LinhasVenda1(*modulo).empty());
}

// The part on credit against the customer's limit.
TEST_F(FechamentoTeste, TheCreditRule) {
  int clientes = 0;
  const auto cliente = [&](bool limitar) {
    shop::testing::CustomerSpec c;
    c.Nome = "MARIA DO CRÉDITO";
    // A new customer with a distinct document for each case keeps the debts of one case out of the
    // next one's limit.
    c.Cnpj = "DOC-" + std::to_string(++clientes);
    c.Limitar = limitar;
    c.Limite = 500;
    return loja->Customer(c);
  };
  struct Caso {
    const char* nome;
    bool limitar;
    char letra;         // the form of the 400,00 paid
    // Answers are used in order. Where no release is asked for, the single answer goes to the
    // print question.
    std::deque<bool> respostas;  // release?, print?
    bool senha;
    bool postado;
    bool perguntou;
  };
  const Caso casos[] = {
      {"cash", true, 'd', {false}, true, true, false},
      {"no flag", false, 'n', {false}, true, true, false},
      {"released", true, 'n', {true, false}, true, true, true},
      {"refused", true, 'n', {false, false}, true, false, true},
      {"bad password", true, 'n', {true, false}, false, false, true},
  };
  for (const Caso& c : casos) {
    const int codigo = cliente(c.limitar);
    const std::string k = std::to_string(codigo);
    // Owes 100,00 in receivables and 50,00 − 10,00 − 10 % of 50,00 on his
    // account: 365,00 free.
    Sql("insert into cr (nro,codigo,valor,baixado) values (90," + k + ",100,false)");
    // Already settled, so these 70,00 must not count against the limit.
    Sql("insert into cr (nro,codigo,valor,baixado) values (91," + k + ",70,true)");
    Sql("insert into ficha (codigo,debito,credito,desconto,baixado) values (" + k + ",50,0,10,false)");
    // This row has no settled mark and still counts. Without its credit of 10,00 the excess asked
    // about below would be 45,00 instead of 35,00.
    Sql("insert into ficha (codigo,debito,credito,desconto) values (" + k + ",0,10,0)");
    ControleFechamento& f = Abre(Ordem(400, {}, codigo));
    Letra("400", c.letra);
    portas.registro.clear();
    portas.respostas = c.respostas;
    falsas.senha_certa = c.senha;
    f.encerra();
    // 500,00 of limit less 135,00 owed leaves 365,00, and 400,00 on credit exceeds that by 35,00.
    const bool perguntou = Viu("mensagem1:O limite de crédito será excedido em R$ 35,00. Liberar ?!");
    EXPECT_EQ(perguntou, c.perguntou) << c.nome;
    EXPECT_EQ(Viu("senha 237"), c.perguntou && c.respostas.front()) << c.nome;
    EXPECT_EQ(Viu("baixa_os 0,00 0,00 0,00"), c.postado) << c.nome;
    // A declined release and a wrong password end the same way: the notice appears and nothing is
    // posted. The print question and the closing of the window still follow, as the next two
    // checks require.
    EXPECT_EQ(Viu(kNaoCobre), !c.postado) << c.nome;
    EXPECT_TRUE(Viu(kImprimir)) << c.nome;
    EXPECT_TRUE(f.fechar) << c.nome;
  }
}

TEST_F(FechamentoTeste, ThePrintFollowsTheWorkstationsModel) {
  const std::pair<const char*, const char*> casos[] = {
      {"null", "relatorio"}, {"0", "relatorio"}, {"1", "texto48"}, {"2", "texto80"},
      {"3", "relatorio"},    {"4", "relatorio"}, {"5", ""},        {"99", ""}};
  for (const auto& [modelo, impressao] : casos) {
    const int n = Ordem(10);
    // The value is spliced in as SQL, so "null" stores a real null, which prints like model 0.
    loja->Local().Run(std::string("update path set OS_Impressora_modelo=") + modelo);
    ControleFechamento& f = Abre(n);
    Letra("10", 'd');
    // Raised beforehand to show that finishing lowers it for each model, including those that
    // print nothing.
    modulo->qr_descricao = true;
    portas.registro.clear();
    portas.respostas = {true};
    f.encerra();
    const std::string k = std::to_string(n);
    std::vector<std::string> esperado = {"baixa_os 0,00 0,00 0,00", kImprimir};
    if (std::string(impressao) == "relatorio") esperado.push_back("relatorio " + k + " " + k);
    else if (*impressao != 0) esperado.push_back(std::string(impressao) + " " + k);
    esperado.push_back("recarrega");
    EXPECT_EQ(portas.registro, esperado) << modelo;
    EXPECT_FALSE(modulo->qr_descricao) << modelo;
  }
}

// The posting reopens the list without the settled order: the text copy
// is still of that order, and the list comes back as it was.
TEST_F(FechamentoTeste, ThePrintAfterTheOrderLeftTheListIsOfThatOrder) {
  const int outra = Ordem(20);
  const int n = Ordem(10);
  loja->Local().Run("update path set OS_Impressora_modelo=1");
  ControleFechamento& f = Abre(n);
  Letra("10", 'd');
  const std::string lista = "select * from os where numero<>" + std::to_string(n);
  falsas.apos_baixa = [&] {
    modulo->qros->Close();
    modulo->qros->SetSQLText(lista);
    modulo->qros->Open();
    // Puts the list on the other order, so a print that took the number from the current record
    // would name the wrong one.
    modulo->qros->Locate("numero", db::Variant(outra), {});
  };
  portas.registro.clear();
  portas.respostas = {true};
  f.encerra();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"baixa_os 0,00 0,00 0,00", kImprimir,
                                                       "texto48 " + std::to_string(n), "recarrega"}));
  // The SQL property ends its text with a line break. The match shows that the list has its own
  // query back after the print.
  EXPECT_EQ(modulo->qros->SQL()->Text(), lista + "\r\n");
}

}  // namespace
}  // namespace vortaq::orders::testing

namespace vortaq::orders::testing {
namespace {

// The discount window's three amounts through their two-decimal texts.
TEST(ControleDesconto, EachAmountRecomputesTheOtherTwo) {
  struct Caso {
    const char* bruto;
    char campo;  // p: percentage, v: amount, l: net
    const char* digitado;
    const char* percentual;
    const char* valor;
    const char* liquido;
  };
  // Worked cases: 33,333 is first cut to 33,33 %, which on 99,99 gives 33,33 and a net of 66,66. A
  // net of 20 on 30,00 means 10,00 off, or 33,33 %. A gross of zero yields 0 % instead of a
  // division by zero, and 150 % is accepted with a negative net.
  const Caso casos[] = {
      {"200,00", 'p', "10", "10,00", "20,00", "180,00"},
      {"200,00", 'p', "0", "0,00", "0,00", "200,00"},
      {"200,00", 'p', "100", "100,00", "200,00", "0,00"},
      {"200,00", 'p', "150", "150,00", "300,00", "-100,00"},
      {"99,99", 'p', "33,333", "33,33", "33,33", "66,66"},
      {"200,00", 'v', "25", "12,50", "25,00", "175,00"},
      {"0,00", 'v', "5", "0,00", "5,00", "-5,00"},
      {"200,00", 'l', "150", "25,00", "50,00", "150,00"},
      {"30,00", 'l', "20", "33,33", "10,00", "20,00"},
  };
  for (const Caso& c : casos) {
    CamposFechamento f;
    f.edtvenda = c.bruto;
    f.edtdesconto = f.edtvldesconto = "0,00";
    f.edtvljuros = "1,50";
    ControleDesconto d(f);
    d.ativa();
    EXPECT_EQ(d.foco, "edtdesconto");
    // Only the handler of the field just typed runs, since leaving a field is what recomputes the
    // other two from it.
    if (c.campo == 'p') {
      d.edtdesconto = c.digitado;
      d.sai_desconto();
    } else if (c.campo == 'v') {
      d.edtvldesconto = c.digitado;
      d.sai_vldesconto();
    } else {
      d.edtliquido = c.digitado;
      d.sai_liquido();
    }
    const std::string quem = std::string(c.bruto) + " " + c.campo + " " + c.digitado;
    EXPECT_EQ(shell::Trim(d.edtdesconto), c.percentual) << quem;
    EXPECT_EQ(shell::Trim(d.edtvldesconto), c.valor) << quem;
    EXPECT_EQ(shell::Trim(d.edtliquido), c.liquido) << quem;
    // Nothing reaches the settlement before Ok; Ok adds its interest to the net.
    EXPECT_EQ(f.edtvldesconto, "0,00") << quem;
    d.ok();
    EXPECT_EQ(shell::Trim(f.edtdesconto), c.percentual) << quem;
    EXPECT_EQ(shell::Trim(f.edtvldesconto), c.valor) << quem;
    // The interest of 1,50 is not part of the discount window's own net: 180,00 there becomes
    // 181,50 in the settlement.
    EXPECT_EQ(shell::Trim(f.edtliquido),
              shell::Trim(shell::formata_valor(shell::valor_de_texto(c.liquido) + 1.5)))
        << quem;
  }
}

}  // namespace
}  // namespace vortaq::orders::testing
