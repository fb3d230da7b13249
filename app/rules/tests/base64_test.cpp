// Tests of the Base64 encoder against RFC 4648.
#include "rules/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaq::shell {
namespace {
namespace base64_test {

TEST(Base64, Rfc4648Vectors) {
  struct Caso {
    const char* bytes;
    const char* texto;
  };
  const Caso casos[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Caso& c : casos) EXPECT_EQ(codifica_base64(c.bytes), c.texto) << c.bytes;
}

TEST(Base64, EveryByteValue) {
  // Bytes above 127 and the two last letters of the alphabet.
  EXPECT_EQ(codifica_base64(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  EXPECT_EQ(codifica_base64(std::string("\x00\x00\x00", 3)), "AAAA");
  EXPECT_EQ(codifica_base64(std::string("\xFF", 1)), "/w==");
  std::string todos;
  for (int i = 0; i < 256; ++i) todos += static_cast<char>(i);
  const std::string texto = codifica_base64(todos);
  EXPECT_EQ(texto.size(), 344u);
  EXPECT_EQ(texto.substr(0, 16), "AAECAwQFBgcICQoL");
  EXPECT_EQ(texto.substr(texto.size() - 8), "/P3+/w==");
}

}  // namespace base64_test
}  // namespace
}  // namespace vortaq::shell
