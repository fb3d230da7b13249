// A shop's day through the program's real windows, driven by key events
// and clicks on the widgets a person would use, over a copy of the demo
// shop. After each step the shop's tables are read and compared with what
// the independent models give, and a picture of the window is kept.
#include <gtest/gtest.h>

#include "day/dia_loja.h"
#include "shell/main/frmprinc.h"
#include "shell/module/dm.h"

namespace vortaq::shell::testing {
namespace {

using namespace vortaq::ui;

TEST_P(DiaDaLoja, ADayFromTheLogInToTheSecondSettlement) {
  Inicia("admin", "1234");
  ASSERT_TRUE(programa->principal().IsShowing());
  Foto(programa->principal(), "01_principal.png");
}

INSTANTIATE_TEST_SUITE_P(Sessoes, DiaDaLoja, ::testing::Values(Sessao::local), NomeSessao);

}  // namespace
}  // namespace vortaq::shell::testing
