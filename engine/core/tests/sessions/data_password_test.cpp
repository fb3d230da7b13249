#include "core/sessions/data_password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/digest/md5.h"

namespace vortaq {
namespace {

// The form a protected table stores: the password's digest enciphered with
// the password's own cipher.
TMD5Digest StoredForm(TDataEngine& Engine, const TDataPassword& Password) {
  TMD5Digest stored = Password.Digest();
  Engine.Encrypt(Password.Data(), &stored, sizeof stored);
  return stored;
}

class DataPasswordTest : public ::testing::Test {
 protected:
  TDataEngine engine_;
  TDataSession session_{engine_};
};

TEST_F(DataPasswordTest, InitializeKeepsTextDigestAndAnOwnedCipher) {
  TDataPassword password(session_);
  password.Initialize("Segredo");
  EXPECT_EQ(password.Password(), "Segredo");
  EXPECT_TRUE(SameMD5Digest(password.Digest(), MD5DigestOfString("Segredo")));
  ASSERT_NE(password.Data(), nullptr);
  EXPECT_TRUE(password.OwnsData());
  EXPECT_GT(password.DataSize(), 0u);
  EXPECT_EQ(password.DataSession(), &session_);
}

TEST_F(DataPasswordTest, ComparePasswordCountsLetterCase) {
  TDataPassword password(session_);
  password.Initialize("Segredo");
  struct Case {
    const char* text;
    bool equal;
  } cases[] = {
      {"Segredo", true}, {"segredo", false}, {"SEGREDO", false}, {"Segredo ", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(password.ComparePassword(c.text), c.equal) << c.text;
}

TEST_F(DataPasswordTest, CompareDigestAcceptsOnlyItsOwnStoredForm) {
  TDataPassword mine(session_);
  mine.Initialize("Segredo");
  TDataPassword other(session_);
  other.Initialize("segredo");

  const TMD5Digest stored = StoredForm(engine_, mine);
  EXPECT_TRUE(mine.CompareDigest(stored));
  EXPECT_FALSE(other.CompareDigest(stored));
  // The plain digest is not the stored form.
  EXPECT_FALSE(mine.CompareDigest(mine.Digest()));
}

TEST_F(DataPasswordTest, CopySharesTheCipherWithoutOwningIt) {
  auto original = std::make_unique<TDataPassword>(session_);
  original->Initialize("Segredo");
  const TMD5Digest stored = StoredForm(engine_, *original);
  {
    TDataPassword copy(session_);
    copy.Copy(*original);
    EXPECT_EQ(copy.Password(), "Segredo");
    EXPECT_EQ(copy.Data(), original->Data());
    EXPECT_FALSE(copy.OwnsData());
    EXPECT_EQ(copy.DataSize(), 0u);
    EXPECT_TRUE(copy.CompareDigest(stored));
  }
  // The copy is gone; the original's cipher still works (a double free or
  // a use after free would show here under the sanitizers).
  EXPECT_TRUE(original->CompareDigest(stored));
}

TEST_F(DataPasswordTest, InitializingAgainReplacesTheOwnedCipher) {
  TDataPassword password(session_);
  password.Initialize("um");
  password.Initialize("dois");
  EXPECT_EQ(password.Password(), "dois");
  EXPECT_TRUE(password.CompareDigest(StoredForm(engine_, password)));
}

}  // namespace
}  // namespace vortaq
