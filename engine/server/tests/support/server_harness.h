// A database server on a free loopback port for the server's tests: an
// engine of its own made a server engine, a scratch folder with the
// configuration file and the database "Loja" (folder loja, holding the
// tables Clientes and Ordens) and the empty database "Outra", the users
// ann (all rights on both), bia (read only on Loja) and the administrator
// root, and every server log text
// recorded. Clients are the engine's own remote sessions, or RawClient,
// which speaks the protocol message by message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "server/config/configuration.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/stream_socket.h"
#include "server/server/database_server.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {

struct HarnessOptions {
  bool encryptedOnly = false;
  std::uint16_t timeout = 5;  // seconds
  std::uint16_t maxConnections = 65535;
  std::uint16_t maxDeadSessions = 64;
  std::int32_t threadCache = 2;
  // The log-in guard's limits, when not the server's own.
  std::optional<TLoginGuard::TLimits> loginLimits = std::nullopt;
};

class ServerHarness {
 public:
  explicit ServerHarness(const HarnessOptions& Options = {});
  ~ServerHarness();

  TDataEngine engine;
  TempFolder folder;
  TDatabaseServer* server = nullptr;
  std::uint16_t Port() const { return server->MainPort(); }
  TConfiguration& Config() { return server->Configuration(); }
  // Engine path of the database folder, with its trailing "\".
  std::string DatabaseFolder() const { return folder.Engine("loja") + "\\"; }

  // Makes one more table in Loja (enciphered with Password when given).
  void MakeTable(const std::string& Name, std::int32_t Records, const std::string& Password = {});
  // A customer table in Loja of Records records (codes 1 .. Records, names
  // "Cliente n") written through a cursor, so that its indexes hold every
  // key; with ByName, a secondary index by name too.
  void MakeFilledTable(const std::string& Name, std::int32_t Records, bool ByName = false);
  // The memo table, made through Maker (its table name and exclusive flag
  // set, on any session): Codigo (integer, field 1, the unique primary
  // key) and Obs (a memo, field 2), no records; Maker stays open on it when
  // OpenAfterCreate.
  static void CreateMemoTable(TDataCursor& Maker, bool OpenAfterCreate = false);

  // A remote session connected to Port (the server's when 0) and logged in.
  std::unique_ptr<TDataSession> Client(const std::string& User = "ann", const std::string& Password = "segredo",
                                       std::uint16_t Port = 0, bool Encrypted = false);

  // Every log text so far, and how many equal Text.
  std::vector<std::string> LogTexts();
  int LogCount(const std::string& Text);
  // Waits (at most Millis) until Check holds.
  static bool WaitUntil(const std::function<bool()>& Check, int Millis = 5000);

 private:
  static bool OnLog(TClientData Data, const TDataLogRecord& Record);
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// One connection that sends requests built by hand.
class RawClient {
 public:
  // Its cipher is made from WirePassword; From, when given, is the
  // loopback address it connects from (127.0.0.2, ...).
  RawClient(TDataEngine& Engine, std::uint16_t Port, const std::string& From = {},
            const std::string& WirePassword = "brimwastoke");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // The connect request; the result code (the handle in Handle).
  std::uint16_t Connect(std::int64_t Version = 42900, bool Encrypted = false, const std::string& Process = "RAW1",
                        std::int32_t Thread = 7);
  std::uint16_t Reconnect(std::uint32_t Handle, const std::string& Process = "RAW1", std::int32_t Thread = 7,
                          bool Encrypted = false);
  std::uint16_t Login(const std::string& User, const std::string& Password);
  // A request with the items Fill packs; the result code, or -1 when no
  // reply came (the connection ended or nothing arrived within Millis).
  int Request(std::uint16_t Code, const std::function<void(TMessageWriter&)>& Fill = {}, int Millis = 5000);
  // Sends a request and expects no reply.
  void Post(std::uint16_t Code, const std::function<void(TMessageWriter&)>& Fill = {});
  // The next reply's result code, or -1 as for Request.
  int Await(int Millis = 5000);
  // Raw bytes onto the wire.
  void SendBytes(const std::string& Data);
  // True when the server closed the connection within Millis; Replied
  // tells whether any bytes came before the close.
  bool ClosedByServer(int Millis = 5000, bool* Replied = nullptr);

  TMessageReader& Reply() { return reply_; }
  std::uint32_t Handle() const { return handle_; }
  TStreamSocket& Socket() { return *socket_; }
  bool encrypted = false;
  // The compression level requests announce (and are compressed with).
  std::uint8_t level = 0;

 private:
  void* WireKey() const { return encrypted && !first_ ? key_ : nullptr; }

  TDataEngine& engine_;
  std::unique_ptr<TStreamSocket> socket_;
  TMessageWriter request_;
  TMessageReader reply_;
  void* key_ = nullptr;
  std::uint32_t keySize_ = 0;
  bool first_ = true;
  std::uint32_t handle_ = 0;
};

}  // namespace vortaq::testing
