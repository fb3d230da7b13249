/*
 * Checks TDataEngine as the holder of settings, callback slots and sessions: what a new engine
 * reports, what the setters store or cut, and the order in which destruction releases what it
 * owns. Tests that change settings do so on an engine of their own on the stack, so nothing
 * carries over to the next test. The last one is the exception: it works on the single object
 * behind GetDataEngine and has to free it before it ends. The session tests plug in their own
 * TDataSession classes, whose destructors report or act while the engine is going away.
 */
#include "core/engine/data_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/sessions/data_session.h"
#include "library/digest/md5.h"

namespace vortaq {
namespace {
namespace data_engine_test {

TEST(DataEngine, NewEngineHasEveryDefault) {
  TDataEngine e;
  EXPECT_FALSE(e.Initialized());
  EXPECT_FALSE(e.IsServer());
  EXPECT_FALSE(e.IsWindows95());
  EXPECT_EQ(e.Server(), nullptr);
  EXPECT_FALSE(e.LargeFileSupport());
  EXPECT_EQ(e.MaximumFileSize(), 0);
  EXPECT_EQ(e.MaximumNumRecords(), 0);
  EXPECT_EQ(e.LockFileName(), "vortaq.lck");
  EXPECT_EQ(e.Signature(), "VORTAQ_SIG");
  EXPECT_TRUE(SameMD5Digest(e.SignatureDigest(), MD5DigestOfString("VORTAQ_SIG")));

  // The temporary extensions equal the ordinary ones, .dat, .idx and .blb, while backup and
  // upgrade files each have their own. The pairs hold copies of the texts, so the list doesn't
  // depend on the engine after this point.
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {e.DataExtension(), ".dat"},        {e.IndexExtension(), ".idx"},
      {e.BlobExtension(), ".blb"},        {e.DataBackupExtension(), ".dbk"},
      {e.IndexBackupExtension(), ".ibk"}, {e.BlobBackupExtension(), ".bbk"},
      {e.DataUpgradeExtension(), ".dup"}, {e.IndexUpgradeExtension(), ".iup"},
      {e.BlobUpgradeExtension(), ".bup"}, {e.DataTempExtension(), ".dat"},
      {e.IndexTempExtension(), ".idx"},   {e.BlobTempExtension(), ".blb"},
  };
  for (const auto& [actual, expected] : extensions) EXPECT_EQ(actual, expected);
  EXPECT_FALSE(e.TempTablesInDataDirectory());

  EXPECT_EQ(e.MaxDataBufferSize(), 32768);
  EXPECT_EQ(e.MaxDataBufferCount(), 8192);
  EXPECT_EQ(e.MaxIndexBufferSize(), 65536);
  EXPECT_EQ(e.MaxIndexBufferCount(), 8192);
  EXPECT_EQ(e.MaxBlobBufferSize(), 32768);
  EXPECT_EQ(e.MaxBlobBufferCount(), 8192);
  EXPECT_EQ(e.FilterIndexThreshhold(), 1);
  EXPECT_EQ(e.ReadLockWaitTime(), 3);
  EXPECT_EQ(e.ReadLockRetries(), 32768);
  EXPECT_EQ(e.WriteLockWaitTime(), 3);
  EXPECT_EQ(e.WriteLockRetries(), 32768);
  EXPECT_EQ(e.TransLockWaitTime(), 3);
  EXPECT_EQ(e.TransLockRetries(), 32768);
  EXPECT_EQ(e.MaxReadLockCount(), 100);

  // Braces refuse a narrowing conversion, so this list compiles only while each getter's type fits
  // in std::int64_t. A failure in the loop prints the value but not which getter gave it.
  const std::int64_t lockPositions[] = {
      e.FileLockByte(),        e.RecordLockByte(),     e.FileLockRange(),
      e.TransLockRange(),      e.ReadLockRange(),      e.WriteLockRange(),
      e.TransWriteLockRange(), e.RecordLockRange(),    e.TransLockByte(),
      e.ReadLockByte(),        e.WriteLockByte(),      e.TransWriteLockByte(),
      e.SemaphoreLockByte(),   e.SemaphoreLockRange(),
  };
  for (std::int64_t p : lockPositions) EXPECT_EQ(p, 0);

  EXPECT_EQ(e.LastErrorNumber(), 0);
  EXPECT_EQ(e.LastOSErrorNumber(), 0);
  EXPECT_EQ(e.LastSocketErrorNumber(), 0);
  EXPECT_EQ(e.LastErrorTableName(), "");
  EXPECT_EQ(e.LastErrorMessage(), "");
  EXPECT_EQ(e.LastErrorLine(), 0);
  EXPECT_EQ(e.FunctionCount(), 0);
  EXPECT_EQ(e.DataSessionCount(), 0u);

  EXPECT_EQ(e.CryptoInitCallback(), nullptr);
  EXPECT_EQ(e.CompressCallback(), nullptr);
  EXPECT_EQ(e.TriggerCallback(), nullptr);
  EXPECT_EQ(e.ErrorCallback(), nullptr);
  EXPECT_EQ(e.ServerProcedureCallback(), nullptr);
}

// Takes one or more settings of each kind: text, number and flag. A text longer than 255
// characters is cut without an error, so 300 x's go in and the first 255 come back.
TEST(DataEngine, SettingsKeepWhatIsSetAndCutLongTexts) {
  TDataEngine e;
  e.SetDataExtension(".tbl");
  e.SetMaxIndexBufferSize(131072);
  e.SetWriteLockRetries(7);
  e.SetTempTablesInDataDirectory(true);
  e.SetBlobTempExtension(std::string(300, 'x'));
  EXPECT_EQ(e.DataExtension(), ".tbl");
  EXPECT_EQ(e.MaxIndexBufferSize(), 131072);
  EXPECT_EQ(e.WriteLockRetries(), 7);
  EXPECT_TRUE(e.TempTablesInDataDirectory());
  EXPECT_EQ(e.BlobTempExtension(), std::string(255, 'x'));
}

// The version byte selects the text by position: 0 gives 1.00, 3 gives 1.08 and 6 gives 4.00. A
// byte from outside that range is not valid and gives an empty text; 7 is the first such value and
// 255 the largest a byte can hold.
TEST(DataEngine, TableFileVersions) {
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // The counter is an int so that a failure prints a number; a std::uint8_t would be streamed as a
  // character.
  for (int v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TDataEngine::ValidVersion(static_cast<std::uint8_t>(v))) << v;
    EXPECT_EQ(TDataEngine::VersionToStr(static_cast<std::uint8_t>(v)), texts[v]);
  }
  for (int v : {7, 8, 100, 255}) {
    EXPECT_FALSE(TDataEngine::ValidVersion(static_cast<std::uint8_t>(v))) << v;
    EXPECT_EQ(TDataEngine::VersionToStr(static_cast<std::uint8_t>(v)), "") << v;
  }
}

// Two digests are accepted at any time: that of the current signature and that of the default
// text. The second stays valid after SetSignature, while the digest of an unrelated text is
// refused.
TEST(DataEngine, SignatureDigestFollowsTheTextAndReadersAcceptTheDefault) {
  TDataEngine e;
  const TMD5Digest defaultDigest = MD5DigestOfString("VORTAQ_SIG");
  EXPECT_TRUE(SameMD5Digest(TDataEngine::DefaultSignatureDigest(), defaultDigest));

  e.SetSignature("Oficina Central");
  EXPECT_EQ(e.Signature(), "Oficina Central");
  EXPECT_TRUE(SameMD5Digest(e.SignatureDigest(), MD5DigestOfString("Oficina Central")));
  EXPECT_TRUE(e.IsValidSignatureDigest(MD5DigestOfString("Oficina Central")));
  EXPECT_TRUE(e.IsValidSignatureDigest(defaultDigest));
  EXPECT_FALSE(e.IsValidSignatureDigest(MD5DigestOfString("Outra Loja")));

  // The empty text digests zero bytes (RFC 1321).
  e.SetSignature("");
  EXPECT_EQ(MD5DigestToHex(e.SignatureDigest()), "D41D8CD98F00B204E9800998ECF8427E");

  // The cut comes before the digest. Of 300 characters 255 are kept, and the digest is that of the
  // kept text, so it still agrees with what Signature() returns.
  e.SetSignature(std::string(300, 's'));
  EXPECT_EQ(e.Signature().size(), 255u);
  EXPECT_TRUE(SameMD5Digest(e.SignatureDigest(), MD5DigestOfString(std::string(255, 's'))));
}

TEST(DataEngine, SlotSettersStoreBothHalvesAndEmptyTheSlot) {
  TDataEngine e;
  // Neither lambda captures anything, which is what lets them convert to the plain function
  // pointers a slot holds.
  auto notify = [](TClientData) { return true; };
  auto logCount = [](TClientData, std::int32_t& n) {
    n = 3;
    return true;
  };
  e.SetServerStartCallback(42, notify);
  e.SetServerLogCountCallback(-7, logCount);
  EXPECT_EQ(e.ServerStartClientData(), 42);
  EXPECT_EQ(e.ServerStartCallback(), static_cast<pServerNotifyCallback>(notify));
  EXPECT_EQ(e.ServerLogCountClientData(), -7);
  EXPECT_EQ(e.ServerStopCallback(), nullptr);
  // Emptying a slot goes through the same setter, which must overwrite the client data too: 42
  // becomes 0 and doesn't linger beside a null callback.
  e.SetServerStartCallback(0, nullptr);
  EXPECT_EQ(e.ServerStartCallback(), nullptr);
  EXPECT_EQ(e.ServerStartClientData(), 0);
}

TEST(DataEngine, SessionsAreRegisteredAndClosedOnce) {
  TDataEngine e;
  TDataSession* a = e.StartDataSession();
  TDataSession* b = e.StartDataSession();
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(&a->Engine(), &e);
  EXPECT_EQ(e.DataSessionCount(), 2u);
  EXPECT_TRUE(e.IsDataSession(a));

  // From here on the test uses this pointer only as an address to look up and no longer reads
  // through it.
  e.CloseDataSession(a);
  EXPECT_EQ(e.DataSessionCount(), 1u);
  EXPECT_FALSE(e.IsDataSession(a));
  e.CloseDataSession(a);  // not registered any more: nothing happens
  e.CloseDataSession(nullptr);
  EXPECT_EQ(e.DataSessionCount(), 1u);
  EXPECT_TRUE(e.IsDataSession(b));
}

// A session that reports what it saw of its engine when it is freed.
class WatchedSession : public TDataSession {
 public:
  WatchedSession(TDataEngine& engine, std::function<void(const TDataEngine&)> onFree)
      : TDataSession(engine), onFree_(std::move(onFree)) {}
  // Runs before the TDataSession part is destroyed, so Engine() can still be called. The function
  // must not be empty, as calling an empty std::function throws, and a throw leaving a destructor
  // ends the program.
  ~WatchedSession() override { onFree_(Engine()); }

 private:
  std::function<void(const TDataEngine&)> onFree_;
};

// The using declaration offers AddDataSession publicly, so a test can hand the engine sessions of
// its own classes instead of those StartDataSession makes.
class SessionEngine : public TDataEngine {
 public:
  using TDataEngine::AddDataSession;
};

// Fills the first slot of the caller's array with a zeroed block and reports one entry through the
// count. The block comes from calloc, so it has to be released with free and not with delete.
bool OneFunction(TClientData, std::uint16_t& count, TFunctionDefinition** definitions,
                 std::uint16_t) {
  definitions[0] = static_cast<TFunctionDefinition*>(std::calloc(1, 260));
  count = 1;
  return true;
}

TEST(DataEngine, DestroyFreesSessionsBeforeWhatTheyUse) {
  // Both vectors are declared outside the inner block because the sessions write to them while the
  // engine is destroyed at its closing brace.
  std::vector<std::string> freed;
  std::vector<std::uint16_t> functionsSeen;
  {
    SessionEngine e;
    e.SetGetCustomFunctionsCallback(0, OneFunction);
    e.LoadFunctionDefinitions();
    // Without a loaded function the counts recorded later would prove nothing, so the test stops
    // here if loading failed.
    ASSERT_EQ(e.FunctionCount(), 1);
    for (const char* name : {"first", "second", "third"}) {
      // The name is captured by value since the loop variable is gone when the callback runs. The
      // vectors outlive the engine and can be captured by reference.
      e.AddDataSession(std::make_unique<WatchedSession>(e, [&, name](const TDataEngine& engine) {
        freed.push_back(name);
        functionsSeen.push_back(engine.FunctionCount());
      }));
    }
  }
  // Sessions go in reverse order of adding, and each still sees a function count of 1, so the
  // definitions outlast the last session.
  EXPECT_EQ(freed, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(functionsSeen, (std::vector<std::uint16_t>{1, 1, 1}));
}

TEST(DataEngine, ASessionClosingItselfWhileFreedIsHarmless) {
  std::vector<std::string> freed;
  {
    SessionEngine e;
    TDataSession* s = e.AddDataSession(
        std::make_unique<WatchedSession>(e, [&](const TDataEngine&) { freed.push_back("s"); }));
    (void)s;
    class SelfClosing : public TDataSession {
     public:
      using TDataSession::TDataSession;
      // Calls back into the engine that is already freeing this session. The engine must not find
      // it registered and delete it a second time.
      ~SelfClosing() override { Engine().CloseDataSession(this); }
    };
    e.AddDataSession(std::make_unique<SelfClosing>(e));
  }
  // One entry shows that the other session was still freed, and only once, despite the call made
  // in the middle of the teardown.
  EXPECT_EQ(freed, std::vector<std::string>{"s"});
}

TEST(DataEngine, ProcessEngineIsOneObjectUntilFreed) {
  TDataEngine* first = GetDataEngine();
  EXPECT_EQ(GetDataEngine(), first);
  first->SetDataExtension(".xyz");
  FreeDataEngine();
  TDataEngine* second = GetDataEngine();
  ASSERT_NE(second, nullptr);
  // The new object is told apart by its default setting, not by its address, because the allocator
  // may reuse the memory of the freed one.
  EXPECT_EQ(second->DataExtension(), ".dat");
  FreeDataEngine();
  FreeDataEngine();  // none left: nothing happens
}

}  // namespace data_engine_test
}  // namespace
}  // namespace vortaq
