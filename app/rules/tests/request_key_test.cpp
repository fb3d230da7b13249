// Tests of the look-up service's request key.
#include "rules/request_key.h"

#include <gtest/gtest.h>

#include "rules/base64.h"

namespace vortaq::shell {
namespace {
namespace request_key_test {

TEST(RequestKey, TimeLettersAndDateInBase64) {
  MomentoChave m;
  m.ano = 2024;
  m.mes = 3;
  m.dia = 7;
  m.hora = 9;
  m.minuto = 5;
  m.segundo = 4;
  m.milissegundo = 42;
  EXPECT_EQ(texto_chave_requisicao(m), "042090504OSWBX20240703");
  // python3 -c "import base64; print(base64.b64encode(b'042090504OSWBX20240703'))"
  EXPECT_EQ(gera_chave_requisicao(m), "MDQyMDkwNTA0T1NXQlgyMDI0MDcwMw==");
  m = {1999, 12, 31, 23, 59, 58, 999};
  EXPECT_EQ(texto_chave_requisicao(m), "999235958OSWBX19993112");
}

TEST(RequestKey, CurrentKeysHaveTheirShape) {
  const MomentoChave m = momento_atual();
  EXPECT_GE(m.milissegundo, 0);
  EXPECT_LE(m.milissegundo, 999);
  const std::string texto = texto_chave_requisicao(m);
  ASSERT_EQ(texto.size(), 22u);
  EXPECT_EQ(texto.substr(9, 5), kLetrasChave);
  const std::string chave = gera_chave_requisicao();
  ASSERT_EQ(chave.size(), 32u);
  EXPECT_EQ(chave.substr(30), "==");
  // Bytes 9 to 11 are the letters "OSW": the fourth group of four.
  EXPECT_EQ(chave.substr(12, 4), codifica_base64(kLetrasChave.substr(0, 3)));
}

}  // namespace request_key_test
}  // namespace
}  // namespace vortaq::shell
