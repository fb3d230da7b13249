// A remote cursor's messages on the wire: the frames it sends, caught on
// their way to the server, equal those the reference codec (tests/reference)
// builds from the items the request must carry; and the server callbacks
// that arrive while a cursor's request waits are served in the requesting
// thread and answered with the callback-response request.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "server/client/remote_connection.h"
#include "server/protocol/request_codes.h"
#include "support/fault_proxy.h"
#include "support/reference_codec.h"
#include "support/server_fixture.h"
#include "support/server_harness.h"
#include "support/test_peer.h"

namespace vortaq {
namespace {
namespace remote_cursor_wire_test {

using testing::FaultProxy;
using testing::PeerExchange;
using testing::ServerHarness;
using testing::TBytes;
using testing::TestPeer;

// Integers in a request's items are laid down low byte first: 300 becomes 2C 01 00 00.
TBytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
TBytes Byte(std::uint8_t v) { return {v}; }
TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

// The frames in a stretch of client bytes, each whole as it travelled.
std::vector<TBytes> Frames(const TBytes& Bytes) {
  // A frame carries its own total length, header included, in bytes 16 to 19, so the walk hops
  // from frame to frame without knowing what they hold. A stretch of 30 and 41 bytes gives frames
  // at 0 and 30.
  std::vector<TBytes> frames;
  std::size_t at = 0;
  while (at + 27 <= Bytes.size()) {
    // The top byte is widened to unsigned before its shift by 24; as a plain int, a value of 128
    // or more would reach the sign bit.
    const std::uint32_t total = Bytes[at + 16] | Bytes[at + 17] << 8 | Bytes[at + 18] << 16 |
                                static_cast<std::uint32_t>(Bytes[at + 19]) << 24;
    // A length under 27 cannot be a whole frame, and a 0 would keep the loop in place for good;
    // one past the end is a frame cut short. Either ends the walk and drops the rest, so callers
    // must check the number of frames they get.
    if (total < 27 || at + total > Bytes.size()) break;
    frames.emplace_back(Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        Bytes.begin() + static_cast<std::ptrdiff_t>(at + total));
    at += total;
  }
  return frames;
}

// Reads bytes 21 and 22 without a bounds check, which holds for what Frames returns, since it
// keeps no frame shorter than 27 bytes. FA 00 there is request 250.
std::uint16_t CodeOf(const TBytes& Frame) {
  return static_cast<std::uint16_t>(Frame[21] | Frame[22] << 8);
}

// The reference codec's frames of requests (code, items): level 0, this
// engine's version, no cipher; one run of the codec for them all.
std::vector<std::string> ReferenceFrames(const std::vector<std::pair<std::uint16_t, std::vector<TBytes>>>& Requests) {
  std::vector<std::string> lines;
  for (const auto& [code, items] : Requests) {
    // One line for each request, its fields parted by tabs. The test pairs the results with the
    // caught frames by position, so the order of Requests must be the order of sending.
    lines.push_back(std::to_string(code) + "\t0\t42900\t-\t" + testing::ItemsText(items));
  }
  return testing::RunReference("encode", lines);
}

TEST(RemoteCursorWire, RequestsTravelAsTheReferenceCodecFramesThem) {
  if (!testing::ReferenceAvailable()) GTEST_SKIP() << "python3 is not available";
  ServerHarness h;
  h.MakeFilledTable("Grande", 12);
  FaultProxy proxy(h.Port());
  // The session connects to the proxy's port, not the server's, so that its requests pass where
  // they can be recorded.
  auto session = h.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  const std::uint32_t directory = loja->RemoteID();
  {
    // Recording starts after the login and the opening of the database, which makes the cursor's
    // creation the first frame caught.
    proxy.recordUpstream = true;
    TDataCursor c(*loja);
    c.SetTableName("Grande");
    c.SetRecordsToRead(10);
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    std::array<std::uint8_t, 64> mark{};
    c.GetBookmark(mark.data());
    // The bookmark is taken between SetToBegin and the first read because the read request must
    // carry the position it starts from. Taken after the read, it would name another position and
    // the expected frame would differ.
    const TBytes bookmark(mark.begin(), mark.begin() + c.GetBookmarkSize());
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);  // from the read-ahead: no frame
    EXPECT_TRUE(c.LockSemaphore(7));
    c.FlushBuffers(true, false, true, false, false);
    EXPECT_TRUE(c.SetToRecordNumber(5));
    proxy.recordUpstream = false;
    // The server chooses the handle, so the expected items can be built only once the cursor has
    // been opened.
    const std::uint32_t handle = static_cast<std::uint32_t>(c.RemoteID());

    // One entry for each call that reaches the server, in call order. The second GetNextRecord has
    // none: the first asked for 10 of the 12 records. The flush's flags true, false, true, false,
    // false become the bytes 1, 0, 1, 0, 0.
    const std::vector<std::pair<std::uint16_t, std::vector<TBytes>>> expected = {
        {140, {Le32(directory)}},
        {150, {Le32(handle), Text("Grande"), Byte(0), Byte(0)}},
        {190, {Le32(handle)}},
        {250, {Le32(handle), bookmark, Byte(1), Byte(0), Le32(10)}},
        {420, {Le32(handle), Le32(7)}},
        {310, {Le32(handle), Byte(1), Byte(0), Byte(1), Byte(0), Byte(0)}},
        {210, {Le32(handle), Le32(5)}},
    };
    const std::vector<TBytes> frames = Frames(proxy.TakeUpstream());
    const std::vector<std::string> reference = ReferenceFrames(expected);
    // Both counts must match before the loop, which uses one index for all three lists.
    ASSERT_EQ(frames.size(), expected.size());
    ASSERT_EQ(reference.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(CodeOf(frames[i]), expected[i].first);
      EXPECT_EQ(testing::ToHex(frames[i]), reference[i]) << "request " << expected[i].first;
    }
  }
  session->CloseDataDirectory(loja, false);
}

// --- Callbacks, against a peer that plays the server -------------------------------------

class CursorCallbacks : public ServerFixture {
 protected:
  CursorCallbacks() : peer_(engine_) {
    RegisterRemoteClient();
    peer_.handler = [this](PeerExchange& x) {
      std::function<void(PeerExchange&)> reply;
      {
        // The reply is copied under the lock and run after its release. It can then take its time
        // over callbacks, and a call to On meanwhile does not wait for it.
        std::lock_guard lock(mutex_);
        auto it = replies_.find(x.Code());
        if (it != replies_.end()) reply = it->second;
      }
      if (reply) {
        reply(x);
      } else {
        // A request without an entry succeeds with no items, so a test registers only the replies
        // whose contents matter to it.
        x.Reply(0);
      }
    };
  }
  ~CursorCallbacks() override {
    // The cursor goes before the session whose directory it was made on, and both go while peer_
    // still stands to answer them.
    cursor_.reset();
    session_.reset();
  }

  void On(std::uint16_t Code, std::function<void(PeerExchange&)> Reply) {
    // A second reply for the same code replaces the first, which lets a test change the answer
    // between two calls.
    std::lock_guard lock(mutex_);
    replies_[Code] = std::move(Reply);
  }

  // A closed cursor of a remote session: its state has an empty bookmark.
  TDataCursor& Cursor() {
    // Meant for one call in a test: another would replace session_ while the earlier cursor_ still
    // rests on it.
    session_ = std::make_unique<TDataSession>(engine_);
    session_->SetIsRemote(true);
    session_->SetTimeOut(5);
    TRemoteClient* client = session_->RemoteClient();
    client->SetPort(peer_.Port());
    client->SetUserName("ann");
    client->SetPassword("segredo");
    session_->Connect();
    session_->Login();
    // Registered before the calls that need them: the default reply has no items, and so no handle
    // for the client to keep.
    On(REQUEST_OPENDATADIR, [](PeerExchange& x) {
      x.Reply(0, [](TMessageWriter& w) {
        w.PackInt32(11);
        w.PackBoolean(false);
      });
    });
    On(REQUEST_CREATECURSOR, [](PeerExchange& x) { x.Reply(0, [](TMessageWriter& w) { w.PackInt32(21); }); });
    TDataDirectory* dir = session_->OpenDataDirectory("Vendas", "", true, false, false);
    cursor_ = std::make_unique<TDataCursor>(*dir);
    return *cursor_;
  }

  // The cursor state as the client unpacks it, so the order and type of the items matter.
  // RecordNumber fills the first two, and the tests read it back through GetRecordNumber to see
  // that the state was taken over.
  static void CursorInfo(TMessageWriter& w, std::int32_t RecordNumber) {
    w.PackInt32(RecordNumber);
    w.PackInt32(RecordNumber);
    w.PackInt32(9);
    w.PackInt32(9);
    w.PackInt32(0);
    w.PackDouble(0);
    w.PackInt32(9);
    w.Pack(nullptr, 0);  // the bookmark of a cursor with no index
    w.PackBoolean(false);
    w.PackBoolean(false);
  }

  // The peer's handler uses mutex_ and replies_, so they are declared before peer_ and outlive it.
  std::mutex mutex_;
  std::map<std::uint16_t, std::function<void(PeerExchange&)>> replies_;
  TestPeer peer_;
  std::unique_ptr<TDataSession> session_;
  std::unique_ptr<TDataCursor> cursor_;
};

struct Heard {
  std::vector<std::uint16_t> progress;
  std::vector<std::string> log;
  std::string context;
  std::uint8_t cause = 0;
};

TEST_F(CursorCallbacks, ProgressLogAndDataLostAreServedBeforeTheReply) {
  TDataCursor& c = Cursor();
  Heard heard;
  // The callbacks are lambdas without captures; the address of heard, passed as client data, is
  // their only way to the test's variables.
  const auto data = reinterpret_cast<TClientData>(&heard);
  c.SetProgressCallback(data, [](TClientData d, std::uint16_t p) {
    reinterpret_cast<Heard*>(d)->progress.push_back(p);
    return true;
  });
  c.SetLogCallback(data, [](TClientData d, const std::string& text) {
    reinterpret_cast<Heard*>(d)->log.push_back(text);
    return true;
  });
  c.SetDataLostCallback(data, [](TClientData d, std::uint8_t cause, std::string& context, bool& proceed,
                                 bool& stop) {
    reinterpret_cast<Heard*>(d)->cause = cause;
    reinterpret_cast<Heard*>(d)->context = context;
    proceed = true;
    stop = false;
    return true;
  });
  std::vector<std::uint8_t> answer;
  On(190, [&](PeerExchange& x) {
    x.Callback(CALLBACK_PROGRESS, [](TMessageWriter& w) { w.PackWord(40); }, false);
    x.Callback(CALLBACK_LOG, [](TMessageWriter& w) { w.PackText("linha"); }, false);
    TMessageReader* a = x.Callback(CALLBACK_DATALOST, [](TMessageWriter& w) {
      w.PackByte(2);
      w.PackText("campo Nome");
      // The flags go out as false and true, the opposite of what the callback sets, so the answer
      // 1, 0 cannot be an echo of them.
      w.PackBoolean(false);
      w.PackBoolean(true);
    }, true);
    if (a != nullptr) {
      answer.push_back(a->UnpackByte());
      answer.push_back(a->UnpackByte());
    }
    x.Reply(0, [](TMessageWriter& w) { CursorInfo(w, 4); });
  });
  c.SetToBegin();
  EXPECT_EQ(heard.progress, (std::vector<std::uint16_t>{40}));
  EXPECT_EQ(heard.log, (std::vector<std::string>{"linha"}));
  EXPECT_EQ(heard.cause, 2);
  EXPECT_EQ(heard.context, "campo Nome");
  EXPECT_EQ(answer, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(c.GetRecordNumber(), 4);
}

// A cached-update error carries the retrying flag only from 4.19 servers.
class CacheErrorByVersion : public CursorCallbacks, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(CacheErrorByVersion, TheRetryingFlagFollowsTheServersVersion) {
  // Set before Cursor() connects, so that the session is made with a server of this version.
  peer_.version = GetParam();
  TDataCursor& c = Cursor();
  struct Seen {
    bool called = false;
    // Starts as true so that the older server's case passes only if the client itself hands over
    // false.
    bool retrying = true;
    std::int32_t number = 0;
    std::string message;
  } seen;
  c.SetCacheErrorCallback(reinterpret_cast<TClientData>(&seen),
                          [](TClientData d, std::int32_t number, std::uint16_t, std::uint8_t*, std::uint8_t*,
                             const std::exception& e, std::uint8_t, bool retrying, std::uint8_t& response) {
                            auto& s = *reinterpret_cast<Seen*>(d);
                            s.called = true;
                            s.retrying = retrying;
                            s.number = number;
                            // The server's failure travels as its texts.
                            const auto* engine = dynamic_cast<const EVORTAQEngineError*>(&e);
                            s.message = engine != nullptr ? engine->ErrorMessage() : e.what();
                            response = 2;
                          });
  const bool withFlag = GetParam() >= 41900;
  // No byte can be -1, so a callback left unanswered shows in the last check.
  std::int32_t response = -1;
  On(190, [&](PeerExchange& x) {
    TMessageReader* a = x.Callback(CALLBACK_CACHEERROR, [&](TMessageWriter& w) {
      w.Pack(nullptr, 0);  // record and old record: a closed cursor's are empty
      w.Pack(nullptr, 0);
      w.PackInt32(33);
      w.PackByte(1);
      // With 41800 the texts follow the byte directly. A client that still looked for the flag
      // would take the first text for it and shift all the others, and the message, sixth of the
      // eight, would come out wrong.
      if (withFlag) w.PackBoolean(true);
      for (const char* text : {"ann", "Vendas", "Itens", "", "", "Chave duplicada", "", ""}) w.PackText(text);
      w.PackInt32(0);
      w.PackInt32(0);
    }, true);
    if (a != nullptr) response = a->UnpackByte();
    x.Reply(0, [](TMessageWriter& w) { CursorInfo(w, 1); });
  });
  c.SetToBegin();
  EXPECT_TRUE(seen.called);
  EXPECT_EQ(seen.number, 33);
  EXPECT_EQ(seen.retrying, withFlag);
  EXPECT_EQ(seen.message, "Chave duplicada");
  EXPECT_EQ(response, 2);
}

INSTANTIATE_TEST_SUITE_P(Versions, CacheErrorByVersion, ::testing::Values(41800, 42900));

// The records an import or export read or wrote follow the cursor state
// in its reply; from a server that sends no count the call says 0.
TEST_F(CursorCallbacks, ATransfersCountFollowsTheCursorStateWhenTheServerSendsIt) {
  TDataCursor& c = Cursor();
  struct Case {
    std::uint16_t code;
    bool sent;
    std::int32_t count;
  };
  // 70000 does not fit in 16 bits: a count cut to a word would come back as 4464.
  for (const Case& k : {Case{570, true, 12}, Case{570, false, 0}, Case{560, true, 70000}, Case{560, false, 0}}) {
    SCOPED_TRACE(std::to_string(k.code) + (k.sent ? " with a count" : " without"));
    // The case is captured by value because the stored reply stays in replies_ after this turn of
    // the loop.
    On(k.code, [k](PeerExchange& x) {
      x.Reply(0, [k](TMessageWriter& w) {
        CursorInfo(w, 3);
        if (k.sent) w.PackInt32(k.count);
      });
    });
    const std::int32_t got = k.code == 570 ? c.ExportTable("x.txt", ';', 0, {}, "", "", ',', false, false)
                                           : c.ImportTable("x.txt", ';', 0, {}, "", "", ',', false, false);
    EXPECT_EQ(got, k.count);
    EXPECT_EQ(c.GetRecordNumber(), 3);
  }
}

TEST_F(CursorCallbacks, AnErrorReplyIsNotKeptAsReadAhead) {
  TDataCursor& c = Cursor();
  c.SetRecordsToRead(10);
  int asked = 0;
  On(250, [&](PeerExchange& x) {
    ++asked;
    // The code differs from VORTAQ_EOF, so the failure cannot pass for the ordinary end of a scan.
    x.ReplyError(VORTAQ_EOF + 2, {"", "", "", "", "", "falhou", "", ""});
  });
  auto read = [&] {
    try {
      // There is no record to deliver, since the peer answers every read with an error; hence no
      // buffer.
      c.GetNextRecord(nullptr);
    } catch (const EVORTAQEngineError& e) {
      return static_cast<int>(e.ErrorCode());
    }
    return 0;
  };
  EXPECT_EQ(read(), VORTAQ_EOF + 2);
  EXPECT_EQ(c.GetLocalBytesLeft(), 0);
  // The next read asks again instead of reading the error as records.
  EXPECT_EQ(read(), VORTAQ_EOF + 2);
  // Two reads, two requests: with read-ahead set to 10, a kept reply would have left the count at
  // 1.
  EXPECT_EQ(asked, 2);
}

}  // namespace remote_cursor_wire_test
}  // namespace
}  // namespace vortaq
