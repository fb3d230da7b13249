// A minimal server for the client's tests, built on the same framing as
// the client: it listens on a free loopback port, serves each connection on
// a thread of its own, answers the handshake (connect, reconnect, login,
// ping, logout) itself and hands every other request to the test's handler,
// which replies, drops the connection, sends callbacks or stalls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/protocol/message_codec.h"
#include "server/protocol/stream_socket.h"

namespace vortaq {

class TDataEngine;

namespace testing {

class TestPeer;

// One request being served.
class PeerExchange {
 public:
  PeerExchange(TestPeer& Peer, TStreamSocket& Socket, TMessageReader& Request, void* Key,
               std::int64_t ClientVersion, std::uint8_t Level);

  std::uint16_t Code() const { return request_.Header().Code; }
  TMessageReader& Request() { return request_; }
  // Sends a reply with Result and the items that Fill packs.
  void Reply(std::uint16_t Result, const std::function<void(TMessageWriter&)>& Fill = {});
  // An error reply: eight texts, then line and column for 4.09 clients.
  void ReplyError(std::uint16_t Result, const std::vector<std::string>& Texts, std::int32_t Line = 0,
                  std::int32_t Column = 0);
  // Sends a callback message and, when an answer is expected, reads the
  // client's 780 and returns its reader.
  TMessageReader* Callback(std::uint16_t Type, const std::function<void(TMessageWriter&)>& Fill,
                           bool WantsAnswer);
  // Closes the connection without a reply.
  void Drop();
  bool Replied() const { return replied_; }

 private:
  TestPeer& peer_;
  TStreamSocket& socket_;
  TMessageReader& request_;
  void* key_;
  std::int64_t clientVersion_;
  std::uint8_t level_;
  bool replied_ = false;
  std::unique_ptr<TMessageReader> answer_;
};

class TestPeer {
 public:
  using Handler = std::function<void(PeerExchange&)>;

  explicit TestPeer(TDataEngine& Engine);
  ~TestPeer();

  std::uint16_t Port() const { return port_; }
  TDataEngine& Engine() { return engine_; }

  // Settings, made before clients connect.
  std::int64_t version = 42900;
  std::uint16_t connectResult = 0;
  std::string encryptPassword = "brimwastoke";
  std::map<std::string, std::string> users = {{"ann", "segredo"}};
  std::uint16_t loginFailure = 11287;  // the result of a refused login
  std::int32_t sessionHandle = 77;
  Handler handler;

  // What arrived (thread-safe copies).
  std::vector<std::uint16_t> Codes();
  std::vector<std::string> LoginUsers();
  int Pings();
  int Connections();
  // Waits until Count requests with Code arrived, at most Millis.
  bool WaitFor(std::uint16_t Code, int Count, int Millis);

  void* Key();  // the cipher for encryptPassword

 private:
  friend class PeerExchange;
  void Serve(TStreamSocket& Socket);
  void Record(std::uint16_t Code);

  TDataEngine& engine_;
  TStreamSocket listener_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<TStreamSocket>> sockets_;
  std::vector<std::uint16_t> codes_;
  std::vector<std::string> loginUsers_;
  int pings_ = 0;
  int connections_ = 0;
  void* key_ = nullptr;
};

}  // namespace testing
}  // namespace vortaq
