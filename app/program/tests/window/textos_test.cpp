// Every text the program can show a clerk, read from the application's
// sources by textos_acentuados.py, spells the shop's words with their
// accents (código, número, não, serviço, ...) and gives none to a word
// that takes none (item).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vortaq::shell::testing {
namespace {
namespace textos_test {

TEST(TextosDoPrograma, TheShopsWordsCarryTheirAccents) {
  // The application's folder, above the order tests' own.
  const std::string app = std::string(ORDERS_TESTS_DIR) + "/../..";
  const std::string comando = "python3 " + app + "/program/tests/window/textos_acentuados.py " +
                              app + " 2>&1";
  FILE* p = popen(comando.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string saida;
  char b[512];
  while (fgets(b, sizeof b, p) != nullptr) saida += b;
  const int rc = pclose(p);
  EXPECT_EQ(rc, 0) << saida;
  EXPECT_EQ(saida, "");
}

}  // namespace textos_test
}  // namespace
}  // namespace vortaq::shell::testing
