// Sequence numbers: an empty counter starts at 1 and grows, and processes
// drawing at once never get the same number. VORTAQ_LONG_TESTS=1 draws
// 1,000 numbers in each of four processes.
#include "shell/workflow/sequences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "support/shop_test.h"
#include "testing/child_process.h"
#include "testing/long_tests.h"

namespace vortaq::shell {
namespace {
namespace sequences_test {

using testing::ShopDb;
using testing::ShopTest;

// Adds nothing to ShopTest; it only gives the suite its name. Each test works on loja, the open
// shop database.
class Sequences : public ShopTest {};

TEST_F(Sequences, EmptyCountersStartAtOneAndGrow) {
  using Rotina = double (*)(Oficina&);
  // The lambdas capture nothing, so they convert to plain function pointers, and the double result
  // lets integer counters and the movement number share one table.
  const struct {
    const char* nome;
    Rotina rotina;
  } rotinas[] = {
      {"os", [](Oficina& o) { return double(proximo_numero_os(o)); }},
      {"osrev", [](Oficina& o) { return double(proximo_numero_osrev(o)); }},
      {"cr", [](Oficina& o) { return double(proximo_numero_cr(o)); }},
      {"cupom", [](Oficina& o) { return double(proximo_numero_cupom(o)); }},
      {"cliente", [](Oficina& o) { return double(proximo_numero_cliente(o)); }},
      {"movimento", [](Oficina& o) { return proximo_movimento(o); }},
  };
  // Three draws per routine, 1, 2, 3, with the transaction closed after each. All the counters sit
  // in the one row of sistema, so a routine that wrote another's column would upset a later first
  // draw or the OS count read at the end.
  for (const auto& r : rotinas) {
    EXPECT_EQ(r.rotina(loja->oficina), 1) << r.nome;
    EXPECT_EQ(r.rotina(loja->oficina), 2) << r.nome;
    EXPECT_EQ(r.rotina(loja->oficina), 3) << r.nome;
    EXPECT_FALSE(loja->banco.InTransaction()) << r.nome;
  }
  // Each routine moved its own counter only.
  EXPECT_EQ(loja->Coluna("select OS_Numero_sequencial from sistema"),
            std::vector<std::string>{"3"});
}

TEST_F(Sequences, WithoutTheShopRowTheDefaultsComeBack) {
  // With no row there is nowhere to keep a count: the OS number is 1 on both draws instead of
  // growing, and the movement number is 0.
  loja->Sql("delete from sistema");
  EXPECT_EQ(proximo_numero_os(loja->oficina), 1);
  EXPECT_EQ(proximo_numero_os(loja->oficina), 1);
  EXPECT_EQ(proximo_movimento(loja->oficina), 0);
}

TEST_F(Sequences, AFailedDrawRollsBackAndTheNextTransactionStarts) {
  // Without the table the draw fails midway. The table made below holds only the column this
  // routine uses, at 41, so the next draw must give 42.
  loja->Sql("DROP TABLE sistema");
  EXPECT_ANY_THROW(proximo_numero_cupom(loja->oficina));
  EXPECT_FALSE(loja->banco.InTransaction());
  loja->Sql("CREATE TABLE sistema (CUPOM_Numero_sequencial INTEGER)");
  loja->Sql("INSERT INTO sistema VALUES (41)");
  EXPECT_EQ(proximo_numero_cupom(loja->oficina), 42);
}

TEST_F(Sequences, ProcessesDrawingAtOnceNeverShareANumber) {
  const int processos = 4;
  const int retiradas = ::vortaq::testing::ByLength(60, 1000);
  // Nothing of this process may be open when the children fork.
  loja.reset();
  // Each child initializes the components for itself, so the parent shuts its own down before the
  // first fork and starts them again once all children have ended.
  components::FinalizeComponentsUnit();
  std::vector<pid_t> filhos;
  for (int p = 0; p < processos; ++p) {
    const std::string saida = temp.System("numeros_" + std::to_string(p) + ".txt");
    // saida belongs to one pass of the loop, so it is captured by value; the rest is captured by
    // reference.
    filhos.push_back(::vortaq::testing::StartChild([&, saida] {
      components::InitializeComponentsUnit();
      int status = 0;
      {
        // The tables are already in the folder, so false skips creating them. The inner block
        // closes the database and the file before the components are finalized.
        ShopDb db(pasta.System(), privada.System(), false);
        std::ofstream f(saida);
        for (int i = 0; i < retiradas; ++i) f << proximo_numero_os(db.oficina) << '\n';
        status = f.good() ? 0 : 1;
      }
      components::FinalizeComponentsUnit();
      return status;
    }));
  }
  for (pid_t f : filhos) EXPECT_EQ(::vortaq::testing::FinishChild(f), 0);
  components::InitializeComponentsUnit();
  std::set<int> numeros;
  int lidos = 0;
  for (int p = 0; p < processos; ++p) {
    std::ifstream f(temp.System("numeros_" + std::to_string(p) + ".txt"));
    for (int n; f >> n; ++lidos) numeros.insert(n);
  }
  // A number drawn twice still counts in lidos but only once in the set. With 60 draws each, 240
  // lines, 240 distinct values, a lowest of 1 and a highest of 240 together leave no room for a
  // repeat or a gap.
  EXPECT_EQ(lidos, processos * retiradas);
  EXPECT_EQ(static_cast<int>(numeros.size()), processos * retiradas);
  EXPECT_EQ(*numeros.begin(), 1);
  EXPECT_EQ(*numeros.rbegin(), processos * retiradas);
  // Gives the fixture an open database again, over the same folder, in place of the one closed
  // before the fork.
  loja = std::make_unique<ShopDb>(pasta.System(), privada.System(), false);
}

}  // namespace sequences_test
}  // namespace
}  // namespace vortaq::shell
