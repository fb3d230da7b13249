// The payments page of the order window over the demo shop: the rows an
// advance writes, changes and removes are compared with the shop's rows
// before each command; a change whose posting fails leaves the old
// advance whole and no transaction open.
#include "orders/order/adiantamento.h"
#include "orders/order/controle_adiantamentos.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>

#include "components/databases/vortaq_database.h"
#include "components/tables/vortaq_table.h"
#include "support/paginas_os.h"

namespace vortaq::orders::testing {
namespace {
namespace adiantamentos_test {

class AdiantamentoTeste : public PaginaTeste {
 protected:
  ControleAdiantamentos& Pagina(int numero) {
    shell::Tdm& dm = AbreOs(numero);
    pagina = std::make_unique<ControleAdiantamentos>(dm, TodasPortas(), principal);
    pagina->entra();
    return *pagina;
  }
  void TearDown() override {
    pagina.reset();
    PaginaTeste::TearDown();
  }
  // The shop's rows an advance touches.
  std::string Linhas() { pagina.reset(); return Foto({"os10", "caixa", "sistema"}); }

  std::unique_ptr<ControleAdiantamentos> pagina;
};

TEST(Adiantamento, TheTwoStatementsAndTheUndoAreWrittenAsTheShopReadsThem) {
  TOS_Adiantamento a;
  a.numero = 10;
  a.data = {2024, 5, 1};
  a.hora = {9, 5, 7};
  a.descricao = "SINAL D'AGUA";
  a.documento = "REC\n9";
  a.valor = 1234567.5;
  a.forma = "PIX";
  a.movimento = 345;
  a.conta = 1;
  a.cc = 2;
  a.operador = 3;
  a.obs = "OS NRo. 10 VEÍCULO Placa ABC1D23";
  EXPECT_EQ(insert_caixa_adiantamento(a, "BALCAO02", "192.168.0.20"),
            "insert into caixa (data,hora,descricao,documento,entrada,saida,forma,movimento,"
            "movimentocaixa,id,terminal,status,origem,caixa,serial,operador,cc,obs) "
            "values('2024-05-01','09:05:07','SINAL D''AGUA','REC 9',1234567.50000,0,'PIX',345,"
            "345,37,'BALCAO02','INCLUSÃO','OS',1,'192.168.0.20',3,2,"
            "'OS NRo. 10 VEÍCULO Placa ABC1D23');");
  EXPECT_EQ(insert_os10_adiantamento(a, {{2024, 5, 2}, {14, 3, 9}, 0}),
            "insert into os10 (numero,data,descricao,documento,valor,forma,movimento,funcion,"
            "data_lcto,hora_lcto) values (10,'2024-05-01','SINAL D''AGUA','REC 9',"
            "1234567.50000,'PIX',345,3,'2024-05-02','14:03:09');");
  EXPECT_EQ(sql_estorno_adiantamento(10, 345),
            "delete from os10 where numero=10 and movimento=345\n"
            ";delete from caixa where movimento=345");
}

TEST_F(AdiantamentoTeste, ANewAdvanceProposesTheBalanceAndWritesBothRowsUnderANewMovement) {
  // A stale stored balance: what is proposed is the balance of the order's
  // lines less its payments as they stand (1.088,29).
  Sql("update os set vl_saldo=321.5 where numero=2");
  loja->Local().Run("update path set TA_formatroco='PIX'");
  loja->Close();
  ASSERT_EQ(Consulta("select movimento from sistema"), "19\n");
  const std::string antes = Foto({"os10", "caixa"});
  ControleAdiantamentos& p = Pagina(2);
  EXPECT_EQ(p.campos.numero, "2");
  p.novo();
  EXPECT_TRUE(p.novo_pgto);
  EXPECT_EQ(p.pagina, 1);
  EXPECT_EQ(p.foco, "edtdata");
  EXPECT_EQ(p.campos.edtdata, "02/05/2024");
  EXPECT_EQ(p.campos.edtvalor, "      1.088,29");
  EXPECT_EQ(p.campos.edtsaldo, "      1.088,29");
  EXPECT_EQ(p.campos.edtforma, "PIX");
  EXPECT_EQ(p.campos.edtdescricao, "");
  p.campos.edtdescricao = "SINAL D'AGUA";
  p.campos.edtdocumento = "REC-9";
  p.campos.edtvalor = "50";
  p.campos.edtdata = "30/04/2024";
  ASSERT_TRUE(p.salva());
  EXPECT_EQ(p.pagina, 0);
  EXPECT_EQ(p.foco, "grade");
  EXPECT_FALSE(p.novo_pgto);
  // The next movement on both rows; the cash note names the order and
  // each identifier after its caption.
  pagina.reset();
  EXPECT_EQ(Diferenca(antes, Foto({"os10", "caixa"})),
            (std::vector<std::string>{
                "+2|30/04/2024|SINAL D'AGUA|REC-9|50|PIX|20|1|02/05/2024|14:03:09|NULL|NULL|NULL",
                "+30/04/2024|14:03:09|SINAL D'AGUA|REC-9|50|0|PIX|20|20|37|BALCAO02|INCLUSÃO|OS|1|"
                "192.168.0.20|1|1|OS NRo. 2 VEÍCULO Placa HRH1T98 Modelo HB20 COMFORT Ano  Cor  KM  "
                "REVISÃO PREVENTIVA|NULL"}));
  EXPECT_EQ(Consulta("select movimento from sistema"), "20\n");
}

TEST_F(AdiantamentoTeste, AnAmountNotAboveZeroIsRefusedAndNothingIsWrittenOrDrawn) {
  const std::string antes = Foto({"os10", "caixa", "sistema"});
  for (const char* texto : {"0,00", "", "-5,00", "abc"}) {
    SCOPED_TRACE(texto);
    portas.registro.clear();
    ControleAdiantamentos& p = Pagina(2);
    p.novo();
    p.campos.edtvalor = texto;
    EXPECT_FALSE(p.salva());
    EXPECT_EQ(portas.registro, (std::vector<std::string>{
                                   "bipe", "mensagem0:O valor para a operação não foi definida !"}));
    EXPECT_EQ(p.foco, "edtvalor");
    EXPECT_EQ(p.pagina, 1);
  }
  EXPECT_EQ(Diferenca(antes, Linhas()), (std::vector<std::string>{}));
}

TEST_F(AdiantamentoTeste, AChangeKeepsItsMovementAndReplacesBothRowsWithEveryCashRowOfIt) {
  const std::string m = Consulta("select movimento from os10 where numero=1");
  ASSERT_FALSE(m.empty());
  const std::string mov = m.substr(0, m.size() - 1);
  // A second cash row of the same movement goes with the advance.
  Sql("insert into caixa (data,descricao,entrada,saida,movimento,movimentocaixa,id) values "
      "('2024-01-03','TROCO',5,0," + mov + "," + mov + ",37)");
  const std::string sistema = Consulta("select movimento from sistema");
  ControleAdiantamentos& p = Pagina(1);
  p.altera();
  EXPECT_FALSE(p.novo_pgto);
  EXPECT_EQ(p.campos.edtdescricao, "ADIANTAMENTO");
  EXPECT_EQ(p.campos.edtdocumento, "ADT1");
  EXPECT_EQ(p.campos.edtforma, "DINHEIRO");
  p.campos.edtvalor = "75,00";
  p.campos.edtdescricao = "SINAL ALTERADO";
  p.campos.edtforma = "PIX";
  ASSERT_TRUE(p.salva());
  pagina.reset();
  EXPECT_EQ(Consulta("select numero,descricao,documento,valor,forma,movimento,funcion,data_lcto,"
                     "hora_lcto from os10 where movimento=" + mov),
            "1|SINAL ALTERADO|ADT1|75|PIX|" + mov + "|1|02/05/2024|14:03:09\n");
  EXPECT_EQ(Consulta("select data,descricao,documento,entrada,saida,forma,movimento,movimentocaixa,"
                     "id,terminal,status,origem,caixa,serial,operador,cc from caixa where movimento=" +
                     mov),
            "01/01/2024|SINAL ALTERADO|ADT1|75|0|PIX|" + mov + "|" + mov +
                "|37|BALCAO02|INCLUSÃO|OS|1|192.168.0.20|1|1\n");
  EXPECT_EQ(Consulta("select movimento from sistema"), sistema);
  // One script holds the undo and the posting.
  std::vector<std::string> scripts;
  for (const auto& e : std::filesystem::directory_iterator(loja->LocalFolder() + "/temp"))
    if (e.path().filename().string().rfind("os_adiantamento_", 0) == 0)
      scripts.push_back(e.path().filename().string());
  ASSERT_EQ(scripts, (std::vector<std::string>{"os_adiantamento_2024-05-02-14-03-09-000.txt"}));
  std::ifstream in(loja->LocalFolder() + "/temp/" + scripts[0]);
  std::vector<std::string> linhas;
  for (std::string l; std::getline(in, l);) linhas.push_back(l.substr(0, 28));
  EXPECT_EQ(linhas, (std::vector<std::string>{"delete from os10 where numer", ";delete from caixa where mov",
                                              "insert into caixa (data,hora", "insert into os10 (numero,dat"}));
}

TEST_F(AdiantamentoTeste, AChangeWhosePostingFailsLeavesTheOldAdvanceWholeAndNoTransactionOpen) {
  // Documents made unique: the changed advance's os10 row, written last,
  // takes another order's document and is refused.
  Sql("create unique index docunico on os10 (documento)");
  const std::string antes = Foto({"os10", "caixa", "sistema"});
  ControleAdiantamentos& p = Pagina(1);
  p.altera();
  p.campos.edtvalor = "75,00";
  p.campos.edtdocumento = "ADT6";
  EXPECT_ANY_THROW(p.salva());
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  EXPECT_EQ(Diferenca(antes, Linhas()), (std::vector<std::string>{}));
  // The next posting runs: nothing was left open.
  ControleAdiantamentos& q = Pagina(1);
  q.altera();
  q.campos.edtdocumento = "ADT1B";
  EXPECT_TRUE(q.salva());
  pagina.reset();
  EXPECT_EQ(Consulta("select documento from os10 where numero=1"), "ADT1B\n");
}

struct CasoEstorno {
  const char* nome;
  bool senha;
  std::deque<bool> respostas;
  std::vector<std::string> registro;
  bool estorna;
};

TEST_F(AdiantamentoTeste, RemovingAsksThePasswordOfEveryUserThenConfirmsThenUndoesTheMovement) {
  // The logged user holds the right; the password is asked all the same.
  Sql("insert into acessos (codigo,acesso) values (1,750)");
  ASSERT_EQ(Consulta("select acesso from acessos where codigo=1 and acesso=750"), "750\n");
  const std::vector<CasoEstorno> casos = {
      {"refused", false, {}, {"senha:750", "bipe", "mensagem0:Usuário não autorizado a efetuar a operação !"}, false},
      {"not confirmed", true, {false}, {"senha:750", "bipe", "mensagem1:O lançamento selecionado será estornado ?!"}, false},
      {"confirmed", true, {true}, {"senha:750", "bipe", "mensagem1:O lançamento selecionado será estornado ?!"}, true},
  };
  const std::string m = Consulta("select movimento from os10 where numero=1");
  const std::string mov = m.substr(0, m.size() - 1);
  Sql("insert into caixa (data,descricao,entrada,saida,movimento,movimentocaixa,id) values "
      "('2024-01-03','TROCO',5,0," + mov + "," + mov + ",37)");
  for (const CasoEstorno& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string antes = Foto({"os10", "caixa", "sistema"});
    portas.registro.clear();
    portas.respostas = c.respostas;
    paginas.senha_concedida = c.senha;
    Pagina(1).apaga();
    EXPECT_EQ(portas.registro, c.registro);
    EXPECT_FALSE(modulo->dbdados->InTransaction());
    const auto dif = Diferenca(antes, Linhas());
    if (!c.estorna) {
      EXPECT_EQ(dif, (std::vector<std::string>{}));
    } else {
      // The order's row and both cash rows of its movement, nothing else.
      EXPECT_EQ(dif, (std::vector<std::string>{
                         "-01/01/2024|11:01:00|ADIANTAMENTO OS 1|ADT1|116.34|0|DINHEIRO|1|1|37|"
                         "CAIXA01|INCLUSÃO|OS|1|192.168.0.10|1|1|Lançamento de adiantamento "
                         "recebido no balcão|NULL",
                         "-03/01/2024|NULL|TROCO|NULL|5|0|NULL|1|1|37|NULL|NULL|NULL|NULL|NULL|"
                         "NULL|NULL|NULL|NULL",
                         "-1|01/01/2024|ADIANTAMENTO|ADT1|116.34|DINHEIRO|1|2|01/01/2024|11:00:00|"
                         "NULL|True|True"}));
    }
  }
}

TEST_F(AdiantamentoTeste, RemovingFromAnOrderWithNoAdvanceAsksNothing) {
  ASSERT_EQ(Consulta("select * from os10 where numero=2"), "");
  Pagina(2).apaga();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem0:Não existe item para excluir !"}));
}

TEST_F(AdiantamentoTeste, UndoingDeletesTheOrdersRowAndEveryCashRowOfTheMovement) {
  const std::string m = Consulta("select movimento from os10 where numero=1");
  const std::string mov = m.substr(0, m.size() - 1);
  // Another order's payment under the same number is not this order's.
  Sql("insert into os10 (numero,descricao,valor,movimento) values (2,'OUTRA OS',1," + mov + ")");
  Sql("insert into caixa (data,descricao,entrada,saida,movimento,movimentocaixa,id) values "
      "('2024-01-03','TROCO',5,0," + mov + "," + mov + ",37)");
  shell::Tdm& dm = AbreOs(1);
  EXPECT_TRUE(estorna_adiantamento(dm, 1, std::stod(mov)));
  EXPECT_FALSE(dm.dbdados->InTransaction());
  EXPECT_EQ(Consulta("select numero,descricao from os10 where movimento=" + mov), "2|OUTRA OS\n");
  EXPECT_EQ(Consulta("select * from caixa where movimento=" + mov), "");
}

// Posting, changing and undoing an advance each store the order's
// received amount and balance in their own transaction: what the order
// list, the printouts and the settlement read never lags behind.
TEST_F(AdiantamentoTeste, EachAdvanceStoresTheOrdersReceivedAmountAndBalance) {
  const auto confere = [&](const char* passo) {
    SCOPED_TRACE(passo);
    pagina.reset();
    const auto soma = [&](const std::string& select) {
      const std::string v = Consulta(select);
      return v.rfind("NULL", 0) == 0 ? 0.0 : std::stod(v);
    };
    const double total = soma("select sum(total) from os1 where numero=2") +
                         soma("select sum(total) from os2 where numero=2") +
                         soma("select sum(total) from os5 where numero=2");
    const double recebido = soma("select sum(valor) from os10 where numero=2");
    EXPECT_NEAR(soma("select vl_recebido from os where numero=2"), recebido, 0.005);
    EXPECT_NEAR(soma("select vl_saldo from os where numero=2"), total - recebido, 0.005);
    return recebido;
  };
  // A stale stored balance, as an older program left it.
  Sql("update os set vl_recebido=0,vl_saldo=321.5 where numero=2");
  ControleAdiantamentos* p = &Pagina(2);
  p->novo();
  p->campos.edtvalor = "25,00";
  ASSERT_TRUE(p->salva());
  EXPECT_NEAR(confere("posted"), 25, 0.005);
  p = &Pagina(2);
  p->altera();
  p->campos.edtvalor = "40,00";
  ASSERT_TRUE(p->salva());
  EXPECT_NEAR(confere("changed"), 40, 0.005);
  portas.respostas = {true};
  Pagina(2).apaga();
  EXPECT_NEAR(confere("undone"), 0, 0.005);
  // The plain undo as well.
  const std::string m = Consulta("select movimento from os10 where numero=1");
  Sql("update os set vl_recebido=999 where numero=1");
  EXPECT_TRUE(estorna_adiantamento(AbreOs(1), 1, std::stod(m)));
  EXPECT_EQ(Consulta("select vl_recebido from os where numero=1"), "0\n");
}

TEST_F(AdiantamentoTeste, F2PutsTheChosenPaymentFormIntoTheFormField) {
  ControleAdiantamentos& p = Pagina(2);
  p.novo();
  p.campos.edtforma = "DINHEIRO";
  paginas.forma_escolhida = "CARTÃO HIPER";
  p.forma();
  EXPECT_EQ(p.campos.edtforma, "CARTÃO HIPER");
  paginas.forma_escolhida.clear();
  p.forma();
  EXPECT_EQ(p.campos.edtforma, "CARTÃO HIPER");
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"busca forma:", "busca forma:"}));
}

TEST_F(AdiantamentoTeste, LeavingAFieldReformatsTheAmountAndReplacesABadDate) {
  ControleAdiantamentos& p = Pagina(2);
  p.novo();
  p.campos.edtvalor = "1234,5";
  p.campos.edtdata = "31/02/2024";
  p.sai_campo();
  EXPECT_EQ(p.campos.edtvalor, "      1.234,50");
  EXPECT_EQ(p.campos.edtdata, "02/05/2024");
}

TEST(HostInfoPosix, TheNameIsTheHostsCutTo15UpperCasedAndTheAddressIsNoLoopback) {
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string esperado(host);
  esperado.resize(std::min<std::size_t>(esperado.size(), 15));
  for (char& c : esperado) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  HostInfoPosix maquina;
  EXPECT_EQ(maquina.nome_do_computador(), esperado);
  const std::string ip = maquina.ip_local();
  EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
}

}  // namespace adiantamentos_test
}  // namespace
}  // namespace vortaq::orders::testing
