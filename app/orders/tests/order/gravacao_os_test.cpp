// The save's comparison of what the window read, showed and holds with
// what is stored.
#include "orders/order/gravacao_os.h"

#include <gtest/gtest.h>

namespace vortaq::orders::testing {
namespace {
namespace gravacao_os_test {

TEST(GravacaoOs, AValueIsWrittenOnlyWhenChangedHereAndNotElsewhere) {
  struct Caso {
    const char *lido, *mostrado, *meu, *gravado;
    Mudanca esperada;
  };
  const Caso casos[] = {
      {"a", "a", "a", "a", Mudanca::nenhuma},
      {"a", "a", "a", "x", Mudanca::nenhuma},    // changed elsewhere only: left alone
      {"a", "a", "b", "a", Mudanca::grava},
      {"a", "a", "b", "b", Mudanca::ja_gravada}, // changed alike elsewhere
      {"a", "a", "b", "x", Mudanca::conflito},
      {"", "hoje", "hoje", "x", Mudanca::nenhuma},  // a default shown, not typed
      {"", "hoje", "amanha", "", Mudanca::grava},
      {"", "hoje", "amanha", "x", Mudanca::conflito},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(compara_valor(c.lido, c.mostrado, c.meu, c.gravado), c.esperada)
        << c.lido << " " << c.mostrado << " " << c.meu << " " << c.gravado;
}

TEST(GravacaoOs, TheHeaderSplitsIntoWritesAndConflictsInColumnOrder) {
  const std::vector<ColunaOs> meu = {{"obs", "'B'"}, {"id1", "'X'"}, {"id3cl", "'N'"}, {"data", "d"}};
  const LiteraisOs lido = {{"obs", "'A'"}, {"id1", "'P'"}, {"id3cl", "'D'"}, {"data", "d"}};
  const LiteraisOs gravado = {{"obs", "'A'"}, {"id1", "'X'"}, {"id3cl", "'E'"}, {"data", "e"}};
  const GravacaoOs g = compara_cabecalho(meu, lido, lido, gravado);
  ASSERT_EQ(g.escreve.size(), 1u);
  EXPECT_EQ(g.escreve[0].nome, "obs");
  EXPECT_EQ(g.mudadas, (std::vector<std::string>{"obs", "id1"}));
  EXPECT_EQ(g.conflitos, (std::vector<std::string>{"id3cl"}));
}

}  // namespace gravacao_os_test
}  // namespace
}  // namespace vortaq::orders::testing
