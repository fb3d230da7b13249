// The vortaq-dbserver program run as a real child process on free
// loopback ports: the engine's own remote sessions reach the databases it
// serves; SIGTERM stops it cleanly (exit 0, the configuration intact),
// also while fifty clients are in mid-request; a port already taken, bad
// settings and an unreadable configuration fail with their messages;
// --check and --dump-config; SIGHUP follows a moved log file; a user name
// cannot forge a log line; an error answered to a request is logged with
// its request, user and address; a client killed inside a transaction
// holds up the others only for the grace; after a restart a client logs in
// again by itself, and after a kill and restart its open cursors read on
// where they stood (a table altered meanwhile and a statement's result
// fail, naming what they are, and the altered table opens anew beside its
// lost cursor); ALTER TABLE sent to it is refused as a
// local one is; idle sockets are closed after the handshake time and
// leave no threads behind; a procedure call, with no procedure handler in
// this program, is refused naming the procedure.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "library/values/stored_value.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/parameter_list.h"
#include "cursor/cursor/data_cursor.h"
#include "server/client/remote_connection.h"
#include "cursor/records/record_blocks.h"
#include "server/config/configuration.h"
#include "server/host/log_record_store.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/directory_tables.h"
#include "support/error_of.h"
#include "support/program_process.h"
#include "support/server_fixture.h"
#include "support/server_harness.h"
#include "testing/child_process.h"
#include "testing/table_files.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace server_program_test {

using testing::ErrorOf;
using testing::LoggedPort;
using testing::ProgramProcess;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WaitForText;
using testing::WriteSystemFile;

constexpr char kConfigPassword[] = "chave da configuracao";
constexpr char kWirePassword[] = "chave do fio";

class NoLog final : public TServerLogSink {
 public:
  void LogEvent(TLogCategory, TLogEventType, const std::string&) override {}
};

class ServerProgram : public ServerFixture {
 protected:
  ServerProgram() {
    RegisterRemoteClient();
    engine_.Initialize("vortaq.lck");
    std::filesystem::create_directories(folder_.System("loja"));
    // The shop's tables, made by a local session of this engine.
    TDataSession* local = engine_.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* dir =
        local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
    testing::MakeCustomers(*dir, "Clientes", 3);
    testing::MakeCustomers(*dir, "Ordens", 2);
    local->CloseDataDirectory(dir, true);
    engine_.CloseDataSession(local);
    // The configuration the program will read: its users and databases.
    TConfiguration config(engine_, &nolog_);
    config.SetFileName(ConfigFile());
    config.SetPassword(kConfigPassword);
    config.ReadFromFile();
    config.AddUser("ann", "segredo", "", false, 100);
    config.ModifyUserPassword(kDefaultAdminName, "outra-senha");
    bool directoryError = false;
    config.AddDatabase("Loja", "Loja de testes", folder_.System("loja"), directoryError);
    config.AddDatabaseUser("Loja", "ann", kAllDatabaseRights);
    WriteSettings("");
  }

  std::string ConfigFile() const { return folder_.System("dbsrvr.scf"); }
  std::string LogFile() const { return folder_.System("server.log"); }
  std::string SettingsFile() const { return folder_.System("dbserver.ini"); }

  void WriteSettings(const std::string& Extra, const std::string& Server = "") {
    WriteSystemFile(SettingsFile(),
                    "[server]\n"
                    "main_address = 127.0.0.1\n"
                    "admin_address = 127.0.0.1\n"
                    "main_thread_cache = 4\n"
                    "config_file = " +
                        ConfigFile() + "\n" +
                        (Server.empty() ? "main_port = 0\nadmin_port = 0\n" : Server) +
                        "[log]\n"
                        "text = " +
                        LogFile() +
                        "\n"
                        "records = " +
                        folder_.System("server.logrec") +
                        "\n"
                        "max_records = 1000\n" +
                        Extra);
  }

  std::vector<std::string> Env() const {
    return {std::string("VORTAQ_CONFIG_PASSWORD=") + kConfigPassword,
            std::string("VORTAQ_WIRE_PASSWORD=") + kWirePassword};
  }

  // The running program and its data port.
  std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& Environment = {}) {
    auto p = std::make_unique<ProgramProcess>(std::vector<std::string>{"--settings", SettingsFile()},
                                              folder_.System(), Environment.empty() ? Env() : Environment);
    EXPECT_TRUE(WaitForText(LogFile(), "Listening:")) << ReadSystemFile(LogFile()) << p->Stderr();
    port_ = static_cast<std::uint16_t>(LoggedPort(ReadSystemFile(LogFile()), "data port"));
    EXPECT_NE(port_, 0);
    return p;
  }

  int Run(const std::vector<std::string>& Args, std::string& Out, std::string& Err,
          std::vector<std::string> Environment = {}) {
    if (Environment.empty()) Environment = Env();
    return ProgramProcess::RunToEnd(Args, folder_.System(), Environment, Out, Err);
  }

  std::unique_ptr<TDataSession> Client(const std::string& User = "ann",
                                       const std::string& Password = "segredo") {
    auto session = std::make_unique<TDataSession>(engine_);
    session->SetIsRemote(true);
    session->SetEncryptPassword(kWirePassword);
    session->SetTimeOut(10);
    TRemoteClient* client = session->RemoteClient();
    client->SetAddress("127.0.0.1");
    client->SetPort(port_);
    client->SetUserName(User);
    client->SetPassword(Password);
    session->Connect();
    session->Login();
    return session;
  }

  TConfiguration::TSnapshot StoredConfiguration() {
    TConfiguration config(engine_, &nolog_);
    config.SetFileName(ConfigFile());
    config.SetPassword(kConfigPassword);
    config.ReadFromFile();
    EXPECT_FALSE(config.FileWasUnreadable());
    return config.Snapshot();
  }

  static std::vector<std::string> Tables(TDataDirectory& Dir) {
    std::vector<std::string> names;
    Dir.ListTableNames(names, false);
    std::sort(names.begin(), names.end());
    return names;
  }

  ~ServerProgram() override { engine_.Reset(); }

  TempFolder folder_;
  NoLog nolog_;
  std::uint16_t port_ = 0;
};

const std::vector<std::string> kShopTables{"Clientes", "Ordens"};

TEST_F(ServerProgram, ARemoteSessionWorksAndSIGTERMStopsCleanly) {
  const TConfiguration::TSnapshot before = StoredConfiguration();
  auto program = Start();
  {
    auto session = Client();
    TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
    EXPECT_EQ(Tables(*dir), kShopTables);
    session->CloseDataDirectory(dir, false);
    session->Logout();
  }
  // A second client holds a transaction open when the stop comes.
  auto open = Client();
  TDataDirectory* dir = open->OpenDataDirectory("Loja", "", false, false, false);
  dir->StartTransaction(false);

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(30000), 0) << program->Stderr() << ReadSystemFile(LogFile());
  const std::string log = ReadSystemFile(LogFile());
  EXPECT_NE(log.find("INFO Stopping on SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("Connections: 2 connects, 0 reconnects, 2 logins, "), std::string::npos)
      << log;
  EXPECT_NE(log.find("INFO Stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_TRUE(StoredConfiguration() == before);
  EXPECT_GT(std::filesystem::file_size(folder_.System("server.logrec")), 0u);

  // The client's session is gone with the server: its next request fails
  // cleanly, and the database takes a new transaction.
  EXPECT_THROW(dir->RollbackTransaction(false), EVORTAQEngineError);
  open.reset();
  TDataSession* local = engine_.StartDataSession();
  TDataDirectory* again =
      local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
  EXPECT_NO_THROW(again->StartTransaction(true));
  EXPECT_NO_THROW(again->RollbackTransaction(true));
  local->CloseDataDirectory(again, true);
  engine_.CloseDataSession(local);
}

TEST_F(ServerProgram, AProcedureCallIsRefusedNamingTheProcedure) {
  {
    TConfiguration config(engine_, &nolog_);
    config.SetFileName(ConfigFile());
    config.SetPassword(kConfigPassword);
    config.ReadFromFile();
    config.AddProcedure("Fechamento", "fecha o caixa");
    config.AddProcedureUser("Fechamento", "ann", prExecuteRight);
  }
  auto program = Start();
  auto session = Client();
  TParameterList in, out;
  std::string message;
  try {
    session->CallRemoteProcedure("Fechamento", in, out);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11300);
    message = e.what();
  }
  EXPECT_NE(message.find("'Fechamento'"), std::string::npos) << message;
  EXPECT_NO_THROW(session->Logout());
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(30000), 0) << program->Stderr();
}

TEST_F(ServerProgram, SIGTERMWhileFiftyClientsAreInMidRequest) {
  auto program = Start();
  constexpr int kClients = 50;
  std::atomic<int> ready{0}, clean{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& What) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(What);
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      bool counted = false;
      try {
        auto session = Client();
        TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
        while (!stop) {
          if (Tables(*dir) != kShopTables) fault("a wrong answer");
          dir->StartTransaction(false);
          dir->RollbackTransaction(false);
          if (!counted) {
            counted = true;
            ++ready;
          }
        }
      } catch (const EVORTAQEngineError&) {
        ++clean;
      } catch (const std::exception& e) {
        fault(e.what());
      }
      if (!counted) ++ready;
    });
  }
  const auto begin = std::chrono::steady_clock::now();
  while (ready < kClients && std::chrono::steady_clock::now() - begin < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  program->Signal(SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  const int status = program->WaitExit(30000);
  const auto took = std::chrono::steady_clock::now() - signalled;
  stop = true;
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(status, 0) << program->Stderr() << ReadSystemFile(LogFile());
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(faults.empty()) << faults.front();
  // Every client was still asking when the server went.
  EXPECT_EQ(clean, kClients);
  EXPECT_NE(ReadSystemFile(LogFile()).find("INFO Stopped"), std::string::npos);
}

// A socket listening on a free loopback port; the port.
struct Taken {
  Taken() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Taken() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

TEST_F(ServerProgram, APortAlreadyTakenEndsTheProgramWithItsMessage) {
  Taken taken;
  const std::string p = std::to_string(taken.port);
  const struct {
    std::string ports, message;
  } cases[] = {
      {"main_port = " + p + "\nadmin_port = 0\n",
       "cannot listen on the data port 127.0.0.1:" + p + ": Address already in use"},
      {"main_port = 0\nadmin_port = " + p + "\n",
       "cannot listen on the administration port 127.0.0.1:" + p + ": Address already in use"},
  };
  for (const auto& c : cases) {
    WriteSettings("", c.ports);
    std::string out, err;
    EXPECT_EQ(Run({"--settings", SettingsFile()}, out, err), 2) << err;
    EXPECT_NE(err.find("vortaq-dbserver: " + c.message), std::string::npos) << err;
    EXPECT_NE(ReadSystemFile(LogFile()).find("ERROR " + c.message), std::string::npos);
  }
}

// Each user's share of the request memory: --check prints it and warns
// when it refuses a user's own largest request or leaves too little beside
// it for another user's.
TEST_F(ServerProgram, CheckWarnsOfAUsersShareThatLeavesNoRoom) {
  const struct {
    const char* limits;
    const char* printed;
    const char* warning;  // null: none
  } cases[] = {
      {"", "Request memory: 1024 MiB, 256 MiB per user", nullptr},
      {"max_message = 268435456\n", "Request memory: 1024 MiB, 1024 MiB per user",
       "one user's requests can keep the others' largest requests out"},
      {"max_message = 4194304\nmax_message_memory_per_user = 8388608\n", "Request memory: 1024 MiB, 8 MiB per user",
       "a user's largest compressed requests will be refused"},
      {"max_message = 4194304\nmax_message_memory = 33554432\n", "Request memory: 32 MiB, 16 MiB per user",
       nullptr},
  };
  for (const auto& c : cases) {
    WriteSettings(std::string("[limits]\n") + c.limits);
    std::string out, err;
    EXPECT_EQ(Run({"--settings", SettingsFile(), "--check"}, out, err), 0) << c.limits << err;
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.limits << out;
    EXPECT_NE(out.find("Statement time limit: 600000 ms\n"), std::string::npos) << out;
    if (c.warning == nullptr) {
      EXPECT_EQ(out.find("Warning"), std::string::npos) << c.limits << out;
    } else {
      const std::size_t warned = out.find("Warning: max_message_memory");
      EXPECT_NE(warned, std::string::npos) << c.limits << out;
      EXPECT_NE(out.find(c.warning, warned), std::string::npos) << c.limits << out;
    }
  }
}

TEST_F(ServerProgram, CheckTellsGoodSettingsFromBadOnes) {
  std::string out, err;
  WriteSettings("[databases]\nNova = " + folder_.System("nova") + "\n");
  EXPECT_EQ(Run({"--settings", SettingsFile(), "--check"}, out, err), 0) << err;
  EXPECT_NE(out.find("Settings: good"), std::string::npos) << out;
  EXPECT_NE(out.find("Users: 2, databases: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Database Nova: " + folder_.System("nova") +
                     " (added to the configuration at start)"),
            std::string::npos)
      << out;
  // The passwords came from the environment; the administrator's was changed.
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(folder_.System("nova")));

  // Without the passwords the defaults are used and warned about, and the
  // configuration cannot be read.
  EXPECT_EQ(Run({"--settings", SettingsFile(), "--check"}, out, err,
                {"VORTAQ_CONFIG_PASSWORD", "VORTAQ_WIRE_PASSWORD"}),
            1);
  EXPECT_NE(err.find("the configuration file cannot be read"), std::string::npos) << err;

  WriteSettings("[log]\ncolour = red\n");
  EXPECT_EQ(Run({"--settings", SettingsFile(), "--check"}, out, err), 1);
  EXPECT_NE(err.find("unknown key \"colour\" in [log]"), std::string::npos) << err;

  // A log in a folder that is not there.
  WriteSystemFile(SettingsFile(), "[server]\nconfig_file = " + ConfigFile() + "\n[log]\ntext = " +
                                      folder_.System("none/server.log") + "\n");
  EXPECT_EQ(Run({"--settings", SettingsFile(), "--check"}, out, err), 1);
  EXPECT_NE(err.find("none/server.log: cannot be written by this user"), std::string::npos) << err;

  EXPECT_EQ(Run({"--settings", folder_.System("none.ini"), "--check"}, out, err), 1);
  EXPECT_NE(err.find("cannot open the settings file"), std::string::npos) << err;
  EXPECT_EQ(Run({"--check", "--password", "x"}, out, err), 1);
  EXPECT_NE(err.find("unknown or misplaced argument \"--password\""), std::string::npos) << err;
  EXPECT_EQ(Run({"--help"}, out, err), 0);
  EXPECT_NE(out.find("Usage: vortaq-dbserver"), std::string::npos);
  EXPECT_EQ(Run({"--version"}, out, err), 0);
  EXPECT_EQ(out.rfind("vortaq-dbserver ", 0), 0u) << out;
}

TEST_F(ServerProgram, AWrongConfigurationPasswordNeverStartsTheOpenDefaults) {
  const std::string before = ReadSystemFile(ConfigFile());
  std::string out, err;
  EXPECT_EQ(Run({"--settings", SettingsFile()}, out, err, {"VORTAQ_CONFIG_PASSWORD=errada"}), 1);
  EXPECT_NE(err.find("the configuration file cannot be read"), std::string::npos) << err;
  EXPECT_EQ(ReadSystemFile(LogFile()).find("Listening"), std::string::npos);
  EXPECT_EQ(ReadSystemFile(ConfigFile()), before);
  for (const auto& entry : std::filesystem::directory_iterator(folder_.System())) {
    EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos)
        << entry.path();
  }
}

TEST_F(ServerProgram, DumpConfigMasksEveryPassword) {
  std::string out, err;
  ASSERT_EQ(Run({"--settings", SettingsFile(), "--dump-config"}, out, err), 0) << err;
  EXPECT_NE(out.find("[user ann]\nfull_name = \npassword = ********\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[user Admin]"), std::string::npos) << out;
  EXPECT_NE(out.find("[database Loja]\ndescription = Loja de testes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("user ann = 2047"), std::string::npos) << out;
  // Folders as the system names them, not with the stored backslashes.
  EXPECT_NE(out.find("path = " + folder_.System("loja")), std::string::npos) << out;
  EXPECT_EQ(out.find('\\'), std::string::npos) << out;
  for (const char* secret : {"segredo", "outra-senha", kConfigPassword, kWirePassword}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ServerProgram, SIGINTStopsItLikeSIGTERM) {
  auto program = Start();
  program->Signal(SIGINT);
  EXPECT_EQ(program->WaitExit(30000), 0) << program->Stderr();
  const std::string log = ReadSystemFile(LogFile());
  EXPECT_NE(log.find("INFO Stopping on SIGINT"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO Stopped"), std::string::npos) << log;
}

TEST_F(ServerProgram, SIGHUPReopensAMovedLogFile) {
  auto program = Start();
  ASSERT_EQ(std::rename(LogFile().c_str(), (LogFile() + ".1").c_str()), 0);
  program->Signal(SIGHUP);
  ASSERT_TRUE(WaitForText(LogFile(), "INFO Log reopened")) << ReadSystemFile(LogFile() + ".1");
  { auto session = Client(); }
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(30000), 0);
  const std::string old = ReadSystemFile(LogFile() + ".1");
  const std::string fresh = ReadSystemFile(LogFile());
  EXPECT_NE(old.find("Listening:"), std::string::npos) << old;
  EXPECT_EQ(old.find("leLogin"), std::string::npos) << old;
  EXPECT_NE(fresh.find("leLogin 127.0.0.1 user=ann"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("INFO Stopped"), std::string::npos) << fresh;
}

// A figure of /proc/<pid>/status ("Threads", "VmRSS" in kB).
long StatusFigure(pid_t Pid, const std::string& Name) {
  const std::string status = ReadSystemFile("/proc/" + std::to_string(Pid) + "/status");
  const std::size_t at = status.find("\n" + Name + ":");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + Name.size() + 2);
}

// Each thread of the process with where it waits, to tell what kept one.
std::string ThreadStates(pid_t Pid) {
  std::string states;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string at = task.path().string();
    std::string wchan;
    std::ifstream(at + "/wchan") >> wchan;
    states += task.path().filename().string() + " " + ReadSystemFile(at + "/comm") + "  " + wchan + "\n";
  }
  return states;
}

TEST_F(ServerProgram, IdleSocketsAreClosedAfterTheHandshakeTimeAndLeaveNothingBehind) {
  WriteSettings(
      "[limits]\nhandshake_seconds = 1\nmax_pending_connections = 400\nmax_pending_per_address = 300\n");
  auto program = Start();
  { auto warm = Client(); }
  const long threads = StatusFigure(program->Pid(), "Threads");
  const long rss = StatusFigure(program->Pid(), "VmRSS");
  ASSERT_GT(threads, 0);
  std::vector<int> idle;
  for (int i = 0; i < 320; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    idle.push_back(fd);
  }
  // Past the bound of one address: closed; the rest after the handshake time.
  int closed = 0;
  for (const int fd : idle) {
    ::timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char byte;
    if (::recv(fd, &byte, 1, 0) == 0) ++closed;
    ::close(fd);
  }
  EXPECT_EQ(closed, 320) << "every idle socket closed by the server";
  // The threads end and, without a sanitizer's allocator, the memory goes.
  // The cache keeps four; on a loaded machine a few more may still be on
  // their way out, far from one a socket. Each leaving thread hands its
  // free memory back under the allocator's lock: on two loaded cores under
  // the sanitizers the last of 320 take well over half a minute.
  for (int i = 0; i < 1200 && StatusFigure(program->Pid(), "Threads") > threads + 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LE(StatusFigure(program->Pid(), "Threads"), threads + 16)
      << threads << " before; now:\n" << ThreadStates(program->Pid());
  { auto session = Client(); }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(StatusFigure(program->Pid(), "VmRSS"), rss + 16 * 1024) << "kB before: " << rss;
#endif
  (void)rss;
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(30000), 0);
}

TEST_F(ServerProgram, AUserNameCannotForgeALogLine) {
  auto program = Start();
  // User names are cut to 30 characters in log records.
  EXPECT_THROW(Client("ann\n2026 INFO leLogin root", "x"), EVORTAQEngineError);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(30000), 0);
  const std::string log = ReadSystemFile(LogFile());
  EXPECT_NE(log.find("leInvalidLogin 127.0.0.1 user=ann\\x0A2026 INFO leLogin root req="),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\n2026 INFO"), std::string::npos) << log;
}


TEST_F(ServerProgram, AnErrorAnsweredToARequestIsLoggedWithItsRequestUserAndAddress) {
  // The engine's default wire password, which the hand-built client uses.
  auto program = Start({std::string("VORTAQ_CONFIG_PASSWORD=") + kConfigPassword, "VORTAQ_WIRE_PASSWORD"});
  {
    testing::RawClient raw(engine_, port_);
    ASSERT_EQ(raw.Connect(), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    EXPECT_EQ(raw.Request(REQUEST_READABSOLUTERECORDBLOCK, [](TMessageWriter& w) { w.PackInt32(12345); }),
              VORTAQ_REMOTEINVREQUEST);
  }
  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(30000), 0) << program->Stderr();

  const std::string log = ReadSystemFile(LogFile());
  const std::size_t line = log.find("Engine error [");
  ASSERT_NE(line, std::string::npos) << log;
  const std::string text = log.substr(log.rfind('\n', line) + 1, log.find('\n', line) - log.rfind('\n', line) - 1);
  EXPECT_NE(text.find(" 127.0.0.1 user=ann req=REQUEST_READABSOLUTERECORDBL"), std::string::npos) << text;

  TLogRecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(folder_.System("server.logrec"), 1000, error)) << error;
  int found = 0;
  for (std::int32_t i = 1; i <= store.Count(); ++i) {
    const TDataLogRecord record = store.Get(i);
    if (ReadLogText(record.Text).rfind("Engine error [", 0) != 0) continue;
    ++found;
    EXPECT_EQ(record.ClientRequest, REQUEST_READABSOLUTERECORDBLOCK);
    EXPECT_EQ(ReadLogText(record.ClientRequestName).rfind("REQUEST_READABSOLUTERECORDBL", 0), 0u)
        << ReadLogText(record.ClientRequestName);
    EXPECT_EQ(ReadLogText(record.ClientUser), "ann");
    EXPECT_EQ(ReadLogText(record.ClientAddress), "127.0.0.1");
  }
  EXPECT_EQ(found, 1);
}

TEST_F(ServerProgram, AClientKilledInsideATransactionHoldsUpTheOthersOnlyForTheGrace) {
  using Clock = std::chrono::steady_clock;
  WriteSettings("[limits]\ndead_session_lock_grace = 2\n");
  auto program = Start();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = testing::StartChild([&] {
    ::close(ready[0]);
    auto session = Client();
    TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
    dir->StartTransaction(false);
    const char c = '1';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
    return 0;
  });
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);

  auto other = Client();
  // Half a second a wait at most: the session's settings, not the engine's
  // minutes.
  other->SetLockRetries(4);
  other->SetLockWait(100);
  TDataDirectory* dir = other->OpenDataDirectory("Loja", "", false, false, false);
  Clock::time_point begin = Clock::now();
  EXPECT_EQ(ErrorOf([&] { dir->StartTransaction(false); }), VORTAQ_TRANSLOCK);
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));

  ::kill(holder, SIGKILL);
  EXPECT_EQ(testing::FinishChild(holder), 100 + SIGKILL);
  const Clock::time_point killed = Clock::now();
  for (;;) {
    begin = Clock::now();
    const std::uint16_t code = ErrorOf([&] { dir->StartTransaction(false); });
    if (code == 0) break;
    ASSERT_EQ(code, VORTAQ_TRANSLOCK);
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
    ASSERT_LT(Clock::now() - killed, std::chrono::seconds(30)) << ReadSystemFile(LogFile());
  }
  // The grace, the sweep's second and one wait, with room for a loaded machine.
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(8));
  EXPECT_NO_THROW(dir->CommitTransaction(true, true, false));
  // The sweep writes its line after it has let the locks go.
  EXPECT_TRUE(WaitForText(LogFile(), "Dead session's transaction rolled back, locks released", 10000))
      << ReadSystemFile(LogFile());
}

TEST_F(ServerProgram, AfterARestartAClientLogsInAgainAsANewSessionAndSaysSoOnce) {
  auto program = Start();
  const std::uint16_t port = port_;
  auto session = Client();
  TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
  dir->StartTransaction(false);
  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(30000), 0) << program->Stderr();
  std::filesystem::remove(LogFile());
  WriteSettings("", "main_port = " + std::to_string(port) + "\nadmin_port = 0\n");
  program = Start();
  ASSERT_EQ(port_, port);

  TErrorNames names;
  EXPECT_EQ(ErrorOf([&] { Tables(*dir); }, &names), VORTAQ_REMOTEWORKLOST);
  EXPECT_NE(names.Message.find("logged in again as a new session"), std::string::npos) << names.Message;
  EXPECT_FALSE(dir->InTransaction());
  // Said once: the database works on under its new handle.
  EXPECT_EQ(Tables(*dir), kShopTables);
  dir->StartTransaction(false);
  EXPECT_NO_THROW(dir->CommitTransaction(true, true, false));
  const std::string log = ReadSystemFile(LogFile());
  EXPECT_NE(log.find("Re-connection rejected, session not found"), std::string::npos) << log;
  EXPECT_NE(log.find("leLogin"), std::string::npos) << log;
}

// A cursor's customer code and name fields.
std::int32_t CodeOf(TDataCursor& C, const std::uint8_t* Record) {
  return static_cast<std::int32_t>(LoadLE32(Record + C.GetFieldDefinition(1)->Offset + 1));
}
std::string NameOf(TDataCursor& C, const std::uint8_t* Record) {
  const TFieldDefinition& f = *C.GetFieldDefinition(2);
  const char* text = reinterpret_cast<const char*>(Record + f.Offset + 1);
  return std::string(text, strnlen(text, f.DataSize));
}

void RunSql(TDataDirectory& Directory, const std::string& Sql) {
  TQueryStatement statement(Directory);
  statement.PrepareStatement(Sql);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
}

// Runs Body on a local session of the shop's folder (the server may be
// running: the engine's locks keep the processes apart).
template <typename F>
void OnLocalShop(TDataEngine& Engine, const TempFolder& Folder, F&& Body) {
  TDataSession* local = Engine.StartDataSession();
  local->SetInsideEngine(true);
  TDataDirectory* dir = local->OpenDataDirectory("Loja", Folder.Engine("loja") + "\\", false, true, false);
  try {
    Body(*dir);
  } catch (...) {
    local->CloseDataDirectory(dir, true);
    Engine.CloseDataSession(local);
    throw;
  }
  local->CloseDataDirectory(dir, true);
  Engine.CloseDataSession(local);
}

TEST_F(ServerProgram, AfterAKilledServerComesBackOpenCursorsReadOnWhereTheyStood) {
  OnLocalShop(engine_, folder_, [](TDataDirectory& Dir) {
    RunSql(Dir, "CREATE TABLE Pecas (codigo INTEGER, nome VARCHAR(20), PRIMARY KEY (codigo))");
    RunSql(Dir, "CREATE INDEX PorNome ON Pecas (nome)");
    for (const char* row : {"1, 'F'", "2, 'B'", "3, 'E'", "4, 'A'", "5, 'C'", "6, 'D'"})
      RunSql(Dir, std::string("INSERT INTO Pecas VALUES (") + row + ")");
    RunSql(Dir, "CREATE TABLE Avulsos (codigo INTEGER, nome VARCHAR(20))");
    for (const char* row : {"1, 'um'", "2, 'dois'", "3, 'tres'"})
      RunSql(Dir, std::string("INSERT INTO Avulsos VALUES (") + row + ")");
    RunSql(Dir, "CREATE TABLE Notas (codigo INTEGER, nome VARCHAR(20), PRIMARY KEY (codigo))");
    for (const char* row : {"1, 'um'", "2, 'dois'"}) RunSql(Dir, std::string("INSERT INTO Notas VALUES (") + row + ")");
  });
  auto program = Start();
  const std::uint16_t port = port_;
  auto session = Client();
  TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
  auto open = [&](const std::string& Table) {
    auto c = std::make_unique<TDataCursor>(*dir);
    c->SetTableName(Table);
    c->OpenCursor();
    c->SetToBegin();
    return c;
  };
  // Avulsos has no key of its own (the automatic index); Pecas is on its
  // secondary index, ranged to B..E; Notas will be altered; and a
  // statement's result.
  auto avulsos = open("Avulsos");
  std::vector<std::uint8_t> r(avulsos->RecordSize());
  ASSERT_EQ(avulsos->GetNextRecord(r.data()), 0);
  ASSERT_EQ(CodeOf(*avulsos, r.data()), 1);
  auto pecas = open("Pecas");
  pecas->SetIndexName("PorNome");
  std::vector<std::uint8_t> p(pecas->RecordSize()), from(pecas->RecordSize()), to(pecas->RecordSize());
  pecas->PutField(2, from.data(), "B");
  pecas->PutField(2, to.data(), "E");
  pecas->SetRange(false, from.data(), 1, to.data(), 1);
  pecas->SetToBegin();
  ASSERT_EQ(pecas->GetNextRecord(p.data()), 0);
  ASSERT_EQ(pecas->GetNextRecord(p.data()), 0);
  ASSERT_EQ(NameOf(*pecas, p.data()), "C");
  auto notas = open("Notas");
  ASSERT_EQ(notas->GetNextRecord(r.data()), 0);
  TQueryStatement select(*dir);
  select.SetWantLiveResult(false);
  select.PrepareStatement("SELECT * FROM Avulsos");
  TDataCursor* result = nullptr;
  select.ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetNextRecord(r.data()), 0);

  program->Signal(SIGKILL);
  program->WaitExit(30000);
  OnLocalShop(engine_, folder_, [](TDataDirectory& Dir) { RunSql(Dir, "ALTER TABLE Notas ADD Extra INTEGER"); });
  std::filesystem::remove(LogFile());
  WriteSettings("", "main_port = " + std::to_string(port) + "\nadmin_port = 0\n");
  program = Start();
  ASSERT_EQ(port_, port);

  // Said once, by the request that found the session gone.
  TErrorNames names;
  EXPECT_EQ(ErrorOf([&] { avulsos->GetNextRecord(r.data()); }, &names), VORTAQ_REMOTEWORKLOST);
  EXPECT_NE(names.Message.find("logged in again as a new session"), std::string::npos) << names.Message;

  ASSERT_EQ(avulsos->GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(CodeOf(*avulsos, r.data()), 1);
  ASSERT_EQ(avulsos->GetNextRecord(r.data()), 0);
  EXPECT_EQ(CodeOf(*avulsos, r.data()), 2);

  EXPECT_EQ(pecas->IndexName(), "PorNome");
  ASSERT_EQ(pecas->GetCurrentRecord(p.data(), false), 0);
  EXPECT_EQ(NameOf(*pecas, p.data()), "C");
  ASSERT_EQ(pecas->GetNextRecord(p.data()), 0);
  EXPECT_EQ(NameOf(*pecas, p.data()), "D");
  ASSERT_EQ(pecas->GetNextRecord(p.data()), 0);
  EXPECT_EQ(NameOf(*pecas, p.data()), "E");
  // The range came back with the cursor.
  EXPECT_NE(pecas->GetNextRecord(p.data()), 0);
  EXPECT_EQ(pecas->GetRecordCount(), 4);

  // The altered table and the statement's result fail, naming what they are.
  for (int attempt = 0; attempt < 2; ++attempt) {
    names = {};
    EXPECT_EQ(ErrorOf([&] { notas->GetNextRecord(r.data()); }, &names), VORTAQ_REMOTEWORKLOST);
    EXPECT_EQ(names.TableName, "Notas");
    EXPECT_NE(names.Message.find("the table 'Notas' was changed"), std::string::npos) << names.Message;
    names = {};
    EXPECT_EQ(ErrorOf([&] { result->GetNextRecord(r.data()); }, &names), VORTAQ_REMOTEWORKLOST);
    EXPECT_NE(names.Message.find("result of a statement"), std::string::npos) << names.Message;
  }
  // A new cursor on the altered table opens beside the lost one, which
  // still fails with its own error and then closes without harm.
  auto again = open("Notas");
  EXPECT_EQ(again->FieldCount(), 3);
  std::vector<std::uint8_t> a(again->RecordSize());
  ASSERT_EQ(again->GetNextRecord(a.data()), 0);
  EXPECT_EQ(CodeOf(*again, a.data()), 1);
  names = {};
  EXPECT_EQ(ErrorOf([&] { notas->GetNextRecord(r.data()); }, &names), VORTAQ_REMOTEWORKLOST);
  EXPECT_NE(names.Message.find("the table 'Notas' was changed"), std::string::npos)
      << names.Message;
  // Opened again by the application, the altered table has its new field.
  notas->CloseCursor(false);
  ASSERT_EQ(again->GetNextRecord(a.data()), 0);
  EXPECT_EQ(CodeOf(*again, a.data()), 2);
  again->CloseCursor(false);
  notas->OpenCursor();
  EXPECT_EQ(notas->FieldCount(), 3);
  std::vector<std::uint8_t> o(notas->RecordSize());
  EXPECT_EQ(notas->GetNextRecord(o.data()), 0);
  // The statement runs again.
  select.ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetNextRecord(r.data()), 0);
}

// A statement's result as a client reads it: count, the index it reports,
// rows forward and backward with their record hashes, bookmarks byte for
// byte and the rows found again through them.
struct TResultRead {
  std::int32_t Count = 0;
  std::uint8_t IndexPos = 0;
  std::uint16_t BookmarkSize = 0;
  std::vector<std::string> Rows;
  std::vector<std::string> Backward;
  std::vector<std::vector<std::uint8_t>> Marks;
  std::vector<std::string> Again;
  bool operator==(const TResultRead&) const = default;
};

TResultRead ReadResult(TDataCursor& C) {
  TResultRead seen;
  seen.Count = C.GetRecordCount();
  seen.IndexPos = C.IndexPos();
  seen.BookmarkSize = C.GetBookmarkSize();
  std::vector<std::uint8_t> r(C.RecordSize());
  const auto row = [&] {
    const TMD5Digest hash = TDataCursor::GetRecordHash(r.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(&hash);
    return std::to_string(CodeOf(C, r.data())) + " " + NameOf(C, r.data()) + " " +
           std::string(bytes, bytes + sizeof hash);
  };
  C.SetToBegin();
  while (C.GetNextRecord(r.data()) == 0) {
    seen.Rows.push_back(row());
    seen.Marks.emplace_back(C.GetBookmarkSize());
    C.GetBookmark(seen.Marks.back().data());
  }
  C.SetToEnd();
  while (C.GetPriorRecord(r.data()) == 0) seen.Backward.push_back(row());
  for (auto it = seen.Marks.rbegin(); it != seen.Marks.rend(); ++it) {
    if (!C.SetToBookmark(it->data(), false)) {
      seen.Again.push_back("lost");
      continue;
    }
    C.GetCurrentRecord(r.data(), false);
    seen.Again.push_back(row());
  }
  return seen;
}

// A SELECT's result served by the program reads as the same statement's
// result read locally: prepared once and run twice, the second run
// refilling it.
TEST_F(ServerProgram, AStatementsResultReadsOverTheProgramAsItDoesLocally) {
  OnLocalShop(engine_, folder_, [](TDataDirectory& Dir) {
    RunSql(Dir, "CREATE TABLE Pecas (codigo INTEGER, nome VARCHAR(20), PRIMARY KEY (codigo))");
    for (int n = 1; n <= 400; ++n)
      RunSql(Dir, "INSERT INTO Pecas VALUES (" + std::to_string(n) + ", 'peca " + std::to_string(n % 13) + "')");
  });
  const char* statements[] = {"SELECT codigo, nome FROM Pecas WHERE codigo > 20",
                              "SELECT codigo, nome FROM Pecas ORDER BY nome, codigo"};
  // Read locally from results filled with their keys; the program fills
  // them as it does by default.
  std::map<std::string, std::vector<TResultRead>> local;
  TDataQuery::SetResultKeysLeftOut(false);
  struct TRestore {
    ~TRestore() { TDataQuery::SetResultKeysLeftOut(true); }
  } restore;
  OnLocalShop(engine_, folder_, [&](TDataDirectory& Dir) {
    for (const char* sql : statements) {
      TQueryStatement select(Dir);
      select.SetWantLiveResult(false);
      select.PrepareStatement(sql);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        select.ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        local[sql].push_back(ReadResult(*result));
      }
    }
  });
  auto program = Start();
  auto session = Client();
  TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    TQueryStatement select(*dir);
    select.SetWantLiveResult(false);
    select.PrepareStatement(sql);
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      select.ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      const TResultRead remote = ReadResult(*result);
      ASSERT_EQ(local[sql].size(), 2u);
      EXPECT_EQ(remote.Count, local[sql][run].Count);
      EXPECT_EQ(remote.IndexPos, 0);
      EXPECT_EQ(remote.Rows, local[sql][run].Rows);
      EXPECT_EQ(remote, local[sql][run]);
    }
  }
}

// ALTER TABLE sent to the server refuses as a local one does, and changes
// nothing: 11013 while another process (this one) holds the table
// exclusively, the engine's error for a file that is no table's.
TEST_F(ServerProgram, AnAlterOverTheServerIsRefusedLikeALocalOne) {
  auto program = Start();
  auto session = Client();
  TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
  const auto alter = [&] {
    return ErrorOf([&] { RunSql(*dir, "ALTER TABLE Clientes LOCALE CODE 1046 NOBACKUP"); });
  };
  const std::string loja = folder_.System("loja");
  const auto sound = testing::FolderFiles(loja);
  // The table's own files: the folder's lock file changes with every user.
  const auto tableFiles = [&] {
    auto files = testing::FolderFiles(loja);
    std::erase_if(files, [](const auto& File) { return File.first.rfind("Clientes.", 0) != 0; });
    return files;
  };
  const auto soundTable = tableFiles();
  OnLocalShop(engine_, folder_, [&](TDataDirectory& Local) {
    TDataCursor holder(Local);
    holder.SetTableName("Clientes");
    holder.SetExclusive(true);
    holder.OpenCursor();
    EXPECT_EQ(alter(), VORTAQ_OSEACCES);
    EXPECT_TRUE(tableFiles() == soundTable);
    holder.CloseCursor(false);
  });
  // Another workstation of the same server has it open, exclusively or
  // not: the server's own sessions keep each other out as processes do.
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    auto other = Client();
    TDataDirectory* theirs = other->OpenDataDirectory("Loja", "", false, false, false);
    TDataCursor holder(*theirs);
    holder.SetTableName("Clientes");
    holder.SetExclusive(exclusive);
    holder.OpenCursor();
    EXPECT_EQ(alter(), VORTAQ_OSEACCES);
    EXPECT_TRUE(tableFiles() == soundTable);
  }

  const testing::TTableFiles table = testing::TableFilesOf(sound, "Clientes");
  ASSERT_FALSE(table.Data.empty());
  ASSERT_FALSE(table.Index.empty());
  for (const std::string& damaged : {table.Data, table.Index}) {
    SCOPED_TRACE(damaged);
    for (const auto& [name, bytes] : sound) WriteSystemFile(loja + "/" + name, bytes);
    WriteSystemFile(loja + "/" + damaged, testing::GarbledBytes(sound.at(damaged)));
    const auto files = tableFiles();
    const std::uint16_t code = alter();
    EXPECT_TRUE(code == VORTAQ_BADSIGNATURE || code == VORTAQ_HEADERCORRUPT || code == VORTAQ_FILECORRUPT ||
                code == VORTAQ_INDEXCORRUPT)
        << code;
    EXPECT_TRUE(tableFiles() == files);
  }
  // The sound table, let go, takes the same statement.
  for (const auto& [name, bytes] : sound) WriteSystemFile(loja + "/" + name, bytes);
  EXPECT_EQ(alter(), 0);
  EXPECT_FALSE(tableFiles() == soundTable);
}

// The server started as its service user (uid and gid 65534, through
// setpriv as a service manager would start it) after a run as root left a
// lock file owned by root in the shared temporary folder (mode 1777) that
// the configuration still names: its statements that need a temporary
// table run, in its own folder beside the configuration by default, or in
// its user's folder beneath a shared folder the settings name; a folder
// another user placed there stops it at its start, saying why.
TEST_F(ServerProgram, AsItsServiceUserItKeepsTemporaryTablesInAFolderOfItsOwn) {
  constexpr char kSetpriv[] = "/usr/bin/setpriv";
  constexpr uid_t kService = 65534;
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  // The folders above the test's own must let the service user through.
  for (std::filesystem::path p = std::filesystem::path(folder_.System("x")).parent_path();
       p != p.parent_path();) {
    p = p.parent_path();
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
      GTEST_SKIP() << p << " cannot be crossed by another user";
  }
  const std::string shared = folder_.System("tmp");
  {
    TConfiguration config(engine_, &nolog_);
    config.SetFileName(ConfigFile());
    config.SetPassword(kConfigPassword);
    config.ReadFromFile();
    TConfigServerSettings settings = config.GetServer();
    settings.TemporaryDirectory = folder_.Engine("tmp") + "\\";
    ASSERT_TRUE(config.ModifyServer(settings));
  }
  ASSERT_EQ(::chmod(folder_.System().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder_.System().c_str(), kService, kService), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.System()))
    ASSERT_EQ(::lchown(entry.path().c_str(), kService, kService), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteSystemFile(shared + "/vortaq.lck", std::string("\x01\x00\x00\x00\x04\x00\x00\x00", 8));
  ASSERT_EQ(::chmod((shared + "/vortaq.lck").c_str(), 0644), 0);
  const std::string own = shared + "/vortaq-" + std::to_string(kService);

  const struct {
    const char* Name;
    std::string Setting;
    bool Placed;
    std::string Folder;  // where its temporary tables go
    const char* Logged;
  } cases[] = {
      {"the default", "", false, folder_.System("temp"), ""},
      {"a shared folder", "temporary_directory = " + shared + "\n", false, own,
       "may be written by other users"},
      {"a shared folder holding another user's folder",
       "temporary_directory = " + shared + "\n", true, "", "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(LogFile());
    std::filesystem::remove_all(own);
    if (c.Placed) {
      ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    }
    WriteSettings("", "main_port = 0\nadmin_port = 0\n" + c.Setting);
    ASSERT_EQ(::lchown(SettingsFile().c_str(), kService, kService), 0);
    {
      // The check run by the service's user refuses what the start would,
      // and makes nothing.
      ProgramProcess check({"--reuid=65534", "--regid=65534", "--clear-groups", DBSERVER_PROGRAM, "--settings",
                            SettingsFile(), "--check"},
                           folder_.System(), Env(), kSetpriv);
      EXPECT_EQ(check.WaitExit(30000), c.Folder.empty() ? 1 : 0) << check.Stdout() << check.Stderr();
      if (c.Folder.empty()) {
        EXPECT_NE(check.Stderr().find(c.Logged), std::string::npos) << check.Stderr();
        EXPECT_EQ(check.Stdout().find("Settings: good"), std::string::npos) << check.Stdout();
      } else {
        EXPECT_FALSE(std::filesystem::exists(c.Folder) && c.Folder == own) << "the check made " << c.Folder;
      }
    }
    ProgramProcess program({"--reuid=65534", "--regid=65534", "--clear-groups", DBSERVER_PROGRAM,
                            "--settings", SettingsFile()},
                           folder_.System(), Env(), kSetpriv);
    if (c.Folder.empty()) {
      EXPECT_EQ(program.WaitExit(30000), 1) << ReadSystemFile(LogFile());
      EXPECT_NE(ReadSystemFile(LogFile()).find(c.Logged), std::string::npos)
          << ReadSystemFile(LogFile());
      EXPECT_NE(program.Stderr().find(own), std::string::npos) << program.Stderr();
      continue;
    }
    ASSERT_TRUE(WaitForText(LogFile(), "Listening:")) << ReadSystemFile(LogFile())
                                                       << program.Stderr();
    const std::string started = ReadSystemFile(LogFile());
    EXPECT_NE(started.find(c.Logged), std::string::npos) << started;
    port_ = static_cast<std::uint16_t>(LoggedPort(started, "data port"));
    {
      auto session = Client();
      TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
      TQueryStatement select(*dir);
      select.SetWantLiveResult(false);
      select.PrepareStatement("SELECT * FROM Ordens");
      TDataCursor* result = nullptr;
      ASSERT_NO_THROW(select.ExecuteStatement(result)) << ReadSystemFile(LogFile());
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(ReadResult(*result).Count, 2);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(c.Folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, kService);
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_TRUE(std::filesystem::exists(c.Folder + "/vortaq.lck"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(30000), 0) << program.Stderr() << ReadSystemFile(LogFile());
    EXPECT_EQ(ReadSystemFile(LogFile()).find("ERROR"), std::string::npos)
        << ReadSystemFile(LogFile());
  }
  struct stat lock {};
  ASSERT_EQ(::stat((shared + "/vortaq.lck").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, 0u) << "root's file is left alone";
}

}  // namespace server_program_test
}  // namespace
}  // namespace vortaq
