// Tests of the print lines of an order.
#include "rules/display/print_line.h"

#include <gtest/gtest.h>

#include "rules/texts.h"

namespace vortaq::shell {
namespace {
namespace print_line_test {

// Length in characters.
std::size_t colunas(const std::string& texto) {
  std::size_t n = 0;
  for (const char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

LinhaImpressao linha(std::optional<std::int32_t> tipo) {
  LinhaImpressao l;
  l.tipo_item = tipo;
  l.ref = "REF-1";
  l.descricao = "Parafuso sextavado";
  l.un = "UN";
  l.qtde = 2;
  l.valor = 1.5;
  l.total = 3;
  return l;
}

TEST(PrintLine, LayoutsAndTheirWidths) {
  struct Caso {
    std::optional<std::int32_t> tipo;
    bool estendida;
    std::size_t largura;
  };
  const Caso casos[] = {
      {0, false, 123}, {std::nullopt, false, 123},
      {1, false, 123}, {2, false, 123},
      {3, false, 124}, {0, true, 139},
      {1, true, 139},  {2, true, 139},
      {3, true, 132},
  };
  for (const Caso& c : casos) {
    const std::string texto = descricao_impresso(linha(c.tipo), c.estendida);
    EXPECT_EQ(colunas(texto), c.largura) << (c.tipo ? *c.tipo : -1) << " " << c.estendida;
  }
  for (const std::int32_t tipo : {4, 5, 6, -1}) {
    EXPECT_EQ(descricao_impresso(linha(tipo), false), "") << tipo;
    EXPECT_EQ(descricao_impresso(linha(tipo), true), "") << tipo;
  }
}

TEST(PrintLine, StandardLines) {
  EXPECT_EQ(descricao_impresso(linha(0), false),
            "Material     REF-1         " + alinha_esquerda("Parafuso sextavado", 45) + " UN" +
                "          2,00 x           1,50 =           3,00");
  EXPECT_EQ(descricao_impresso(linha(1), false),
            "Serviços     REF-1         " + alinha_esquerda("Parafuso sextavado", 45) + " UN" +
                "          2,00 x           1,50 =           3,00");
  // Expenses have no reference.
  EXPECT_EQ(descricao_impresso(linha(2), false),
            "Despesas                   " + alinha_esquerda("Parafuso sextavado", 45) + " UN" +
                "          2,00 x           1,50 =           3,00");
}

TEST(PrintLine, ExtendedLines) {
  LinhaImpressao l = linha(0);
  l.obs_pc = "inox";
  EXPECT_EQ(descricao_impresso(l, true),
            "Material REF-1         " + alinha_esquerda("Parafuso sextavado inox", 65) + " UN" +
                "          2,00 x           1,50 =           3,00");
  l.tipo_item = 1;
  EXPECT_EQ(descricao_impresso(l, true),
            "Serviços " + alinha_esquerda("Parafuso sextavado inox", 79) + " UN" +
                "          2,00 x           1,50 =           3,00");
}

TEST(PrintLine, LongFieldsAreCut) {
  LinhaImpressao l = linha(0);
  l.ref = "REFERENCIA-MUITO-LONGA";
  l.descricao = std::string(70, 'D');
  l.un = "PCT";
  const std::string texto = descricao_impresso(l, false);
  EXPECT_EQ(colunas(texto), 123u);
  EXPECT_EQ(texto.substr(13, 14), "REFERENCIA-MU ");
  EXPECT_EQ(texto.substr(27, 46), std::string(45, 'D') + " ");
  EXPECT_EQ(texto.substr(73, 2), "PC");
  // Empty fields: blanks and zeros.
  LinhaImpressao vazia;
  EXPECT_EQ(descricao_impresso(vazia, false),
            "Material     " + espacos(13) + " " + espacos(45) + " " + espacos(2) +
                "          0,00 x           0,00 =           0,00");
}

TEST(PrintLine, PaymentTail) {
  LinhaImpressao l;
  l.tipo_item = 3;
  l.ref = "DOC-1";
  l.descricao = "Dinheiro";
  l.marca = "  VISA  ";
  l.total = 1234.5;
  const std::string padrao = descricao_impresso(l, false);
  EXPECT_EQ(padrao, "Pagamento    DOC-1         " + alinha_esquerda("Dinheiro", 45) + espacos(21) +
                        alinha_esquerda("VISA", 20) + "(-1.234,50)");
  const std::string estendida = descricao_impresso(l, true);
  EXPECT_EQ(estendida, "Pagamento    DOC-1         " + alinha_esquerda("Dinheiro", 53) +
                           espacos(21) + alinha_esquerda("VISA", 20) + "(-1.234,50)");
  struct Caso {
    double total;
    const char* cauda;
  };
  const Caso casos[] = {
      {1234.5, "(-1.234,50)"}, {12345, "-12.345,00)"},     {5, "     (-5,00)"},
      {0, "     (-0,00)"},     {123456.78, "123.456,78)"},
  };
  for (const Caso& c : casos) {
    l.total = c.total;
    const std::string texto = descricao_impresso(l, false);
    EXPECT_EQ(texto.substr(texto.size() - 11),
              std::string(c.cauda).substr(std::string(c.cauda).size() - 11))
        << c.total;
    EXPECT_EQ(colunas(texto), 124u) << c.total;
  }
}

TEST(PrintLine, MaterialComplement) {
  LinhaImpressao l = linha(0);
  EXPECT_EQ(descricao_impresso_complemento(l), "");
  l.marca = "ACME";
  EXPECT_EQ(descricao_impresso_complemento(l), "Marca : ACME        ");
  l.serie = "S123";
  EXPECT_EQ(descricao_impresso_complemento(l), "Marca : ACME        Número de Série : S123");
  l.marca = "";
  EXPECT_EQ(descricao_impresso_complemento(l), "Número de Série : S123");
  l.tipo_item = std::nullopt;
  EXPECT_EQ(descricao_impresso_complemento(l), "Número de Série : S123");
  l.marca = "ACME";
  for (const std::int32_t tipo : {1, 2, 3, 4, 5}) {
    l.tipo_item = tipo;
    EXPECT_EQ(descricao_impresso_complemento(l), "") << tipo;
  }
}

TEST(PrintLine, Labels) {
  EXPECT_EQ(rotulo_linha(std::nullopt), "Material");
  EXPECT_EQ(rotulo_linha(3), "Pagamento");
  EXPECT_EQ(rotulo_linha(4), "Material N/C");
  EXPECT_EQ(rotulo_linha(5), "Serviços N/C");
  EXPECT_EQ(rotulo_linha(9), "");
}

TEST(PrintLine, AmountsThatDoNotFitWidenTheLine) {
  LinhaImpressao l = linha(0);
  l.total = 1000000000;
  const std::string texto = descricao_impresso(l, false);
  EXPECT_EQ(texto.substr(texto.size() - 16), "1.000.000.000,00");
  EXPECT_EQ(colunas(texto), 125u);
}

}  // namespace print_line_test
}  // namespace
}  // namespace vortaq::shell
