// The database server program's memory while 1, 8 and 32 sessions each
// read the five largest tables of the large demo shop to the end, beside
// an older build of the server (--old) in the same run: per session count
// the server's peak resident memory (VmHWM, MB) and the time the reads
// took, each as min/median/max of --runs runs (3 by default), each run on
// a server started afresh. Every session keeps its cursors open until all
// have read, as workstations with their data module open do.
//
//   server_memory_bench [--shop FOLDER] [--old PROGRAM] [--server PROGRAM]
//                       [--runs N] [--sessions A,B,..] [--demo small|large]
// --shop: a shop made by `vortaq-shop create FOLDER --demo large` (--demo
// small for a quick run), made in
// a scratch folder when not given; --server: the server program measured
// (by default the one built beside); --old: the server to compare with
// (for example a Release build of main). Throughput beside the older
// server: server_peer_bench --old PROGRAM.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server_program.h"
#include "fast_path_flags.h"

extern char** environ;

namespace {

using namespace vortaq;
using bench::ReadWhole;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "loja";
constexpr char kPassword[] = "senha";
constexpr char kConfigPassword[] = "chave da configuracao";

class TNoLog final : public TServerLogSink {
 public:
  void LogEvent(TLogCategory, TLogEventType, const std::string&) override {}
};

// A program run to its end: its exit status, -1 when it could not start.
int RunProgram(std::vector<std::string> Args) {
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server program serving Shop as "Loja", on a free loopback port,
// with settings of its own in Folder.
class TServerProgram : public bench::TServerInFolder {
 public:
  TServerProgram(TDataEngine& Engine, const std::string& Folder, const std::string& Shop,
                 const std::string& Program) {
    std::filesystem::create_directories(Folder);
    const std::string config = Folder + "/dbsrvr.scf";
    std::filesystem::remove(config);
    {
      TNoLog nolog;
      TConfiguration c(Engine, &nolog);
      c.SetFileName(config);
      c.SetPassword(kConfigPassword);
      c.ReadFromFile();
      c.AddUser(kUser, kPassword, "", false, 1000);
      c.ModifyUserPassword(kDefaultAdminName, "outra-senha");
      bool directoryError = false;
      c.AddDatabase("Loja", "", Shop, directoryError);
      c.AddDatabaseUser("Loja", kUser, kAllDatabaseRights);
      c.WriteToFile();
    }
    Start(Program, Folder, config, "main_thread_cache = 40\nencrypted_only = false\n", kConfigPassword,
          std::chrono::milliseconds(15000));
  }
};

// A figure of /proc/PID/status in MB (VmHWM: the peak resident memory).
double StatusMegabytes(pid_t Pid, const char* Key) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(Key, 0) == 0) return std::atof(line.c_str() + std::strlen(Key) + 1) / 1024.0;
  }
  return 0;
}

// The five tables of Shop with the most bytes in their files.
std::vector<std::string> LargestTables(const std::string& Shop, double& Megabytes) {
  std::map<std::string, std::uintmax_t> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(Shop)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dat" && ext != ".idx" && ext != ".blb") continue;
    sizes[entry.path().stem().string()] += entry.file_size();
  }
  std::vector<std::pair<std::uintmax_t, std::string>> order;
  for (const auto& [name, size] : sizes) order.emplace_back(size, name);
  std::sort(order.rbegin(), order.rend());
  std::vector<std::string> names;
  Megabytes = 0;
  for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
    names.push_back(order[i].second);
    Megabytes += static_cast<double>(order[i].first) / (1024.0 * 1024.0);
  }
  return names;
}

// One workstation: a remote session with a cursor on each table.
class TClient {
 public:
  TClient(TDataEngine& Engine, std::uint16_t Port, const std::vector<std::string>& Tables)
      : FSession(Engine) {
    FSession.SetIsRemote(true);
    FSession.SetTimeOut(600);
    TRemoteClient* client = FSession.RemoteClient();
    client->SetAddress("127.0.0.1");
    client->SetPort(Port);
    client->SetUserName(kUser);
    client->SetPassword(kPassword);
    FSession.Connect();
    FSession.Login();
    FDirectory = FSession.OpenDataDirectory("Loja", "", false, false, false);
    for (const std::string& name : Tables) {
      auto cursor = std::make_unique<TDataCursor>(*FDirectory);
      cursor->SetTableName(name);
      cursor->OpenCursor();
      FCursors.push_back(std::move(cursor));
    }
  }
  ~TClient() {
    FCursors.clear();
    FSession.CloseDataDirectory(FDirectory, false);
    FSession.Logout();
  }
  // Every table read to the end: the records read.
  std::int64_t ReadAll() {
    std::int64_t rows = 0;
    for (auto& cursor : FCursors) {
      std::vector<std::uint8_t> record(cursor->RecordSize());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) ++rows;
    }
    return rows;
  }

 private:
  TDataSession FSession;
  TDataDirectory* FDirectory = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> FCursors;
};

struct TRun {
  double PeakMegabytes = 0;
  double Seconds = 0;
  std::int64_t Rows = 0;
  bool Ok = false;
};

TRun Measure(TDataEngine& Engine, const std::string& Folder, const std::string& Shop,
             const std::string& Program, const std::vector<std::string>& Tables, int Sessions) {
  TRun run;
  TServerProgram server(Engine, Folder, Shop, Program);
  if (server.Port() == 0) {
    std::fprintf(stderr, "%s did not start:\n%s\n", Program.c_str(), ReadWhole(server.LogFile()).c_str());
    return run;
  }
  std::vector<std::unique_ptr<TClient>> clients(static_cast<std::size_t>(Sessions));
  std::vector<std::int64_t> rows(clients.size(), -1);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        clients[i] = std::make_unique<TClient>(Engine, server.Port(), Tables);
        rows[i] = clients[i]->ReadAll();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "session %zu: %s\n", i, e.what());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.PeakMegabytes = StatusMegabytes(server.Pid(), "VmHWM:");
  run.Ok = std::all_of(rows.begin(), rows.end(), [&](std::int64_t r) { return r == rows[0] && r > 0; });
  run.Rows = rows[0];
  clients.clear();
  return run;
}

std::string Spread(std::vector<double> Values, int Decimals) {
  if (Values.empty()) return "-";
  std::sort(Values.begin(), Values.end());
  char text[96];
  std::snprintf(text, sizeof(text), "%.*f/%.*f/%.*f", Decimals, Values.front(), Decimals,
                Values[Values.size() / 2], Decimals, Values.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::string shop;
  std::string program = VORTAQ_DBSERVER_PROGRAM;
  std::string old;
  int runs = 3;
  std::vector<int> counts{1, 8, 32};
  std::string demo = "large";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shop") == 0 && i + 1 < argc) {
      shop = argv[++i];
    } else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
      program = argv[++i];
    } else if (std::strcmp(argv[i], "--old") == 0 && i + 1 < argc) {
      old = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--demo") == 0 && i + 1 < argc) {
      demo = argv[++i];
    } else if (std::strcmp(argv[i], "--sessions") == 0 && i + 1 < argc) {
      counts.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');)
        counts.push_back(std::max(1, std::atoi(item.c_str())));
    } else {
      std::fprintf(stderr,
                   "usage: server_memory_bench [--shop FOLDER] [--old PROGRAM] [--server PROGRAM] "
                   "[--runs N] [--sessions A,B,..] [--demo small|large]\n");
      return 1;
    }
  }
  char pattern[] = "/tmp/vortaq_memory_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  if (shop.empty()) {
    shop = folder + "/shop";
    if (RunProgram({VORTAQ_SHOP_PROGRAM, "create", shop, "--demo", demo}) != 0) {
      std::fprintf(stderr, "the demo shop could not be made\n");
      return 1;
    }
  }
  shop = std::filesystem::absolute(shop).string();
  double megabytes = 0;
  const std::vector<std::string> tables = LargestTables(shop, megabytes);
  std::printf("tables:");
  for (const std::string& t : tables) std::printf(" %s", t.c_str());
  std::printf(" (%.1f MB in their files); %d runs, min/median/max\n", megabytes, runs);
  std::printf("%-9s %-24s %-24s %-22s %-22s\n", "sessions", "peak MB", "old peak MB", "seconds",
              "old seconds");
  int status = 0;
  {
    RegisterRemoteClient();
    TDataEngine engine;
    engine.Initialize("vortaq.lck");
    for (const int count : counts) {
      std::vector<double> peak[2], seconds[2];
      for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < (old.empty() ? 1 : 2); ++which) {
          const TRun r = Measure(engine, folder + (which == 0 ? "/new" : "/old"), shop,
                                 which == 0 ? program : old, tables, count);
          if (!r.Ok) status = 1;
          peak[which].push_back(r.PeakMegabytes);
          seconds[which].push_back(r.Seconds);
        }
      }
      std::printf("%-9d %-24s %-24s %-22s %-22s\n", count, Spread(peak[0], 1).c_str(),
                  Spread(peak[1], 1).c_str(), Spread(seconds[0], 2).c_str(),
                  Spread(seconds[1], 2).c_str());
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
