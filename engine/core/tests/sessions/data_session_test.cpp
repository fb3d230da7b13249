#include "core/sessions/data_session.h"

#include <gtest/gtest.h>

#include "core/engine/data_engine.h"
#include "library/digest/blowfish.h"

namespace vortaq {
namespace {

TMD5Digest CheckValue(std::string_view Password) {
  TMD5Digest digest = MD5DigestOfString(Password);
  TBlowfishContext context;
  BlowfishInit(context, &digest, sizeof digest);
  BlowfishEncryptBuffer(context, &digest, sizeof digest);
  return digest;
}

class DataSession : public ::testing::Test {
 protected:
  TDataEngine engine_;
  TDataSession session_{engine_};
};

TEST_F(DataSession, LockSettingsStartAtTheirDefaults) {
  EXPECT_EQ(session_.LockRetries(), 15);
  EXPECT_EQ(session_.LockWait(), 100);
  EXPECT_FALSE(session_.IsRemote());
  EXPECT_FALSE(session_.ForceBufferFlush());
  EXPECT_FALSE(session_.StrictChangeDetection());
}

TEST_F(DataSession, APasswordIsKnownOnceAndLetterCaseCounts) {
  session_.AddPassword("segredo");
  TDataPassword* first = session_.GetDataPassword("segredo");
  ASSERT_NE(first, nullptr);
  session_.AddPassword("segredo");
  session_.AddPassword("");
  EXPECT_EQ(session_.GetDataPassword("segredo"), first);
  EXPECT_FALSE(session_.CheckForPassword(""));
  EXPECT_FALSE(session_.CheckForPassword("Segredo"));
  session_.AddPassword("Segredo");
  EXPECT_NE(session_.GetDataPassword("Segredo"), first);
  EXPECT_EQ(session_.GetPasswordForDigest(CheckValue("segredo")), first);
  EXPECT_EQ(session_.GetPasswordForDigest(CheckValue("Segredo")),
            session_.GetDataPassword("Segredo"));
  EXPECT_EQ(session_.GetPasswordForDigest(CheckValue("outro")), nullptr);
}

TEST_F(DataSession, ADeletedPasswordIsKeptAndTakenBackWithItsKeyData) {
  session_.AddPassword("segredo");
  session_.AddPassword("outro");
  TDataPassword* first = session_.GetDataPassword("segredo");
  void* key = first->Data();
  session_.DeletePassword("segredo");
  EXPECT_FALSE(session_.CheckForPassword("segredo"));
  EXPECT_TRUE(session_.CheckForPassword("outro"));
  session_.AddPassword("segredo");
  EXPECT_EQ(session_.GetDataPassword("segredo"), first);
  EXPECT_EQ(session_.GetDataPassword("segredo")->Data(), key);
  session_.DeleteAllPasswords();
  EXPECT_FALSE(session_.CheckForPassword("segredo"));
  EXPECT_FALSE(session_.CheckForPassword("outro"));
  session_.AddPassword("outro");
  EXPECT_TRUE(session_.CheckForPassword("outro"));
}

bool Answer(TClientData ClientData) {
  return ClientData != 0;
}

TEST_F(DataSession, AskingForAPasswordCallsTheHook) {
  EXPECT_FALSE(session_.AskForPassword());
  session_.SetPasswordCallback(1, Answer);
  EXPECT_TRUE(session_.AskForPassword());
  session_.SetPasswordCallback(0, Answer);
  EXPECT_FALSE(session_.AskForPassword());
}

}  // namespace
}  // namespace vortaq
