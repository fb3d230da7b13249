// The shop's request mix against the vortaq-dbserver program, beside
// PostgreSQL on the same machine in the same run: 1, 8 and 32 clients on
// the loopback, each a thread with a connection of its own, over a table
// of 10,000 rows (code, name, value; unique index on the code).
//
// The mix: 80 % point reads (the row of a random code) and 20 % one-row
// write transactions (start, read the row locked, write its value, commit
// flushed to disk). PostgreSQL runs the same operations with prepared
// statements and its defaults (fsync and synchronous commit on); its
// write is BEGIN, SELECT ... FOR UPDATE, UPDATE, COMMIT. A second pass runs
// the point reads alone, a third the point reads as a prepared SQL
// statement executed with the code as its parameter (ours through the
// server's statement requests, the row read from the result). Per client
// count and pass it prints operations per second over all clients and the
// 99th-percentile latency of one operation for both, the ratio
// ours/PostgreSQL, and our server's processor time per operation (user and
// system, microseconds: on a busy machine the figure that load disturbs
// least; with --old, the older server's too); with --runs N (3 by default) every figure is the minimum, median
// and maximum of N runs.
//
//   server_peer_bench [--seconds N] [--runs N] [--clients A,B,..]
//                     [--passes mix,reads,sql] [--perf PREFIX] [--server PROGRAM]
//                     [--old PROGRAM] [--old-limits LINE]
// --server: another build of vortaq-dbserver; by default the program
// built beside this one. --old: an older build, measured in place of
// PostgreSQL in the same run (the peer's columns then are its figures);
// --old-limits: a line of settings for its [limits] section (with --old
// naming this build, "cache_mb = 0" measures the server without its
// shared cache, each session with its own copy of the table).
// --perf: records the server process with `perf record` (DWARF call
// graphs) during the first of
// our runs of each count and pass, into PREFIX-<clients>-<pass>.data.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "client_threads.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server_program.h"
#include "sql/statements/query_statement.h"

#ifdef VORTAQ_BENCH_LIBPQ
#include "postgres_peer.h"
#include "fast_path_flags.h"
#endif

extern char** environ;

namespace {

using namespace vortaq;
using bench::ReadWhole;
using Clock = std::chrono::steady_clock;

const std::int32_t kRows = vortaq::bench::Sized<std::int32_t>(10000, 1000);
constexpr int kWritePercent = 20;
constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kValor = 3;
constexpr char kUser[] = "loja";
constexpr char kPassword[] = "senha";
constexpr char kConfigPassword[] = "chave da configuracao";

class TNoLog final : public TServerLogSink {
 public:
  void LogEvent(TLogCategory, TLogEventType, const std::string&) override {}
};

// The table, made by a local session before the server starts.
void MakeItems(TDataEngine& Engine, const std::string& Folder) {
  TDataSession* local = Engine.StartDataSession();
  TDataDirectory* dir =
      local->OpenDataDirectory("Loja", SystemPathToEnginePath(Folder) + "\\", false, false, false);
  std::array<TFieldDefinition, 3> fields{};
  const char* names[] = {"Codigo", "Nome", "Valor"};
  const std::uint8_t types[] = {ftInteger, ftString, ftInteger};
  for (std::uint16_t i = 0; i < 3; ++i) {
    fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
    fields[i].FieldName.Assign(names[i]);
    fields[i].DataType = types[i];
  }
  fields[1].Length = 40;
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  indexes[0].KeyUnique = 1;
  SetKeyField(indexes[0].KeyFields, 0, kCodigo);
  std::array<pFieldDefinition, kMaxFieldDefinitions> fieldList{};
  for (std::size_t i = 0; i < fields.size(); ++i) fieldList[i] = &fields[i];
  std::array<TIndexDefinition*, kIndexSlots> indexList{};
  for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
  TCreateTableParams params;
  params.IndexPageSize = 4096;
  {
    TDataCursor maker(*dir);
    maker.SetTableName("Itens");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, 3, fieldList, 0, TIndexDefinitionList(indexList), false);
  }
  {
    TDataCursor c(*dir);
    c.SetTableName("Itens");
    c.SetExclusive(true);
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.RecordSize());
    dir->StartTransaction(false);
    for (std::int32_t i = 1; i <= kRows; ++i) {
      c.ClearRecord(r.data());
      const std::string name = "Item numero " + std::to_string(i);
      const std::int32_t value = i * 7 % 1000;
      c.PutField(kCodigo, r.data(), &i);
      c.PutField(kNome, r.data(), name.c_str());
      c.PutField(kValor, r.data(), &value);
      c.AppendRecord(r.data(), false);
    }
    dir->CommitTransaction(true, true, false);
  }
  local->CloseDataDirectory(dir, true);
  Engine.CloseDataSession(local);
}

// The server program in the scratch folder, on a free loopback port.
class TServerProgram : public bench::TServerInFolder {
 public:
  TServerProgram(TDataEngine& Engine, const std::string& Folder, const std::string& Program,
                 const std::string& Limits = "") {
    const std::string config = Folder + "/dbsrvr.scf";
    {
      TNoLog nolog;
      TConfiguration c(Engine, &nolog);
      c.SetFileName(config);
      c.SetPassword(kConfigPassword);
      c.ReadFromFile();
      c.AddUser(kUser, kPassword, "", false, 1000);
      c.ModifyUserPassword(kDefaultAdminName, "outra-senha");
      bool directoryError = false;
      c.AddDatabase("Loja", "", Folder + "/loja", directoryError);
      c.AddDatabaseUser("Loja", kUser, kAllDatabaseRights);
      c.WriteToFile();
    }
    Start(Program, Folder, config, "main_thread_cache = 40\nencrypted_only = false\n", kConfigPassword,
          std::chrono::milliseconds(15000), Limits.empty() ? "" : "[limits]\n" + Limits + "\n");
  }
};

// `perf record` of a process while the object lives.
class TPerfRecord {
 public:
  TPerfRecord(pid_t Target, const std::string& Output) {
    std::vector<std::string> args{"perf", "record", "-q", "--call-graph",         "dwarf,16384",
                                  "-F",   "199",    "-p", std::to_string(Target), "-o",
                                  Output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&FPid, "perf", nullptr, nullptr, argv.data(), environ) != 0) FPid = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~TPerfRecord() {
    if (FPid <= 0) return;
    kill(FPid, SIGINT);
    int status = 0;
    waitpid(FPid, &status, 0);
  }

 private:
  pid_t FPid = 0;
};

// One client's connection as the mix uses it.
class TClientBase {
 public:
  virtual ~TClientBase() = default;
  virtual void Read(std::int32_t Code) = 0;
  virtual void Write(std::int32_t Code) = 0;
  virtual void SqlRead(std::int32_t Code) = 0;
};

enum class TPass { Mix, Reads, Sql };

const char* PassName(TPass Pass) {
  switch (Pass) {
    case TPass::Mix:
      return "mix";
    case TPass::Reads:
      return "reads";
    case TPass::Sql:
      return "sql";
  }
  return "";
}

// Runs the pass on Clients for Seconds.
bench::TClientFigures RunMix(std::vector<std::unique_ptr<TClientBase>>& Clients, double Seconds,
                             TPass Pass) {
  return bench::RunClientThreads(Clients.size(), Seconds, [&](std::size_t I, std::mt19937& Random) {
    const auto code = static_cast<std::int32_t>(Random() % kRows) + 1;
    if (Pass == TPass::Sql) {
      Clients[I]->SqlRead(code);
    } else if (Pass == TPass::Mix && static_cast<int>(Random() % 100) < kWritePercent) {
      Clients[I]->Write(code);
    } else {
      Clients[I]->Read(code);
    }
  });
}

// The processor time a process has used so far, in seconds (user and
// system); 0 when it cannot be read.
double ProcessSeconds(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the name in parentheses, which may hold spaces.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// --- Ours ------------------------------------------------------------------------------

class TOurClient final : public TClientBase {
 public:
  TOurClient(TDataEngine& Engine, std::uint16_t Port) : FSession(Engine) {
    FSession.SetIsRemote(true);
    FSession.SetTimeOut(60);
    TRemoteClient* client = FSession.RemoteClient();
    client->SetAddress("127.0.0.1");
    client->SetPort(Port);
    client->SetUserName(kUser);
    client->SetPassword(kPassword);
    FSession.Connect();
    FSession.Login();
    FDirectory = FSession.OpenDataDirectory("Loja", "", false, false, false);
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->SetTableName("Itens");
    FCursor->SetRecordsToRead(1);
    FCursor->OpenCursor();
    FKey.resize(FCursor->RecordSize());
    FRecord.resize(FCursor->RecordSize());
  }
  ~TOurClient() override {
    FStatement.reset();
    FCursor.reset();
    FSession.CloseDataDirectory(FDirectory, false);
    FSession.Logout();
  }

  void Read(std::int32_t Code) override {
    if (!Find(Code)) throw std::runtime_error("row not found");
  }
  void SqlRead(std::int32_t Code) override {
    if (!FStatement) {
      FStatement = std::make_unique<TQueryStatement>(*FDirectory);
      FStatement->PrepareStatement("SELECT Codigo, Nome, Valor FROM Itens WHERE Codigo = ?");
      FParameter.FieldNum = 1;
      FParameter.DataType = ftInteger;
      FParameter.DataSize = 4;
      FParameter.Offset = 0;
      FParameterData.assign(5, 1);
    }
    std::memcpy(&FParameterData[1], &Code, 4);
    const TFieldDefinition* definitions[] = {&FParameter};
    TDataCursor* result = nullptr;
    FStatement->ExecuteStatement(result, TStatementParams{definitions, FParameterData, {}});
    if (result == nullptr) throw std::runtime_error("no result");
    FRow.resize(result->RecordSize());
    // An execution leaves its result before the first row.
    if (result->GetNextRecord(FRow.data()) != 0) throw std::runtime_error("row not found");
    std::int32_t code = 0;
    bool blank = true;
    result->GetField(kCodigo, FRow.data(), &code, blank);
    if (code != Code) throw std::runtime_error("wrong row");
  }
  void Write(std::int32_t Code) override {
    FDirectory->StartTransaction(false);
    try {
      if (!Find(Code) || FCursor->GetCurrentRecord(FRecord.data(), true) != 0) {
        throw std::runtime_error("row not found");
      }
      std::int32_t value = 0;
      bool blank = true;
      FCursor->GetField(kValor, FRecord.data(), &value, blank);
      ++value;
      FCursor->PutField(kValor, FRecord.data(), &value);
      FCursor->ModifyRecord(FRecord.data());
      FDirectory->CommitTransaction(true, true, false);
    } catch (...) {
      if (FDirectory->InTransaction()) FDirectory->RollbackTransaction(false);
      throw;
    }
  }

 private:
  bool Find(std::int32_t Code) {
    FCursor->ClearRecord(FKey.data());
    FCursor->PutField(kCodigo, FKey.data(), &Code);
    return FCursor->Find(false, FKey.data(), 0, false, 0, FRecord.data());
  }

  TDataSession FSession;
  TDataDirectory* FDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<std::uint8_t> FKey;
  std::vector<std::uint8_t> FRecord;
  std::unique_ptr<TQueryStatement> FStatement;
  TFieldDefinition FParameter{};
  std::vector<std::uint8_t> FParameterData;
  std::vector<std::uint8_t> FRow;
};

// --- PostgreSQL --------------------------------------------------------------------------

#ifdef VORTAQ_BENCH_LIBPQ
void Check(PGresult* R, const char* What) {
  const ExecStatusType s = PQresultStatus(R);
  const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  const std::string message =
      ok ? std::string() : std::string(What) + ": " + PQresultErrorMessage(R);
  PQclear(R);
  if (!ok) throw std::runtime_error(message);
}

class TPostgresClient final : public TClientBase {
 public:
  explicit TPostgresClient(bench::PostgresPeer& Peer) : FConn(Peer.Connect()) {
    Check(PQprepare(FConn, "point", "SELECT codigo, nome, valor FROM itens WHERE codigo = $1", 1,
                    nullptr),
          "prepare");
    Check(
        PQprepare(FConn, "lock",
                  "SELECT codigo, nome, valor FROM itens WHERE codigo = $1 FOR UPDATE", 1, nullptr),
        "prepare");
    Check(PQprepare(FConn, "write", "UPDATE itens SET valor = valor + 1 WHERE codigo = $1", 1,
                    nullptr),
          "prepare");
  }
  ~TPostgresClient() override { PQfinish(FConn); }

  void Read(std::int32_t Code) override { Prepared("point", Code); }
  void SqlRead(std::int32_t Code) override { Prepared("point", Code); }
  void Write(std::int32_t Code) override {
    Check(PQexec(FConn, "BEGIN"), "begin");
    Prepared("lock", Code);
    Prepared("write", Code);
    Check(PQexec(FConn, "COMMIT"), "commit");
  }

 private:
  void Prepared(const char* Name, std::int32_t Code) {
    const std::string key = std::to_string(Code);
    const char* values[1] = {key.c_str()};
    Check(PQexecPrepared(FConn, Name, 1, values, nullptr, nullptr, 0), Name);
  }
  PGconn* FConn;
};
#endif

struct TSpread {
  double min = 0, median = 0, max = 0;
};

TSpread Spread(std::vector<double> Values) {
  TSpread s;
  if (Values.empty()) return s;
  std::sort(Values.begin(), Values.end());
  s.min = Values.front();
  s.median = Values[Values.size() / 2];
  s.max = Values.back();
  return s;
}

// "min/median/max", or one figure when they agree, with Decimals.
std::string Show(const TSpread& S, int Decimals) {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof(a), "%.*f", Decimals, S.min);
  std::snprintf(b, sizeof(b), "%.*f", Decimals, S.median);
  std::snprintf(c, sizeof(c), "%.*f", Decimals, S.max);
  if (S.min == S.max) return b;
  return std::string(a) + "/" + b + "/" + c;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  double seconds = 5;
  int runs = 3;
  std::vector<int> counts{1, 8, 32};
  std::vector<TPass> passes{TPass::Mix, TPass::Reads, TPass::Sql};
  std::string perf;
  std::string program = VORTAQ_DBSERVER_PROGRAM;
  std::string old;
  std::string oldLimits;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc) {
      counts.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');)
        counts.push_back(std::max(1, std::atoi(item.c_str())));
    } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) {
        for (const TPass p : {TPass::Mix, TPass::Reads, TPass::Sql}) {
          if (item == PassName(p)) passes.push_back(p);
        }
      }
    } else if (std::strcmp(argv[i], "--perf") == 0 && i + 1 < argc) {
      perf = argv[++i];
    } else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
      program = argv[++i];
    } else if (std::strcmp(argv[i], "--old") == 0 && i + 1 < argc) {
      old = argv[++i];
    } else if (std::strcmp(argv[i], "--old-limits") == 0 && i + 1 < argc) {
      oldLimits = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: server_peer_bench [--seconds N] [--runs N] [--clients A,B,..] "
          "[--passes mix,reads,sql] [--perf PREFIX] [--server PROGRAM] [--old PROGRAM] "
          "[--old-limits LINE]\n");
      return 1;
    }
  }
  char pattern[] = "/tmp/vortaq_peer_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  std::filesystem::create_directories(folder + "/loja");
  int status = 0;
  {
    RegisterRemoteClient();
    TDataEngine engine;
    engine.Initialize("vortaq.lck");
    MakeItems(engine, folder + "/loja");
    TServerProgram server(engine, folder, program);
    if (server.Port() == 0) {
      std::fprintf(stderr, "the server did not start:\n%s\n", ReadWhole(server.LogFile()).c_str());
      return 1;
    }
    // An older server in place of PostgreSQL, on a copy of the table of
    // its own.
    std::unique_ptr<TServerProgram> oldServer;
    if (!old.empty()) {
      std::filesystem::create_directories(folder + "/old/loja");
      MakeItems(engine, folder + "/old/loja");
      oldServer = std::make_unique<TServerProgram>(engine, folder + "/old", old, oldLimits);
      if (oldServer->Port() == 0) {
        std::fprintf(stderr, "the old server did not start:\n%s\n",
                     ReadWhole(oldServer->LogFile()).c_str());
        return 1;
      }
    }
    const char* peerName = oldServer ? "old" : "PostgreSQL";
#ifdef VORTAQ_BENCH_LIBPQ
    bench::PostgresPeer pg(std::filesystem::path(folder) / "pg");
    if (!oldServer && pg.Error().empty()) {
      PGconn* c = pg.Connect();
      Check(PQexec(
                c,
                "CREATE TABLE itens (codigo integer primary key, nome varchar(40), valor integer)"),
            "create");
      Check(PQexec(c, ("INSERT INTO itens SELECT i, 'Item numero ' || i, i * 7 % 1000 FROM "
                       "generate_series(1, " +
                       std::to_string(kRows) + ") i")
                          .c_str()),
            "fill");
      Check(PQexec(c, "VACUUM ANALYZE itens"), "vacuum");
      PQfinish(c);
    }
    const bool withPeer = oldServer || pg.Error().empty();
    if (!withPeer) std::printf("PostgreSQL not measured: %s\n", pg.Error().c_str());
#else
    const bool withPeer = oldServer != nullptr;
    if (!withPeer) std::printf("PostgreSQL not measured: built without its client library\n");
#endif
    std::printf(
        "%d rows, %d %% one-row write transactions flushed; loopback, %.0f s a run, %d runs "
        "(min/median/max)\n",
        kRows, kWritePercent, seconds, runs);
    std::printf("%-6s %-7s %-22s %-22s %-22s %-22s %-16s %-20s %s\n", "pass", "clients",
                "ours ops/s", "ours p99 us", (std::string(peerName) + " ops/s").c_str(),
                (std::string(peerName) + " p99 us").c_str(),
                oldServer ? "ops ours/old" : "ops ours/PG", "ours server us/op",
                oldServer ? "old server us/op" : "");
    for (const TPass pass : passes) {
      for (const int count : counts) {
        std::vector<double> ops[2], p99[2], ratio, cpu[2];
        std::int64_t failures[2] = {0, 0};
        for (int run = 0; run < runs; ++run) {
          bench::TClientFigures results[2];
          for (int peer = 0; peer < (withPeer ? 2 : 1); ++peer) {
            std::vector<std::unique_ptr<TClientBase>> clients;
            for (int i = 0; i < count; ++i) {
              if (peer == 0) {
                clients.push_back(std::make_unique<TOurClient>(engine, server.Port()));
              } else if (oldServer) {
                clients.push_back(std::make_unique<TOurClient>(engine, oldServer->Port()));
              } else {
#ifdef VORTAQ_BENCH_LIBPQ
                clients.push_back(std::make_unique<TPostgresClient>(pg));
#endif
              }
            }
            std::unique_ptr<TPerfRecord> recording;
            if (peer == 0 && !perf.empty() && run == 0) {
              recording = std::make_unique<TPerfRecord>(
                  server.Pid(),
                  perf + "-" + std::to_string(count) + "-" + PassName(pass) + ".data");
            }
            // The processor time of a server program (ours, or the older one).
            const pid_t measured = peer == 0 ? server.Pid() : oldServer ? oldServer->Pid() : 0;
            const double cpuBefore = measured > 0 ? ProcessSeconds(measured) : 0;
            results[peer] = RunMix(clients, seconds, pass);
            if (measured > 0 && results[peer].perSecond > 0) {
              cpu[peer].push_back((ProcessSeconds(measured) - cpuBefore) * 1e6 /
                                  (results[peer].perSecond * seconds));
            }
            recording.reset();
            ops[peer].push_back(results[peer].perSecond);
            p99[peer].push_back(results[peer].p99Micros);
            failures[peer] += results[peer].failures;
          }
          if (withPeer && results[1].perSecond > 0)
            ratio.push_back(results[0].perSecond / results[1].perSecond);
        }
        std::printf("%-6s %-7d %-22s %-22s %-22s %-22s %-16s %-20s %s\n", PassName(pass), count,
                    Show(Spread(ops[0]), 0).c_str(), Show(Spread(p99[0]), 0).c_str(),
                    withPeer ? Show(Spread(ops[1]), 0).c_str() : "-",
                    withPeer ? Show(Spread(p99[1]), 0).c_str() : "-",
                    withPeer ? Show(Spread(ratio), 2).c_str() : "-", Show(Spread(cpu[0]), 1).c_str(),
                    oldServer ? Show(Spread(cpu[1]), 1).c_str() : "");
        if (failures[0] + failures[1] > 0) {
          std::printf("       failed operations: ours %lld, PostgreSQL %lld\n",
                      static_cast<long long>(failures[0]), static_cast<long long>(failures[1]));
          status = 1;
        }
        std::fflush(stdout);
      }
    }
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return status;
}
