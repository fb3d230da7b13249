// Remote cursors over loopback beside the local engine on the same table,
// and beside PostgreSQL 15 when its programs and client library are
// there: a 10,000-row scan, point reads by record number, and the simple
// round trip (one request that reads nothing: a semaphore lock or unlock; for
// PostgreSQL "SELECT 1"). Prints each figure and the ratio to the local
// engine (and ours to PostgreSQL's).
//
// PostgreSQL is started by this program in a scratch folder on a free
// loopback port (postgres_peer.h) and stopped at the end. Our server has
// the caches the server program has by default (the shared block cache
// and small caches per session); the local engine shares them. Each scan
// is timed kScans times on both sides and its median printed, with the
// requests one scan of ours took.
//
// Flags: --scans N times each scan N times; --scan-only measures the
// read-ahead scan alone (for a profile): round by round, with every path
// on, then without the connection's kept reply buffers, without the
// server's prefetch once per chunk, without the client's groups read in
// one pass, without both of those, without unfilled message buffers,
// without the prefetch's single look-up, without the cursor state taken
// and packed in one pass, without the prefetch past the table's cache
// only, and without the last four (medians of each); with --as-set, only
// the way the flags set (for a profile of one). --off=NAME,... turns paths
// off throughout (fast_path_flags.h): kept-replies, prefetch-once-per-chunk,
// remote-groups-in-one-pass, unfilled-buffers, prefetch-looks-up-once,
// cursor-state-in-one-pass and prefetch-past-cache-only are the ones
// measured here. The full run times the read-ahead scan beside
// PostgreSQL's round by round, as the flags set and without the last four
// (median, min and max of each).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server/host/host_settings.h"
#include "server/protocol/message_codec.h"
#include "server/server/database_server.h"

#ifdef VORTAQ_BENCH_LIBPQ
#include "postgres_peer.h"
#include "fast_path_flags.h"
#endif

namespace {

using namespace vortaq;
using Clock = std::chrono::steady_clock;

const int kRows = vortaq::bench::Sized<int>(10000, 1000);
const int kPointReads = vortaq::bench::Sized<int>(2000, 100);
const int kRoundTrips = vortaq::bench::Sized<int>(5000, 200);
int kScans = vortaq::bench::Sized<int>(5, 1);
// --scan-only: the remote scans alone (for a profile of them), kScans times.
bool gScanOnly = false;
// --as-set: the scan-only run times only the way the flags set.
bool gAsSet = false;

double Seconds(const std::function<void()>& Work) {
  const auto start = Clock::now();
  Work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median time of kScans runs of Work.
double MedianSeconds(const std::function<void()>& Work) {
  std::vector<double> times;
  for (int i = 0; i < kScans; ++i) times.push_back(Seconds(Work));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string EnginePath(const std::filesystem::path& P) {
  std::string s = P.string();
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

TFieldDefinition Field(std::uint16_t Number, const char* Name, std::uint8_t Type, std::uint16_t Length,
                       std::uint16_t& Offset) {
  TFieldDefinition d{};
  d.FieldNum = Number;
  d.FieldName.Assign(Name);
  d.DataType = Type;
  d.Length = Length;
  SetFieldDataSize(d);
  d.Offset = Offset;
  Offset = static_cast<std::uint16_t>(Offset + d.DataSize + 1);
  return d;
}

void MakeTable(TDataDirectory& Directory) {
  std::uint16_t offset = kRecordPrefixSize;
  std::vector<TFieldDefinition> fields{Field(1, "Codigo", ftInteger, 0, offset),
                                       Field(2, "Nome", ftString, 40, offset),
                                       Field(3, "Valor", ftInteger, 0, offset)};
  std::array<TIndexDefinition, 32> indexes{};
  indexes[0] = AutoPrimaryIndexDefinition();
  indexes[31].IndexName.Assign(kTextIndexName);
  indexes[31].KeySize = 68;
  indexes[31].KeyCompressionType = icFull;
  indexes[31].KeyFieldCount = 1;
  indexes[31].KeyFields.Fields[0] = 2;
  indexes[31].NoKeyStatistics = 1;
  TTableCreateSettings s;
  s.IndexPageSize = 4096;
  s.BlobBlockSize = 512;
  s.FieldDefinitions = fields;
  s.IndexDefinitions = indexes;
  TDataTable* table = Directory.CreateDataTable("Itens", s, false, false);
  Directory.CloseDataTable(table, {});
  TDataCursor c(Directory);
  c.SetTableName("Itens");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<std::uint8_t> r(c.RecordSize());
  for (std::int32_t i = 1; i <= kRows; ++i) {
    std::memset(r.data(), 0, r.size());
    const std::string name = "Item numero " + std::to_string(i);
    const std::int32_t value = i * 7 % 1000;
    c.PutField(1, r.data(), &i);
    c.PutField(2, r.data(), name.c_str());
    c.PutField(3, r.data(), &value);
    c.AppendRecord(r.data());
  }
}

struct Figures {
  double scan = 0;   // seconds for the whole table
  double point = 0;  // seconds for kPointReads reads
  double trip = 0;   // seconds for kRoundTrips round trips
  std::int64_t sum = 0;          // of the last scan
  std::int64_t scanRequests = 0;  // remote requests of one scan
};

// One scan of the whole table by C from its start: the sum of its values
// and its requests into F.
void Scan(TDataCursor& C, Figures& F) {
  std::vector<std::uint8_t> r(C.RecordSize());
  const std::uint16_t valueOffset = C.GetFieldDefinition(3)->Offset;
  const std::int64_t requests = C.RemoteRequestCount();
  C.SetToBegin();
  int rows = 0;
  F.sum = 0;
  while (C.GetNextRecord(r.data()) == 0) {
    std::int32_t v = 0;
    std::memcpy(&v, r.data() + valueOffset + 1, 4);
    F.sum += v;
    ++rows;
  }
  F.scanRequests = C.RemoteRequestCount() - requests;
  if (rows != kRows) std::fprintf(stderr, "scan read %d rows\n", rows);
}

Figures MeasureCursor(TDataDirectory& Directory, std::int32_t RecordsToRead, bool Remote) {
  Figures f;
  TDataCursor c(Directory);
  c.SetTableName("Itens");
  c.SetRecordsToRead(RecordsToRead);
  c.OpenCursor();
  std::vector<std::uint8_t> r(c.RecordSize());
  f.scan = MedianSeconds([&] { Scan(c, f); });
  if (gScanOnly) return f;
  std::mt19937 random(7);
  f.point = Seconds([&] {
    for (int i = 0; i < kPointReads; ++i) {
      c.SetToRecordNumber(static_cast<std::int32_t>(random() % kRows) + 1);
      c.GetCurrentRecord(r.data(), false);
    }
  });
  // Locking and unlocking a semaphore by turns: one request each.
  f.trip = Seconds([&] {
    for (int i = 0; i < kRoundTrips; ++i) {
      if (i % 2 == 0) {
        c.LockSemaphore(1);
      } else {
        c.UnlockSemaphore(1);
      }
    }
  });
  (void)Remote;
  return f;
}

// Turns the newest four paths (unfilled message buffers, the prefetch's
// single look-up, the state in one pass, the prefetch past the table's
// cache only) off, or back to how the flags set them.
void SetNewestPaths(bool On) {
  static const bool unfilled = TMessageWriter::UnfilledBuffers();
  static const bool once = PrefetchLooksUpOnce();
  static const bool state = CursorStateInOnePass();
  static const bool past = PrefetchPastCacheOnly();
  TMessageWriter::SetUnfilledBuffers(On && unfilled);
  SetPrefetchLooksUpOnce(On && once);
  SetCursorStateInOnePass(On && state);
  SetPrefetchPastCacheOnly(On && past);
}

struct TSpread {
  double Min = 0, Median = 0, Max = 0;
};

TSpread SpreadOf(std::vector<double> Times) {
  std::sort(Times.begin(), Times.end());
  if (Times.empty()) return {};
  return {Times.front(), Times[Times.size() / 2], Times.back()};
}

// --scan-only: the read-ahead scan with each path off in turn, one scan of
// each per round (so that the machine's load falls on all alike), and the
// median of each. The switches a flag turned off stay off throughout.
void ScanOnly(TDataDirectory& Directory) {
  struct TWay {
    const char* Name;
    bool Kept, Chunks, Groups, Unfilled, Once, State, Past;
    std::vector<double> Times;
  };
  const bool kept = TRemoteConnection::KeptReplies();
  const bool chunks = PrefetchOncePerChunk();
  const bool groups = RemoteGroupsInOnePass();
  const bool unfilled = TMessageWriter::UnfilledBuffers();
  const bool once = PrefetchLooksUpOnce();
  const bool state = CursorStateInOnePass();
  const bool past = PrefetchPastCacheOnly();
  std::vector<TWay> ways{
      {"as the flags set", kept, chunks, groups, unfilled, once, state, past, {}},
      {"without kept replies", false, chunks, groups, unfilled, once, state, past, {}},
      {"without prefetch once per chunk", kept, false, groups, unfilled, once, state, past, {}},
      {"without groups in one pass", kept, chunks, false, unfilled, once, state, past, {}},
      {"without either of those two", kept, false, false, unfilled, once, state, past, {}},
      {"without unfilled buffers", kept, chunks, groups, false, once, state, past, {}},
      {"without prefetch looked up once", kept, chunks, groups, unfilled, false, state, past, {}},
      {"without state in one pass", kept, chunks, groups, unfilled, once, false, past, {}},
      {"without prefetch past cache only", kept, chunks, groups, unfilled, once, state, false, {}},
      {"without the last four", kept, chunks, groups, false, false, false, false, {}}};
  if (gAsSet) ways.resize(1);
  TDataCursor c(Directory);
  c.SetTableName("Itens");
  c.SetRecordsToRead(100);
  c.OpenCursor();
  // Round 0 warms up and is not counted; every scan sums what the first did.
  std::int64_t sum = 0;
  for (int round = 0; round <= kScans; ++round) {
    for (TWay& way : ways) {
      TRemoteConnection::SetKeptReplies(way.Kept);
      SetPrefetchOncePerChunk(way.Chunks);
      SetRemoteGroupsInOnePass(way.Groups);
      TMessageWriter::SetUnfilledBuffers(way.Unfilled);
      SetPrefetchLooksUpOnce(way.Once);
      SetCursorStateInOnePass(way.State);
      SetPrefetchPastCacheOnly(way.Past);
      Figures f;
      const double seconds = Seconds([&] { Scan(c, f); });
      if (round == 0 && &way == &ways.front()) sum = f.sum;
      if (f.sum != sum) std::fprintf(stderr, "%s: the scan read other values\n", way.Name);
      if (round > 0) way.Times.push_back(seconds);
    }
  }
  TRemoteConnection::SetKeptReplies(kept);
  SetPrefetchOncePerChunk(chunks);
  SetRemoteGroupsInOnePass(groups);
  TMessageWriter::SetUnfilledBuffers(unfilled);
  SetPrefetchLooksUpOnce(once);
  SetCursorStateInOnePass(state);
  SetPrefetchPastCacheOnly(past);
  for (TWay& way : ways) {
    std::sort(way.Times.begin(), way.Times.end());
    std::printf("scan, read-ahead 100, %-32s %8.3f ms (median of %d; min %.3f, max %.3f)\n",
                way.Name, way.Times[way.Times.size() / 2] * 1e3, kScans, way.Times.front() * 1e3,
                way.Times.back() * 1e3);
  }
}

void Print(const char* Name, double Ours, double Local, const char* Unit, double Scale) {
  std::printf("%-34s remote %10.2f %s   local %10.2f %s   remote/local %6.2f\n", Name, Ours * Scale, Unit,
              Local * Scale, Unit, Local > 0 ? Ours / Local : 0.0);
}

#ifdef VORTAQ_BENCH_LIBPQ
// The same figures from PostgreSQL over one connection.
class PostgresFigures {
 public:
  explicit PostgresFigures(const std::filesystem::path& Folder) : peer_(Folder) {
    if (peer_.Error().empty()) conn_ = peer_.Connect();
  }
  ~PostgresFigures() {
    if (conn_ != nullptr) PQfinish(conn_);
  }
  const std::string& Error() const { return peer_.Error(); }

  void Exec(const std::string& Sql) {
    PGresult* r = PQexec(conn_, Sql.c_str());
    PQclear(r);
  }

  void Load() {
    Exec("CREATE TABLE itens (codigo integer primary key, nome varchar(40), valor integer)");
    Exec("INSERT INTO itens SELECT i, 'Item numero ' || i, i * 7 % 1000 FROM generate_series(1, " +
         std::to_string(kRows) + ") i");
    Exec("VACUUM ANALYZE itens");
    PQclear(PQprepare(conn_, "point", "SELECT codigo, nome, valor FROM itens WHERE codigo = $1", 1, nullptr));
  }

  // One scan of the whole table: the sum of its values.
  std::int64_t Scan() {
    std::int64_t sum = 0;
    PGresult* r = PQexec(conn_, "SELECT codigo, nome, valor FROM itens ORDER BY codigo");
    for (int i = 0; i < PQntuples(r); ++i) sum += std::atoi(PQgetvalue(r, i, 2));
    PQclear(r);
    return sum;
  }

  // The point reads and round trips (the scan is timed beside ours).
  Figures Measure() {
    Figures f;
    std::mt19937 random(7);
    f.point = Seconds([&] {
      for (int i = 0; i < kPointReads; ++i) {
        const std::string key = std::to_string(random() % kRows + 1);
        const char* values[1] = {key.c_str()};
        PQclear(PQexecPrepared(conn_, "point", 1, values, nullptr, nullptr, 0));
      }
    });
    f.trip = Seconds([&] {
      for (int i = 0; i < kRoundTrips; ++i) PQclear(PQexec(conn_, "SELECT 1"));
    });
    return f;
  }

 private:
  bench::PostgresPeer peer_;
  PGconn* conn_ = nullptr;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scans") == 0 && i + 1 < argc) {
      kScans = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--scan-only") == 0) {
      gScanOnly = true;
    } else if (std::strcmp(argv[i], "--as-set") == 0) {
      gAsSet = true;
    } else {
      std::fprintf(
          stderr,
          "usage: server_remote_bench [--off=NAME,...] [--scans N] [--scan-only [--as-set]]\n");
      return 2;
    }
  }
  char pattern[] = "/tmp/vortaq_remote_bench_XXXXXX";
  const char* scratch = mkdtemp(pattern);
  if (scratch == nullptr) return 1;
  const std::filesystem::path root(scratch);
  std::filesystem::create_directories(root / "loja");
  std::filesystem::create_directories(root / "tmp");

  int status = 0;
  {
    TDataEngine engine;
    RegisterDataServer();
    RegisterRemoteClient();
    engine.SetIsServer(true);
    // The server program's caches unless told otherwise.
    const THostSettings defaults;
    TDataEngine::SetSharedCacheMegabytes(defaults.CacheMegabytes);
    engine.SetCacheKilobytes(defaults.SessionCacheKilobytes);
    TDataServerSettings settings;
    settings.ServerName = "BENCH";
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerEncryptionPassword = "brimwastoke";
    settings.ServerConfigFileName = (root / "dbsrvr").string();
    engine.Initialize("vortaq.lck", settings);
    auto* server = dynamic_cast<TDatabaseServer*>(engine.Server());

    TDataSession* local = engine.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* localDir = local->OpenDataDirectory("Loja", EnginePath(root / "loja") + "\\", false, true, false);
    MakeTable(*localDir);

    TConfiguration& config = server->Configuration();
    TConfigServerSettings s = config.GetServer();
    s.TemporaryDirectory = EnginePath(root / "tmp");
    config.ModifyServer(s);
    config.AddUser("bench", "bench", "", false, 100);
    bool directoryError = false;
    config.AddDatabase("Loja", "", EnginePath(root / "loja"), directoryError);
    config.AddDatabaseUser("Loja", "bench", kAllDatabaseRights);
    server->StartMainServer();

    const Figures ours = gScanOnly ? Figures{} : MeasureCursor(*localDir, 1, false);

    TDataSession remote(engine);
    remote.SetIsRemote(true);
    remote.SetTimeOut(30);
    remote.RemoteClient()->SetPort(server->MainPort());
    remote.RemoteClient()->SetUserName("bench");
    remote.RemoteClient()->SetPassword("bench");
    remote.Connect();
    remote.Login();
    TDataDirectory* remoteDir = remote.OpenDataDirectory("Loja", "", false, false, true);
    if (gScanOnly) {
      ScanOnly(*remoteDir);
      remote.CloseDataDirectory(remoteDir, false);
      remote.Logout();
      local->CloseDataDirectory(localDir, true);
      engine.CloseDataSession(local);
      engine.Reset();
      std::error_code error;
      std::filesystem::remove_all(root, error);
      return 0;
    }
    const Figures ahead = MeasureCursor(*remoteDir, 100, true);
    const Figures single = MeasureCursor(*remoteDir, 1, true);
    if (ahead.sum != ours.sum || single.sum != ours.sum) {
      std::fprintf(stderr, "the remote scans read other values\n");
      status = 1;
    }

    std::printf("table of %d rows, %d point reads, %d round trips; loopback, one client\n", kRows, kPointReads,
                kRoundTrips);
    Print("scan, read-ahead 100 (ms)", ahead.scan, ours.scan, "ms", 1e3);
    Print("scan, one record a request (ms)", single.scan, ours.scan, "ms", 1e3);
    Print("point read (us each)", ahead.point / kPointReads, ours.point / kPointReads, "us", 1e6);
    Print("round trip (us each)", ahead.trip / kRoundTrips, ours.trip / kRoundTrips, "us", 1e6);
    std::printf("requests of one scan: %lld with read-ahead 100, %lld with one record a request\n",
                static_cast<long long>(ahead.scanRequests), static_cast<long long>(single.scanRequests));

#ifdef VORTAQ_BENCH_LIBPQ
    {
      PostgresFigures pg(root / "pg");
      if (!pg.Error().empty()) {
        std::printf("PostgreSQL not measured: %s\n", pg.Error().c_str());
      } else {
        pg.Load();
        // The read-ahead scan round by round: ours as the flags set, ours
        // without the newest four paths, then PostgreSQL's, so that the
        // machine's load falls on all three alike. Round 0 warms up.
        TDataCursor c(*remoteDir);
        c.SetTableName("Itens");
        c.SetRecordsToRead(100);
        c.OpenCursor();
        std::vector<double> on, off, theirs;
        for (int round = 0; round <= kScans; ++round) {
          Figures f;
          const double a = Seconds([&] { Scan(c, f); });
          if (f.sum != ours.sum) status = 1;
          SetNewestPaths(false);
          const double b = Seconds([&] { Scan(c, f); });
          SetNewestPaths(true);
          if (f.sum != ours.sum) status = 1;
          std::int64_t sum = 0;
          const double q = Seconds([&] { sum = pg.Scan(); });
          if (sum != ours.sum) std::printf("PostgreSQL's scan summed %lld, ours %lld\n", static_cast<long long>(sum),
                                           static_cast<long long>(ours.sum));
          if (round == 0) continue;
          on.push_back(a);
          off.push_back(b);
          theirs.push_back(q);
        }
        if (status != 0) std::fprintf(stderr, "the remote scans read other values\n");
        const TSpread peer = SpreadOf(theirs);
        auto scanLine = [&](const char* name, const std::vector<double>& Times) {
          const TSpread o = SpreadOf(Times);
          std::printf("%-34s ours %7.2f ms (%.2f-%.2f)   PostgreSQL %7.2f ms (%.2f-%.2f)   ours/PostgreSQL %6.2f\n",
                      name, o.Median * 1e3, o.Min * 1e3, o.Max * 1e3, peer.Median * 1e3, peer.Min * 1e3,
                      peer.Max * 1e3, peer.Median > 0 ? o.Median / peer.Median : 0.0);
        };
        scanLine("scan, read-ahead 100 (ms)", on);
        scanLine("  without the newest four paths", off);
        const Figures p = pg.Measure();
        auto line = [](const char* name, double o, double q, double scale, const char* unit) {
          std::printf("%-34s ours %10.2f %s   PostgreSQL %10.2f %s   ours/PostgreSQL %6.2f\n", name, o * scale, unit,
                      q * scale, unit, q > 0 ? o / q : 0.0);
        };
        line("point read (us each)", ahead.point / kPointReads, p.point / kPointReads, 1e6, "us");
        line("round trip (us each)", ahead.trip / kRoundTrips, p.trip / kRoundTrips, 1e6, "us");
      }
    }
#else
    std::printf("PostgreSQL not measured: built without its client library\n");
#endif
    remote.CloseDataDirectory(remoteDir, false);
    remote.Logout();
    local->CloseDataDirectory(localDir, true);
    engine.CloseDataSession(local);
    engine.Reset();
  }
  std::error_code error;
  std::filesystem::remove_all(root, error);
  return status;
}
