// Thirty-two clients do a shop's mix against the real vortaq-dbserver
// program for a bounded time: listing the tables, short transactions
// committed or rolled back, reopening the database, asking the server's
// name and clock, changing their own password, logging out and in again,
// and backing up a table. No work a client saw succeed may be lost: once
// SIGTERM has stopped the program (exit 0), every user's last password is
// the stored one and every backup a client made is there and readable.
// VORTAQ_SERVER_LOAD_SECONDS sets the time (default 5).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "support/served_shop.h"
#include "testing/fuzz_replay.h"

namespace vortaq {
namespace {
namespace server_load_test {

using testing::ReadSystemFile;

constexpr int kClients = 32;
const std::vector<std::string> kShopTables{"Clientes", "Ordens"};

std::string UserOf(int Client) { return "caixa" + std::to_string(Client); }

std::vector<std::pair<std::string, std::string>> Cashiers() {
  std::vector<std::pair<std::string, std::string>> users;
  for (int i = 0; i < kClients; ++i) users.emplace_back(UserOf(i), "inicial");
  return users;
}

// What one client saw succeed.
struct TDone {
  std::string password = "inicial";
  std::vector<std::string> backups;
  long operations = 0;
};

class ServerLoad : public ServedShop {
 protected:
  ServerLoad() : ServedShop(Cashiers()) { RegisterRemoteClient(); }

  static std::vector<std::string> Tables(TDataDirectory& Dir) {
    std::vector<std::string> names;
    Dir.ListTableNames(names, false);
    std::sort(names.begin(), names.end());
    return names;
  }

  // One client's mix until Deadline; faults go to Fault.
  void Work(int Client, std::chrono::steady_clock::time_point Deadline, TDone& Done,
            const std::function<void(const std::string&)>& Fault) {
    const std::string user = UserOf(Client);
    testing::TSequence random(0x10AD0000u + static_cast<std::uint64_t>(Client));
    int changes = 0;
    auto session = Login(user, Done.password);
    TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
    while (std::chrono::steady_clock::now() < Deadline) {
      switch (random.Below(12)) {
        case 0:
        case 1:
        case 2:
          if (Tables(*dir) != kShopTables) Fault(user + ": a wrong table list");
          break;
        case 3:
        case 4:
          dir->StartTransaction(false);
          if (random.Below(2) == 0) {
            dir->CommitTransaction(false, true, false);
          } else {
            dir->RollbackTransaction(false);
          }
          break;
        case 5:
          if (session->GetRemoteServerName().empty()) Fault(user + ": no server name");
          session->GetRemoteDateTime();
          break;
        case 6:
          session->CloseDataDirectory(dir, false);
          dir = session->OpenDataDirectory("Loja", "", false, false, false);
          break;
        case 7: {
          const std::string password = "senha-" + std::to_string(++changes);
          session->ModifyRemoteUserPassword(user, password);
          Done.password = password;
          break;
        }
        case 8:
          // A new login proves the last password change took.
          session->CloseDataDirectory(dir, false);
          session->Logout();
          session = Login(user, Done.password);
          dir = session->OpenDataDirectory("Loja", "", false, false, false);
          break;
        default:
          if (random.Below(3) == 0) {
            const std::string name = user + "_" + std::to_string(Done.backups.size()) + ".bkp";
            if (dir->Backup(name, "copia " + name, 6, {"Clientes"}, false, false)) {
              Done.backups.push_back(name);
            } else {
              Fault(user + ": the backup " + name + " failed");
            }
          }
          break;
      }
      ++Done.operations;
    }
    session->CloseDataDirectory(dir, false);
    session->Logout();
  }
};

TEST_F(ServerLoad, ThirtyTwoClientsLoseNoWork) {
  const char* env = std::getenv("VORTAQ_SERVER_LOAD_SECONDS");
  const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 5;
  auto program = Start();
  ASSERT_NE(port_, 0);

  std::mutex mutex;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& What) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(What);
  };
  std::vector<TDone> done(kClients);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      try {
        Work(i, deadline, done[static_cast<std::size_t>(i)], fault);
      } catch (const std::exception& e) {
        fault(UserOf(i) + ": " + e.what());
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();

  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(30000), 0) << program->Stderr() << ReadSystemFile(LogFile());

  long operations = 0, backups = 0;
  auto config = StoredConfiguration();
  TDataSession* local = engine_.StartDataSession();
  local->SetInsideEngine(true);
  TDataDirectory* dir = local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
  for (int i = 0; i < kClients; ++i) {
    const TDone& d = done[static_cast<std::size_t>(i)];
    operations += d.operations;
    EXPECT_TRUE(config->LoginUser(UserOf(i), d.password)) << UserOf(i) << " with " << d.password;
    for (const std::string& name : d.backups) {
      ++backups;
      std::string description;
      double when = 0;
      std::vector<std::string> tables;
      EXPECT_TRUE(dir->BackupInfo(folder_.Engine("loja") + "\\" + name, description, when, tables)) << name;
      EXPECT_EQ(description, "copia " + name);
      EXPECT_EQ(tables, std::vector<std::string>{"Clientes"}) << name;
    }
  }
  local->CloseDataDirectory(dir, true);
  engine_.CloseDataSession(local);
  std::cout << kClients << " clients, " << seconds << " s: " << operations << " operations, " << backups
            << " backups" << std::endl;
  EXPECT_GT(backups, 0);
}

}  // namespace server_load_test
}  // namespace
}  // namespace vortaq
