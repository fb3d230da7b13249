// Tests of the CPF and CNPJ check digits and masks.
#include "rules/documents/cpf_cnpj.h"

#include <gtest/gtest.h>

namespace vortaq::shell {
namespace {
namespace cpf_cnpj_test {

// Published numbers: the usual examples of the check-digit rule, and the
// CNPJs of the federal revenue, Banco do Brasil, Petrobras, Itaú and Caixa.
constexpr const char* kCpfsValidos[] = {"111.444.777-35", "11144477735", "529.982.247-25",
                                        "123.456.789-09", "935.411.347-80"};
constexpr const char* kCnpjsValidos[] = {
    "11.222.333/0001-81", "11222333000181",     "00.394.460/0058-87", "00.000.000/0001-91",
    "33.000.167/0001-01", "60.701.190/0001-04", "00.360.305/0001-04"};

TEST(CpfCnpj, PublishedNumbersAreValid) {
  for (const char* cpf : kCpfsValidos) {
    EXPECT_TRUE(cpf_valido(cpf)) << cpf;
    EXPECT_TRUE(documento_valido(cpf)) << cpf;
    EXPECT_FALSE(cnpj_valido(cpf)) << cpf;
  }
  for (const char* cnpj : kCnpjsValidos) {
    EXPECT_TRUE(cnpj_valido(cnpj)) << cnpj;
    EXPECT_TRUE(documento_valido(cnpj)) << cnpj;
    EXPECT_FALSE(cpf_valido(cnpj)) << cnpj;
  }
}

TEST(CpfCnpj, EveryWrongCheckDigitIsRefused) {
  for (const char* texto : {"11144477735", "52998224725", "11222333000181", "00394460005887"}) {
    const std::string valido = texto;
    for (std::size_t pos = valido.size() - 2; pos < valido.size(); ++pos) {
      for (char d = '0'; d <= '9'; ++d) {
        if (d == valido[pos]) continue;
        std::string errado = valido;
        errado[pos] = d;
        EXPECT_FALSE(documento_valido(errado)) << errado;
      }
    }
  }
  // A changed numeral in the body changes the check digits.
  EXPECT_FALSE(cpf_valido("111.444.778-35"));
  EXPECT_FALSE(cnpj_valido("11.222.334/0001-81"));
}

TEST(CpfCnpj, AllEqualNumeralsAreNoDocument) {
  for (char d = '0'; d <= '9'; ++d) {
    EXPECT_FALSE(cpf_valido(std::string(11, d))) << d;
    EXPECT_FALSE(cnpj_valido(std::string(14, d))) << d;
  }
  EXPECT_FALSE(documento_valido("000.000.000-00"));
  EXPECT_FALSE(documento_valido("00.000.000/0000-00"));
}

TEST(CpfCnpj, ValidityByCountOfNumerals) {
  EXPECT_TRUE(documento_valido(""));
  EXPECT_TRUE(documento_valido("  / . -"));
  EXPECT_TRUE(documento_valido("ISENTO"));
  EXPECT_FALSE(documento_valido("1234567890123"));      // 13 numerals
  EXPECT_FALSE(documento_valido("1114447773"));         // 10
  EXPECT_FALSE(documento_valido("111444777350"));       // 12
  EXPECT_FALSE(documento_valido("112223330001810"));    // 15
  EXPECT_TRUE(documento_valido("CPF 111 444 777 35"));  // only the numerals count
  // The validators themselves ignore only ".", "/" and "-".
  EXPECT_FALSE(cpf_valido("111 444 777 35"));
  EXPECT_FALSE(cnpj_valido("11222333000181 "));
  EXPECT_FALSE(cpf_valido(""));
  EXPECT_FALSE(cnpj_valido(""));
}

TEST(CpfCnpj, Masks) {
  EXPECT_EQ(formata_cnpj("11222333000181"), "11.222.333/0001-81");
  EXPECT_EQ(formata_cnpj("11.222.333/0001-81"), "11.222.333/0001-81");
  EXPECT_EQ(formata_cnpj("00000000000191"), "00.000.000/0001-91");
  EXPECT_EQ(formata_cpf("11144477735"), "111.444.777-35");
  EXPECT_EQ(formata_cpf(" 111 444 777 35 "), "111.444.777-35");
  EXPECT_EQ(formata_cpf("00000000191"), "000.000.001-91");
  // Another count of numerals: the text as it is.
  EXPECT_EQ(formata_cnpj("123"), "123");
  EXPECT_EQ(formata_cpf("11222333000181"), "11222333000181");
  EXPECT_EQ(formata_cnpj("11144477735"), "11144477735");
  EXPECT_EQ(formata_cpf(""), "");
}

}  // namespace cpf_cnpj_test
}  // namespace
}  // namespace vortaq::shell
