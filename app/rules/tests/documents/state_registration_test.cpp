// Tests of the state registrations of the 27 federation units.
#include "rules/documents/state_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "library/values/rtl_errors.h"

namespace vortaq::shell {
namespace {
namespace state_registration_test {

struct CasoIe {
  const char* uf;
  const char* ie;
  const char* formatada;
};

// Valid registrations of every unit and each of its forms: the examples
// that SINTEGRA publishes for each unit and, for branches its examples do
// not reach, registrations worked out by hand with the unit's rule (the sums
// are in the comments).
constexpr CasoIe kValidas[] = {
    {"AC", "0100482300112", "01.004.823/001-12"},
    {"AL", "240000048", "240000048"},
    {"AP", "030123459", "030123459"},
    {"AP", "030175005", "030175005"},     // 9 + 85 = 94, 94 mod 11 = 6, 11 - 6
    {"AP", "030170071", "030170071"},     // 9 + 79 = 88, remainder 0: d = 1
    {"AP", "030191009", "030191009"},     // 0 + 79, 79 mod 11 = 2, 11 - 2
    {"AP", "030000020", "030000020"},     // 5 + 28 = 33, remainder 0: d = 0
    {"AM", "041187890", "04.118.789-0"},  // 155 mod 11 = 1
    {"AM", "000000019", "00.000.001-9"},  // sum 2, below 11: 11 - 2
    {"BA", "12345663", "123456-63"},
    {"BA", "100000306", "1000003-06"},
    {"BA", "61234557", "612345-57"},    // first numeral 6: modulo 11
    {"BA", "070000096", "0700000-96"},  // second numeral 7: modulo 11
    {"CE", "060000015", "06000001-5"},
    {"DF", "0730000100109", "07300001001-09"},
    {"ES", "082560013", "08256001-3"},  // 140 mod 11 = 8, 11 - 8
    {"GO", "109876547", "10.987.654-7"},
    {"GO", "101031051", "10.103.105-1"},  // remainder 1 inside 10103105..10119997
    {"GO", "101200030", "10.120.003-0"},  // remainder 1 outside it
    {"GO", "110944020", "11.094.402-0"},
    {"GO", "110944021", "11.094.402-1"},
    {"GO", "111234565", "11.123.456-5"},  // 245 mod 11 = 3, 11 - 3
    {"GO", "150000006", "15.000.000-6"},  // 49 mod 11 = 5, 11 - 5
    {"MA", "120000385", "120000385"},
    {"MT", "00130000019", "0013000001-9"},
    {"MT", "130000019", "0013000001-9"},  // read with zeros in front
    {"MT", "19", "0000000001-9"},         // 2 mod 11, 11 - 2
    {"MT", "12345679", "0001234567-9"},   // 156 mod 11 = 2, 11 - 2
    {"MS", "283115947", "28311594-7"},
    {"MG", "0623079040081", "062.307.904/0081"},
    {"PA", "159999995", "15-999999-5"},
    {"PB", "060000015", "06000001-5"},
    {"PR", "1234567850", "123.45678-50"},
    {"PE", "032141840", "0321418-40"},
    {"PE", "18100100000049", "18.1.001.0000004-9"},
    {"PI", "012345679", "012345679"},
    {"RJ", "99999993", "99.999.99-3"},
    {"RN", "200400401", "20.040.040-1"},
    {"RN", "2000400400", "20.0.040.040-0"},
    {"RS", "2243658792", "224/3658792"},
    {"RO", "00000000625213", "0000000062521-3"},
    {"RO", "101625213", "101.62521-3"},
    {"RR", "240066281", "24006628-1"},
    {"SC", "251040852", "251.040.852"},
    {"SP", "110042490114", "110.042.490.114"},
    {"SP", "P011004243002", "P-01100424.3/002"},
    {"SE", "271234563", "27123456-3"},
    {"TO", "29010227836", "29010227836"},
    {"TO", "290227836", "290227836"},  // 170 mod 11 = 5, 11 - 5
};

TEST(StateRegistration, PublishedAndWorkedRegistrationsAreValid) {
  for (const CasoIe& c : kValidas) {
    EXPECT_TRUE(ie_valida(c.ie, c.uf)) << c.uf << " " << c.ie;
    EXPECT_TRUE(ie_valida(c.formatada, c.uf)) << c.uf << " " << c.formatada;
    EXPECT_EQ(formata_ie(c.ie, c.uf), c.formatada) << c.uf << " " << c.ie;
    EXPECT_EQ(formata_ie(c.formatada, c.uf), c.formatada) << c.uf << " " << c.formatada;
  }
}

TEST(StateRegistration, AnotherCheckDigitIsRefused) {
  for (const CasoIe& c : kValidas) {
    const std::string valida = c.ie;
    if (valida == "110944020" || valida == "110944021") continue;  // both digits were issued
    if (valida.front() == 'P') continue;                           // below
    for (char d = '0'; d <= '9'; ++d) {
      if (d == valida.back()) continue;
      std::string errada = valida;
      errada.back() = d;
      EXPECT_FALSE(ie_valida(errada, c.uf)) << c.uf << " " << errada;
    }
  }
}

TEST(StateRegistration, RuralProducersHaveOneCheckDigit) {
  // P, eight numerals, the check digit, three free numerals.
  EXPECT_TRUE(ie_valida("P-01100424.3/009", "SP"));
  EXPECT_TRUE(ie_valida("p011004243123", "SP"));
  for (char d = '0'; d <= '9'; ++d) {
    if (d == '3') continue;
    EXPECT_FALSE(ie_valida(std::string("P01100424") + d + "002", "SP")) << d;
  }
}

TEST(StateRegistration, RegistrationsBelongToTheirUnit) {
  EXPECT_FALSE(ie_valida("110042490114", "RJ"));
  EXPECT_FALSE(ie_valida("99999993", "SP"));
  EXPECT_FALSE(ie_valida("P011004243002", "MG"));  // rural producers are of SP
  EXPECT_FALSE(ie_valida("110042490114", ""));
  EXPECT_FALSE(ie_valida("110042490114", "XX"));
  EXPECT_TRUE(ie_valida("110042490114", "sp"));
  EXPECT_TRUE(ie_valida(" 110.042.490.114 ", " Sp "));
}

TEST(StateRegistration, PrefixesCountsAndCharacters) {
  // Right check digits under a prefix the unit does not issue.
  EXPECT_FALSE(ie_valida("0210048230049", "AC"));  // AC begins 01
  EXPECT_FALSE(ie_valida("250000040", "AL"));      // AL begins 24: 660 mod 11 = 0
  EXPECT_FALSE(ie_valida("130000388", "MA"));      // MA begins 12: 58 mod 11 = 3
  EXPECT_FALSE(ie_valida("293115940", "MS"));      // MS begins 28
  EXPECT_FALSE(ie_valida("169999998", "PA"));      // PA begins 15
  EXPECT_FALSE(ie_valida("210400404", "RN"));      // RN begins 20
  EXPECT_FALSE(ie_valida("140066280", "RR"));      // RR begins 24: 153 mod 9 = 0
  EXPECT_FALSE(ie_valida("29040227836", "TO"));    // kind 04 does not exist
  EXPECT_FALSE(ie_valida("1100424901140", "SP"));
  EXPECT_FALSE(ie_valida("11004249011", "SP"));
  EXPECT_FALSE(ie_valida("11004249011A", "SP"));
  EXPECT_FALSE(ie_valida("110 042 490 114", "SP"));
  EXPECT_FALSE(ie_valida("", "SP"));
  EXPECT_FALSE(ie_valida("P01100424300", "SP"));
  EXPECT_FALSE(ie_valida("000000000", "AM"));  // sum 0: no numeral fits
}

// The prefix each unit issues and the counts of numerals it has, unit by
// unit: right check digits under another prefix, a numeral fewer, and for
// MT, whose shorter registrations are read with zeros in front, every
// count from 1 to 10. Worked out with each unit's rule.
struct CasoPrefixo {
  const char* uf;
  const char* ie;
  bool valida;
};

constexpr CasoPrefixo kPrefixosECurtas[] = {
    {"AC", "0200482300194", false},  // AC begins 01
    {"AC", "100482300112", false},
    {"AL", "250000040", false},  // AL begins 24
    {"AL", "241000041", false},  // kinds of company: 0, 3, 5, 7, 8
    {"AL", "242000045", false},
    {"AL", "243000049", true},
    {"AL", "244000042", false},
    {"AL", "245000046", true},
    {"AL", "246000040", false},
    {"AL", "247000043", true},
    {"AL", "248000047", true},
    {"AL", "249000040", false},
    {"AL", "24000048", false},
    {"AP", "040123456", false},  // AP begins 03
    {"AP", "020123456", false},
    {"AP", "30123459", false},
    {"AM", "990000010", true},  // no prefix
    {"AM", "41187890", false},
    {"BA", "2345663", false},
    {"CE", "990000010", true},  // no prefix
    {"CE", "60000015", false},
    {"DF", "0830000100172", false},  // DF begins 07
    {"DF", "0630000100129", false},
    {"DF", "730000100109", false},
    {"ES", "990000010", true},  // no prefix
    {"ES", "82560013", false},
    {"GO", "109876547", true},  // GO begins 10, 11 or 15
    {"GO", "111234565", true},
    {"GO", "151234566", true},
    {"GO", "121234568", false},
    {"GO", "140000003", false},
    {"GO", "201234564", false},
    {"GO", "10987654", false},
    {"MA", "130000388", false},  // MA begins 12
    {"MA", "20000385", false},
    {"MT", "0", true},  // 1 to 10 numerals: zeros in front
    {"MT", "19", true},
    {"MT", "124", true},
    {"MT", "1236", true},
    {"MT", "12343", true},
    {"MT", "123455", true},
    {"MT", "1234560", true},
    {"MT", "12345679", true},
    {"MT", "123456789", true},
    {"MT", "1234567897", true},
    {"MT", "12345678900", true},  // no prefix
    {"MT", "12345678", false},    // 00012345678: the digit is 9
    {"MT", "1", false},
    {"MT", "000130000019", false},  // twelve numerals are not cut
    {"MS", "293115940", false},     // MS begins 28
    {"MS", "83115947", false},
    {"MG", "9993079040065", true},  // the municipality, no prefix
    {"MG", "623079040081", false},
    {"PA", "169999998", false},  // PA begins 15
    {"PA", "59999995", false},
    {"PB", "990000010", true},  // no prefix
    {"PB", "60000015", false},
    {"PR", "9934567800", true},  // no prefix
    {"PR", "234567850", false},
    {"PE", "32141840", false},
    {"PE", "8100100000049", false},
    {"PI", "990000010", true},  // no prefix
    {"PI", "12345679", false},
    {"RJ", "12345674", true},  // no prefix
    {"RJ", "9999993", false},
    {"RN", "210400404", false},  // RN begins 20
    {"RN", "00400401", false},
    {"RS", "243658792", false},
    {"RO", "01625213", false},
    {"RO", "0000000625213", false},
    {"RR", "250066283", false},  // RR begins 24
    {"RR", "40066281", false},
    {"SC", "990000010", true},  // no prefix
    {"SC", "51040852", false},
    {"SP", "10042490114", false},
    {"SE", "990000010", true},  // no prefix
    {"SE", "71234563", false},
    {"TO", "29990227836", true},  // kinds 01, 02, 03 and 99
    {"TO", "29040227836", false},
    {"TO", "90227836", false},
    {"TO", "2901022783", false},
};

TEST(StateRegistration, PrefixesAndShortRegistrationsOfEveryUnit) {
  for (const CasoPrefixo& c : kPrefixosECurtas)
    EXPECT_EQ(ie_valida(c.ie, c.uf), c.valida) << c.uf << " " << c.ie;
  // Every unit has its cases.
  for (const char* uf :
       {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
        "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"}) {
    EXPECT_TRUE(std::any_of(std::begin(kPrefixosECurtas), std::end(kPrefixosECurtas),
                            [&](const CasoPrefixo& c) { return std::string(c.uf) == uf; }))
        << uf;
  }
  EXPECT_EQ(formata_ie("0", "MT"), "0000000000-0");
  EXPECT_EQ(formata_ie("1", "MT"), "0000000000-1");  // the mask does not check
}

TEST(StateRegistration, ExemptEverywhere) {
  for (const char* uf : {"AC", "SP", "rs", "DF"}) {
    EXPECT_TRUE(ie_valida("ISENTO", uf)) << uf;
    EXPECT_TRUE(ie_valida(" isento ", uf)) << uf;
    EXPECT_EQ(formata_ie("Isento", uf), "ISENTO") << uf;
  }
  EXPECT_FALSE(ie_valida("ISENTO", "XX"));
  EXPECT_FALSE(ie_valida("ISENTA", "SP"));
}

TEST(StateRegistration, FormattingFailsWithoutAMask) {
  EXPECT_THROW(formata_ie("110042490114", "XX"), EConvertError);
  EXPECT_THROW(formata_ie("110042490114", ""), EConvertError);
  EXPECT_THROW(formata_ie("11004249011", "SP"), EConvertError);
  EXPECT_THROW(formata_ie("", "SP"), EConvertError);
  EXPECT_THROW(formata_ie("12A456789", "SC"), EConvertError);
  // The check digits are the validator's business, not the mask's.
  EXPECT_EQ(formata_ie("251040853", "SC"), "251.040.853");
}

TEST(StateRegistration, TheTwentySevenUnits) {
  int unidades = 0;
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) unidades += uf_valida(std::string{a, b}) ? 1 : 0;
  }
  EXPECT_EQ(unidades, 27);
  for (const char* uf :
       {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
        "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"}) {
    EXPECT_TRUE(uf_valida(uf)) << uf;
  }
  for (const char* uf : {"sp", "Sp", "", "S", "SPX", " SP", "EX"})
    EXPECT_FALSE(uf_valida(uf)) << uf;
}

}  // namespace state_registration_test
}  // namespace
}  // namespace vortaq::shell
