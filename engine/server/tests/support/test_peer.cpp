#include "support/test_peer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "library/digest/md5.h"
#include "server/protocol/message_transfer.h"
#include "server/protocol/request_codes.h"

namespace vortaq::testing {

// --- One exchange -------------------------------------------------------------------

PeerExchange::PeerExchange(TestPeer& Peer, TStreamSocket& Socket, TMessageReader& Request, void* Key,
                           std::int64_t ClientVersion, std::uint8_t Level)
    : peer_(Peer), socket_(Socket), request_(Request), key_(Key), clientVersion_(ClientVersion), level_(Level) {}

void PeerExchange::Reply(std::uint16_t Result, const std::function<void(TMessageWriter&)>& Fill) {
  TMessageWriter w(peer_.engine_);
  w.BeginPack(Result);
  if (Fill) Fill(w);
  w.EndPack(level_, clientVersion_, key_);
  SendMessage(socket_, w.Data(), w.TotalSize());
  replied_ = true;
}

void PeerExchange::ReplyError(std::uint16_t Result, const std::vector<std::string>& Texts, std::int32_t Line,
                              std::int32_t Column) {
  Reply(Result, [&](TMessageWriter& w) {
    for (std::size_t i = 0; i < 8; ++i) w.PackText(i < Texts.size() ? Texts[i] : std::string());
    if (clientVersion_ >= kVersionErrorPosition) {
      w.PackInt32(Line);
      w.PackInt32(Column);
    }
  });
}

TMessageReader* PeerExchange::Callback(std::uint16_t Type, const std::function<void(TMessageWriter&)>& Fill,
                                       bool WantsAnswer) {
  TMessageWriter w(peer_.engine_);
  w.BeginPack(VORTAQ_REMOTECALLBACK);
  w.PackWord(Type);
  if (Fill) Fill(w);
  w.EndPack(level_, clientVersion_, key_);
  SendMessage(socket_, w.Data(), w.TotalSize());
  if (!WantsAnswer) return nullptr;
  answer_ = std::make_unique<TMessageReader>(peer_.engine_);
  if (ReceiveMessage(socket_, peer_.engine_, answer_->Buffer(), 5000, kDefaultMessageLimit) !=
      TReceiveOutcome::Received) {
    return nullptr;
  }
  answer_->BeginUnpack(key_);
  peer_.Record(answer_->Header().Code);
  return answer_.get();
}

void PeerExchange::Drop() {
  socket_.Close();
  replied_ = true;
}

// --- The peer -----------------------------------------------------------------------

TestPeer::TestPeer(TDataEngine& Engine) : engine_(Engine) {
  listener_.Listen("127.0.0.1", 0);
  port_ = listener_.LocalPort();
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      const int fd = listener_.Accept();
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      ++connections_;
      sockets_.push_back(std::make_unique<TStreamSocket>(fd));
      threads_.emplace_back([this, s = sockets_.back().get()] { Serve(*s); });
    }
  });
}

TestPeer::~TestPeer() {
  stopping_ = true;
  // Shut down only: the serving threads still use their sockets, which
  // close when they are freed after the joins.
  listener_.Shutdown();
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (auto& s : sockets_) s->Shutdown();
  }
  for (auto& t : threads_) t.join();
  std::free(key_);
}

void* TestPeer::Key() {
  std::lock_guard lock(mutex_);
  if (key_ == nullptr) {
    const TMD5Digest digest = MD5DigestOfString(encryptPassword);
    std::uint32_t size = 0;
    engine_.CryptoInit(&digest, sizeof(digest), key_, size);
  }
  return key_;
}

void TestPeer::Record(std::uint16_t Code) {
  std::lock_guard lock(mutex_);
  codes_.push_back(Code);
  if (Code == REQUEST_PING) ++pings_;
}

std::vector<std::uint16_t> TestPeer::Codes() {
  std::lock_guard lock(mutex_);
  return codes_;
}

std::vector<std::string> TestPeer::LoginUsers() {
  std::lock_guard lock(mutex_);
  return loginUsers_;
}

int TestPeer::Pings() {
  std::lock_guard lock(mutex_);
  return pings_;
}

int TestPeer::Connections() {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool TestPeer::WaitFor(std::uint16_t Code, int Count, int Millis) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis);
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(mutex_);
      int n = 0;
      for (auto c : codes_) n += c == Code ? 1 : 0;
      if (n >= Count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void TestPeer::Serve(TStreamSocket& socket) {
  bool first = true;
  bool encrypted = false;
  std::int64_t clientVersion = 0;
  std::int32_t reconnectHandle = 0;
  TMessageReader request(engine_);
  while (!stopping_ && socket.Connected()) {
    if (ReceiveMessage(socket, engine_, request.Buffer(), 200, kDefaultMessageLimit) != TReceiveOutcome::Received) {
      if (!socket.Connected()) break;
      continue;
    }
    void* key = encrypted && !first ? Key() : nullptr;
    try {
      request.BeginUnpack(key);
    } catch (const EVORTAQEngineError&) {
      break;
    }
    const std::uint16_t code = request.Header().Code;
    Record(code);
    const std::uint8_t level = AnnouncedCompressionLevel(request.Header().Compression);
    if (code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT) {
      clientVersion = request.UnpackInt64();
      if (code == REQUEST_RECONNECT) reconnectHandle = request.UnpackInt32();
      encrypted = request.UnpackBoolean();
    } else if (first) {
      break;  // the first exchange is a connect or a reconnect
    }
    PeerExchange exchange(*this, socket, request, first ? nullptr : (encrypted ? Key() : nullptr),
                          clientVersion, level);
    // The reply to a connect or reconnect travels plain.
    switch (code) {
      case REQUEST_CONNECTPARAMS:
        if (connectResult != 0) {
          exchange.ReplyError(connectResult, {});
          socket.Close();
          break;
        }
        exchange.Reply(0, [&](TMessageWriter& w) {
          w.PackInt32(sessionHandle);
          w.PackInt64(version);
          if (version >= kVersionBuildNumber && clientVersion >= kVersionBuildNumber) w.PackInt32(1);
        });
        break;
      case REQUEST_RECONNECT: {
        if (reconnectHandle == sessionHandle) {
          exchange.Reply(0);
        } else {
          exchange.ReplyError(VORTAQ_REMOTECONNECT, {});
          socket.Close();
        }
        break;
      }
      case REQUEST_LOGIN: {
        const std::int32_t n = request.UnpackInt32();
        std::vector<std::uint8_t> block(static_cast<std::size_t>(n > 0 && n <= 520 ? n : 0));
        request.Unpack(block.data(), static_cast<std::int32_t>(block.size()));
        engine_.Decrypt(Key(), block.data(), static_cast<std::int32_t>(block.size()));
        std::string user, password;
        if (block.size() >= 2 && block[0] + 2u <= block.size()) {
          user.assign(reinterpret_cast<const char*>(block.data() + 1), block[0]);
          const std::size_t at = 1 + block[0];
          if (at + 1 + block[at] <= block.size()) {
            password.assign(reinterpret_cast<const char*>(block.data() + at + 1), block[at]);
          }
        }
        {
          std::lock_guard lock(mutex_);
          loginUsers_.push_back(user);
        }
        auto it = users.find(user);
        if (it != users.end() && it->second == password) {
          exchange.Reply(0);
        } else {
          exchange.ReplyError(loginFailure, {user});
        }
        break;
      }
      case REQUEST_PING:
        break;
      case REQUEST_LOGOUT:
        socket.Close();
        break;
      default:
        if (handler) handler(exchange);
        if (!exchange.Replied()) exchange.Reply(0);
        break;
    }
    first = false;
    request.Reset();
  }
  socket.Close();
}

}  // namespace vortaq::testing
