// Tests of amounts in words: a table checked by hand against Portuguese
// grammar (cem and cento, "e" inside a group and before a last group below
// one hundred or of whole hundreds, mil without "um", milhão and milhões,
// "de Reais" after whole millions).
#include "rules/words/amount_in_words.h"

#include <gtest/gtest.h>

#include <limits>

#include "library/values/rtl_errors.h"

namespace vortaq::shell {
namespace {
namespace amount_in_words_test {

TEST(AmountInWords, TableOfAmounts) {
  struct Caso {
    double valor;
    const char* extenso;
  };
  const Caso casos[] = {
      {0, "zero Reais"},
      {0.01, "um Centavo"},
      {0.5, "cinquenta Centavos"},
      {0.99, "noventa e nove Centavos"},
      {1, "um Real"},
      {1.01, "um Real e um Centavo"},
      {2, "dois Reais"},
      {3.03, "três Reais e três Centavos"},
      {10.5, "dez Reais e cinquenta Centavos"},
      {14, "quatorze Reais"},
      {16, "dezesseis Reais"},
      {17, "dezessete Reais"},
      {19, "dezenove Reais"},
      {21, "vinte e um Reais"},
      {100, "cem Reais"},
      {101, "cento e um Reais"},
      {110, "cento e dez Reais"},
      {115.15, "cento e quinze Reais e quinze Centavos"},
      {200, "duzentos Reais"},
      {555, "quinhentos e cinquenta e cinco Reais"},
      {999.99, "novecentos e noventa e nove Reais e noventa e nove Centavos"},
      {1000, "mil Reais"},
      {1000.01, "mil Reais e um Centavo"},
      {1001, "mil e um Reais"},
      {1010, "mil e dez Reais"},
      {1100, "mil e cem Reais"},
      {1101, "mil cento e um Reais"},
      {1234.5, "mil duzentos e trinta e quatro Reais e cinquenta Centavos"},
      {2000, "dois mil Reais"},
      {2100, "dois mil e cem Reais"},
      {10000, "dez mil Reais"},
      {21000, "vinte e um mil Reais"},
      {100000, "cem mil Reais"},
      {100100, "cem mil e cem Reais"},
      {101000, "cento e um mil Reais"},
      {123456.78,
       "cento e vinte e três mil quatrocentos e cinquenta e seis Reais e setenta e oito Centavos"},
      {1000000, "um milhão de Reais"},
      {1000000.5, "um milhão de Reais e cinquenta Centavos"},
      {1000001, "um milhão e um Reais"},
      {1001000, "um milhão e mil Reais"},
      {1100000, "um milhão e cem mil Reais"},
      {1200300, "um milhão duzentos mil e trezentos Reais"},
      {1234567, "um milhão duzentos e trinta e quatro mil quinhentos e sessenta e sete Reais"},
      {2000000, "dois milhões de Reais"},
      {2500000, "dois milhões e quinhentos mil Reais"},
      {1000000000, "um bilhão de Reais"},
      {1200000000, "um bilhão e duzentos milhões de Reais"},
      {3000000001, "três bilhões e um Reais"},
      {1000000000000, "um trilhão de Reais"},
      {1e15, "um quatrilhão de Reais"},
  };
  for (const Caso& c : casos) EXPECT_EQ(valor_por_extenso(c.valor), c.extenso) << c.valor;
}

TEST(AmountInWords, CentavosAreRoundedByTheAbntRule) {
  EXPECT_EQ(valor_por_extenso(0.015), "dois Centavos");
  EXPECT_EQ(valor_por_extenso(0.025), "dois Centavos");
  EXPECT_EQ(valor_por_extenso(0.995), "um Real");
  EXPECT_EQ(valor_por_extenso(1.4850000000000001), "um Real e quarenta e oito Centavos");
  EXPECT_EQ(valor_por_extenso(0.004), "zero Reais");
}

TEST(AmountInWords, NegativeAmounts) {
  EXPECT_EQ(valor_por_extenso(-5), "menos cinco Reais");
  EXPECT_EQ(valor_por_extenso(-0.01), "menos um Centavo");
  EXPECT_EQ(valor_por_extenso(-0.001), "zero Reais");
  EXPECT_EQ(valor_por_extenso(-0.0), "zero Reais");
}

TEST(AmountInWords, Limits) {
  // The double's shortest text is 9.999999999999999e17.
  EXPECT_EQ(valor_por_extenso(999999999999999872.0),
            "novecentos e noventa e nove quatrilhões novecentos e noventa e nove trilhões "
            "novecentos e noventa e nove bilhões novecentos e noventa e nove milhões "
            "novecentos e noventa e nove mil e novecentos Reais");
  EXPECT_THROW(valor_por_extenso(1e18), EConvertError);
  EXPECT_THROW(valor_por_extenso(-1e300), EConvertError);
  EXPECT_THROW(valor_por_extenso(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(valor_por_extenso(std::numeric_limits<double>::infinity()), EInvalidOp);
}

}  // namespace amount_in_words_test
}  // namespace
}  // namespace vortaq::shell
