// Tests of the alignment, text tests and conversions.
#include "rules/texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "library/values/rtl_errors.h"

namespace vortaq::shell {
namespace {
namespace texts_test {

TEST(Texts, AlignmentKeepsTheRightEnd) {
  struct Caso {
    const char* texto;
    int n;
    const char* esquerda;
    const char* direita;
  };
  const Caso casos[] = {
      {"ABCDEFG", 4, "ABCD", "DEFG"},
      {"AB", 5, "AB   ", "   AB"},
      {"", 3, "   ", "   "},
      {"ABC", 3, "ABC", "ABC"},
      {"ABC", 0, "", ""},
      {"ABC", -2, "", ""},
      {"Serviços", 8, "Serviços", "Serviços"},
      {"Serviços N/C", 8, "Serviços", "iços N/C"},
      {"ção", 5, "ção  ", "  ção"},
      {"açúcar", 2, "aç", "ar"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(alinha_esquerda(c.texto, c.n), c.esquerda) << c.texto << " in " << c.n;
    EXPECT_EQ(alinha_direita(c.texto, c.n), c.direita) << c.texto << " in " << c.n;
  }
}

TEST(Texts, CentringFollowsTheFormula) {
  EXPECT_EQ(centraliza("ABCD", 10), "    ABCD  ");
  EXPECT_EQ(centraliza(std::string(20, 'X'), 48), espacos(15) + std::string(20, 'X') + espacos(13));
  EXPECT_EQ(centraliza("ABC", 10), "     ABC  ");
  EXPECT_EQ(centraliza("ABCD", 9), "   ABCD  ");
  EXPECT_EQ(centraliza("", 4), "    ");
  // A text longer than the width keeps what the formula gives.
  EXPECT_EQ(centraliza("ABCDEFGHIJ", 4), "CDEF");
  EXPECT_EQ(centraliza("ABCDEFGHI", 4), "BCDE");
  EXPECT_EQ(centraliza("Ordem de Serviço", 20), "   Ordem de Serviço ");
  EXPECT_EQ(centraliza("X", 0), "");
}

TEST(Texts, BlanksAndZeros) {
  EXPECT_EQ(espacos(3), "   ");
  EXPECT_EQ(espacos(0), "");
  EXPECT_EQ(espacos(-1), "");
  EXPECT_EQ(zeros_esquerda(42, 6), "000042");
  EXPECT_EQ(zeros_esquerda(1234567, 6), "234567");
  EXPECT_EQ(zeros_esquerda(0, 2), "00");
  EXPECT_EQ(zeros_esquerda(7, 0), "");
  EXPECT_EQ(zeros_esquerda(-5, 4), "00-5");  // the formula, as written
  EXPECT_EQ(zeros_esquerda(std::numeric_limits<std::int64_t>::min(), 3), "808");
}

TEST(Texts, AccentsMapExactly) {
  EXPECT_EQ(remove_acentos("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ&"), "aaeouaoaeioucuAAEOUAOAEIOUCUE");
  EXPECT_EQ(remove_acentos("100% + 'a' \"b\" ´c` d"), "100     a   b   c  d");
  EXPECT_EQ(remove_acentos("AÇÃO & REAÇÃO"), "ACAO E REACAO");
  // Outside the map: left as they are.
  EXPECT_EQ(remove_acentos("èìòñÑäÈ"), "èìòñÑäÈ");
  EXPECT_EQ(remove_acentos(""), "");
  EXPECT_EQ(remove_acentos("a\xC3"), "a\xC3");  // a cut sequence stays
}

TEST(Texts, NumeralsAndParity) {
  EXPECT_TRUE(e_numerico(""));
  EXPECT_TRUE(e_numerico("0123456789"));
  EXPECT_FALSE(e_numerico("12 3"));
  EXPECT_FALSE(e_numerico("-1"));
  EXPECT_FALSE(e_numerico("1,5"));
  EXPECT_EQ(somente_numeros("12.345.678/0001-95"), "12345678000195");
  EXPECT_EQ(somente_numeros("R$ ²³ 1"), "1");
  EXPECT_EQ(somente_numeros("abc"), "");
  EXPECT_TRUE(e_par(0));
  EXPECT_TRUE(e_par(-4));
  EXPECT_FALSE(e_par(-3));
  EXPECT_FALSE(e_par(std::numeric_limits<std::int64_t>::max()));
  EXPECT_TRUE(e_par(std::numeric_limits<std::int64_t>::min()));
}

TEST(Texts, IifChoosesByTheFlag) {
  EXPECT_EQ(iif(true, 1, 2), 1);
  EXPECT_EQ(iif(false, 1, 2.5), 2.5);
  EXPECT_EQ(iif(false, std::string("a"), "b"), "b");
}

TEST(Texts, OnlyTrueInAnyCaseIsTrue) {
  for (const char* t : {"TRUE", "True", "true", "tRuE"}) EXPECT_TRUE(texto_para_booleano(t)) << t;
  for (const char* t : {"", "1", "Sim", "T", "TRUE ", " TRUE", "FALSE", "TRUEX", "verdadeiro"})
    EXPECT_FALSE(texto_para_booleano(t)) << t;
}

TEST(Texts, Ean13CheckNumbersFollowGs1) {
  struct Caso {
    const char* texto;
    const char* digito;
  };
  // Published GS1 examples and the codes the application builds.
  const Caso casos[] = {
      {"400638133393", "1"},    {"978030640615", "7"}, {"590123412345", "7"},
      {"540100000123", "6"},    {"789100031550", "7"}, {"000000000000", "0"},
      {"5401000001236", "6"},  // more than 12 numerals: the first 12 count
      {"512345678901XYZ", "7"},
  };
  for (const Caso& c : casos) EXPECT_EQ(digito_ean13(c.texto), c.digito) << c.texto;
  for (const char* t : {"", "12345678901", "12345678901A", "1234 5678901", "ABCDEFGHIJKL"})
    EXPECT_THROW(digito_ean13(t), EConvertError) << t;
}

TEST(Texts, TrimDropsBlanksAndControlsAtBothEnds) {
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("ção "), "ção");
}

}  // namespace texts_test
}  // namespace
}  // namespace vortaq::shell
