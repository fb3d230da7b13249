// Full-text search and bulk loading in this engine beside SQLite (FTS5 and
// plain tables) in one run, on files in one scratch folder, both with
// 16 MiB caches unless -cache=N (this engine: data, index and BLOB buffers
// each; SQLite: three times that, its one cache holds every page; -cache=0
// leaves both at their defaults), SQLite with synchronous=OFF. The engine's tables are opened exclusively, or
// shared with -shared (what a program's components do).
//
//   search1 / search2: SELECT COUNT(*) of the memos holding one word, or
//     two words, through the word index of 20,000 memos; against FTS5's
//     MATCH on the same texts. search1-q (and -q of the others): the same
//     statement made, prepared, run and freed each time, as a query
//     component runs it; search1-f: the TEXTSEARCH condition as a filter
//     activated on an open table cursor and its records read in the
//     cursor's order, as a table component's filter does (-f0: with the
//     hidden keys of a leaf passed through the checked accessors; -f1: in
//     line, each hidden key tested alone and hidden records brought near).
//   load: 20,000 memos appended to an empty text-indexed table (records,
//     BLOBs and word keys) against FTS5's inserts in one transaction;
//     load-tx: the same appends in one transaction; load-more: the same
//     memos again, in one transaction, into the table holding them.
//     load-sql / load-sqltx: the memos through a prepared INSERT with
//     parameters into a table made by CREATE TABLE (primary key, text
//     index), each execution its own write, or all in one transaction;
//     load-sql1: load-sql beside SQLite's inserts each in its own
//     transaction.
//   scan: the one-word TEXTSEARCH on a table whose memo has no word index,
//     so every record is read and tested; against SQLite's instr() over a
//     plain table (substrings, not words: a scan's cost only).
//   import: IMPORT TABLE of 500,000 order items from a CSV file into an
//     empty table keyed by order and item with an index on the product;
//     against SQLite reading the same file and inserting its rows in one
//     transaction into a table of the same keys.
//
// The memos are 30 words each from a vocabulary of 5,000 made-up words
// (frequent words far more often than rare ones), a third of the words
// capitalised. Each search's counts must agree between the engines (and
// the indexed and scanned searches with each other) or the program stops.
// Each figure is the median of a few runs; the table at the end gives
// both and their ratio (this engine over SQLite).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/files/file_registry.h"
#include "core/files/memory_file.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_file.h"
#include "core/tables/data_table.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/indexes/indexes.h"
#include "cursor/records/record_buffers.h"
#include "cursor/text/gathered_words.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

const int kMemos = bench::Sized(20'000, 500);
constexpr int kWordsPerMemo = 30;
constexpr int kVocabulary = 5'000;
const int kImportRows = bench::Sized(500'000, 2'000);
// Each cache's size in MiB (-cache=N); tables opened shared instead of
// exclusively (-shared), as a program's components open them.
std::int32_t gCacheMiB = 16;
bool gShared = false;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// The median of Runs timings of Work (seconds); Prepare runs untimed
// before each.
double Median(int Runs, const std::function<void()>& Work,
              const std::function<void()>& Prepare = {}) {
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    if (Prepare) Prepare();
    const auto start = TClock::now();
    Work();
    times.push_back(Seconds(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median of a list of seconds, in microseconds.
double MedianMicros(std::vector<double>& Seconds) {
  std::sort(Seconds.begin(), Seconds.end());
  return Seconds[Seconds.size() / 2] * 1e6;
}

void Stop(const std::string& Message) {
  std::fprintf(stderr, "%s\n", Message.c_str());
  std::exit(1);
}

struct TCorpus {
  TCorpus() {
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> length(3, 10);
    std::uniform_int_distribution<int> letter(0, 25);
    for (int i = 0; i < kVocabulary; ++i) {
      std::string word;
      for (int n = length(random); n > 0; --n)
        word.push_back(static_cast<char>('a' + letter(random)));
      vocabulary.push_back(word + std::to_string(i));  // distinct, never a stop word
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int r = 0; r < kMemos; ++r) {
      std::string text;
      for (int w = 0; w < kWordsPerMemo; ++w) {
        const double u = unit(random);
        const auto index = static_cast<std::size_t>(u * u * u * kVocabulary);
        std::string word = vocabulary[std::min<std::size_t>(index, kVocabulary - 1)];
        if (random() % 3 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (!text.empty()) text += (w % 7 == 0) ? ", " : " ";
        text += word;
      }
      texts.push_back(std::move(text));
    }
  }
  std::vector<std::string> vocabulary;
  std::vector<std::string> texts;
};

TCorpus& Corpus() {
  static TCorpus corpus;
  return corpus;
}

std::string EnginePath(const std::filesystem::path& Path) {
  std::string text = Path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

void Check(int Code, sqlite3* Db) {
  if (Code != SQLITE_OK && Code != SQLITE_DONE && Code != SQLITE_ROW)
    Stop(std::string("SQLite: ") + sqlite3_errmsg(Db));
}

class TBench {
 public:
  TBench() {
    folder_ = std::filesystem::temp_directory_path() /
              ("vortaq_text_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "db");
    std::filesystem::create_directories(folder_ / "private");
    engine_ = GetDataEngine();
    if (!engine_->Initialized()) engine_->Initialize("vortaq.lck");
    session_ = engine_->StartDataSession();
    session_->SetPrivateDirectory(EnginePath(folder_ / "private") + "\\");
    const std::int32_t bytes = gCacheMiB * 1024 * 1024;
    if (gCacheMiB > 0) {
      engine_->SetMaxDataBufferSize(bytes);
      engine_->SetMaxIndexBufferSize(bytes);
      engine_->SetMaxDataBufferCount(bytes / 16);
      engine_->SetMaxIndexBufferCount(bytes / 16);
      engine_->SetMaxBlobBufferSize(bytes);
      engine_->SetMaxBlobBufferCount(bytes / 16);
    }
    directory_ =
        session_->OpenDataDirectory("Bench", EnginePath(folder_ / "db") + "\\", false, false, false);
    Check(sqlite3_open((folder_ / "bench.db").c_str(), &lite_), lite_);
    Exec("PRAGMA synchronous=OFF");
    if (gCacheMiB > 0) Exec("PRAGMA cache_size=-" + std::to_string(3 * gCacheMiB * 1024));
  }
  ~TBench() {
    sqlite3_close(lite_);
    engine_->CloseDataSession(session_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void Exec(const std::string& Sql) { Check(sqlite3_exec(lite_, Sql.c_str(), nullptr, nullptr, nullptr), lite_); }

  // A memo table: Codigo (integer), Texto (memo), the memo's words indexed
  // when Indexed.
  void CreateMemoTable(const std::string& Name, bool Indexed) {
    std::array<TFieldDefinition, 2> fields{};
    fields[0].FieldNum = 1;
    fields[0].FieldName.Assign("codigo");
    fields[0].DataType = ftInteger;
    fields[1].FieldNum = 2;
    fields[1].FieldName.Assign("texto");
    fields[1].DataType = ftBlob;
    fields[1].SubType = fstMemo;
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    if (Indexed) SetKeyField(indexes[kTextIndexSlot].KeyFields, 0, 2);
    std::array<pFieldDefinition, 2> fieldList{&fields[0], &fields[1]};
    std::array<pIndexDefinition, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    TDataCursor cursor(*directory_);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    TCreateTableParams params;
    params.BlobBlockSize = 512;
    cursor.CreateTable(params, true, 2, fieldList, 0, indexList, false);
  }

  // Appends every memo to the table; in one transaction when asked (as
  // SQLite loads), else each append written on its own.
  void LoadMemos(const std::string& Name, bool InOneTransaction = false) {
    TDataCursor c(*directory_);
    c.SetTableName(Name);
    c.SetExclusive(!gShared);
    c.OpenCursor();
    if (InOneTransaction) directory_->StartTransaction(false);
    std::vector<std::uint8_t> record(c.RecordSize());
    for (int r = 0; r < kMemos; ++r) {
      const std::string& text = Corpus().texts[static_cast<std::size_t>(r)];
      c.InitRecord(record.data());
      const std::int32_t codigo = r + 1;
      c.PutField(1, record.data(), &codigo);
      std::int32_t size = 0;
      c.OpenBlob(2, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
      c.PutBlob(2, record.data(), 0, text.data(), static_cast<std::int32_t>(text.size()), false);
      c.AppendRecord(record.data(), false);
      c.FreeBlob(2, record.data(), false, false);
    }
    if (InOneTransaction) directory_->CommitTransaction(false, true, false);
    c.FlushBuffers(true, false, true, true, true);
    c.CloseCursor(false);
  }

  // Every memo inserted into the FTS5 table, in one transaction or, when
  // EachOnItsOwn, each insert its own transaction.
  void LoadFts(const std::string& Name, bool EachOnItsOwn = false) {
    if (!EachOnItsOwn) Exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(lite_, ("INSERT INTO " + Name + " (texto) VALUES (?)").c_str(), -1,
                             &s, nullptr),
          lite_);
    for (const std::string& text : Corpus().texts) {
      sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      Check(sqlite3_step(s), lite_);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    if (!EachOnItsOwn) Exec("COMMIT");
  }

  // The memo table made by SQL, as a program makes it: a primary key on the
  // code and the memo's words indexed.
  void CreateSqlMemoTable(const std::string& Name) {
    TDataCursor* none = nullptr;
    TQueryStatement dropping(*directory_);
    dropping.PrepareStatement("DROP TABLE IF EXISTS " + Name);
    dropping.ExecuteStatement(none);
    TQueryStatement creating(*directory_);
    creating.PrepareStatement("CREATE TABLE " + Name +
                              " (codigo INTEGER, texto MEMO, PRIMARY KEY (codigo) TEXT INDEX "
                              "(texto))");
    creating.ExecuteStatement(none);
  }

  // Every memo through one prepared INSERT with parameters, each execution
  // written on its own, or all in one transaction when asked.
  void LoadMemosBySql(const std::string& Name, bool InOneTransaction = false) {
    TQueryStatement inserting(*directory_);
    inserting.PrepareStatement("INSERT INTO " + Name + " (codigo, texto) VALUES (?, ?)");
    TFieldDefinition code{};
    code.FieldNum = 1;
    code.DataType = ftInteger;
    code.DataSize = 4;
    code.Offset = 0;
    TFieldDefinition memo{};
    memo.FieldNum = 2;
    memo.DataType = ftBlob;
    memo.SubType = fstMemo;
    memo.DataSize = 8;
    memo.Offset = 5;
    const TFieldDefinition* definitions[] = {&code, &memo};
    std::array<std::uint8_t, 14> values{};
    values[0] = 1;
    values[5] = 1;
    const std::uint32_t blobId = 1;
    std::memcpy(&values[10], &blobId, 4);
    if (InOneTransaction) directory_->StartTransaction(false);
    TDataCursor* none = nullptr;
    for (int r = 0; r < kMemos; ++r) {
      const std::string& text = Corpus().texts[static_cast<std::size_t>(r)];
      const std::int32_t codigo = r + 1;
      const auto length = static_cast<std::uint32_t>(text.size());
      std::memcpy(&values[1], &codigo, 4);
      std::memcpy(&values[6], &length, 4);
      const TParamBlob blob{reinterpret_cast<const std::uint8_t*>(text.data()), length};
      inserting.ExecuteStatement(none, TStatementParams{definitions, values, {&blob, 1}});
    }
    if (InOneTransaction) directory_->CommitTransaction(false, true, false);
  }

  // The first column of the first row of an engine SELECT, as a number.
  std::int64_t EngineCount(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    std::vector<std::uint8_t> record(result->RecordSize());
    result->SetToBegin();
    if (result->GetNextRecord(record.data()) != 0) Stop("no count row");
    std::array<std::uint8_t, 16> value{};
    bool blank = true;
    result->GetField(1, record.data(), value.data(), blank);
    if (result->GetFieldDefinitionByPos(1)->DataType == ftLargeInt) {
      std::int64_t n = 0;
      std::memcpy(&n, value.data(), sizeof n);
      return n;
    }
    std::int32_t n = 0;
    std::memcpy(&n, value.data(), sizeof n);
    return n;
  }

  // The rows of an engine SELECT, each read.
  std::int64_t EngineRows(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    std::vector<std::uint8_t> record(result->RecordSize());
    std::int64_t rows = 0;
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) ++rows;
    return rows;
  }

  std::int64_t LiteRows(const std::string& Sql, const std::vector<std::string>& Params) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(lite_, Sql.c_str(), -1, &s, nullptr), lite_);
    for (std::size_t i = 0; i < Params.size(); ++i)
      sqlite3_bind_text(s, static_cast<int>(i + 1), Params[i].data(),
                        static_cast<int>(Params[i].size()), SQLITE_TRANSIENT);
    std::int64_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sqlite3_column_int64(s, 0);
      ++rows;
    }
    sqlite3_finalize(s);
    return rows;
  }

  std::int64_t LiteCount(const std::string& Sql, const std::vector<std::string>& Params) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(lite_, Sql.c_str(), -1, &s, nullptr), lite_);
    for (std::size_t i = 0; i < Params.size(); ++i)
      sqlite3_bind_text(s, static_cast<int>(i + 1), Params[i].data(),
                        static_cast<int>(Params[i].size()), SQLITE_TRANSIENT);
    Check(sqlite3_step(s), lite_);
    const std::int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }

  // The order items CSV: ordernum,item,product,qty,price with CR LF.
  std::filesystem::path WriteItems() {
    const std::filesystem::path file = folder_ / "items.csv";
    std::ofstream out(file, std::ios::binary);
    std::mt19937 random(7);
    char line[128];
    for (int n = 0; n < kImportRows; ++n) {
      const int length = std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d.%02d\r\n", n / 5 + 1,
                                       n % 5 + 1, static_cast<int>(random() % 5000) + 1,
                                       static_cast<int>(random() % 10) + 1,
                                       static_cast<int>(random() % 1000),
                                       static_cast<int>(random() % 100));
      out.write(line, length);
    }
    return file;
  }

  void CreateItems() {
    TQueryStatement s(*directory_);
    s.PrepareStatement(
        "CREATE TABLE items (ordernum INTEGER, item INTEGER, product INTEGER, qty INTEGER, "
        "price FLOAT, PRIMARY KEY (ordernum, item))");
    TDataCursor* none = nullptr;
    s.ExecuteStatement(none);
    TQueryStatement i(*directory_);
    i.PrepareStatement("CREATE INDEX items_product ON items (product)");
    i.ExecuteStatement(none);
  }

  // SQLite's load of the CSV: each line parsed and inserted, one
  // transaction.
  std::int64_t LiteImport(const std::filesystem::path& File) {
    Exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(lite_, "INSERT INTO items VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr),
          lite_);
    std::FILE* in = std::fopen(File.c_str(), "rb");
    char line[256];
    std::int64_t rows = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
      char* p = line;
      for (int column = 1; column <= 5; ++column) {
        char* end = p;
        while (*end != ',' && *end != '\r' && *end != '\n' && *end != 0) ++end;
        if (column == 5) {
          sqlite3_bind_double(s, column, std::strtod(p, nullptr));
        } else {
          sqlite3_bind_int(s, column, static_cast<int>(std::strtol(p, nullptr, 10)));
        }
        p = end + 1;
      }
      Check(sqlite3_step(s), lite_);
      sqlite3_reset(s);
      ++rows;
    }
    std::fclose(in);
    sqlite3_finalize(s);
    Exec("COMMIT");
    return rows;
  }

  std::filesystem::path folder_;
  TDataEngine* engine_ = nullptr;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  sqlite3* lite_ = nullptr;
};

struct TRow {
  std::string Name;
  double Engine;
  double Lite;
  const char* Unit;
  double Scale;
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  // "-quick": one run of each figure; "-runs=N": N runs of each figure
  // (a profile's worth); "-only=NAME": that part alone (searches, scan,
  // load, load-sql, import, one search: search1, search2, prefix, the
  // made-each-time row of one: search1-q, search2-q, prefix-q (with its
  // -q0 row: the same with this row's paths off, in one run), or one
  // load row: load1, load-tx, load-more); "-cache=N"
  // caches of N MiB; "-shared": the memos loaded into shared tables;
  // "-no-staged": every statement's result table on disk from the start;
  // "-no-record-pool": a closed table frees its record objects instead of
  // leaving them to the next table opened. --off=NAME,... turns fast paths
  // off (fast_path_flags.h); those of the text search are keep-closed-marks,
  // direct-compact-word-keys, growing-blocks, lean-staged-tables,
  // used-index-slots-only, stream-order-by-record-ids, where-placed-once,
  // clear-touched-slots-only, text-params-kept, lean-key-buffers,
  // lazy-slot-zeroing, reads-skip-zeroing, short-entry-copies,
  // hidden-key-runs-by-word, leaf-runs-remembered, prefetch-visible-only,
  // leaves-filled-whole, gathered-words-grouped and words-cut-by-kinds.
  // "-phases" with a made-each-time row alone: the medians of each step of
  // the statement's life (made, prepared, executed, rows read, freed) over
  // many statements, beside the prepared statement's execution and rows.
  bool quick = false;
  int runsAsked = 0;
  std::string only;
  bool phases = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-quick") quick = true;
    if (arg.rfind("-only=", 0) == 0) only = arg.substr(6);
    if (arg.rfind("-runs=", 0) == 0) runsAsked = std::max(1, std::atoi(arg.c_str() + 6));
    if (arg.rfind("-cache=", 0) == 0) gCacheMiB = std::max(0, std::atoi(arg.c_str() + 7));
    if (arg == "-shared") gShared = true;
    if (arg == "-phases") phases = true;
    if (arg == "-no-staged") TDataTable::SetStagedFileBytes(0);
    if (arg == "-no-record-pool") TDataFile::SetPooledRecordBytes(0);
  }
  auto part = [&](const char* Name) { return only.empty() || only == Name; };
  const int runs = runsAsked > 0 ? runsAsked : quick ? 1 : 5;
  const int loadRuns = quick ? 1 : 3;
  TBench bench;
  std::vector<TRow> rows;

  // --- searches through the word index, and the scan ---
  // The searched tables are made only for a part that reads them.
  const bool searching = part("searches") || part("search1") || part("search2") ||
                         part("prefix") || part("scan") || only == "search1-q" ||
                         only == "search2-q" || only == "prefix-q";
  if (searching) {
  bench.CreateMemoTable("notas", true);
  bench.CreateMemoTable("plano", false);
  bench.LoadMemos("notas");
  bench.LoadMemos("plano");
  bench.Exec("CREATE VIRTUAL TABLE notas USING fts5(texto)");
  bench.Exec("CREATE TABLE plano (codigo INTEGER PRIMARY KEY, texto TEXT)");
  bench.LoadFts("notas");
  {
    bench.Exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(bench.lite_, "INSERT INTO plano (texto) VALUES (?)", -1, &s, nullptr);
    for (const std::string& text : Corpus().texts) {
      sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    bench.Exec("COMMIT");
  }
  }
  const std::vector<std::string>& v = Corpus().vocabulary;
  struct TSearch {
    const char* Name;
    std::string Words;
  };
  const std::vector<TSearch> searches = {{"search1", v[400]}, {"search2", v[60] + " " + v[300]},
                                         {"prefix", v[150].substr(0, 4) + "*"}};
  for (const TSearch& search : searches) {
    // "-only=search1-q": that row alone (a profile of the statement's life).
    const bool madeOnly = only == std::string(search.Name) + "-q";
    if (!part("searches") && !part(search.Name) && !madeOnly) continue;
    // The codes of the records found, read row by row.
    std::int64_t ours = 0;
    std::int64_t theirs = 0;
    const double lite = Median(runs * 4, [&] {
      theirs = bench.LiteRows("SELECT rowid FROM notas WHERE notas MATCH ?", {search.Words});
    });
    // Prepared once, its table open through the rows below too.
    TQueryStatement statement(*bench.directory_);
    statement.PrepareStatement("SELECT codigo FROM notas WHERE TEXTSEARCH('" + search.Words +
                               "' IN texto)");
    if (!madeOnly) {
      const double engine = Median(runs * 4, [&] { ours = bench.EngineRows(statement); });
      std::printf("%s '%s': engine %lld, FTS5 %lld records\n", search.Name,
                  search.Words.c_str(), static_cast<long long>(ours),
                  static_cast<long long>(theirs));
      if (ours != theirs) Stop("counts differ");
      rows.push_back({search.Name, engine, lite, "ms", 1e3});
    } else {
      ours = bench.EngineRows(statement);  // the pages read in, as the row above leaves them
    }
    // As a query component runs it: the statement made, prepared, run and
    // freed each time (SQLite's is prepared each time above too).
    const std::string text =
        "SELECT codigo FROM notas WHERE TEXTSEARCH('" + search.Words + "' IN texto)";
    const double opened = Median(runs * 4, [&] {
      TQueryStatement each(*bench.directory_);
      each.PrepareStatement(text);
      ours = bench.EngineRows(each);
    });
    if (ours != theirs) Stop("counts differ");
    rows.push_back({std::string(search.Name) + "-q", opened, lite, "ms", 1e3});
    if (madeOnly && phases) {
      // Each step timed alone; medians, so a busy machine's stray waits
      // fall out.
      const int statements = bench::Sized(2'000, 20);
      std::vector<double> step[5];
      std::vector<double> prepared[2];
      const auto since = [](TClock::time_point& Mark) {
        const TClock::time_point now = TClock::now();
        const double seconds = std::chrono::duration<double>(now - Mark).count();
        Mark = now;
        return seconds;
      };
      const auto readRows = [](TDataCursor& Result) {
        std::vector<std::uint8_t> record(Result.RecordSize());
        std::int64_t n = 0;
        Result.SetToBegin();
        while (Result.GetNextRecord(record.data()) == 0) ++n;
        return n;
      };
      for (int k = 0; k < statements; ++k) {
        TClock::time_point mark = TClock::now();
        auto each = std::make_unique<TQueryStatement>(*bench.directory_);
        step[0].push_back(since(mark));
        each->PrepareStatement(text);
        step[1].push_back(since(mark));
        TDataCursor* result = nullptr;
        each->ExecuteStatement(result);
        step[2].push_back(since(mark));
        ours = readRows(*result);
        step[3].push_back(since(mark));
        each.reset();
        step[4].push_back(since(mark));
        if (ours != theirs) Stop("counts differ");
      }
      for (int k = 0; k < statements; ++k) {
        TClock::time_point mark = TClock::now();
        TDataCursor* result = nullptr;
        statement.ExecuteStatement(result);
        prepared[0].push_back(since(mark));
        ours = readRows(*result);
        prepared[1].push_back(since(mark));
        if (ours != theirs) Stop("counts differ");
      }
      std::printf("%s-q steps (us): made %.2f, prepared %.2f, executed %.2f, rows %.2f, freed %.2f\n",
                  search.Name, MedianMicros(step[0]), MedianMicros(step[1]),
                  MedianMicros(step[2]), MedianMicros(step[3]), MedianMicros(step[4]));
      std::printf("%s prepared once (us): executed %.2f, rows %.2f\n", search.Name,
                  MedianMicros(prepared[0]), MedianMicros(prepared[1]));
    }
    if (madeOnly) {
      // The row alone also gives the same statements with the made-each-time
      // paths off (the switches below), in this run: "-q0".
      const auto paths = [](bool On) {
        TDataCursor::SetUsedIndexSlotsOnly(On);
        TDataQuery::SetStreamOrderByRecordIDs(On);
        TDataQuery::SetWherePlacedOnce(On);
        TIndexFile::SetClearTouchedSlotsOnly(On);
        TDataCursor::SetTextParamsKept(On);
        TDataCursor::SetLeanKeyBuffers(On);
        TIndexFile::SetLazySlotZeroing(On);
      };
      paths(false);
      const double off = Median(runs * 4, [&] {
        TQueryStatement each(*bench.directory_);
        each.PrepareStatement(text);
        ours = bench.EngineRows(each);
      });
      paths(true);
      if (ours != theirs) Stop("counts differ");
      rows.push_back({std::string(search.Name) + "-q0", off, lite, "ms", 1e3});
      continue;
    }
    // As a table component's filter runs it: the TEXTSEARCH filter added and
    // activated on an open shared cursor, the visible records read, the filter
    // dropped.
    TDataCursor cursor(*bench.directory_);
    cursor.SetTableName("notas");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.RecordSize());
    const std::string filterText = "TEXTSEARCH('" + search.Words + "' IN texto)";
    const auto readFiltered = [&] {
      TFilter* filter = nullptr;
      cursor.AddFilter(0, filterText.c_str(), nullptr, nullptr, {}, filter);
      cursor.ActivateFilter(filter);
      ours = 0;
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) ++ours;
      cursor.DropFilter(filter);
    };
    const double filtered = Median(runs * 4, readFiltered);
    if (ours != theirs) Stop("counts differ");
    // "-f0": the same with the hidden keys passed through the checked
    // accessors (SetHiddenKeysPassedInLine off), in this run.
    SetHiddenKeysPassedInLine(false);
    const double checked = Median(runs * 4, readFiltered);
    SetHiddenKeysPassedInLine(true);
    if (ours != theirs) Stop("counts differ");
    // "-f1": in line, but each hidden key tested alone and the records the
    // filter hides brought near too (the three switches below off).
    const bool runsOn = HiddenKeyRunsByWord();
    const bool leavesOn = LeafRunsRemembered();
    const bool visibleOn = PrefetchVisibleOnly();
    SetHiddenKeyRunsByWord(false);
    SetLeafRunsRemembered(false);
    SetPrefetchVisibleOnly(false);
    const double single = Median(runs * 4, readFiltered);
    SetHiddenKeyRunsByWord(runsOn);
    SetLeafRunsRemembered(leavesOn);
    SetPrefetchVisibleOnly(visibleOn);
    cursor.CloseCursor(false);
    if (ours != theirs) Stop("counts differ");
    rows.push_back({std::string(search.Name) + "-f", filtered, lite, "ms", 1e3});
    rows.push_back({std::string(search.Name) + "-f0", checked, lite, "ms", 1e3});
    rows.push_back({std::string(search.Name) + "-f1", single, lite, "ms", 1e3});
  }
  if (part("scan")) {
    TQueryStatement statement(*bench.directory_);
    statement.PrepareStatement("SELECT COUNT(*) FROM plano WHERE TEXTSEARCH('" + v[400] +
                               "' IN texto)");
    std::int64_t ours = 0;
    std::int64_t theirs = 0;
    const double engine = Median(runs, [&] { ours = bench.EngineCount(statement); });
    const double lite = Median(runs, [&] {
      theirs = bench.LiteCount("SELECT count(*) FROM plano WHERE instr(texto, ?) > 0", {v[400]});
    });
    std::printf("scan '%s': engine %lld records, instr() %lld substring hits\n", v[400].c_str(),
                static_cast<long long>(ours), static_cast<long long>(theirs));
    rows.push_back({"scan", engine, lite, "ms", 1e3});
  }

  // --- loading memos into an empty text-indexed table ---
  // One row of a group alone: -only=load-tx, say.
  auto alone = [&](const char* Group, const char* Name) { return part(Group) || only == Name; };
  if (alone("load", "load1")) {
    const double engine = Median(
        loadRuns, [&] { bench.LoadMemos("carga"); },
        [&] { bench.CreateMemoTable("carga", true); });
    const double lite = Median(
        loadRuns, [&] { bench.LoadFts("carga"); },
        [&] { bench.Exec("DROP TABLE IF EXISTS carga; CREATE VIRTUAL TABLE carga USING fts5(texto)"); });
    rows.push_back({"load", engine, lite, "us/memo", 1e6 / kMemos});
  }
  if (alone("load", "load-tx")) {
    const double lite = Median(
        loadRuns, [&] { bench.LoadFts("carga"); },
        [&] { bench.Exec("DROP TABLE IF EXISTS carga; CREATE VIRTUAL TABLE carga USING fts5(texto)"); });
    // The same appends in one transaction: what writing each append on its
    // own costs.
    const double oneWrite = Median(
        loadRuns, [&] { bench.LoadMemos("cargatx", true); },
        [&] { bench.CreateMemoTable("cargatx", true); });
    rows.push_back({"load-tx", oneWrite, lite, "us/memo", 1e6 / kMemos});
  }
  if (alone("load", "load-more")) {
    // The same memos once more, in one transaction, into the table that
    // holds them already: the word keys go into a full tree.
    const double more = Median(
        loadRuns, [&] { bench.LoadMemos("cargamais", true); },
        [&] {
          bench.CreateMemoTable("cargamais", true);
          bench.LoadMemos("cargamais", true);
        });
    const double liteMore = Median(
        loadRuns, [&] { bench.LoadFts("cargamais"); },
        [&] {
          bench.Exec("DROP TABLE IF EXISTS cargamais; CREATE VIRTUAL TABLE cargamais USING fts5(texto)");
          bench.LoadFts("cargamais");
        });
    rows.push_back({"load-more", more, liteMore, "us/memo", 1e6 / kMemos});
  }
  // --- the same load as a program writes it: SQL INSERT with parameters ---
  if (part("load") || part("load-sql")) {
    const double lite = Median(
        loadRuns, [&] { bench.LoadFts("cargasql"); },
        [&] { bench.Exec("DROP TABLE IF EXISTS cargasql; CREATE VIRTUAL TABLE cargasql USING fts5(texto)"); });
    const double each = Median(
        loadRuns, [&] { bench.LoadMemosBySql("cargasql"); },
        [&] { bench.CreateSqlMemoTable("cargasql"); });
    rows.push_back({"load-sql", each, lite, "us/memo", 1e6 / kMemos});
    const double oneWrite = Median(
        loadRuns, [&] { bench.LoadMemosBySql("cargasql", true); },
        [&] { bench.CreateSqlMemoTable("cargasql"); });
    rows.push_back({"load-sqltx", oneWrite, lite, "us/memo", 1e6 / kMemos});
    // The one-by-one load beside SQLite's own one by one: each insert its
    // own transaction on both sides.
    const double liteEach = Median(
        loadRuns, [&] { bench.LoadFts("cargasql", true); },
        [&] { bench.Exec("DROP TABLE IF EXISTS cargasql; CREATE VIRTUAL TABLE cargasql USING fts5(texto)"); });
    rows.push_back({"load-sql1", each, liteEach, "us/memo", 1e6 / kMemos});
  }

  // --- IMPORT of order items ---
  if (part("import")) {
    const std::filesystem::path file = bench.WriteItems();
    bench.CreateItems();
    bench.Exec(
        "CREATE TABLE items (ordernum INTEGER, item INTEGER, product INTEGER, qty INTEGER, "
        "price REAL, PRIMARY KEY (ordernum, item)); CREATE INDEX items_product ON items (product)");
    TQueryStatement importing(*bench.directory_);
    importing.PrepareStatement("IMPORT TABLE items FROM \"" + EnginePath(file) + "\"");
    TQueryStatement emptying(*bench.directory_);
    emptying.PrepareStatement("EMPTY TABLE items");
    std::int64_t ours = 0;
    std::int64_t theirs = 0;
    TDataCursor* none = nullptr;
    const double engine = Median(
        loadRuns,
        [&] {
          importing.ExecuteStatement(none);
          ours = importing.RowsAffected();
        },
        [&] { emptying.ExecuteStatement(none); });
    const double lite = Median(
        loadRuns, [&] { theirs = bench.LiteImport(file); }, [&] { bench.Exec("DELETE FROM items"); });
    std::printf("import: engine %lld rows, SQLite %lld rows\n", static_cast<long long>(ours),
                static_cast<long long>(theirs));
    if (ours != kImportRows || theirs != kImportRows) Stop("import counts differ");
    TQueryStatement check(*bench.directory_);
    check.PrepareStatement("SELECT COUNT(*) FROM items WHERE product = 77");
    const std::int64_t a = bench.EngineCount(check);
    const std::int64_t b = bench.LiteCount("SELECT count(*) FROM items WHERE product = 77", {});
    if (a != b) Stop("imported rows differ");
    rows.push_back({"import", engine, lite, "s", 1});
  }

  std::printf("\n%-10s %8s %14s %14s %8s\n", "figure", "unit", "vortaq", "sqlite", "ratio");
  for (const TRow& row : rows) {
    std::printf("%-10s %8s %14.3f %14.3f %8.2f\n", row.Name.c_str(), row.Unit,
                row.Engine * row.Scale, row.Lite * row.Scale,
                row.Lite > 0 ? row.Engine / row.Lite : 0.0);
  }
  return 0;
}
