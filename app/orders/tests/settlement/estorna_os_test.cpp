// The reversal of a settlement against the demo shop's engine database:
// its refusals, what it leaves behind, and a failure at each statement.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "components/databases/vortaq_database.h"
#include "components/queries/vortaq_query.h"
#include "library/text/code_page.h"
#include "orders/order/baixa_os.h"
#include "orders/order/estorna_os.h"
#include "shell/module/dm.h"
#include "support/cenario_baixa.h"

namespace vortaq::orders::testing {
namespace {
namespace estorna_os_test {

const CasoBaixa kRica{"convênio linha a linha, com turnos", true, true, true, 100, 10, 4};

// Grants the access as the case says, as employee 1.
struct Acesso final : AcessoOs {
  std::optional<int> verifica_acesso(int acesso) override {
    pedidos.push_back(acesso);
    return concede ? std::optional<int>(1) : std::nullopt;
  }
  bool concede = true;
  std::vector<int> pedidos;
};

// Every table the settlement or its reversal writes, the order and the
// vouchers left out: they keep some of the settlement's values.
const std::vector<std::string> kIntactas = {"cupom", "cupom1", "cupom2", "cupom3", "cupom4",
                                            "ficha", "caixa",  "cr",     "os3",    "pdv1",
                                            "os10",  "os1",    "os2",    "os5"};

class EstornaOs : public OrdemTeste {
 protected:
  void Prepara(const CasoBaixa& caso = kRica) {
    Para();
    numero = CriaOsRica(*loja);
    PreparaCaso(*loja, caso);
  }
  ResultadoBaixa Baixa(const CasoBaixa& caso = kRica) {
    Modulo(numero);
    const RetratoOs lido = le_retrato_os(*modulo, numero);
    ContextoBaixa c = Contexto(*modulo, portas, caso, lido);
    ResultadoBaixa r = baixa_os(c, caso.desconto, caso.percentual, caso.juros);
    Para();
    return r;
  }
  ResultadoEstorno Estorna(const std::string& n, int turno = kTurno) {
    Modulo(numero);
    ContextoEstorno c(*modulo);
    c.mensagens = &portas;
    c.bipe = &portas;
    c.acesso = &acesso;
    c.relogio = &portas.relogio;
    c.turno_numero = turno;
    return estorna_os(c, n);
  }
  std::string N() const { return std::to_string(numero); }

  Acesso acesso;
  int numero = 0;
};

TEST_F(EstornaOs, RefusalsShowTheirMessageAndChangeNothing) {
  const std::string pergunta = "mensagem1:A OS selecionada será estornada ?!";
  const std::string impossivel = "mensagem0:Não é possível realizar a operação !";
  struct Caso {
    const char* nome;
    bool baixar;           // settle the order first
    std::string numero;    // "" no order; "N" the order
    bool confirma, concede;
    int turno;             // the shift open on the workstation
    std::vector<std::string> registro;
  };
  const std::vector<Caso> casos = {
      {"sem OS", true, "", true, true, kTurno, {"bipe", impossivel}},
      {"não confirmada", true, "N", false, true, kTurno, {"bipe", pergunta}},
      {"sem acesso", true, "N", true, false, kTurno,
       {"bipe", pergunta, "bipe", "mensagem0:Usuário não autorizado a efetuar a operação !"}},
      {"turno encerrado", true, "N", true, true, kTurno + 1,
       {"bipe", pergunta,
        "mensagem0:Movimentação Impossível, Estorno de OS da qual o turno já se encontra "
        "encerrado"}},
      // Never settled: no till rows, so the shift open is 0.
      {"OS em aberto", false, "N", true, true, 0, {"bipe", pergunta, "bipe", impossivel}},
  };
  for (const Caso& c : casos) {
    Prepara();
    if (c.baixar) Baixa();
    portas.registro.clear();
    portas.respostas = {c.confirma};
    acesso.concede = c.concede;
    const std::string antes = Foto(kIntactas) + Foto({"os", "cp", "sistema"});
    const ResultadoEstorno r = Estorna(c.numero == "N" ? N() : c.numero, c.turno);
    EXPECT_FALSE(r.estornada) << c.nome;
    EXPECT_EQ(portas.registro, c.registro) << c.nome;
    EXPECT_FALSE(modulo->dbdados->InTransaction()) << c.nome;
    EXPECT_EQ(Foto(kIntactas) + Foto({"os", "cp", "sistema"}), antes) << c.nome;
  }
}

// A shop with shifts refuses an order with no till rows while a shift of
// another number is open: its shift reads 0.
TEST_F(EstornaOs, AnOrderWithoutTillRowsBelongsToShiftZero) {
  Prepara();
  Baixa();
  Sql("DELETE FROM pdv1 WHERE os=" + N() + ";");
  portas.respostas = {true, true};
  EXPECT_FALSE(Estorna(N(), kTurno).estornada);
  EXPECT_TRUE(Estorna(N(), 0).estornada);
}

// Settle, reverse, settle, reverse: each reversal takes away every row of
// its settlement and frees the voucher; what stays is the order's record
// of the last settlement, the voucher's, the counters and the files.
TEST_F(EstornaOs, SettleAndReverseTwiceLeavesOnlyTheAllowedResidue) {
  Prepara();
  const std::string intactas = Foto(kIntactas);
  const std::string outras_os = Consulta("select * from os where numero<>" + N());
  const std::string outros_vales = Consulta("select * from cp where documento<>'90000001'");
  for (int vez = 1; vez <= 2; ++vez) {
    const ResultadoBaixa b = Baixa();
    portas.respostas = {true};
    portas.registro.clear();
    const ResultadoEstorno e = Estorna(N());
    ASSERT_TRUE(e.estornada) << vez;
    EXPECT_EQ(acesso.pedidos.back(), kAcessoEstorno);
    EXPECT_EQ(portas.registro,
              (std::vector<std::string>{"bipe", "mensagem1:A OS selecionada será estornada ?!"}));
    Para();

    EXPECT_EQ(Foto(kIntactas), intactas) << vez;
    EXPECT_EQ(Consulta("select * from os where numero<>" + N()), outras_os);
    EXPECT_EQ(Consulta("select * from cp where documento<>'90000001'"), outros_vales);
    const std::string m = std::to_string(static_cast<long long>(b.movimento));
    const std::string c = std::to_string(b.cupom);
    EXPECT_EQ(Consulta("select status,movimento,numero_cupom,vl_desconto,taxa_desconto,vl_juro "
                       "from os where numero=" + N()),
              "O|" + m + "|" + c + "|100|10|4\n");
    EXPECT_EQ(Consulta("select baixado,movimentocaixa,vlpgto,cupom from cp where "
                       "documento='90000001'"),
              "False|" + m + "|50|" + c + "\n");
    EXPECT_EQ(Consulta("select movimento,CUPOM_Numero_sequencial from sistema"), m + "|" + c + "\n");
    for (std::int32_t r : b.receber)
      EXPECT_EQ(portas.notas.count("C:\\dados\\documentos|obscr_" + std::to_string(r) + ".txt"), 1u);

    std::ifstream f(e.log, std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_EQ(AnsiToUtf8(log).substr(0, AnsiToUtf8(log).find_first_of("\r\n")),
              "Número da OS estornada= " + N() +
                  " movimentação efetuada pelo(a) funcionário(a)=ADMINISTRADOR");
  }
}

// Another workstation reverses and settles the order again between this
// one's reading and its transaction: the new settlement is not undone.
TEST_F(EstornaOs, ASettlementMadeMeanwhileIsNotReversed) {
  Prepara();
  Baixa();
  Modulo(numero);
  bool feito = false;
  modulo->qru->BeforeExecute = [&](db::TObject*) {
    if (feito || modulo->qru->Text().rfind("select pgto_com_vale_compras", 0) != 0) return;
    feito = true;
    loja->Shop().Run("UPDATE os SET movimento=movimento+100,numero_cupom=numero_cupom+100 "
                     "WHERE numero=" + N() + ";");
  };
  ContextoEstorno c(*modulo);
  c.mensagens = &portas;
  c.bipe = &portas;
  c.acesso = &acesso;
  c.relogio = &portas.relogio;
  c.turno_numero = kTurno;
  portas.respostas = {true};
  EXPECT_FALSE(estorna_os(c, N()).estornada);
  modulo->qru->BeforeExecute = nullptr;
  EXPECT_TRUE(feito);
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  EXPECT_EQ(portas.registro.back(), "mensagem0:Não é possível realizar a operação !");
  loja->Close();
  EXPECT_EQ(Consulta("select status from os where numero=" + N()), "B\n");
  EXPECT_EQ(Consulta("select count(*) from os3 where numero=" + N()), "8\n");
}

// One voucher held by two settlements, as the posting once let a spent
// voucher pay again: whichever is reversed first leaves it spent, the
// other still counting it; the second reversal frees it.
TEST_F(EstornaOs, AVoucherAnotherSettlementCountsStaysSpent) {
  for (const bool primeira_antes : {true, false}) {
    Prepara();
    const int primeira = numero;
    Baixa();
    Sql("UPDATE cp SET baixado=FALSE WHERE documento='90000001';");
    Prepara();
    const int segunda = numero;
    Baixa();
    ASSERT_EQ(Consulta("select count(*) from os3 where vale_compras_numero='90000001'"), "2\n");
    numero = primeira_antes ? primeira : segunda;
    portas.respostas = {true};
    ASSERT_TRUE(Estorna(N()).estornada);
    EXPECT_EQ(Consulta("select baixado from cp where documento='90000001'"), "True\n")
        << "the first reversal, of the " << (primeira_antes ? "first" : "second") << " sale";
    numero = primeira_antes ? segunda : primeira;
    portas.respostas = {true};
    ASSERT_TRUE(Estorna(N()).estornada);
    EXPECT_EQ(Consulta("select baixado from cp where documento='90000001'"), "False\n");
  }
}

// An order settled with no sale number keeps no sale to delete: its
// account, cash, receivable, payment and till rows go; its voucher stays
// spent by the sale that stays.
TEST_F(EstornaOs, AnOrderWithoutSaleNumberLosesTheRowsOfItsMovement) {
  Prepara();
  const ResultadoBaixa b = Baixa();
  Sql("UPDATE os SET numero_cupom=NULL WHERE numero=" + N() + ";");
  portas.respostas = {true};
  ASSERT_TRUE(Estorna(N()).estornada);
  const std::string m = std::to_string(static_cast<long long>(b.movimento));
  EXPECT_EQ(Consulta("select count(*) from cupom where numero=" + std::to_string(b.cupom)), "1\n");
  for (const char* t : {"ficha", "caixa", "cr"})
    EXPECT_EQ(Consulta(std::string("select count(*) from ") + t + " where movimento=" + m), "0\n") << t;
  EXPECT_EQ(Consulta("select count(*) from os3 where numero=" + N()), "0\n");
  EXPECT_EQ(Consulta("select count(*) from pdv1 where os=" + N()), "0\n");
  // The sale stays, and so does the voucher it spent.
  EXPECT_EQ(Consulta("select baixado from cp where documento='90000001'"), "True\n");
}

// Statement k of the reversal fails, for every k: the settlement stays
// whole, its voucher spent, no transaction open; then it goes through.
TEST_F(EstornaOs, AFailureAtAnyStatementLeavesTheSettlementWhole) {
  Prepara();
  Baixa();
  const std::string antes = Foto(kIntactas) + Foto({"os", "cp", "sistema"});
  bool estornada = false;
  int k = 1;
  for (; !estornada && k < 50; ++k) {
    portas.respostas = {true};
    Modulo(numero);
    ContextoEstorno c(*modulo);
    c.mensagens = &portas;
    c.bipe = &portas;
    c.acesso = &acesso;
    c.relogio = &portas.relogio;
    c.turno_numero = kTurno;
    try {
      FalhaNaInstrucao falha(*modulo->qru, "update cp set baixado=false", k);
      estornada = estorna_os(c, N()).estornada;
      EXPECT_FALSE(falha.disparou());
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), ("falha provocada na instrução " + std::to_string(k)).c_str());
      EXPECT_FALSE(modulo->dbdados->InTransaction()) << k;
      EXPECT_EQ(Foto(kIntactas) + Foto({"os", "cp", "sistema"}), antes) << "statement " << k;
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(estornada);
  // The voucher, the five sale tables, three by movement, os3, pdv1, os.
  EXPECT_EQ(k - 2, 12);
}

}  // namespace estorna_os_test
}  // namespace
}  // namespace vortaq::orders::testing
