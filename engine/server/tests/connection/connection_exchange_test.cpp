/*
 * Runs TConnectionExchange against a client played by the test itself, over a local socket pair.
 * Start launches a server thread whose handler answers a few request codes, then performs the
 * connect exchange; after that, tests use Send and Receive, which keep the latest message in the
 * fixture for inspection. The cases cover callbacks that wait for the client, time limits,
 * compression, encryption, error replies and malformed input. Timeouts have to be set in the
 * fixture before Start, since the server thread reads them once as it begins. TearDown closes the
 * client end first and then joins the thread.
 */
#include "server/connection/connection_exchange.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "server/protocol/request_codes.h"
#include "server/protocol/stream_socket.h"
#include "support/server_fixture.h"

namespace vortaq {
namespace {
namespace connection_exchange_test {

using TBytes = std::vector<std::uint8_t>;

// Requests known only to the handler in Start. They share its switch with the real REQUEST codes,
// so each value must differ from those.
constexpr std::uint16_t kEcho = 60, kEngineFailure = 61, kOtherFailure = 62, kSized = 63, kAsk = 64;

// The server thread logs while the test thread reads, so both sides take the mutex. Get returns a
// copy, which stays valid after the lock is released.
struct Lines : TServerLogSink {
  void LogEvent(TLogCategory, TLogEventType, const std::string& Text) override {
    std::lock_guard lock(mutex);
    lines.push_back(Text);
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// A served connection over a socket pair; the test is the client and talks
// through the framing directly.
class ConnectionExchange : public ServerFixture {
 protected:
  // Connects as a client of the given version. The connect request and its reply always travel
  // plain, and the key is used from the next message on when Encrypted is set.
  void Start(std::int64_t ClientVersion, bool Encrypted) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    serverSocket_ = std::make_unique<TStreamSocket>(fds[0]);
    client_ = std::make_unique<TStreamSocket>(fds[1]);
    clientFd_ = fds[1];
    key_ = Key("brimwastoke");
    // The exchange lives on this thread's stack but uses the fixture's members through this, so
    // the thread has to be joined before the fixture goes away.
    server_ = std::thread([this] {
      TConnectionExchange x(engine_, *serverSocket_, key_, 4184, &log_);
      x.SetTimeout(serverTimeout_);
      x.SetCallbackDeadline(callbackDeadline_);
      x.SetRequestDeadline(requestDeadline_);
      x.Serve([](TConnectionExchange& e, std::uint16_t code) {
        switch (code) {
          case REQUEST_CONNECTPARAMS: {
            // Read in a statement of its own: C++ does not fix the order in which arguments are
            // evaluated, so unpacking both values inside the SetClient call could swap them.
            const std::int64_t version = e.Request().UnpackInt64();
            e.SetClient(version, e.Request().UnpackBoolean());
            e.BeginPack(0);
            e.Reply().PackInt32(77);
            e.EndPack();
            return;
          }
          case REQUEST_PING:
            return;
          case kEcho:
            e.BeginPack(0);
            while (e.Request().RemainingSize() > 0) e.Reply().PackText(e.Request().UnpackText());
            e.EndPack();
            return;
          case kSized: {
            const std::int32_t n = e.Request().UnpackInt32();
            e.BeginPack(0);
            // Makes a reply whose item size is exactly n: Pack puts 4 bytes in front of the data,
            // so for n = 10 it gets 6 letters. n must be at least 4, or the length would turn
            // negative.
            e.Reply().Pack(std::string(static_cast<std::size_t>(n - 4), 'a').data(), n - 4);
            e.EndPack();
            return;
          }
          case kEngineFailure: {
            TErrorNames names;
            names.TableName = "c:\\dados\\os.DAT";
            names.Message = "detalhe";
            names.Line = 2;
            names.Column = 9;
            // The test chooses the error code by sending it, so one request serves both for errors
            // that are logged and for those that are not.
            throw EVORTAQEngineError(static_cast<std::uint16_t>(e.Request().UnpackInt32()), names, 0, 0);
          }
          case kOtherFailure:
            throw std::runtime_error("boom");
          case kAsk: {
            // Asks the client (a waiting callback) and replies with its
            // answer, 255 when none came.
            const std::string tag = e.Request().UnpackText();
            // The reply is begun before the callback on purpose. The callback and any requests
            // served during the wait pack messages of their own, and the tag already packed here
            // must still be there afterwards.
            e.BeginPack(0);
            e.Reply().PackText(tag);
            std::uint8_t answer = 255;
            e.WaitingCallback(
                [&](TMessageWriter& w) {
                  w.PackWord(CALLBACK_PASSWORD);
                  w.PackText(tag);
                },
                [&](TMessageReader& r) { answer = r.UnpackByte(); });
            e.Reply().PackByte(answer);
            e.EndPack();
            return;
          }
          default:
            e.SendInvalidRequest();
        }
      });
    });
    clientVersion_ = ClientVersion;
    encrypted_ = Encrypted;
    Send(REQUEST_CONNECTPARAMS, 0, [&](TMessageWriter& w) {
      w.PackInt64(ClientVersion);
      w.PackBoolean(Encrypted);
      // The handler reads only the version and the flag, and leaves this text and the number after
      // it unread.
      w.PackText("BALCAO1234");
      w.PackInt32(5);
    }, true);
    ASSERT_TRUE(Receive(true));
    EXPECT_EQ(reply_->UnpackInt32(), 77);
  }

  // Closing the client lets Serve return, so the join can finish; the other way round the test
  // would hang. Tests also call this midway, because Start may not assign a new thread over one
  // that is still joinable.
  void TearDown() override {
    if (client_) client_->Close();
    if (server_.joinable()) server_.join();
  }

  void Send(std::uint16_t Code, std::uint8_t Level, const std::function<void(TMessageWriter&)>& Fill,
            bool First = false) {
    TMessageWriter w(engine_);
    w.BeginPack(Code);
    if (Fill) Fill(w);
    w.EndPack(Level, 42900, encrypted_ && !First ? key_ : nullptr);
    // Kept as sent, so that a test can look at header bytes of its own request.
    lastSent_ = TBytes(w.Data(), w.Data() + w.TotalSize());
    ASSERT_TRUE(SendMessage(*client_, w.Data(), w.TotalSize()));
  }

  // False when the server closed the connection instead.
  bool Receive(bool First = false) {
    // A new reader for each message, so nothing left unread in the last reply can leak into this
    // one.
    reply_ = std::make_unique<TMessageReader>(engine_);
    if (ReceiveMessage(*client_, engine_, reply_->Buffer(), 3000, kDefaultMessageLimit) !=
        TReceiveOutcome::Received) {
      return false;
    }
    // The 32 header bytes are copied before BeginUnpack is given the key, so raw_ and wireTotal_
    // show the message as it travelled. The total size is the 4 byte value at offset 16.
    raw_ = TBytes(reply_->Buffer().begin(), reply_->Buffer().begin() + 32);
    std::memcpy(&wireTotal_, reply_->Buffer().data() + 16, 4);
    reply_->BeginUnpack(encrypted_ && !First ? key_ : nullptr);
    return true;
  }

  Lines log_;
  std::int32_t serverTimeout_ = 3000;
  std::int32_t callbackDeadline_ = kDefaultCallbackDeadline;
  int clientFd_ = -1;
  std::int32_t requestDeadline_ = kDefaultRequestDeadline;
  std::unique_ptr<TStreamSocket> serverSocket_, client_;
  std::thread server_;
  void* key_ = nullptr;
  std::int64_t clientVersion_ = 0;
  bool encrypted_ = false;
  std::unique_ptr<TMessageReader> reply_;
  TBytes lastSent_, raw_;
  std::int32_t wireTotal_ = 0;
};

TEST_F(ConnectionExchange, APingGetsNoReplyAndTheNextRequestIsServed) {
  Start(42900, false);
  Send(REQUEST_PING, 0, {});
  // Had the ping been answered, that reply would arrive first and the text read below would not be
  // "depois".
  Send(kEcho, 0, [](TMessageWriter& w) { w.PackText("depois"); });
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->UnpackText(), "depois");
}

// Answers go to the innermost callback still waiting. "fora" waits, an echo is served meanwhile,
// then "dentro" waits inside it: the 7 ends "dentro" and only the 9 after it reaches "fora".
TEST_F(ConnectionExchange, RequestsAreServedWhileACallbackWaitsAndCallbacksNest) {
  Start(42900, true);
  auto expectCallback = [&](const std::string& tag) {
    ASSERT_TRUE(Receive());
    EXPECT_EQ(reply_->Header().Code, VORTAQ_REMOTECALLBACK);
    EXPECT_EQ(reply_->UnpackWord(), CALLBACK_PASSWORD);
    EXPECT_EQ(reply_->UnpackText(), tag);
  };
  auto answer = [&](std::uint8_t value) {
    Send(REQUEST_CALLBACKRESPONSE, 0, [&](TMessageWriter& w) { w.PackByte(value); });
  };
  Send(kAsk, 0, [](TMessageWriter& w) { w.PackText("fora"); });
  expectCallback("fora");
  Send(kEcho, 0, [](TMessageWriter& w) { w.PackText("meio"); });
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->UnpackText(), "meio");
  Send(kAsk, 6, [](TMessageWriter& w) { w.PackText("dentro"); });
  expectCallback("dentro");
  answer(7);
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->UnpackText(), "dentro");
  EXPECT_EQ(reply_->UnpackByte(), 7);
  answer(9);
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->Header().Code, 0);
  EXPECT_EQ(reply_->UnpackText(), "fora") << "the interrupted reply comes back whole";
  EXPECT_EQ(reply_->UnpackByte(), 9);
}

TEST_F(ConnectionExchange, ACallbackWithoutAnAnswerGivesUpAtTheTimeOut) {
  // Shorter than the 3000 the client itself waits in Receive, so the server gives up first and its
  // reply is still read.
  serverTimeout_ = 200;
  Start(42900, false);
  Send(kAsk, 0, [](TMessageWriter& w) { w.PackText("sem resposta"); });
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->Header().Code, VORTAQ_REMOTECALLBACK);
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->UnpackText(), "sem resposta");
  EXPECT_EQ(reply_->UnpackByte(), 255);
}

// A client that keeps sending other requests never answers: the wait ends
// at the callback deadline all the same, and the interrupted request goes
// on without an answer.
TEST_F(ConnectionExchange, NestedRequestsDoNotStretchACallbacksWait) {
  // Only this limit can end the wait here: serverTimeout_ stays at 3000, and an echo arrives about
  // every 20 milliseconds, long before that could run out.
  callbackDeadline_ = 400;
  Start(42900, false);
  Send(kAsk, 0, [](TMessageWriter& w) { w.PackText("fora"); });
  ASSERT_TRUE(Receive());
  ASSERT_EQ(reply_->Header().Code, VORTAQ_REMOTECALLBACK);
  bool ended = false;
  for (int round = 0; round < 300 && !ended; ++round) {
    Send(kEcho, 0, [](TMessageWriter& w) { w.PackText("ainda"); });
    ASSERT_TRUE(Receive());
    const std::string first = reply_->UnpackText();
    // The deadline may pass while an echo is on its way, so the finished outer reply can come in
    // place of the echo's. The loop tells them apart by their text.
    if (first == "fora") {
      EXPECT_EQ(reply_->UnpackByte(), 255) << "no answer came";
      ended = true;
      // The echo sent last is served as a request of its own.
      ASSERT_TRUE(Receive());
      EXPECT_EQ(reply_->UnpackText(), "ainda");
    } else {
      EXPECT_EQ(first, "ainda");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(ended) << "the callback kept waiting while nested requests came";
}

// A reply the client does not take ends the connection at the request
// deadline, so the reply's memory does not stay held by a silent peer.
TEST_F(ConnectionExchange, AReplyTheClientDoesNotTakeEndsTheConnectionAtTheDeadline) {
  requestDeadline_ = 300;
  Start(42900, false);
  // Eight megabytes are more than the socket buffers take while the client reads nothing, so the
  // server is stuck in the middle of sending.
  Send(kSized, 0, [](TMessageWriter& w) { w.PackInt32(8 * 1024 * 1024); });
  bool closed = false;
  for (int round = 0; round < 400 && !closed; ++round) {
    // Watches for the hang-up without reading, since reading would make room and let the server go
    // on sending.
    pollfd p{clientFd_, POLLIN, 0};
    ASSERT_GE(::poll(&p, 1, 50), 0);
    closed = (p.revents & POLLHUP) != 0;
    // Unread data makes poll return at once, so without this pause the 400 rounds could be used up
    // before the deadline comes.
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed) << "the server still waits to send";
}

TEST_F(ConnectionExchange, ABadMessageDuringACallbackClosesTheConnection) {
  Start(42900, false);
  Send(kAsk, 0, [](TMessageWriter& w) { w.PackText("x"); });
  ASSERT_TRUE(Receive());
  // Longer than the 32 byte header, so the server has a whole header to judge and is not left
  // waiting for more bytes.
  const std::string garbage(40, 'z');
  client_->Send(garbage.data(), static_cast<std::int32_t>(garbage.size()));
  EXPECT_FALSE(Receive());
}

TEST_F(ConnectionExchange, RepliesUseTheLevelOfTheLastRequest) {
  struct Case {
    std::int64_t version;
    std::int32_t items;
    std::uint8_t byte;
  };
  // For version 42900 the byte follows the size of the reply: 10 gives 60, 500 gives 61 and 5000
  // gives 6. For 40500 it is 6 at both sizes tried.
  const Case cases[] = {{42900, 10, 60}, {42900, 500, 61}, {42900, 5000, 6}, {40500, 10, 6}, {40500, 500, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.items));
    // Ends the server of the previous round before Start replaces its sockets and thread. In the
    // first round there is nothing to end.
    TearDown();
    Start(c.version, false);
    // A compressed request (byte 61) announces level 6.
    Send(kSized, 6, [&](TMessageWriter& w) {
      w.PackInt32(c.items);
      // Padding the handler never reads. It makes the request itself big enough to go out with
      // byte 61, which the check on lastSent_ confirms.
      w.Pack(std::string(200, 'x').data(), 200);
    });
    ASSERT_TRUE(Receive());
    EXPECT_EQ(lastSent_[20], 61);
    EXPECT_EQ(reply_->Header().Compression, c.byte);
    EXPECT_EQ(reply_->Header().ItemSize, c.items);
  }
}

TEST_F(ConnectionExchange, AnEncryptedConnectionStartsPlain) {
  Start(42900, true);  // the connect reply was read plain by Start
  Send(kEcho, 0, [](TMessageWriter& w) { w.PackText("cifrado"); });
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->UnpackText(), "cifrado");
  // The reply travelled enciphered: its code was not readable as it came.
  EXPECT_NE(raw_[21] | raw_[22] << 8, 0);
}

TEST_F(ConnectionExchange, FailuresBecomeErrorRepliesAndOnlyRealOnesAreLogged) {
  Start(42900, false);
  // An error reply carries the exception's own code. 8708 reaches the client but is not logged,
  // unlike 9730 below.
  Send(kEngineFailure, 0, [](TMessageWriter& w) { w.PackInt32(8708); });
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->Header().Code, 8708);
  EXPECT_TRUE(log_.Get().empty());

  Send(kEngineFailure, 0, [](TMessageWriter& w) { w.PackInt32(9730); });
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->Header().Code, 9730);
  std::vector<std::string> texts;
  // The error reply holds eight texts followed by two numbers, the line and the column, so all
  // eight must be read before the numbers. The table name arrives as "os", without the folder and
  // extension of "c:\dados\os.DAT".
  for (int i = 0; i < 8; ++i) texts.push_back(reply_->UnpackText());
  EXPECT_EQ(texts[2], "os");
  EXPECT_EQ(texts[5], "detalhe");
  EXPECT_EQ(reply_->UnpackInt32(), 2);
  EXPECT_EQ(reply_->UnpackInt32(), 9);
  ASSERT_EQ(log_.Get().size(), 1u);
  EXPECT_EQ(log_.Get()[0].rfind("Engine error [", 0), 0u);

  // An exception that is not an engine error has no names or position: only its message is filled
  // in, at the same place as "detalhe" above, under one general code.
  Send(kOtherFailure, 0, {});
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->Header().Code, VORTAQ_REMOTEUNKNOWN);
  texts.clear();
  for (int i = 0; i < 8; ++i) texts.push_back(reply_->UnpackText());
  EXPECT_EQ(texts, (std::vector<std::string>{"", "", "", "", "", "boom", "", ""}));
  EXPECT_EQ(reply_->UnpackInt32(), 0);
  EXPECT_EQ(reply_->UnpackInt32(), 0);
  EXPECT_EQ(log_.Get().back(), "Engine error [boom]");
}

TEST_F(ConnectionExchange, AnUnknownRequestGetsTheInvalidRequestReply) {
  Start(42900, false);
  Send(9999, 0, {});
  ASSERT_TRUE(Receive());
  EXPECT_EQ(reply_->Header().Code, VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(reply_->Header().ItemSize, 48);
  // The 48 bytes of content plus the 32 of the header.
  EXPECT_EQ(wireTotal_, 80);
  EXPECT_TRUE(log_.Get().empty());
}

TEST_F(ConnectionExchange, BadSignaturesAndOversizedMessagesBeforeLoginCloseSilently) {
  Start(42900, false);
  TMessageWriter w(engine_);
  w.BeginPack(kEcho);
  w.EndPack(0, 42900, nullptr);
  TBytes bad(w.Data(), w.Data() + w.TotalSize());
  // Everything else in the message is valid, so only the altered first byte can be the reason for
  // closing. Flipping all its bits guarantees that it differs.
  bad[0] ^= 0xFF;
  ASSERT_TRUE(SendMessage(*client_, bad.data(), static_cast<std::int32_t>(bad.size())));
  EXPECT_FALSE(Receive());
  EXPECT_TRUE(log_.Get().empty());

  TearDown();
  Start(42900, false);
  // More than a client may send before logging in: the server may close
  // before the whole message is sent, so the send itself may fail.
  TMessageWriter big(engine_);
  // The connect exchange done by Start does not count as a login, so the smaller limit still
  // applies to this message.
  big.BeginPack(kEcho);
  big.Pack(std::string(100000, 'x').data(), 100000);
  big.EndPack(0, 42900, nullptr);
  (void)SendMessage(*client_, big.Data(), big.TotalSize());
  EXPECT_FALSE(Receive());
}

}  // namespace connection_exchange_test
}  // namespace
}  // namespace vortaq
