// The execution page's lines over the demo shop: the labour time against a
// table computed in exact decimals (horas_os.py writes horas_os.tsv), the
// material line's statements and its stock (plain products, kits, budgets,
// changes and deletes), a random sequence of those against a model of the
// stock kept here, two saves in one second, two processes adding lines
// of one product at once, processes mixing lines, order deletes and budget
// toggles on rows they read earlier, and the order's totals a program
// killed after a line leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/comandos_execucao.h"
#include "orders/order/controle_item.h"
#include "orders/order/controle_itemmo.h"
#include "orders/order/estoque_os.h"
#include "orders/order/horas_os.h"
#include "orders/order/pagina_execucao.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/temp_files.h"
#include "shell/workflow/kit_stock.h"
#include "shell/workflow/order_state.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "support/oficina_os.h"
#include "support/sinal.h"
#include "testing/child_process.h"

namespace vortaq::orders::testing {
namespace {

TEST(HorasOs, TheTimeFollowsTheDecimalTable) {
  // The table's path comes from the build-time ORDERS_TESTS_DIR, so the test doesn't depend on the
  // working directory. The ASSERT stops it when the file can't be opened.
  std::ifstream in(std::filesystem::path(ORDERS_TESTS_DIR) / "order" / "horas_os.tsv");
  ASSERT_TRUE(in.good());
  int linhas = 0;
  for (std::string l; std::getline(in, l); ++linhas) {
    std::istringstream c(l);
    std::string tipo, de, para;
    std::getline(c, tipo, '\t');
    std::getline(c, de, '\t');
    std::getline(c, para, '\t');
    // A row marked H turns a clock text into a decimal time; a row with another mark goes the
    // other way. Only the first direction is trimmed before comparing, so padding around that
    // result isn't part of what is checked, while the clock text must match character for
    // character.
    if (tipo == "H") {
      EXPECT_EQ(shell::Trim(tempo_de_horas(de)), para) << de;
    } else {
      EXPECT_EQ(horas_de_tempo(de), para) << de;
    }
  }
  // An empty or cut-off table would run the loop few times or not at all and pass without checking
  // anything, so the row count has to exceed 1000.
  EXPECT_GT(linhas, 1000);
}

TEST(HorasOs, TheHoursFieldCountsNonDigitsAsZero) {
  // A blank counts as a zero in its own position and the digits don't shift: "1 :3 " reads as
  // 10:30 and gives 10,50, not 01:03. A missing minutes part counts as zero too, so "01" gives
  // 1,00.
  const std::pair<const char*, const char*> casos[] = {
      {"  :  ", "0,00"}, {"1 :3 ", "10,50"}, {"01:30", "1,50"}, {"01", "1,00"}, {"ab:cd", "0,00"}};
  for (const auto& [h, t] : casos) EXPECT_EQ(shell::Trim(tempo_de_horas(h)), t) << h;
}

TEST(ComandosExecucao, StatementsOfTheLines) {
  // The empty optional at the end must come out as the SQL word null, unquoted, and the apostrophe
  // in the description must be doubled, or the literal would end early. Numbers are written with a
  // point and five decimals.
  LinhaMaterial m{41, 7, "D'AGUA", "S1", 3, 10, 4, 12, 30, std::nullopt};
  EXPECT_EQ(insert_os1(m),
            "insert into os1 (numero,codigo,obs_pc,qtde,valor,custo,custototal,total,serie,funcion) "
            "values(41,7,'D''AGUA',3.00000,10.00000,4.00000,12.00000,30.00000,'S1',null);");
  LinhaServico s{41, 3, 2, "TROCA", "A B", 1, 50, 50, 1.75};
  EXPECT_EQ(insert_os2(s),
            "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo,obs) "
            "values(41,3,'TROCA',1.00000,50.00000,50.00000,1.75000,2,'A B');");
  // The update has no closing semicolon, unlike the inserts. Code that joins these texts into a
  // script has to allow for the difference.
  EXPECT_EQ(update_os2(s, 9),
            "update os2 set codigomo=3,descricao='TROCA',qtde=1.00000,valor=50.00000,"
            "total=50.00000,tempo=1.75000,codigo=2,obs='A B' where item_absoluto=9");
  Despesa d{41, 5, "TAXI", "UN", 2, 10, 20};
  EXPECT_EQ(insert_os5(d),
            "insert into os5 (numero,descricao,un,qtde,valor,total,funcion) "
            "values(41,'TAXI','UN',2.00000,10.00000,20.00000,5);");
  EXPECT_EQ(update_os5(d, 8),
            "update os5 set descricao='TAXI',un='UN',qtde=2.00000,valor=10.00000,total=20.00000,"
            "funcion=5 where item_absoluto=8");
  EXPECT_EQ(insert_os9(41, {2024, 5, 2}, {14, 3, 9}, "LIGOU D'AVILA", 5),
            "insert into os9 (numero,data,hora,descricao,funcion) values "
            "(41,'2024-05-02','14:03:09','LIGOU D''AVILA',5);");
  // Accents are dropped, and each slash, comma, quote, carriage return, line feed and backslash
  // becomes one space without merging. The quote, CR and LF after x therefore leave three spaces
  // before "fim".
  EXPECT_EQ(notas_servico("Peça/óleo,\"x\"\r\nfim\\"), "Peca oleo  x   fim ");
}

// Products 9001 (plain), 9002 (plain, null stock), 9003 and 9004 (parts)
// and 9005, a kit of 2 x 9003 and 1 x 9004.
class MaterialTeste : public OrdemTeste {
 protected:
  // Orders 1 and 2 start as non-budgets without material lines, so a change in the stock of these
  // products comes from the test itself. The kit has a stock of its own, 7, which shows up a save
  // that wrongly takes from the kit instead of its parts.
  void SetUp() override {
    OrdemTeste::SetUp();
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
        "(9001,'P1','PLAINA','UN',10,4,50)");
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
        "(9002,'P2','PARAFUSO','UN',1,0.5,null)");
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
        "(9003,'PA','PARTE A','UN',2,1,100)");
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
        "(9004,'PB','PARTE B','UN',3,1,100)");
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde) values "
        "(9005,'KIT','KIT AB','UN',9,3,7)");
    Sql("insert into prod1 (produto,codigo,qtde) values (9005,9003,2)");
    Sql("insert into prod1 (produto,codigo,qtde) values (9005,9004,1)");
    Sql("update os set status_baixar=0 where numero in (1,2)");
    Sql("delete from os1 where numero in (1,2)");
  }

  // Quantities stay as text, so a null stock ("NULL") can be told from "0". The filter on codes
  // above 9000 leaves out the products that the demo shop already had.
  std::map<int, std::string> Estoque() {
    std::map<int, std::string> e;
    std::istringstream in(Consulta("select codigo,qtde from produtos where codigo>9000"));
    for (std::string l; std::getline(in, l);) {
      const auto p = l.find('|');
      e[std::stoi(l.substr(0, p))] = l.substr(p + 1);
    }
    return e;
  }

  // The module on the order, os1 open; linha >= 0 makes its row current.
  shell::Tdm& NaOs(int numero, int linha = -1) {
    shell::Tdm& m = Modulo(numero);
    m.tblos1->Open();
    if (linha >= 0) {
      m.tblos1->First();
      for (int i = 0; i < linha; ++i) m.tblos1->Next();
    }
    return m;
  }

  // Adds a line when linha is negative; otherwise changes the row at that position. The row has to
  // be current before ativa runs, and the fields are set after it, so that they replace what the
  // window loaded. A failed ASSERT here only leaves this helper: gtest records the failure, but
  // the calling test goes on.
  void Salva(int numero, int produto, const std::string& qtde, int linha = -1) {
    shell::Tdm& m = NaOs(numero, linha);
    ControleItem c(m, portas.portas(), principal);
    c.novo = linha < 0;
    c.ativa();
    c.campos.edtcodigo = std::to_string(produto);
    c.campos.edtqtde = qtde;
    c.sai_campo();
    ASSERT_TRUE(c.salva());
  }
};

TEST_F(MaterialTeste, LinesTakeStockFromProductsOrKitPartsAndBudgetsMoveNothing) {
  // muda lists only the products expected to move, with the stock left after a line of 3. The
  // plain one goes 50 - 3 = 47, the null one counts from 0 to -3, and the kit takes 3 x 2 = 6 from
  // 9003 (94) and 3 x 1 from 9004 (97).
  struct Caso {
    const char* nome;
    int produto;
    bool orcamento;
    std::map<int, std::string> muda;
  } casos[] = {
      {"plain", 9001, false, {{9001, "47"}}},
      {"null stock", 9002, false, {{9002, "-3"}}},
      {"kit", 9005, false, {{9003, "94"}, {9004, "97"}}},
      {"budget kit", 9005, true, {}},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    Sql("delete from os1 where numero=1");
    Sql(std::string("update os set status_baixar=") + (k.orcamento ? "2" : "0") + " where numero=1");
    auto antes = Estoque();
    Salva(1, k.produto, "3");
    // Starting from a copy of the earlier stock makes the comparison cover all the products above
    // 9000. A kit that also took from its own 7, or a budget that moved anything, would fail here.
    auto esperado = antes;
    for (const auto& [p, q] : k.muda) esperado[p] = q;
    EXPECT_EQ(Estoque(), esperado);
    EXPECT_EQ(Consulta("select codigo,qtde,funcion from os1 where numero=1"),
              std::to_string(k.produto) + "|3|NULL\n");
    // Deleting the line gives it back the way it was taken.
    shell::Tdm& m = NaOs(1, 0);
    apaga_linha_material(m);
    // A null stock has been counted from 0.
    for (auto& [p, q] : antes)
      if (q == "NULL" && p == k.produto && !k.orcamento) q = "0";
    // For the null product the line took the stock from null to -3 and the delete adds 3, which
    // gives 0 and not null again. The expected map is adjusted for that case alone; a budget line
    // never touched the stock, so its null would stay.
    EXPECT_EQ(Estoque(), antes);
    EXPECT_EQ(Consulta("select count(*) from os1 where numero=1"), "0\n");
    // Puts the null back, so that each pass starts from the stock the fixture set up.
    Sql("update produtos set qtde=null where codigo=9002");
  }
}

TEST_F(MaterialTeste, AChangedKitLineIsGivenBackToItsPartsInOneScript) {
  // Three kits take 6 of 9003 and 3 of 9004. Changing the line to two of 9001 must undo the old
  // line by its parts, which returns both to 100, before or along with taking the new product to
  // 48. Giving the old line back to 9005 itself would leave 10 there and the parts short.
  Salva(1, 9005, "3");
  Salva(1, 9001, "2", 0);  // the kit line becomes two of 9001
  const auto e = Estoque();
  EXPECT_EQ(e.at(9003), "100");
  EXPECT_EQ(e.at(9004), "100");
  EXPECT_EQ(e.at(9005), "7");
  EXPECT_EQ(e.at(9001), "48");
  EXPECT_EQ(Consulta("select codigo,qtde from os1 where numero=1"), "9001|2\n");
}

TEST_F(MaterialTeste, TwoSavesInOneSecondAreTwoLinesAndTwoDecrements) {
  Salva(1, 9001, "1");
  Salva(1, 9001, "1");  // the clock is frozen: the same second
  EXPECT_EQ(Estoque().at(9001), "48");
  EXPECT_EQ(Consulta("select count(*) from os1 where numero=1 and codigo=9001"), "2\n");
  // Both scripts carry the same frozen second in their names, so something after that prefix must
  // tell them apart. If the second save reused the first one's name, only one file would be found.
  int scripts = 0;
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(loja->LocalFolder()) / "temp"))
    if (f.path().filename().string().rfind("item_os_2024-05-02-14-03-09", 0) == 0) ++scripts;
  EXPECT_EQ(scripts, 2);
}

// Add, change and delete of plain and kit lines, the main window's order
// delete and budget toggle, checked after each step against the stock the model
// gives: initial minus the expanded lines of the orders that are not
// budgets. ORDERS_LONGO runs a long sequence.
TEST_F(MaterialTeste, RandomSequencesKeepStockEqualToTheModel) {
  // What one unit of each product takes from stock. The kit maps to its parts and not to itself,
  // which is why the model expects 9005 to stay at 7 throughout.
  const std::map<int, std::map<int, double>> expansao = {
      {9001, {{9001, 1}}}, {9002, {{9002, 1}}}, {9003, {{9003, 1}}}, {9004, {{9004, 1}}},
      {9005, {{9003, 2}, {9004, 1}}}};
  // Stock before the first step, with the null of 9002 counted as 0. It must agree with the
  // inserts in SetUp.
  const std::map<int, double> inicial = {{9001, 50}, {9002, 0}, {9003, 100}, {9004, 100}, {9005, 7}};
  std::map<int, std::vector<std::pair<int, int>>> linhas;  // order -> (product, qtde)
  std::map<int, bool> orcamento = {{1, false}, {2, false}};
  // The seed is fixed unless ORDERS_SEMENTE gives another, so a failing sequence can be run again.
  // The numbers are taken by modulo straight from the generator, whose output the C++ standard
  // fixes; a standard distribution could give other steps with another library.
  std::mt19937 rnd(std::getenv("ORDERS_SEMENTE") ? std::atoi(std::getenv("ORDERS_SEMENTE")) : 66);
  const int passos = std::getenv("ORDERS_LONGO") ? 400 : 40;
  auto num = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  for (int passo = 0; passo < passos; ++passo) {
    const int os = 1 + num(2);
    auto& ls = linhas[os];
    const int op = num(6);
    std::string feito;
    // An order without lines gets an add whatever was drawn, so changes, deletes, order deletes
    // and budget toggles always work on an order that has at least one line.
    if (op <= 1 || ls.empty()) {
      const int p = 9001 + num(5), q = 1 + num(4);
      Salva(os, p, std::to_string(q));
      ls.emplace_back(p, q);
      feito = "add";
    } else if (op == 2 || op == 3) {
      const int i = num(static_cast<int>(ls.size()));
      shell::Tdm& m = NaOs(os, i);
      // The product and quantity are read from the current row, because the position in the table
      // need not be the position in the model's list. Two equal lines are interchangeable, so
      // erasing the first matching pair is enough. This must come before the save or delete, after
      // which the row no longer holds the old values.
      const std::pair<int, int> atual{static_cast<int>(m.tblos1->FieldByName("codigo")->AsInteger()),
                                      static_cast<int>(m.tblos1->FieldByName("qtde")->AsFloat())};
      auto it = std::find(ls.begin(), ls.end(), atual);
      ASSERT_NE(it, ls.end());
      ls.erase(it);
      if (op == 2) {
        const int p = 9001 + num(5), q = 1 + num(4);
        Salva(os, p, std::to_string(q), i);
        ls.emplace_back(p, q);
        feito = "change";
      } else {
        apaga_linha_material(m);
        feito = "delete";
      }
    } else if (op == 4) {
      // The main window's order delete, then a fresh order of that number.
      shell::Tdm& m = Modulo(os);
      shell::em_transacao(*m.dbdados, [&] {
        std::string sql;
        // The budget flag goes in because the lines of a budget took no stock and must give none
        // back. The statements are joined into one text and run in one transaction, so the lines,
        // the order and the stock change together.
        for (const auto& s : shell::apaga_os_instrucoes(*m.qru, os, orcamento[os])) sql += s + "\n";
        m.qru->SetSQLText(sql);
        m.qru->ExecSQL();
      });
      // The order is made again under the same number and as a non-budget, since later steps may
      // draw it again and the model resets its flag to false.
      Sql("insert into os (numero,status,status_baixar) values (" + std::to_string(os) + ",'O',0)");
      ls.clear();
      orcamento[os] = false;
      feito = "order delete";
    } else {
      // The main window's "Orçar / Reativar OS".
      shell::Tdm& m = Modulo(os);
      const bool para = !orcamento[os];
      shell::muda_orcamento(*m.dbdados, *m.qru, os, para);
      orcamento[os] = para;
      feito = "budget toggle";
    }
    // The expected stock is worked out afresh from the initial one at each step, so a toggle needs
    // no special handling. With (9005, 2) and (9003, 1) on an order that isn't a budget, 9003 is
    // 100 - 2 x 2 - 1 = 95 and 9004 is 98; once that order is a budget, both are back at 100.
    std::map<int, double> esperado = inicial;
    for (const auto& [o, l] : linhas)
      if (!orcamento[o])
        for (const auto& [p, q] : l)
          for (const auto& [parte, n] : expansao.at(p)) esperado[parte] -= q * n;
    const auto e = Estoque();
    for (const auto& [p, q] : esperado) {
      const double real = e.at(p) == "NULL" ? 0 : std::stod(e.at(p));
      // Stops at the first wrong step, since the steps after it would start from a stock that is
      // already off. The message gives the step and its kind, to be used with the seed.
      ASSERT_DOUBLE_EQ(real, q) << "step " << passo << " (" << feito << ") product " << p;
    }
  }
}

// One session of the concurrent test: run by the test below as a process
// of its own, on the shop it names.
TEST(MaterialSessao, AddsLinesOfOneProduct) {
  const char* pasta = std::getenv("ORDERS_SESSAO_PASTA");
  // In an ordinary run of the whole binary the variable isn't set and this case does nothing.
  if (pasta == nullptr) GTEST_SKIP() << "run by TwoProcessesLoseNoUpdate";
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  // The module is given no path, so the session moves into the shop's folder before creating it.
  std::filesystem::current_path(pasta);
  {
    // The handler rethrows whatever error it is given, so a database error fails the session
    // instead of being shown and passed over.
    shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
    m.qros->Open();
    ASSERT_TRUE(m.qros->Locate("numero", db::Variant(1), {}));
    Portas p;
    for (int i = 0; i < 15; ++i) {
      ControleItem c(m, p.portas(), {});
      c.novo = true;
      c.campos.edtcodigo = "9001";
      c.campos.edtqtde = "1";
      c.sai_campo();
      ASSERT_TRUE(c.salva());
    }
  }
  components::FinalizeComponentsUnit();
}

TEST_F(MaterialTeste, TwoProcessesLoseNoUpdate) {
  Para();
  loja->Close();
  // The link points to the running test binary, so both sessions run the same build as this test.
  // It exists only on systems with a Linux-style /proc.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // Without gtest's sharding variables, under which the two would run only
  // their share of the filter's cases.
  const std::string um = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ORDERS_SESSAO_PASTA='" +
                         loja->LocalFolder() + "' '" + exe + "' --gtest_filter=MaterialSessao.* > /dev/null";
  // Each job is waited for by its number, because a plain wait returns 0 even when a session
  // failed. The && makes the result nonzero if either one did.
  ASSERT_EQ(std::system((um + " & " + um + " & wait %1 && wait %2").c_str()), 0);
  // Two sessions of 15 lines of one unit take 50 to 20. If one session had written back a stock it
  // read before the other's save, the figure would be higher than 20 although the 30 lines below
  // exist.
  EXPECT_EQ(Estoque().at(9001), "20");
  EXPECT_EQ(Consulta("select count(*) from os1 where numero=1 and codigo=9001"), "30\n");
}

// Processes each working on rows read when they started (the list and
// the material lines are not reloaded): lines added and deleted, budget
// toggles by what the process last knew, orders deleted and made again.
// However they interleave, the stock is the initial stock minus the
// expanded lines of the orders that are not budgets, and no line outlives
// its order. ORDERS_LONGO runs longer.
TEST_F(MaterialTeste, ProcessesOnStaleRowsKeepStockEqualToTheLinesOfOrdersNotBudgets) {
  const std::map<int, std::map<int, double>> expansao = {
      {9001, {{9001, 1}}}, {9002, {{9002, 1}}}, {9003, {{9003, 1}}}, {9004, {{9004, 1}}},
      {9005, {{9003, 2}, {9004, 1}}}};
  const std::map<int, double> inicial = {{9001, 50}, {9002, 0}, {9003, 100}, {9004, 100}, {9005, 7}};
  const int processos = 3;
  const int passos = std::getenv("ORDERS_LONGO") ? 300 : 30;
  Para();
  loja->Close();
  // Each child starts and ends the components for itself, so this process ends its own use before
  // the children start and takes it up again only after they have finished.
  components::FinalizeComponentsUnit();
  std::vector<pid_t> filhos;
  for (int p = 0; p < processos; ++p) {
    filhos.push_back(vortaq::testing::StartChild([&, p] {
      components::InitializeComponentsUnit();
      {
        shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
        m.qros->Open();
        // The order list and the lines are opened once, before the loop, and the loop itself
        // doesn't reopen them. That is how the rows come to be out of date while the other
        // processes work.
        m.tblos1->Open();
        // Each process has its own seed, so they draw different steps. The draws are repeatable,
        // but the way the processes interleave is not.
        std::mt19937 rnd(1000 + p);
        auto num = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
        std::map<int, bool> orcamento = {{1, false}, {2, false}};
        for (int passo = 0; passo < passos; ++passo) {
          const int os = 1 + num(2);
          m.qros->Locate("numero", db::Variant(os), {});
          try {
            switch (num(5)) {
              case 0:
              case 1: {
                ControleItem c(m, portas.portas(), principal);
                c.novo = true;
                c.campos.edtcodigo = std::to_string(9001 + num(5));
                c.campos.edtqtde = std::to_string(1 + num(3));
                c.sai_campo();
                c.salva();
                break;
              }
              case 2:
                if (!m.tblos1->IsEmpty()) {
                  // This may be a row that another process has already deleted, so the delete must
                  // not give the same stock back twice.
                  m.tblos1->First();
                  apaga_linha_material(m);
                }
                break;
              case 3:
                // The flag is flipped on the next line only if the toggle returns. When it is
                // refused with OsMudou, control goes to the handler, which reads the stored state
                // instead. Only that exception is handled: another one leaves the loop, and the
                // child doesn't reach its return of 0.
                shell::muda_orcamento(*m.dbdados, *m.qru, os, !orcamento[os]);
                orcamento[os] = !orcamento[os];
                break;
              default: {
                const shell::ScriptFile script = shell::ScriptFile::cria("apaga_os_");
                shell::apaga_os(script, *m.dbdados, *m.qru, os);
                shell::em_transacao(*m.dbdados, [&] {
                  m.qru->SetSQLText("insert into os (numero,status,status_baixar) values (" +
                                    std::to_string(os) + ",'O',0)");
                  m.qru->ExecSQL();
                });
                // Clears the insert from the shared query, so that its text doesn't stay there for
                // the next step.
                m.qru->SetSQLText("");
                orcamento[os] = false;
                break;
              }
            }
          } catch (const shell::OsMudou&) {
            // What another process did is learnt only from the refusal.
            orcamento[os] = shell::estado_gravado(*m.qru, os).orcamento();
          }
        }
      }
      components::FinalizeComponentsUnit();
      return 0;
    }));
  }
  for (pid_t f : filhos) EXPECT_EQ(vortaq::testing::FinishChild(f), 0);
  components::InitializeComponentsUnit();

  std::map<int, int> estado;  // order -> status_baixar
  {
    std::istringstream in(Consulta("select numero,status_baixar from os where numero in (1,2)"));
    for (std::string l; std::getline(in, l);)
      estado[std::stoi(l.substr(0, l.find('|')))] = std::stoi(l.substr(l.find('|') + 1));
  }
  // An order deleted by one process must have been made again by the end, so both numbers have to
  // be there.
  EXPECT_EQ(estado.size(), 2u) << "each deleted order was made again";
  std::map<int, double> esperado = inicial;
  std::istringstream in(Consulta("select numero,codigo,qtde from os1 where codigo>9000"));
  int linhas = 0;
  for (std::string l; std::getline(in, l); ++linhas) {
    std::istringstream c(l);
    std::string n, codigo, qtde;
    std::getline(c, n, '|');
    std::getline(c, codigo, '|');
    std::getline(c, qtde, '|');
    ASSERT_TRUE(estado.count(std::stoi(n))) << "a line of a deleted order: " << l;
    // A status_baixar of 2 marks a budget, whose lines take no stock. The check above still covers
    // these lines, and the loop still counts them.
    if (estado[std::stoi(n)] == 2) continue;
    for (const auto& [parte, q] : expansao.at(std::stoi(codigo)))
      esperado[parte] -= std::stod(qtde) * q;
  }
  const auto e = Estoque();
  for (const auto& [p, q] : esperado)
    EXPECT_DOUBLE_EQ(e.at(p) == "NULL" ? 0 : std::stod(e.at(p)), q) << "product " << p;
  // Puts the number of remaining lines in gtest's report, which shows whether a run ended with
  // enough lines to mean anything.
  RecordProperty("linhas", linhas);
}

// A program killed right after a line command, before the order window's
// save or close, leaves the order's stored totals equal to its lines: each
// command writes them in its own transaction.
TEST_F(MaterialTeste, AProgramKilledAfterALineLeavesTheOrdersTotalsMatchingItsLines) {
  // The cases run in this order on one shop and build on each other: the material change works on
  // the line that the first case added, and the deletes come last because they need lines to
  // delete. Moving or removing a case can leave a later one without its row.
  const struct {
    const char* nome;
    std::function<void(shell::Tdm&, Portas&, PaginaExecucao&)> faz;
  } casos[] = {
      {"material added",
       [](shell::Tdm& m, Portas& p, PaginaExecucao&) {
         ControleItem c(m, p.portas(), {});
         c.novo = true;
         c.campos.edtcodigo = "9005";
         c.campos.edtqtde = "2";
         c.campos.edtvalor = "12,34";
         c.sai_campo();
         c.salva();
       }},
      {"material changed",
       [](shell::Tdm& m, Portas& p, PaginaExecucao&) {
         m.tblos1->First();
         ControleItem c(m, p.portas(), {});
         c.novo = false;
         c.ativa();
         c.campos.edtqtde = "3";
         c.campos.edtvalor = "7,50";
         c.sai_campo();
         c.salva();
       }},
      {"labour added",
       [](shell::Tdm& m, Portas& p, PaginaExecucao&) {
         m.tblos2->Open();
         ControleItemMo c(m, p.portas());
         c.novo = true;
         c.ativa();
         c.campos.edtcodigo = "2";
         c.campos.edtmo = "1";
         c.campos.edtvalor = "80,10";
         c.sai_campo();
         c.salva();
       }},
      {"labour changed",
       [](shell::Tdm& m, Portas& p, PaginaExecucao&) {
         m.tblos2->Open();
         m.tblos2->First();
         ControleItemMo c(m, p.portas());
         c.novo = false;
         c.ativa();
         c.campos.edtvalor = "95,55";
         c.sai_campo();
         c.salva();
       }},
      {"expense added",
       [](shell::Tdm&, Portas&, PaginaExecucao& pg) {
         pg.despesa_nova();
         pg.despesa.edtdescricao = "FRETE";
         pg.despesa.edtvalor = "15,20";
         pg.despesa_salva();
       }},
      {"labour deleted",
       [](shell::Tdm&, Portas& p, PaginaExecucao& pg) {
         // Queues a yes for the question asked before a delete; it is set inside the child, just
         // before the command that uses it.
         p.respostas = {true};
         pg.servico_apaga();
       }},
      {"material deleted",
       [](shell::Tdm&, Portas& p, PaginaExecucao& pg) {
         p.respostas = {true};
         pg.material_apaga();
       }},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    Para();
    loja->Close();
    components::FinalizeComponentsUnit();
    const pid_t filho = vortaq::testing::StartChild([&] {
      components::InitializeComponentsUnit();
      shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
      m.qros->Open();
      m.qros->Locate("numero", db::Variant(1), {});
      m.tblos1->Open();
      PaginaExecucao pg(m, portas.portas(), principal);
      pg.numero = "1";
      pg.entra();
      k.faz(m, portas, pg);
      // SIGKILL can't be caught, so no destructor, window close or FinalizeComponentsUnit runs.
      // Only what the command had already written is left for the checks.
      raise(SIGKILL);
      return 0;
    });
    // A child ended by a signal is reported as 100 plus its number, here 109. Any other value
    // means that the command failed before reaching the kill, and the totals would then prove
    // nothing.
    ASSERT_EQ(vortaq::testing::FinishChild(filho), 100 + SIGKILL);
    components::InitializeComponentsUnit();
    auto soma = [&](const std::string& tabela, const char* coluna) {
      const std::string v =
          Consulta("select sum(" + std::string(coluna) + ") from " + tabela + " where numero=1");
      // The sum over no rows is NULL, which counts as 0. Only the start of the text is compared,
      // because the result ends in a line feed.
      return v.rfind("NULL", 0) == 0 ? 0.0 : std::stod(v);
    };
    const double pc = soma("os1", "total"), mo = soma("os2", "total"),
                 despesas = soma("os5", "total"), recebido = soma("os10", "valor");
    std::istringstream gravado(Consulta("select pc,mo,despesas,total,vl_recebido,vl_saldo from os where numero=1"));
    std::vector<double> v;
    for (std::string c; std::getline(gravado, c, '|');) v.push_back(std::stod(c));
    // Fewer than six values would mean that order 1 wasn't read, and the loop below would then
    // index past the end of v.
    ASSERT_EQ(v.size(), 6u);
    // The total is the sum of the three kinds of lines, and the balance is that total less what
    // was received. With 100, 50 and 20 in lines and 30 received, the total is 170 and the balance
    // 140.
    const double esperado[] = {pc, mo, despesas, pc + mo + despesas, recebido,
                               pc + mo + despesas - recebido};
    const char* nomes[] = {"pc", "mo", "despesas", "total", "vl_recebido", "vl_saldo"};
    // The tolerance of half a cent allows for rounding in the sums, but not for a total that is a
    // cent off.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], esperado[i], 0.005) << nomes[i];
  }
}

}  // namespace
}  // namespace vortaq::orders::testing

namespace vortaq::orders::testing {
namespace {

class ServicoTeste : public OrdemTeste {
 protected:
  // One statement in the program's transaction.
  static void Executa(shell::Tdm& m, const std::string& sql) {
    // Works through the given module instead of the fixture's own access to the shop, so it can be
    // used inside a child process.
    shell::em_transacao(*m.dbdados, [&] {
      m.qru->SetSQLText(sql);
      m.qru->ExecSQL();
    });
  }
};

TEST_F(ServicoTeste, ALabourLineKeepsItsHoursNotesAndNoUnit) {
  Sql("delete from os2 where numero=1");
  {
    shell::Tdm& m = Modulo(1);
    m.tblos2->Open();
    ControleItemMo c(m, portas.portas());
    c.novo = true;
    c.ativa();
    c.campos.edtcodigo = "2";
    c.funcionario_enter();
    c.campos.edtmo = "1";
    c.servico_enter();
    // A unit is typed in, but the row below must still have a null un: the labour save doesn't
    // store it.
    c.campos.edtun = "HR";
    c.campos.edthora = "01:45";
    // Leaving the hours field turns 01:45 into the decimal time that is saved, 1 + 45/60 = 1.75.
    c.sai_hora();
    c.campos.edtobs = "troca/óleo,\"filtro\"\r\nok";
    c.sai_campo();
    ASSERT_TRUE(c.salva());
  }
  EXPECT_EQ(Consulta("select tempo,codigo,un,obs from os2 where numero=1"),
            "1.75|2|NULL|troca oleo  filtro   ok\n");
  shell::Tdm& m = Modulo(1);
  m.tblos2->Open();
  m.tblos2->Last();
  ControleItemMo c(m, portas.portas());
  c.novo = false;
  c.ativa();
  EXPECT_EQ(c.campos.edthora, "01:45");
  // The reverse of the hours field: a decimal time of 1,5 typed with a comma becomes 01:30 once
  // the field is left.
  c.campos.edttempo = "1,5";
  c.sai_campo();
  EXPECT_EQ(c.campos.edthora, "01:30");
  // Without the employee the save returns false and gives a message. It doesn't throw, unlike the
  // refusals for rows changed elsewhere.
  c.campos.edtmo.clear();
  EXPECT_FALSE(c.salva());
  EXPECT_EQ(portas.registro.back(), "mensagem0:Está faltando dados !");
}

// Another workstation deletes the order, or the line being changed, while
// this one's labour window is open: the save reads them again inside its
// transaction, writes nothing and says what happened; no line outlives
// its order and the shop's invariants hold.
TEST_F(ServicoTeste, ALabourLineOfAnOrderOrLineDeletedElsewhereIsRefused) {
  struct Caso {
    const char* nome;
    bool novo;
    bool so_a_linha;  // the other deletes the line, not the order
    const char* mensagem;
  };
  const Caso casos[] = {
      {"new line, order deleted", true, false, "A OS 1 foi excluída em outra estação."},
      {"changed line, order deleted", false, false, "A OS 1 foi excluída em outra estação."},
      {"changed line, line deleted", false, true, "O item foi excluído em outra estação."},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    Sql("delete from os2 where numero=1;\n"
        "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) "
        "values (1,1,'REVISAO',1,80,80,1,2);");
    // An earlier case may have deleted order 1, so it is made again before the next one starts.
    if (Consulta("select count(*) from os where numero=1") == "0\n")
      Sql("insert into os (numero,status,status_baixar,codigo) values (1,'O',0,8)");
    // Taken before the two processes start and compared after both end: neither the delete nor the
    // refused save may alter it.
    const std::string estoque = EstoqueConservado();
    loja->Close();
    components::FinalizeComponentsUnit();
    // Both signals are made before the children, so that the two share them. One process reads the
    // rows and fills its window, gives leu and waits; the other then deletes and gives apagou;
    // only then does the first one save, on rows it read too early.
    Sinal leu, apagou;
    const pid_t b = vortaq::testing::StartChild([&] {
      return OutraEstacao(1, [&](shell::Tdm& m) {
        m.tblos2->Open();
        m.tblos2->Last();
        ControleItemMo c(m, portas.portas());
        c.novo = k.novo;
        c.ativa();
        c.campos.edtcodigo = "2";
        c.campos.edtmo = "1";
        c.campos.edtqtde = "2";
        c.campos.edtvalor = "50";
        c.sai_campo();
        leu.da();
        apagou.espera();
        try {
          c.salva();
        } catch (const shell::OsMudou& e) {
          // 2 is the expected refusal with the exact text; 3 is a different text or, further down,
          // a save that ended without being refused.
          return e.what() == std::string(k.mensagem) ? 2 : 3;
        }
        return 3;
      });
    });
    const pid_t a = vortaq::testing::StartChild([&] {
      leu.espera();
      const int codigo = OutraEstacao(1, [&](shell::Tdm& m) {
        if (k.so_a_linha) {
          Executa(m, "delete from os2 where numero=1");
        } else {
          shell::apaga_os(shell::ScriptFile::cria("apaga_os_"), *m.dbdados, *m.qru, 1);
        }
        return 0;
      });
      // Given whatever the result was, because the other process waits for it and would hang if a
      // failed delete kept it back.
      apagou.da();
      return codigo;
    });
    EXPECT_EQ(vortaq::testing::FinishChild(a), 0);
    EXPECT_EQ(vortaq::testing::FinishChild(b), 2);
    components::InitializeComponentsUnit();
    EXPECT_EQ(Consulta("select count(*) from os2 where numero=1"), "0\n");
    EXPECT_EQ(Invariantes(), std::vector<std::string>{});
    EXPECT_EQ(EstoqueConservado(), estoque);
  }
}

// The execution page's deletes and expense saves on rows read before
// another workstation settled the order, deleted it, deleted the line or
// changed it through its own windows: each reads the order and the line
// again inside its transaction, writes nothing, says what happened in
// Portuguese (never the engine's English), and a refused delete shows the
// lines as they are now.
TEST_F(ServicoTeste, PageLinesOfAnOrderChangedElsewhereAreRefused) {
  enum class Comando { apaga_servico, altera_despesa, nova_despesa, apaga_despesa };
  enum class Outra { encerra, apaga_os, apaga_linhas, altera_linhas };
  constexpr const char* kAlterado =
      "O item foi alterado em outra estação. Nada foi excluído: confira o item e exclua de novo.";
  struct Caso {
    const char* nome;
    Comando comando;
    Outra outra;
    const char* mensagem;
  };
  const Caso casos[] = {
      {"labour delete, order settled", Comando::apaga_servico, Outra::encerra,
       "A OS 1 já foi encerrada em outra estação."},
      {"labour delete, line deleted", Comando::apaga_servico, Outra::apaga_linhas,
       "O item foi excluído em outra estação."},
      {"expense change, order settled", Comando::altera_despesa, Outra::encerra,
       "A OS 1 já foi encerrada em outra estação."},
      {"expense change, line deleted", Comando::altera_despesa, Outra::apaga_linhas,
       "O item foi excluído em outra estação."},
      {"new expense, order deleted", Comando::nova_despesa, Outra::apaga_os,
       "A OS 1 foi excluída em outra estação."},
      {"expense delete, order settled", Comando::apaga_despesa, Outra::encerra,
       "A OS 1 já foi encerrada em outra estação."},
      {"labour delete, line changed", Comando::apaga_servico, Outra::altera_linhas, kAlterado},
      {"expense delete, line changed", Comando::apaga_despesa, Outra::altera_linhas, kAlterado},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    if (Consulta("select count(*) from os where numero=1") == "0\n")
      Sql("insert into os (numero,status,status_baixar,codigo) values (1,'O',0,8)");
    // Brings each case back to an open order with one labour line of 80 and one expense of 120,
    // whatever the previous case left.
    Sql("update os set status='O',status_baixar=0 where numero=1;\n"
        "delete from os2 where numero=1;\n"
        "delete from os5 where numero=1;\n"
        "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) "
        "values (1,1,'REVISAO',1,80,80,1,2);\n"
        "insert into os5 (numero,descricao,un,qtde,valor,total,funcion) "
        "values (1,'GUINCHO','UN',1,120,120,0);");
    loja->Close();
    components::FinalizeComponentsUnit();
    Sinal leu, mudou;
    const pid_t b = vortaq::testing::StartChild([&] {
      return OutraEstacao(1, [&](shell::Tdm& m) {
        portas.respostas = {true};
        PaginaExecucao p(m, portas.portas());
        p.numero = "1";
        p.mostra_subpagina(k.comando == Comando::apaga_servico ? PaginaExecucao::kServicos
                                                               : PaginaExecucao::kDespesas);
        // The expense is opened for change before leu is given, so the page holds the old row when
        // the other process alters or deletes it.
        if (k.comando == Comando::altera_despesa) p.despesa_altera();
        if (k.comando == Comando::nova_despesa) p.despesa_nova();
        // These fields matter only to the two cases that save an expense. If REBOQUE or 99 turns
        // up in the stored rows below, a refused save has written something.
        p.despesa.edtdescricao = "REBOQUE";
        p.despesa.edtvalor = "99,00";
        leu.da();
        mudou.espera();
        // The exit codes tell the failures apart: 3 for no refusal or another kind of exception, 4
        // for the wrong text, 5 for a transaction left open and 6 for a grid with old values. Only
        // 2 passes.
        int codigo = 3;
        try {
          switch (k.comando) {
            case Comando::apaga_servico:
              p.servico_apaga();
              break;
            case Comando::apaga_despesa:
              p.despesa_apaga();
              break;
            default:
              p.despesa_salva();
          }
        } catch (const shell::OsMudou& e) {
          codigo = e.what() == std::string(k.mensagem) ? 2 : 4;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "refused otherwise: %s\n", e.what());
        }
        // The refused delete's grid shows the line as the other left it.
        if (codigo == 2 && k.outra == Outra::altera_linhas) {
          components::TVORTAQTable& t =
              k.comando == Comando::apaga_servico ? *m.tblos2 : *m.tblos5;
          const double total = t.FieldByName("total")->AsFloat();
          // The other process made the quantity 2 at a price of 80, which gives 160, or set the
          // expense to 130. A grid that still showed 80 or 120 would have the user confirm the
          // delete of a line that no longer looks like that.
          if (t.RecordCount() != 1 || total != (k.comando == Comando::apaga_servico ? 160 : 130))
            codigo = 6;
        }
        return m.dbdados->InTransaction() ? 5 : codigo;
      });
    });
    const pid_t a = vortaq::testing::StartChild([&] {
      leu.espera();
      const int codigo = OutraEstacao(1, [&](shell::Tdm& m) {
        switch (k.outra) {
          case Outra::encerra:
            // Sets the status alone, directly in the table, with none of the other records that
            // settling an order would make.
            Executa(m, "update os set status='B' where numero=1");
            break;
          case Outra::apaga_linhas:
            Executa(m, "delete from os2 where numero=1");
            Executa(m, "delete from os5 where numero=1");
            break;
          case Outra::apaga_os:
            shell::apaga_os(shell::ScriptFile::cria("apaga_os_"), *m.dbdados, *m.qru, 1);
            break;
          case Outra::altera_linhas: {
            // Through the labour window and the expense page, as a clerk.
            m.tblos2->Open();
            m.tblos2->First();
            ControleItemMo c(m, portas.portas());
            c.novo = false;
            c.ativa();
            c.campos.edtqtde = "2";
            c.sai_campo();
            // A save that fails here returns 3, so the case fails at this process and isn't
            // mistaken for a wrong answer from the other one.
            if (!c.salva()) return 3;
            PaginaExecucao p(m, portas.portas());
            p.numero = "1";
            p.mostra_subpagina(PaginaExecucao::kDespesas);
            p.despesa_altera();
            p.despesa.edtvalor = "130,00";
            if (!p.despesa_salva()) return 3;
          }
        }
        return 0;
      });
      mudou.da();
      return codigo;
    });
    EXPECT_EQ(vortaq::testing::FinishChild(a), 0);
    EXPECT_EQ(vortaq::testing::FinishChild(b), 2);
    components::InitializeComponentsUnit();
    // What the other workstation left is what is stored.
    const bool linhas = k.outra == Outra::encerra;
    const bool alteradas = k.outra == Outra::altera_linhas;
    // After settling, both original lines must still be there; after a change, the other process's
    // totals of 160 and 130; after a delete, nothing. Together with the exit code this shows that
    // the refused command wrote nothing.
    EXPECT_EQ(Consulta("select descricao,total from os2 where numero=1"),
              linhas ? "REVISAO|80\n" : alteradas ? "REVISAO|160\n" : "");
    EXPECT_EQ(Consulta("select descricao,total from os5 where numero=1"),
              linhas ? "GUINCHO|120\n" : alteradas ? "GUINCHO|130\n" : "");
    // An order marked settled by hand has no sale: the shop's rules hold
    // only where the other workstation used the program's commands.
    if (k.outra != Outra::encerra) {
      EXPECT_EQ(Invariantes(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace vortaq::orders::testing
