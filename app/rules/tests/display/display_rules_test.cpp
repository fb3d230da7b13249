// Tests of the display texts of the data module's fields.
#include "rules/display/display_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace vortaq::shell {
namespace {
namespace display_rules_test {

TEST(DisplayRules, AmountsNeverShowAnEmptyCell) {
  EXPECT_EQ(texto_valor(std::nullopt), "          0,00");
  EXPECT_EQ(texto_valor(1234.5), "      1.234,50");
  EXPECT_EQ(texto_valor(2.5), "          2,50");  // a quantity, with two decimals
  EXPECT_EQ(texto_valor(-0.015), "         -0,02");
}

TEST(DisplayRules, OrderTotal) {
  const std::optional<double> nada;
  const struct {
    const char* caso;
    TotaisOs t;
    const char* texto;
  } casos[] = {
      {"nothing stored", {}, "          0,00"},
      {"no stored total: the parts", {nada, 100, 50.25, 10, 1.5, 20}, "        141,75"},
      {"no stored total, an empty part", {nada, 100, nada, 10, 1.5, 20}, "         91,50"},
      {"only a discount", {nada, nada, nada, nada, nada, 5}, "         -5,00"},
      {"binary parts", {nada, 0.1, 0.2, nada, nada, nada}, "          0,30"},
      // Parts of 120 + 251,125 + 150 stored with a total of 521,13: the
      // total is rounded, not the sum of the parts again (521,12).
      {"the stored total", {521.13, 120, 251.125, 150, nada, nada}, "        521,13"},
      {"stored total, interest and discount", {521.13, 120, 251.125, 150, 2.5, 21.13},
       "        502,50"},
      {"a total stored as 0 is no missing total", {0.0, 100, nada, nada, nada, nada},
       "          0,00"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_vl_total(c.t), c.texto) << c.caso;
}

TEST(DisplayRules, FullAddress) {
  struct Caso {
    Endereco e;
    const char* texto;
  };
  const Caso casos[] = {
      {{"Rua A", "10", "apto 2"}, "Rua A, 10 apto 2"},
      {{"Rua A", "", "apto 2"}, "Rua A apto 2"},
      {{"Rua A", "10", ""}, "Rua A, 10"},
      {{"Rua A", "", ""}, "Rua A"},
      {{"", "", ""}, ""},
      {{"", "10", ""}, ", 10"},
      {{"  Av. São João ", "", " fundos "}, "Av. São João   fundos"},
  };
  for (const Caso& c : casos) EXPECT_EQ(texto_endereco_completo(c.e), c.texto);
}

TEST(DisplayRules, CodesAndTheirTexts) {
  EXPECT_EQ(texto_descpgto(0), "Cliente");
  EXPECT_EQ(texto_descpgto(1), "Solicitante");
  EXPECT_EQ(texto_descpgto(2), "Sem cobrança");
  EXPECT_EQ(texto_descpgto(3), "Indefinido");
  EXPECT_EQ(texto_descpgto(-1), "Indefinido");
  EXPECT_EQ(texto_descpgto(std::nullopt), "Indefinido");

  EXPECT_EQ(texto_descstatus(true), "OK");
  EXPECT_EQ(texto_descstatus(false), "Pendente");
  EXPECT_EQ(texto_descstatus(std::nullopt), "Pendente");

  const char* tipos[] = {"Material",
                         "Serviços",
                         "Despesas",
                         "Abatimentos",
                         "Material não cobrado",
                         "Serviços não cobrado"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(texto_tipo_status(i), tipos[i]);
  EXPECT_EQ(texto_tipo_status(6), "");
  EXPECT_EQ(texto_tipo_status(std::nullopt), "");

  const char* eventos[] = {"Lcto.Caixa",
                           "Ct.Receber",
                           "TEF DIAL - REDECARD / AMEX / VISA",
                           "TEF DISC - Banrisul",
                           "TEF HIPER",
                           "VALE / CONTRAVALE",
                           "NENHUM",
                           "CONVÊNIO"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(texto_descevento(i), eventos[i]);
  EXPECT_EQ(texto_descevento(8), "");
  EXPECT_EQ(texto_descevento(-1), "");
  EXPECT_EQ(texto_descevento(std::nullopt), "");

  EXPECT_EQ(texto_parcelas(std::nullopt), "1");
  EXPECT_EQ(texto_parcelas(0), "0");
  EXPECT_EQ(texto_parcelas(12), "12");
}

TEST(DisplayRules, PaymentStatus) {
  EXPECT_EQ(texto_status_pagamento({true, true}), "Adiantamento");
  EXPECT_EQ(texto_status_pagamento({true, std::nullopt}), "Adiantamento");
  EXPECT_EQ(texto_status_pagamento({false, true}), "A vista");
  EXPECT_EQ(texto_status_pagamento({std::nullopt, true}), "A vista");
  EXPECT_EQ(texto_status_pagamento({false, false}), "CT Receber");
  EXPECT_EQ(texto_status_pagamento({std::nullopt, std::nullopt}), "CT Receber");
}

TEST(DisplayRules, AmountInWords) {
  EXPECT_EQ(texto_valor_extenso(std::nullopt), "zero Reais");
  EXPECT_EQ(texto_valor_extenso(150.5), "cento e cinquenta Reais e cinquenta Centavos");
}

TEST(DisplayRules, ExecutionTimeIsTruncated) {
  struct Caso {
    std::optional<double> tempo;
    const char* texto;
  };
  const Caso casos[] = {
      {1.999, "01:59"},
      {0.5, "00:30"},
      {12.25, "12:15"},
      {std::nullopt, "00:00"},
      {0, "00:00"},
      {1.15, "01:09"},
      {0.7999999999999999, "00:48"},
      {0.3 * 3, "00:54"},  // 0.8999999999999999
      {2.0 / 3, "00:40"},
      {0.016, "00:00"},
      {0.0166667, "00:01"},
      {99.99, "99:59"},
      {123.5, "123:30"},
      {1000, "1000:00"},
      {-1.5, "-01:30"},
      {-0.00001, "00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00"},
      {std::numeric_limits<double>::infinity(), "00:00"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(texto_tempo_execucao(c.tempo), c.texto) << (c.tempo ? *c.tempo : -999);
  }
  EXPECT_EQ(texto_tempo_execucao(1e300).substr(0, 4), "1000");  // never overflows
}

TEST(DisplayRules, Commission) {
  EXPECT_EQ(texto_comissao(150, 10), "         15,00");
  EXPECT_EQ(texto_comissao(33.33, 5), "          1,67");  // 1,6665
  EXPECT_EQ(texto_comissao(std::nullopt, 10), "          0,00");
  EXPECT_EQ(texto_comissao(150, std::nullopt), "          0,00");
}

}  // namespace display_rules_test
}  // namespace
}  // namespace vortaq::shell
