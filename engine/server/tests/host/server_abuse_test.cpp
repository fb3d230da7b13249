// What a peer on the network can try against the vortaq-dbserver program,
// each attack scaled to run in seconds against the real program on
// loopback ports: four addresses (127.0.0.2 to .5) holding every slot of
// the connections not logged in, reopening each as soon as it is closed,
// while log-ins from a fifth go through; statement and parameter bombs sent
// in parallel while the server's resident memory stays within its
// inflation budget and every bomb is answered; guessed passwords locking a
// user out only from the address that guessed, with the lock-out's own
// answer; and the last administrator kept, with the recovery on the
// server's machine when the administrator's password is lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "server/protocol/message_format.h"
#include "server/protocol/request_codes.h"
#include "support/error_of.h"
#include "support/served_shop.h"
#include "support/server_harness.h"
#include "server/testing/hostile_peer.h"

namespace vortaq {
namespace {
namespace server_abuse_test {

using namespace std::chrono_literals;
using testing::ConnectFrom;
using testing::ErrorOf;
using testing::RawClient;
using testing::ReadSystemFile;
using testing::StatusKilobytes;
using testing::WriteSystemFile;
using TClock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = 1024 * 1024;

// A request of Code compressed at level 9, its items an int32 (Handle),
// an int32 (Bytes) and Bytes bytes of 'a': a few hundred kilobytes that
// inflate to Bytes.
std::string Bomb(TDataEngine& Engine, std::uint16_t Code, std::int64_t Bytes) {
  std::string items;
  auto item = [&](const void* Data, std::uint32_t Size) {
    for (int i = 0; i < 4; ++i) items += static_cast<char>(Size >> (8 * i));
    items.append(static_cast<const char*>(Data), Size);
  };
  const std::int32_t handle = 1, length = static_cast<std::int32_t>(Bytes);
  item(&handle, 4);
  item(&length, 4);
  for (int i = 0; i < 4; ++i) items += static_cast<char>(static_cast<std::uint32_t>(Bytes) >> (8 * i));
  return testing::CompressedBomb(Engine, Code, items, Bytes);
}

class ServerAbuse : public ServedShop {
 protected:
  ServerAbuse() : ServedShop({{"bia", "leitura"}}) { RegisterRemoteClient(); }

  std::string SettingsFile() const { return folder_.System("dbserver.ini"); }
  void AddSettings(const std::string& Lines) {
    WriteSystemFile(SettingsFile(), ReadSystemFile(SettingsFile()) + Lines);
  }
  int AdminPort() const { return testing::LoggedPort(ReadSystemFile(LogFile()), "administration port"); }

  struct TRun {
    int Status = -1;
    std::string Out, Err;
  };
  TRun DbAdmin(const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
    const std::string folder = folder_.System("admin" + std::to_string(++runs_));
    std::filesystem::create_directories(folder);
    TRun r;
    r.Status = testing::ProgramProcess::RunToEnd(Args, folder, Env, r.Out, r.Err, DBADMIN_PROGRAM);
    return r;
  }
  TRun Remote(const std::vector<std::string>& Args, const std::string& Password) {
    std::vector<std::string> args{"--address", "127.0.0.1", "--port", std::to_string(AdminPort())};
    args.insert(args.end(), Args.begin(), Args.end());
    return DbAdmin(args, {"VORTAQ_ADMIN_PASSWORD=" + Password, "VORTAQ_WIRE_PASSWORD"});
  }

  int runs_ = 0;
};

TEST_F(ServerAbuse, APendingFloodFromFourAddressesLetsLogInsFromAFifthThrough) {
  AddSettings("[limits]\nhandshake_seconds = 30\nmax_pending_connections = 64\nmax_pending_per_address = 16\n");
  auto program = Start();
  std::atomic<bool> stop{false};
  std::atomic<long> reopened{0}, holding{0};
  std::vector<std::thread> attackers;
  for (int a = 2; a <= 5; ++a) {
    attackers.emplace_back([&, a] {
      const std::string from = "127.0.0." + std::to_string(a);
      std::vector<int> fds;
      for (int i = 0; i < 16; ++i) fds.push_back(ConnectFrom(from, port_));
      ++holding;
      for (int round = 0; round < 100000 && !stop; ++round) {
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
        ::poll(polls.data(), polls.size(), 20);
        for (std::size_t i = 0; i < fds.size(); ++i) {
          char byte;
          if (fds[i] >= 0 && (polls[i].revents == 0 || ::recv(fds[i], &byte, 1, MSG_DONTWAIT) > 0)) continue;
          // Closed by the server (or never opened): opened again at once.
          if (fds[i] >= 0) ::close(fds[i]);
          fds[i] = ConnectFrom(from, port_);
          ++reopened;
        }
      }
      for (const int fd : fds) ::close(fd);
    });
  }
  for (int i = 0; i < 500 && holding < 4; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(500ms);

  constexpr int kTries = 20;
  int succeeded = 0, withinTwoSeconds = 0;
  for (int i = 0; i < kTries; ++i) {
    const auto start = TClock::now();
    RawClient raw(engine_, port_, "127.0.0.1");
    if (raw.Connect() == 0 && raw.Login("ann", "segredo") == 0) {
      ++succeeded;
      if (TClock::now() - start <= 2s) ++withinTwoSeconds;
    }
  }
  stop = true;
  for (std::thread& t : attackers) t.join();
  std::cout << "log-ins under the flood: " << succeeded << " of " << kTries << " (" << withinTwoSeconds
            << " within 2 s); attacker sockets reopened: " << reopened << "\n";
  EXPECT_GE(succeeded * 100, kTries * 95) << withinTwoSeconds << " within 2 s";
  EXPECT_GT(reopened, 0) << "the flood reached the bound";
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

TEST_F(ServerAbuse, ParallelStatementBombsStayWithinTheInflationBudget) {
  constexpr std::int64_t kBudget = 64 * kMiB;
  AddSettings("[limits]\nmax_message_memory = " + std::to_string(kBudget) + "\n");
  auto program = Start();
  { auto warm = Login("ann", "segredo"); }
  const std::string statement = Bomb(engine_, 800, 250 * kMiB);
  const std::string parameters = Bomb(engine_, 810, 250 * kMiB);
  ASSERT_LT(statement.size(), 2 * kMiB);
  // The peak from here on.
  { std::ofstream("/proc/" + std::to_string(program->Pid()) + "/clear_refs") << "5"; }
  const long before = StatusKilobytes(program->Pid(), "VmRSS");
  ASSERT_GT(before, 0);

  struct TResult {
    int Code = -2;
    double Seconds = 0;
  };
  // Six of a kind at once: statement texts, then statement parameters.
  auto attack = [&](const std::string& Frame) {
    std::vector<TResult> results(6);
    std::vector<std::thread> bombers;
    for (TResult& result : results) {
      bombers.emplace_back([&] {
        RawClient raw(engine_, port_);
        if (raw.Connect() != 0 || raw.Login("ann", "segredo") != 0) return;
        const auto start = TClock::now();
        raw.SendBytes(Frame);
        result.Code = raw.Await(120000);
        result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
      });
    }
    for (std::thread& t : bombers) t.join();
    return results;
  };
  // A statement's text stops inflating at its bound.
  for (const TResult& r : attack(statement)) {
    std::cout << "PREPARESTMT bomb: " << r.Code << " after " << r.Seconds << " s\n";
    EXPECT_EQ(r.Code, VORTAQ_UNCOMPRESS);
  }
  // Parameters may carry more, but not more than the budget holds.
  for (const TResult& r : attack(parameters)) {
    std::cout << "EXECUTESTMT bomb: " << r.Code << " after " << r.Seconds << " s\n";
    EXPECT_TRUE(r.Code == VORTAQ_OSENOMEM || r.Code == VORTAQ_UNCOMPRESS) << r.Code;
  }
  const long peak = StatusKilobytes(program->Pid(), "VmHWM");
  std::cout << "resident before " << before / 1024 << " MiB, peak " << peak / 1024 << " MiB (budget "
            << kBudget / kMiB << " MiB)\n";
  EXPECT_LT(peak - before, (kBudget + 48 * kMiB) / 1024) << "kB, from " << before << " kB";
  // The server goes on serving.
  EXPECT_NO_THROW(Login("bia", "leitura"));
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

TEST_F(ServerAbuse, GuessedPasswordsLockTheUserOutOnlyWhereTheyWereGuessed) {
  auto program = Start();
  // Eight wrong passwords for ann from 127.0.0.2, three a connection.
  for (int i = 0; i < 8; ++i) {
    RawClient raw(engine_, port_, "127.0.0.2");
    ASSERT_EQ(raw.Connect(), 0);
    const int code = raw.Login("ann", "errada");
    EXPECT_TRUE(code == VORTAQ_REMOTEINVLOGIN || (i >= 6 && code == VORTAQ_REMOTELOGINLOCKED)) << i << ": " << code;
  }
  RawClient locked(engine_, port_, "127.0.0.2");
  ASSERT_EQ(locked.Connect(), 0);
  EXPECT_EQ(locked.Login("ann", "segredo"), VORTAQ_REMOTELOGINLOCKED);
  for (int i = 0; i < 5; ++i) locked.Reply().SkipUnpack();
  const int seconds = std::stoi(locked.Reply().UnpackText());
  EXPECT_TRUE(seconds > 30 && seconds <= 60) << seconds;

  // From elsewhere ann logs in; from there other users do.
  EXPECT_NO_THROW(Login("ann", "segredo"));
  RawClient other(engine_, port_, "127.0.0.2");
  ASSERT_EQ(other.Connect(), 0);
  EXPECT_EQ(other.Login("bia", "leitura"), 0);

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
  const std::string log = ReadSystemFile(LogFile());
  EXPECT_NE(log.find("Login refused, too many failed attempts"), std::string::npos) << log;
  // The stop line counts log-outs of sessions that logged in only: never
  // more than log-ins, the refused ones apart.
  const std::size_t line = log.find("Connections: ");
  ASSERT_NE(line, std::string::npos) << log;
  long connects = 0, reconnects = 0, logins = 0, logouts = 0, unlogged = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + line,
                        "Connections: %ld connects, %ld reconnects, %ld logins, %ld logouts, %ld ended without a login",
                        &connects, &reconnects, &logins, &logouts, &unlogged),
            5)
      << log.substr(line, 200);
  EXPECT_EQ(logins, 2);
  EXPECT_LE(logouts, logins);
  EXPECT_GE(unlogged, 9) << "eight guessing connections and the locked one";
}

TEST_F(ServerAbuse, TheLastAdministratorStaysAndALostOneIsRecoveredOnTheServersMachine) {
  auto program = Start();
  const std::string admin = "outra-senha";  // ServedShop's
  TRun r = Remote({"remove-user", "Admin"}, admin);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("11317"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("last administrator"), std::string::npos) << r.Err;

  // Demoted over the port: refused the same way; with a second
  // administrator the first may go.
  {
    TDataSession session(engine_);
    session.SetIsRemote(true);
    session.SetIsEncrypted(true);
    TRemoteClient* client = session.RemoteClient();
    client->SetPort(static_cast<std::uint16_t>(AdminPort()));
    client->SetUserName("Admin");
    client->SetPassword(admin);
    session.Connect();
    session.Login();
    EXPECT_EQ(ErrorOf([&] { session.ModifyRemoteUser("Admin", admin, "", false, 10); }), VORTAQ_REMOTELASTADMIN);
    session.AddRemoteUser("chefe", "do chefe", "", true, 10);
    EXPECT_NO_THROW(session.ModifyRemoteUser("Admin", admin, "", false, 10));
    // Demoted, his open session may do nothing more.
    EXPECT_EQ(ErrorOf([&] { session.DeleteRemoteUser("chefe"); }), VORTAQ_REMOTENOTADMIN);
  }
  {
    TDataSession session(engine_);
    session.SetIsRemote(true);
    session.SetIsEncrypted(true);
    TRemoteClient* client = session.RemoteClient();
    client->SetPort(static_cast<std::uint16_t>(AdminPort()));
    client->SetUserName("chefe");
    client->SetPassword("do chefe");
    session.Connect();
    session.Login();
    EXPECT_EQ(ErrorOf([&] { session.DeleteRemoteUser("chefe"); }), VORTAQ_REMOTELASTADMIN);
    session.Logout();
  }

  // chefe's password is forgotten: nothing over the network gives it back.
  // On the server's machine, with the server stopped, the owner of the
  // configuration file (or root) sets a new one.
  const std::vector<std::string> env{std::string("VORTAQ_CONFIG_PASSWORD=") + kConfigPassword,
                                     "VORTAQ_NEW_PASSWORD=nova do chefe", "VORTAQ_WIRE_PASSWORD"};
  // Settings naming the running server's ports, to be refused while it runs.
  const std::string running = folder_.System("running.ini");
  WriteSystemFile(running, "[server]\nadmin_address = 127.0.0.1\nadmin_port = " + std::to_string(AdminPort()) +
                               "\nconfig_file = " + ConfigFile() + "\n");
  r = DbAdmin({"--settings", running, "recover-administrator", "chefe"}, env);
  EXPECT_EQ(r.Status, 4);
  EXPECT_NE(r.Err.find("the server is running"), std::string::npos) << r.Err;

  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(60000), 0);
  struct stat before {};
  ASSERT_EQ(::stat(ConfigFile().c_str(), &before), 0);
  const bool root = ::geteuid() == 0;
  // Run as root, the files go back to their owner (here a made-up one).
  if (root) {
    ASSERT_EQ(::chown(ConfigFile().c_str(), 4321, 4321), 0);
  }
  r = DbAdmin({"--settings", SettingsFile(), "recover-administrator", "chefe"}, env);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("User chefe is an administrator"), std::string::npos) << r.Out;
  struct stat after {};
  ASSERT_EQ(::stat(ConfigFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, root ? 4321u : before.st_uid);
  EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777);
  if (root) {
    ASSERT_EQ(::chown(ConfigFile().c_str(), before.st_uid, before.st_gid), 0);
  }

  // A wrong configuration password changes nothing.
  r = DbAdmin({"--settings", SettingsFile(), "recover-administrator", "chefe"},
              {"VORTAQ_CONFIG_PASSWORD=outra", "VORTAQ_NEW_PASSWORD=x", "VORTAQ_WIRE_PASSWORD"});
  EXPECT_EQ(r.Status, 4);
  EXPECT_NE(r.Err.find("cannot be read"), std::string::npos) << r.Err;

  std::filesystem::remove(LogFile());
  program = Start();
  r = Remote({"--user", "chefe", "users"}, "nova do chefe");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("chefe\tadministrator\t"), std::string::npos) << r.Out;
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

// An administrator allowed no connection cannot log in, so he does not
// count as the one that must stay; the recovery leaves its user able to
// log in.
TEST_F(ServerAbuse, AnAdministratorWithNoConnectionsIsNotTheOneThatStays) {
  auto program = Start();
  const std::string admin = "outra-senha";  // ServedShop's
  const std::vector<std::string> at{"--address", "127.0.0.1", "--port", std::to_string(AdminPort())};
  std::vector<std::string> args = at;
  for (const char* a : {"add-user", "boss", "--administrator", "--max-connections", "0"}) args.push_back(a);
  TRun r = DbAdmin(args, {"VORTAQ_ADMIN_PASSWORD=" + admin, "VORTAQ_NEW_PASSWORD=do chefe", "VORTAQ_WIRE_PASSWORD"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  r = Remote({"remove-user", "Admin"}, admin);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("11317"), std::string::npos) << r.Err;
  {
    TDataSession session(engine_);
    session.SetIsRemote(true);
    session.SetIsEncrypted(true);
    TRemoteClient* client = session.RemoteClient();
    client->SetPort(static_cast<std::uint16_t>(AdminPort()));
    client->SetUserName("Admin");
    client->SetPassword(admin);
    session.Connect();
    session.Login();
    EXPECT_EQ(ErrorOf([&] { session.ModifyRemoteUser("Admin", admin, "", true, 0); }), VORTAQ_REMOTELASTADMIN);
    EXPECT_EQ(ErrorOf([&] { session.ModifyRemoteUser("Admin", admin, "", false, 100); }), VORTAQ_REMOTELASTADMIN);
    session.Logout();
  }
  r = Remote({"--user", "boss", "users"}, "do chefe");
  EXPECT_EQ(r.Status, 3);
  EXPECT_NE(r.Err.find("11282"), std::string::npos) << r.Err;
  r = Remote({"users"}, admin);
  EXPECT_EQ(r.Status, 0) << r.Err;
  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(60000), 0);

  // A configuration an older server could leave: its one administrator
  // has no connection.
  {
    TConfiguration stored(engine_, &nolog_);
    stored.SetFileName(ConfigFile());
    stored.SetPassword(kConfigPassword);
    TConfigServerSettings open;
    open.AuthorizedAddresses = {"*"};
    ASSERT_TRUE(stored.ModifyServer(open));
    ASSERT_TRUE(stored.AddUser("boss", "do chefe", "", true, 0));
    ASSERT_FALSE(stored.HasAdministrator());
  }
  r = DbAdmin({"--settings", SettingsFile(), "recover-administrator", "boss"},
              {std::string("VORTAQ_CONFIG_PASSWORD=") + kConfigPassword, "VORTAQ_NEW_PASSWORD=nova do chefe",
               "VORTAQ_WIRE_PASSWORD"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("at most 100 connections"), std::string::npos) << r.Out;
  TConfigUser boss;
  ASSERT_TRUE(StoredConfiguration()->GetUser("boss", boss));
  EXPECT_TRUE(boss.Administrator);
  EXPECT_EQ(boss.MaxConnections, 100);

  std::filesystem::remove(LogFile());
  program = Start();
  r = Remote({"--user", "boss", "users"}, "nova do chefe");
  EXPECT_EQ(r.Status, 0) << r.Err;
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

}  // namespace server_abuse_test
}  // namespace
}  // namespace vortaq
