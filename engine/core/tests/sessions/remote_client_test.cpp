// The seam between a remote session and its client: the session makes its
// client through the registered factory, and every request releases the
// request lock however it ends (a lost connection before the message, a
// refused exchange, a damaged reply).
#include "core/sessions/remote_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"

namespace vortaq {
namespace {
namespace remote_client_test {

// What the fake client was asked, and how it fails.
struct Script {
  // Counts the factory's calls, which shows whether a session makes its client once or again and
  // again.
  int made = 0;
  // Starts and ends must match after a request, whether it succeeded or raised an error.
  int starts = 0;
  int ends = 0;
  bool connectionLost = false;  // CheckForConnection raises 11276
  bool refused = false;         // CheckForException raises 11294
  std::vector<std::string> packed;
  std::vector<std::string> reply;  // items the reply holds
};

// The factory is a plain function pointer with no room for test data, so the fake reaches the
// running test's script through this global. It is set only while a RemoteClientSeam fixture
// exists.
Script* gScript = nullptr;

// Stands in for a real connection. The settings give fixed answers and ignore changes, while the
// request methods count, record or fail as the script says.
class FakeClient final : public TRemoteClient {
 public:
  explicit FakeClient(TDataEngine& Engine) : FEngine(Engine) {}

  const std::string& Host() const override { return FText; }
  void SetHost(std::string_view) override {}
  const std::string& Address() const override { return FText; }
  void SetAddress(std::string_view) override {}
  std::int32_t Port() const override { return 0; }
  void SetPort(std::int32_t) override {}
  const std::string& Service() const override { return FText; }
  void SetService(std::string_view) override {}
  const std::string& UserName() const override { return FText; }
  void SetUserName(std::string_view) override {}
  const std::string& Password() const override { return FText; }
  void SetPassword(std::string_view) override {}
  bool Ping() const override { return false; }
  void SetPing(bool) override {}
  std::uint16_t PingInterval() const override { return 60; }
  void SetPingInterval(std::uint16_t) override {}
  bool Tracing() const override { return false; }
  void SetTracing(bool) override {}

  // Reports a live, logged-in connection from the start, so the session has no need to connect
  // first.
  bool Connected() const override { return true; }
  bool LoggedIn() const override { return true; }
  std::int64_t RemoteEngineVersion() const override { return 42900; }
  std::int32_t RemoteEngineBuildNumber() const override { return 1; }
  std::string GetRemoteEngineVersion() const override { return "4.29 Build 1"; }
  void Connect() override {}
  void Disconnect() override {}
  void Login() override {}
  void Logout() override {}

  void StartRemoteRequest() override { ++gScript->starts; }
  void EndRemoteRequest() override { ++gScript->ends; }
  void CheckForConnection() override {
    if (gScript->connectionLost) FEngine.RaiseError(VORTAQ_REMOTECOMMLOST);
  }
  void BeginPack(std::uint16_t) override { gScript->packed.clear(); }
  // Stores the bytes with their length, so zero bytes inside an item are kept.
  void Pack(const void* Buffer, std::int32_t Size) override {
    gScript->packed.emplace_back(static_cast<const char*>(Buffer), static_cast<std::size_t>(Size));
  }
  void EndPack() override {}
  std::uint16_t SendReceive() override {
    // Each exchange reads the scripted reply from its first item again.
    FNext = 0;
    return 0;
  }
  std::uint16_t ReceiveNext() override { return 0; }
  // Must agree with CheckForException below, since a caller may look at either of them to see a
  // refusal.
  std::uint16_t GetResultCode() const override { return gScript->refused ? VORTAQ_REMOTENODB : 0; }
  void CheckForException() override {
    if (gScript->refused) FEngine.RaiseError(VORTAQ_REMOTENODB);
  }
  // Hands out the next reply item and returns its length. A reply that has run out and an item
  // larger than the buffer both raise the damaged-data error; a shorter item is passed on, and its
  // length is for the caller to check.
  std::int32_t Unpack(void* Buffer, std::int32_t Capacity) override {
    if (FNext >= gScript->reply.size()) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
    const std::string& item = gScript->reply[FNext++];
    // Checked before the copy, so an oversized item never writes past the caller's buffer.
    if (static_cast<std::int32_t>(item.size()) > Capacity) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
    item.copy(static_cast<char*>(Buffer), item.size());
    return static_cast<std::int32_t>(item.size());
  }

 private:
  TDataEngine& FEngine;
  std::string FText;
  std::size_t FNext = 0;
};

std::unique_ptr<TRemoteClient> MakeFake(TDataEngine& Engine, TDataSession&) {
  ++gScript->made;
  return std::make_unique<FakeClient>(Engine);
}

class RemoteClientSeam : public ::testing::Test {
 protected:
  RemoteClientSeam() {
    gScript = &script_;
    // The factory must be registered before the session first asks for its client; no call to
    // RemoteClient comes before this point.
    SetRemoteClientFactory(&MakeFake);
    session_.SetIsRemote(true);
  }
  ~RemoteClientSeam() override {
    // The factory is shared by the whole process, so it is taken out again to keep later tests
    // from making fakes.
    SetRemoteClientFactory(nullptr);
    gScript = nullptr;
  }

  // Runs the call and returns the engine error's code, or 0 if nothing was raised. Other exception
  // types are not caught and fail the test.
  template <class F>
  std::uint16_t ErrorOf(F&& f) {
    try {
      f();
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  Script script_;
  TDataEngine engine_;
  TDataSession session_{engine_};
};

TEST_F(RemoteClientSeam, ARemoteSessionMakesOneClientThroughTheFactory) {
  ASSERT_NE(session_.RemoteClient(), nullptr);
  EXPECT_EQ(session_.RemoteClient(), session_.RemoteClient());
  // Three calls above, but one client: the session keeps the one it made.
  EXPECT_EQ(script_.made, 1);
  EXPECT_TRUE(session_.Connected());
  EXPECT_EQ(session_.RemoteEngineVersion(), 42900);
  EXPECT_EQ(session_.GetRemoteEngineVersion(), "4.29 Build 1");
  // Connected: the wire settings no longer change.
  session_.SetIsRemote(false);
  // The change is ignored without an error while the client reports a connection.
  EXPECT_TRUE(session_.IsRemote());
}

TEST_F(RemoteClientSeam, EveryRequestReleasesTheLockHoweverItEnds) {
  struct Case {
    const char* what;
    bool connectionLost;
    bool refused;
    std::vector<std::string> reply;
    std::uint16_t error;
  };
  // The cases fail at successive stages: before the message, in the server's answer, and while the
  // reply is read. Five bytes do not pass as the four-byte handle. The served reply carries 07 00
  // 00 00, which is 7 with the low byte first; its length is given explicitly because the string
  // would otherwise end at the first zero byte.
  const std::vector<Case> cases = {
      {"connection lost before the message", true, false, {}, VORTAQ_REMOTECOMMLOST},
      {"refused by the server", false, true, {}, VORTAQ_REMOTENODB},
      {"a reply without the handle", false, false, {}, VORTAQ_UNCOMPRESS},
      {"a handle of the wrong width", false, false, {"12345"}, VORTAQ_UNCOMPRESS},
      {"served", false, false, {std::string("\x07\x00\x00\x00", 4), std::string(1, '\0')}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counters start again for each case, so one missed release cannot be hidden by another
    // case.
    script_.starts = script_.ends = 0;
    script_.connectionLost = c.connectionLost;
    script_.refused = c.refused;
    script_.reply = c.reply;
    const std::size_t before = session_.DataDirectoryCount();
    EXPECT_EQ(ErrorOf([&] { session_.OpenDataDirectory("Loja", "", false, false, false); }), c.error);
    // The lock is taken once even when the connection turns out to be lost, so that path has to
    // release it too.
    EXPECT_EQ(script_.starts, 1);
    EXPECT_EQ(script_.ends, 1);
    // A failed open makes no directory.
    EXPECT_EQ(session_.DataDirectoryCount(), before + (c.error == 0 ? 1 : 0));
  }
  // Only the served case added a directory, so it is at index 0 and carries the handle from the
  // reply.
  EXPECT_EQ(session_.DataDirectoryList(0)->RemoteID(), 7u);
}

}  // namespace remote_client_test
}  // namespace
}  // namespace vortaq
