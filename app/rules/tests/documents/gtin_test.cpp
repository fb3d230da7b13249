// Tests of the GTIN check digit (the GS1 rule).
#include "rules/documents/gtin.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaq::shell {
namespace {
namespace gtin_test {

TEST(Gtin, PublishedCodesOfEachLength) {
  for (const char* codigo : {"96385074", "73513537",              // GTIN-8
                             "036000291452",                      // GTIN-12 (UPC-A)
                             "4006381333931", "7891000315507",    // GTIN-13
                             "5401000001236",                     // a customer's id
                             "00012345678905", "10012345678902",  // GTIN-14
                             "00000000", "4006-3813.3393/1"}) {
    EXPECT_TRUE(gtin_valido(codigo)) << codigo;
  }
}

TEST(Gtin, AnyOtherCheckDigitIsRefused) {
  for (const std::string valido : {"96385074", "036000291452", "4006381333931", "10012345678902"}) {
    for (char d = '0'; d <= '9'; ++d) {
      if (d == valido.back()) continue;
      std::string errado = valido;
      errado.back() = d;
      EXPECT_FALSE(gtin_valido(errado)) << errado;
    }
  }
}

TEST(Gtin, LengthsAndCharacters) {
  for (const char* codigo :
       {"", "0", "1234567", "963850740", "40063813339310", "400638133393", "0400638133393100",
        "4006381333931 ", " 4006381333931", "400638133393X", "4006381333931\n"}) {
    EXPECT_FALSE(gtin_valido(codigo)) << codigo;
  }
  // Two numerals swapped next to each other are caught unless they differ
  // by 5.
  EXPECT_FALSE(gtin_valido("4006383133931"));
}

}  // namespace gtin_test
}  // namespace
}  // namespace vortaq::shell
