// A shop's mix of database requests with 1, 8 and 32 clients, each client
// a remote session over loopback to a server in this process, beside the
// same mix run by local sessions of the same engine on the same folder.
// Per run: operations per second over all clients and the 99th-percentile
// latency of one operation.
//
// The mix is what a workstation does with its database today through a
// server: list the tables (the data module's start), ask whether a table
// exists, run a short transaction, and now and then close and reopen the
// database. Each operation is one row of kMix with its weight; operations
// on tables and queries join the table as their requests are served.
//
//   server_mix_bench [--seconds N] [--only NAME]
// --seconds: the length of each run (default 3); --only: run one operation
// of the mix alone (its name with "-" for spaces, e.g. list-tables).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/paths.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server/server/database_server.h"
#include "support/directory_tables.h"
#include "client_threads.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "loja";
constexpr char kPassword[] = "senha";

// One client's database as the mix uses it.
struct TClient {
  TDataSession* session = nullptr;
  std::unique_ptr<TDataSession> remote;  // owns the session when remote
  TDataDirectory* directory = nullptr;
  std::function<TDataDirectory*()> open;
  std::vector<std::string> names;
};

struct TOperation {
  const char* name;
  int weight;
  void (*run)(TClient& C);
};

const TOperation kMix[] = {
    {"list tables", 40,
     [](TClient& C) {
       C.names.clear();
       C.directory->ListTableNames(C.names, false);
     }},
    {"table exists", 30,
     [](TClient& C) { (void)C.directory->DataTableExists("Ordens", false, false); }},
    {"transaction", 20,
     [](TClient& C) {
       C.directory->StartTransaction(false);
       C.directory->CommitTransaction(false, true, false);
     }},
    {"reopen database", 10,
     [](TClient& C) {
       C.session->CloseDataDirectory(C.directory, false);
       C.directory = C.open();
     }},
};

// The operation to run alone; null for the whole mix.
const TOperation* gOnly = nullptr;

// Runs the mix on Clients for Seconds.
bench::TClientFigures RunMix(std::vector<TClient>& Clients, double Seconds) {
  int total = 0;
  for (const TOperation& op : kMix) total += op.weight;
  return bench::RunClientThreads(Clients.size(), Seconds, [&](std::size_t I, std::mt19937& Random) {
    int pick = static_cast<int>(Random() % static_cast<unsigned>(total));
    const TOperation* op = kMix;
    while (pick >= op->weight) pick -= (op++)->weight;
    if (gOnly != nullptr) op = gOnly;
    op->run(Clients[I]);
  });
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  double seconds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      std::string name = argv[++i];
      std::replace(name.begin(), name.end(), '-', ' ');
      for (const TOperation& op : kMix) gOnly = name == op.name ? &op : gOnly;
      if (gOnly == nullptr) {
        std::fprintf(stderr, "server_mix_bench: no operation \"%s\"\n", argv[i]);
        return 1;
      }
    } else {
      std::fprintf(stderr, "usage: server_mix_bench [--seconds N] [--only NAME]\n");
      return 1;
    }
  }
  char pattern[] = "/tmp/vortaq_server_mix_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string shop = folder + "/loja";
  std::filesystem::create_directories(shop);
  const std::string shopEngine = SystemPathToEnginePath(shop) + "\\";

  RegisterDataServer();
  RegisterRemoteClient();
  TDataEngine engine;
  engine.SetIsServer(true);
  TDataServerSettings settings;
  settings.ServerName = "BENCH";
  settings.ServerMainAddress = "127.0.0.1";
  settings.ServerMainThreadCacheSize = 32;
  settings.ServerAdminAddress = "127.0.0.1";
  settings.ServerEncryptionPassword = "brimwastoke";
  settings.ServerConfigFileName = folder + "/dbsrvr";
  engine.Initialize("vortaq.lck", settings);
  auto* server = dynamic_cast<TDatabaseServer*>(engine.Server());
  {
    TDataSession* local = engine.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* dir = local->OpenDataDirectory("Loja", shopEngine, false, true, false);
    for (const char* table :
         {"Clientes", "Ordens", "Itens", "Servicos", "Funcionarios", "Produtos"}) {
      vortaq::testing::MakeCustomers(*dir, table, 100);
    }
    local->CloseDataDirectory(dir, true);
    engine.CloseDataSession(local);
  }
  TConfiguration& config = server->Configuration();
  config.AddUser(kUser, kPassword, "", false, 1000);
  bool directoryError = false;
  config.AddDatabase("Loja", "", shop, directoryError);
  config.AddDatabaseUser("Loja", kUser, kAllDatabaseRights);
  server->StartMainServer();

  std::printf("%-8s %14s %14s %14s %14s %10s\n", "clients", "remote ops/s", "remote p99 us",
              "local ops/s", "local p99 us", "ops ratio");
  for (const int count : {1, 8, 32}) {
    bench::TClientFigures results[2];
    for (const bool remote : {true, false}) {
      std::vector<TClient> clients(static_cast<std::size_t>(count));
      for (TClient& c : clients) {
        if (remote) {
          c.remote = std::make_unique<TDataSession>(engine);
          c.session = c.remote.get();
          c.session->SetIsRemote(true);
          c.session->SetEncryptPassword("brimwastoke");
          TRemoteClient* client = c.session->RemoteClient();
          client->SetAddress("127.0.0.1");
          client->SetPort(server->MainPort());
          client->SetUserName(kUser);
          client->SetPassword(kPassword);
          c.session->Connect();
          c.session->Login();
          c.open = [s = c.session] {
            return s->OpenDataDirectory("Loja", "", false, false, false);
          };
        } else {
          c.session = engine.StartDataSession();
          c.open = [s = c.session, shopEngine] {
            return s->OpenDataDirectory("Loja", shopEngine, false, false, false);
          };
        }
        c.directory = c.open();
      }
      results[remote ? 0 : 1] = RunMix(clients, seconds);
      for (TClient& c : clients) {
        c.session->CloseDataDirectory(c.directory, false);
        if (remote) {
          c.session->Logout();
        } else {
          engine.CloseDataSession(c.session);
        }
      }
    }
    std::printf("%-8d %14.0f %14.0f %14.0f %14.0f %10.2f\n", count, results[0].perSecond,
                results[0].p99Micros, results[1].perSecond, results[1].p99Micros,
                results[1].perSecond > 0 ? results[0].perSecond / results[1].perSecond : 0.0);
    if (results[0].failures + results[1].failures > 0) {
      std::printf("         failures: remote %lld, local %lld\n",
                  static_cast<long long>(results[0].failures),
                  static_cast<long long>(results[1].failures));
    }
  }
  engine.Reset();
  std::filesystem::remove_all(folder);
  return 0;
}
