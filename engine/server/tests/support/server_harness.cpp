#include "support/server_harness.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

#include "core/directories/data_directory.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/definitions/table_definitions.h"
#include "library/digest/md5.h"
#include "server/client/remote_connection.h"
#include "server/protocol/message_transfer.h"
#include "server/protocol/request_codes.h"
#include "server/server/log_record.h"
#include "server/testing/hostile_peer.h"
#include "server/testing/in_process_server.h"
#include "support/directory_tables.h"

namespace vortaq::testing {

ServerHarness::ServerHarness(const HarnessOptions& Options) {
  RegisterDataServer();
  RegisterRemoteClient();
  std::filesystem::create_directories(folder.System("loja"));
  engine.SetServerLogEventCallback(reinterpret_cast<TClientData>(this), &OnLog);
  TInProcessServerOptions options;
  options.MainThreadCache = Options.threadCache;
  options.EncryptedOnly = Options.encryptedOnly;
  options.Timeout = Options.timeout;
  server = &StartInProcessServer(engine, folder.System("dbsrvr"), folder.System("tmp"), options);

  MakeTable("Clientes", 3);
  MakeTable("Ordens", 2);

  TConfiguration& config = server->Configuration();
  TConfigServerSettings s = config.GetServer();
  s.MaxConnections = Options.maxConnections;
  s.MaxDeadSessions = Options.maxDeadSessions;
  config.ModifyServer(s);
  config.AddUser("ann", "segredo", "", false, 100);
  config.AddUser("bia", "senha", "", false, 100);
  config.AddUser("root", "raiz", "", true, 100);
  bool directoryError = false;
  config.AddDatabase("Loja", "Loja de testes", folder.System("loja"), directoryError);
  config.AddDatabaseUser("Loja", "ann", kAllDatabaseRights);
  config.AddDatabaseUser("Loja", "bia", 1u << drRead);
  std::filesystem::create_directories(folder.System("outra"));
  config.AddDatabase("Outra", "", folder.System("outra"), directoryError);
  config.AddDatabaseUser("Outra", "ann", kAllDatabaseRights);
  if (Options.loginLimits) server->LoginGuard().SetLimits(*Options.loginLimits);
  server->StartMainServer();
}

ServerHarness::~ServerHarness() { engine.Reset(); }

void ServerHarness::MakeTable(const std::string& Name, std::int32_t Records, const std::string& Password) {
  // Made by a local session of the same engine.
  TDataSession* local = engine.StartDataSession();
  local->SetInsideEngine(true);
  TDataDirectory* dir = local->OpenDataDirectory("Loja", DatabaseFolder(), false, true, false);
  MakeCustomers(*dir, Name, Records, false, Password);
  local->CloseDataDirectory(dir, true);
  engine.CloseDataSession(local);
}

void ServerHarness::MakeFilledTable(const std::string& Name, std::int32_t Records, bool ByName) {
  MakeTable(Name, 0);
  TDataSession* local = engine.StartDataSession();
  local->SetInsideEngine(true);
  TDataDirectory* dir = local->OpenDataDirectory("Loja", DatabaseFolder(), false, true, false);
  {
    TDataCursor c(*dir);
    c.SetTableName(Name);
    c.SetExclusive(true);
    c.OpenCursor();
    if (ByName) {
      TIndexDefinition byName = CustomerIndexes()[1];
      c.AddSecondaryIndex(byName, false, false, false);
    }
    std::vector<std::uint8_t> r(c.RecordSize());
    for (std::int32_t i = 1; i <= Records; ++i) {
      std::memset(r.data(), 0, r.size());
      c.PutField(1, r.data(), &i);
      const std::string name = "Cliente " + std::to_string(i);
      c.PutField(2, r.data(), name.c_str());
      c.AppendRecord(r.data());
    }
  }
  local->CloseDataDirectory(dir, true);
  engine.CloseDataSession(local);
}

void ServerHarness::CreateMemoTable(TDataCursor& Maker, bool OpenAfterCreate) {
  // Deques keep the definitions where the pointer lists point.
  std::deque<TFieldDefinition> fields(2);
  std::vector<TFieldDefinition*> fieldPointers;
  const char* names[] = {"Codigo", "Obs"};
  const std::uint8_t types[] = {ftInteger, ftBlob};
  for (std::uint16_t i = 0; i < 2; ++i) {
    fields[i] = {};
    fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
    fields[i].FieldName.Assign(names[i]);
    fields[i].DataType = types[i];
    fieldPointers.push_back(&fields[i]);
  }
  fields[1].SubType = fstMemo;
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
  for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
  indexes[0].KeyUnique = 1;
  SetKeyField(indexes[0].KeyFields, 0, 1);
  Maker.CreateTable({}, true, 2, fieldPointers, 0, indexPointers, OpenAfterCreate);
}

bool ServerHarness::OnLog(TClientData Data, const TDataLogRecord& Record) {
  auto* self = reinterpret_cast<ServerHarness*>(Data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->log_.push_back(ReadLogText(Record.Text));
  return true;
}

std::vector<std::string> ServerHarness::LogTexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

int ServerHarness::LogCount(const std::string& Text) {
  int n = 0;
  for (const std::string& t : LogTexts()) n += t == Text ? 1 : 0;
  return n;
}

bool ServerHarness::WaitUntil(const std::function<bool()>& Check, int Millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis);
  while (!Check()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::unique_ptr<TDataSession> ServerHarness::Client(const std::string& User, const std::string& Password,
                                                    std::uint16_t Port, bool Encrypted) {
  auto session = std::make_unique<TDataSession>(engine);
  session->SetIsRemote(true);
  session->SetIsEncrypted(Encrypted);
  session->SetEncryptPassword("brimwastoke");
  session->SetTimeOut(5);
  TRemoteClient* client = session->RemoteClient();
  client->SetPort(Port != 0 ? Port : this->Port());
  client->SetUserName(User);
  client->SetPassword(Password);
  session->Connect();
  session->Login();
  return session;
}

// --- RawClient ---------------------------------------------------------------------

RawClient::RawClient(TDataEngine& Engine, std::uint16_t Port, const std::string& From, const std::string& WirePassword)
    : engine_(Engine), request_(Engine), reply_(Engine) {
  const TMD5Digest digest = MD5DigestOfString(WirePassword);
  engine_.CryptoInit(&digest, sizeof(digest), key_, keySize_);
  if (From.empty()) {
    socket_ = std::make_unique<TStreamSocket>();
    socket_->Open("", "127.0.0.1", Port);
    return;
  }
  const int fd = ConnectFrom(From, Port);
  if (fd < 0) {
    socket_ = std::make_unique<TStreamSocket>();
    return;
  }
  socket_ = std::make_unique<TStreamSocket>(fd);
}

RawClient::~RawClient() { std::free(key_); }

int RawClient::Request(std::uint16_t Code, const std::function<void(TMessageWriter&)>& Fill, int Millis) {
  Post(Code, Fill);
  return Await(Millis);
}

int RawClient::Await(int Millis) {
  if (!socket_->Connected() ||
      ReceiveMessage(*socket_, engine_, reply_.Buffer(), Millis, kDefaultMessageLimit) != TReceiveOutcome::Received) {
    return -1;
  }
  reply_.BeginUnpack(WireKey());
  first_ = false;
  return reply_.Header().Code;
}

void RawClient::Post(std::uint16_t Code, const std::function<void(TMessageWriter&)>& Fill) {
  request_.BeginPack(Code);
  if (Fill) Fill(request_);
  request_.EndPack(level, 42900, WireKey());
  SendMessage(*socket_, request_.Data(), request_.TotalSize());
}

void RawClient::SendBytes(const std::string& Data) {
  socket_->Send(Data.data(), static_cast<std::int32_t>(Data.size()));
}

bool RawClient::ClosedByServer(int Millis, bool* Replied) {
  if (Replied != nullptr) *Replied = false;
  char bytes[4096];
  while (socket_->WaitForData(Millis)) {
    if (socket_->Receive(bytes, sizeof(bytes)) <= 0) return true;
    if (Replied != nullptr) *Replied = true;
  }
  return false;
}

std::uint16_t RawClient::Connect(std::int64_t Version, bool Encrypted, const std::string& Process,
                                 std::int32_t Thread) {
  encrypted = Encrypted;
  const int code = Request(REQUEST_CONNECTPARAMS, [&](TMessageWriter& w) {
    w.PackInt64(Version);
    w.PackBoolean(Encrypted);
    w.PackText(Process);
    w.PackInt32(Thread);
  });
  if (code == 0) handle_ = static_cast<std::uint32_t>(reply_.UnpackInt32());
  return static_cast<std::uint16_t>(code);
}

std::uint16_t RawClient::Reconnect(std::uint32_t Handle, const std::string& Process, std::int32_t Thread,
                                   bool Encrypted) {
  encrypted = Encrypted;
  return static_cast<std::uint16_t>(Request(REQUEST_RECONNECT, [&](TMessageWriter& w) {
    w.PackInt64(42900);
    w.PackInt32(static_cast<std::int32_t>(Handle));
    w.PackBoolean(Encrypted);
    w.PackText(Process);
    w.PackInt32(Thread);
  }));
}

std::uint16_t RawClient::Login(const std::string& User, const std::string& Password) {
  std::vector<std::uint8_t> block((2 + User.size() + Password.size() + 7) / 8 * 8, 0);
  block[0] = static_cast<std::uint8_t>(User.size());
  std::memcpy(block.data() + 1, User.data(), User.size());
  block[1 + User.size()] = static_cast<std::uint8_t>(Password.size());
  std::memcpy(block.data() + 2 + User.size(), Password.data(), Password.size());
  engine_.Encrypt(key_, block.data(), static_cast<std::int32_t>(block.size()));
  return static_cast<std::uint16_t>(Request(REQUEST_LOGIN, [&](TMessageWriter& w) {
    w.PackInt32(static_cast<std::int32_t>(block.size()));
    w.Pack(block.data(), static_cast<std::int32_t>(block.size()));
  }));
}

}  // namespace vortaq::testing
