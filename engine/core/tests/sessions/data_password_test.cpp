/*
 * Checks how a TDataPassword derives its digest, cipher key data and check value from a text, and
 * how copies share that key data. The expected values are built separately from the MD5 and
 * Blowfish routines, so the class is not compared with itself.
 */
#include "core/sessions/data_password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/digest/blowfish.h"

namespace vortaq {
namespace {
namespace data_password_test {

// The stored check value of a password: its digest enciphered with the
// cipher keyed by that digest.
TMD5Digest CheckValue(std::string_view Password) {
  // The digest is both the key and the data: the cipher must be set up before the buffer is
  // enciphered in place, or the key would already be changed.
  TMD5Digest digest = MD5DigestOfString(Password);
  TBlowfishContext context;
  BlowfishInit(context, &digest, sizeof digest);
  BlowfishEncryptBuffer(context, &digest, sizeof digest);
  return digest;
}

// The session is built on the engine, so the engine is declared first and destroyed last.
class DataPassword : public ::testing::Test {
 protected:
  TDataEngine engine_;
  TDataSession session_{engine_};
};

TEST_F(DataPassword, APasswordKnowsItsTextDigestAndCheckValue) {
  TDataPassword password(&session_);
  password.Initialize("segredo");
  EXPECT_EQ(password.Password(), "segredo");
  EXPECT_TRUE(SameMD5Digest(password.Digest(), MD5DigestOfString("segredo")));
  EXPECT_NE(password.Data(), nullptr);
  EXPECT_EQ(password.DataSize(), sizeof(TBlowfishContext));
  EXPECT_TRUE(password.CompareDigest(CheckValue("segredo")));
  EXPECT_FALSE(password.CompareDigest(CheckValue("Segredo")));
  // The bare digest is refused; only its enciphered form counts as the check value.
  EXPECT_FALSE(password.CompareDigest(MD5DigestOfString("segredo")));
  EXPECT_TRUE(password.ComparePassword("segredo"));
  EXPECT_FALSE(password.ComparePassword("SEGREDO"));
}

TEST_F(DataPassword, ACopySharesTheKeyDataAndKeepsItAlive) {
  // A password can be made without a session and filled later by Copy.
  TDataPassword copy(nullptr);
  EXPECT_FALSE(copy.CompareDigest(CheckValue("")));  // no key data yet
  {
    auto original = std::make_unique<TDataPassword>(&session_);
    original->Initialize("segredo");
    copy.Copy(*original);
    // Equal pointers show that the key data is shared, not duplicated, so it must outlive
    // whichever holder goes first.
    EXPECT_EQ(copy.Data(), original->Data());
  }
  // The original is gone; the copy still enciphers with the same key.
  std::uint8_t block[16];
  std::memset(block, 7, sizeof block);
  std::uint8_t expected[16];
  std::memcpy(expected, block, sizeof block);
  TMD5Digest key = MD5DigestOfString("segredo");
  TBlowfishContext context;
  BlowfishInit(context, &key, sizeof key);
  BlowfishEncryptBuffer(context, expected, sizeof expected);
  // Enciphers in place with the key data that was first made for the destroyed original.
  engine_.Encrypt(copy.Data(), block, sizeof block);
  EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0);
  EXPECT_TRUE(copy.CompareDigest(CheckValue("segredo")));
  copy.Clear();
  EXPECT_EQ(copy.Data(), nullptr);
  EXPECT_EQ(copy.Password(), "");
}

}  // namespace data_password_test
}  // namespace
}  // namespace vortaq
