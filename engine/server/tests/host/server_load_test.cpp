// Thirty-two clients do a shop's mix against the real vortaq-dbserver
// program, a number of operations each: listing the tables, short transactions
// committed or rolled back, reopening the database, asking the server's
// name and clock, changing their own password, logging out and in again,
// and backing up a table. No work a client saw succeed may be lost: once
// SIGTERM has stopped the program (exit 0), every user's last password is
// the stored one and every backup a client made is there and readable. A
// backup or a transaction may be refused while the others keep the
// database's transaction lock busy, and then it says so; any other failure
// is a fault.
// VORTAQ_SERVER_LOAD_OPERATIONS sets each client's operations (default
// 40): however slow the machine, the run ends on them.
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
  long refused = 0;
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

  // A backup of Clientes as Name; false, with its log, when refused.
  static bool BackUp(TDataDirectory& Dir, const std::string& Name, std::vector<std::string>& Log) {
    Log.clear();
    Dir.SetLogCallback(reinterpret_cast<TClientData>(&Log), [](TClientData Data, const std::string& Line) {
      reinterpret_cast<std::vector<std::string>*>(Data)->push_back(Line);
      return true;
    });
    const bool made = Dir.Backup(Name, "copia " + Name, 6, {"Clientes"}, false, true);
    Dir.SetLogCallback(0, nullptr);
    return made;
  }

  // A refusal that is a right answer under load: the database's
  // transaction lock was not had in time, and the log says so.
  static bool RefusedForTheLock(const std::vector<std::string>& Log) {
    for (const std::string& line : Log) {
      if (line.find("Error during backup") != std::string::npos &&
          line.find("Transaction cannot lock the database") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // One client's mix of Operations; faults go to Fault.
  void Work(int Client, long Operations, TDone& Done,
            const std::function<void(const std::string&)>& Fault) {
    const std::string user = UserOf(Client);
    testing::TSequence random(0x10AD0000u + static_cast<std::uint64_t>(Client));
    int changes = 0;
    auto session = Login(user, Done.password);
    TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, false);
    std::vector<std::string> log;
    while (Done.operations < Operations) {
      switch (random.Below(12)) {
        case 0:
        case 1:
        case 2:
          if (Tables(*dir) != kShopTables) Fault(user + ": a wrong table list");
          break;
        case 3:
        case 4:
          // Beside 31 busy clients the transaction lock may not be had in
          // time: a refusal that says so is a right answer.
          try {
            dir->StartTransaction(false);
          } catch (const EVORTAQEngineError& e) {
            if (e.ErrorCode() != VORTAQ_TRANSLOCK) throw;
            ++Done.refused;
            break;
          }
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
            if (BackUp(*dir, name, log)) {
              Done.backups.push_back(name);
            } else if (RefusedForTheLock(log)) {
              ++Done.refused;
            } else {
              Fault(user + ": the backup " + name + " failed" +
                    (log.empty() ? std::string() : ": " + log.back()));
            }
          }
          break;
      }
      ++Done.operations;
    }
    // At least one backup of the run is made, whatever the load refused.
    for (int attempt = 0; Client == 0 && Done.backups.empty(); ++attempt) {
      const std::string name = user + "_" + std::to_string(attempt) + "_last.bkp";
      if (BackUp(*dir, name, log)) {
        Done.backups.push_back(name);
      } else if (!RefusedForTheLock(log) || attempt > 1000) {
        Fault(user + ": the last backup " + name + " failed");
        break;
      }
    }
    session->CloseDataDirectory(dir, false);
    session->Logout();
  }
};

TEST_F(ServerLoad, ThirtyTwoClientsLoseNoWork) {
  const char* env = std::getenv("VORTAQ_SERVER_LOAD_OPERATIONS");
  const long each = env != nullptr && std::atol(env) > 0 ? std::atol(env) : 40;
  auto program = Start();
  ASSERT_NE(port_, 0);

  std::mutex mutex;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& What) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(What);
  };
  std::vector<TDone> done(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      try {
        Work(i, each, done[static_cast<std::size_t>(i)], fault);
      } catch (const std::exception& e) {
        fault(UserOf(i) + ": " + e.what());
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();

  program->Signal(SIGTERM);
  ASSERT_EQ(program->WaitExit(30000), 0) << program->Stderr() << ReadSystemFile(LogFile());

  long operations = 0, backups = 0, refused = 0;
  auto config = StoredConfiguration();
  TDataSession* local = engine_.StartDataSession();
  local->SetInsideEngine(true);
  TDataDirectory* dir = local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
  for (int i = 0; i < kClients; ++i) {
    const TDone& d = done[static_cast<std::size_t>(i)];
    operations += d.operations;
    refused += d.refused;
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
  std::cout << kClients << " clients: " << operations << " operations, " << backups << " backups, "
            << refused << " refused for the lock" << std::endl;
  EXPECT_GT(backups, 0);
}

}  // namespace server_load_test
}  // namespace
}  // namespace vortaq
