// Full-text search over memos, beside SQLite FTS5 on the same texts in the
// same run.
//
// 100,000 records, each a memo of 30 words drawn from a vocabulary of
// 5,000 made-up words (frequent words far more often than rare ones). The
// engine's table indexes the memo's words (position 31); SQLite holds the
// same texts in an FTS5 table. Each row counts the records matching one
// search:
//   - engine: every record read in physical order, its memo read from the
//     BLOB file and tested with TextSearch, as a TEXTSEARCH filter that the
//     optimizer does not take through the word index is evaluated (and,
//     apart, TextSearch alone over the texts in memory);
//   - SQLite: SELECT count(*) ... MATCH, answered from the FTS5 index;
//   - SQLite scan, for reference: the same texts in a plain table, each
//     searched with instr() (substrings, not words: a scan's cost only).
// Both engines must find the same counts, or the program stops. The table
// after the run prints each search's engine time, SQLite time and ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

// Both stores are filled with exactly this many texts, and each benchmark row reports it as the
// items handled per iteration, so the rates of the different rows can be compared.
const int kRecords = vortaq::bench::Sized<int>(100'000, 3'000);
constexpr int kWordsPerMemo = 30;
constexpr int kVocabulary = 5'000;

struct TSearch {
  const char* Name;
  std::string Words;
};

// The texts and the searches, made once.
struct TCorpus {
  TCorpus() {
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> length(3, 10);
    std::uniform_int_distribution<int> letter(0, 25);
    for (int i = 0; i < kVocabulary; ++i) {
      std::string word;
      // The length is drawn once, in the loop's initializer, and n then only counts down. The
      // generator has a fixed seed, so a rebuild with the same library gives the same words.
      for (int n = length(random); n > 0; --n)
        word.push_back(static_cast<char>('a' + letter(random)));
      vocabulary.push_back(word + std::to_string(i));  // distinct, never a stop word
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    texts.reserve(kRecords);
    for (int r = 0; r < kRecords; ++r) {
      std::string text;
      for (int w = 0; w < kWordsPerMemo; ++w) {
        const double u = unit(random);
        // Cubing u pushes the draws towards low indexes: u = 0.5 gives 0.125 * 5,000 = 625, so
        // half of all the words come from the first 625 entries. Word 400 therefore turns up in
        // roughly 1 percent of the memos, while words near the end are much rarer.
        const auto index = static_cast<std::size_t>(u * u * u * kVocabulary);
        if (!text.empty()) text += ' ';
        // The clamp keeps the index inside the vocabulary should the product ever come out as
        // 5,000.
        text += vocabulary[std::min<std::size_t>(index, kVocabulary - 1)];
      }
      texts.push_back(std::move(text));
    }
    // The order matters: the benchmarks' Arg(0) and Arg(1) are indexes into this list. The two
    // words must be joined by exactly one space, because CountScan splits the search there.
    searches = {{"one word", vocabulary[400]},
                {"two words", vocabulary[60] + " " + vocabulary[300]}};
  }

  std::vector<std::string> vocabulary;
  std::vector<std::string> texts;
  std::vector<TSearch> searches;
};

// Built on the first call and kept until the program ends. The SQLite load binds pointers into
// these texts without copying them, so the texts must not be changed or moved while it runs.
TCorpus& Corpus() {
  static TCorpus corpus;
  return corpus;
}

// The engine's table: Codigo (integer), Texto (memo) indexed by words; an
// exclusive cursor on it.
struct TEngineTable {
  TEngineTable() {
    // A writable array rather than a string literal, because mkdtemp replaces the X's in place
    // with the name it creates.
    char pattern[] = "/tmp/vortaq_text_XXXXXX";
    folder = mkdtemp(pattern);
    engine = GetDataEngine();
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    session = engine->StartDataSession();
    directory = session->OpenDataDirectory("Bench", SystemPathToEnginePath(folder) + "\\", false,
                                           false, false);
    fields[0].FieldNum = 1;
    fields[0].FieldName.Assign("Codigo");
    fields[0].DataType = ftInteger;
    fields[1].FieldNum = 2;
    fields[1].FieldName.Assign("Texto");
    fields[1].DataType = ftBlob;
    fields[1].SubType = fstMemo;
    // The only index slot given a key field: its first key field is field 2, the memo. The other
    // slots stay as default definitions, yet indexList points at every one of them, so it holds no
    // null pointer.
    SetKeyField(indexes[kTextIndexSlot].KeyFields, 0, 2);
    std::array<pFieldDefinition, 2> fieldList{&fields[0], &fields[1]};
    std::array<pIndexDefinition, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("Notas");
    cursor->SetExclusive(true);
    TCreateTableParams params;
    params.BlobBlockSize = 512;
    cursor->CreateTable(params, false, 2, fieldList, 0, indexList, true);

    TDataCursor& c = *cursor;
    std::vector<std::uint8_t> record(c.RecordSize());
    for (int r = 0; r < kRecords; ++r) {
      const std::string& text = Corpus().texts[static_cast<std::size_t>(r)];
      c.InitRecord(record.data());
      const std::int32_t codigo = r + 1;
      // The memo is written into the record's BLOB before AppendRecord, so the record is appended
      // with its text already in place. FreeBlob comes after the append and before the next pass
      // reuses the same record buffer.
      c.PutField(1, record.data(), &codigo);
      std::int32_t size = 0;
      c.OpenBlob(2, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
      c.PutBlob(2, record.data(), 0, text.data(), static_cast<std::int32_t>(text.size()), false);
      c.AppendRecord(record.data(), false);
      c.FreeBlob(2, record.data(), false, false);
    }
    // One flush after the whole load instead of one per record. It runs inside the constructor, so
    // its cost counts in the load time that main prints and not in a benchmark row.
    c.FlushBuffers(true, false, true, true, true);
  }
  ~TEngineTable() {
    // The cursor works on a directory opened from the session, so it goes first, then the session,
    // and the files last. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    cursor.reset();
    engine->CloseDataSession(session);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Records whose memo holds every search word.
  std::int32_t Count(const std::string& Words) {
    TDataCursor& c = *cursor;
    std::vector<std::uint8_t> record(c.RecordSize());
    std::string memo;
    std::int32_t found = 0;
    // Physical record numbers run from 1 to this value inclusive and also cover slots that hold no
    // live record, which the status test below passes over.
    const std::int32_t used = c.PhysicalRecordsUsed();
    for (std::int32_t n = 1; n <= used; ++n) {
      TRecord* slot = nullptr;
      // The call itself is repeated until it returns true, hence the empty body; slot is not read
      // before that.
      while (!c.GetRecord(n, true, true, kDirectionForward, slot)) {
      }
      // The record is copied out so that the slot can be handed back at once. Everything after
      // PutRecord, the BLOB calls included, works on the copy and must not touch slot.
      std::memcpy(record.data(), slot->Buffer(), record.size());
      c.PutRecord(slot);
      if (GetRecordStatus(record.data()) != kRecordInUse) continue;
      std::int32_t size = 0;
      c.OpenBlob(2, record.data(), TDataCursor::kBlobRead, true, true, size);
      // OpenBlob reports the memo's size, which sets the buffer's length before GetBlob fills it.
      // The string is declared outside the loop so that its storage can be reused from one record
      // to the next.
      memo.resize(static_cast<std::size_t>(size));
      std::int32_t read = 0;
      c.GetBlob(2, record.data(), 0, memo.data(), size, read, true);
      c.FreeBlob(2, record.data(), true, true);
      TTextSearchRequest request;
      request.FieldNum = 2;
      request.FieldName = "Texto";
      // The request points straight into memo, which stays untouched until the next record. Its
      // length is the count GetBlob reported in read, not the size asked for.
      request.ValueWordBuffer = memo.data();
      request.ValueWordBufferSize = read;
      request.SearchWordBuffer = Words.data();
      request.SearchWordBufferSize = static_cast<std::int32_t>(Words.size());
      if (c.TextSearch(request)) ++found;
    }
    // Called once, after the last record, rather than within the loop.
    c.ReadUnlockTable();
    return found;
  }

  std::string folder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::array<TFieldDefinition, 2> fields{};
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::unique_ptr<TDataCursor> cursor;
};

// Accepts the three codes that mean success, so the same test serves prepare and exec (OK) as well
// as step (ROW or DONE). Anything else prints the connection's message and ends the program with
// status 1.
void Check(int Code, sqlite3* Db) {
  if (Code != SQLITE_OK && Code != SQLITE_DONE && Code != SQLITE_ROW) {
    std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(Db));
    std::exit(1);
  }
}

// The same texts in an FTS5 table and in a plain table, in a database file.
struct TSQLiteTables {
  TSQLiteTables() {
    char pattern[] = "/tmp/vortaq_fts_XXXXXX";
    folder = mkdtemp(pattern);
    Check(sqlite3_open((folder + "/notas.db").c_str(), &db), db);
    // The BEGIN leaves a transaction open across all the inserts, until the COMMIT after the loop.
    // Without it SQLite would commit each insert on its own, and loading would be far slower.
    Check(sqlite3_exec(db,
                       "CREATE VIRTUAL TABLE notas USING fts5(texto);"
                       "CREATE TABLE plain (codigo INTEGER PRIMARY KEY, texto TEXT);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* fts = nullptr;
    sqlite3_stmt* plain = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO notas (texto) VALUES (?)", -1, &fts, nullptr), db);
    Check(sqlite3_prepare_v2(db, "INSERT INTO plain (texto) VALUES (?)", -1, &plain, nullptr), db);
    for (const std::string& text : Corpus().texts) {
      for (sqlite3_stmt* s : {fts, plain}) {
        // SQLITE_STATIC tells SQLite not to copy the text. That holds here because the corpus
        // outlives both statements.
        sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        Check(sqlite3_step(s), db);
        // A statement must be reset before it can be bound and run again for the next text.
        sqlite3_reset(s);
      }
    }
    // Both statements are finalized here because sqlite3_close refuses to close a connection that
    // still has unfinalized ones.
    sqlite3_finalize(fts);
    sqlite3_finalize(plain);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  }
  ~TSQLiteTables() {
    sqlite3_close(db);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Runs a query that yields a single count and returns column 0 of its first row. Params[0] goes
  // to parameter 1, since SQLite numbers parameters from 1; the strings are bound uncopied and
  // outlive the statement. Preparing happens on every call, so it is part of the time measured.
  std::int32_t Query(const std::string& Sql, const std::vector<std::string>& Params) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, Sql.c_str(), -1, &s, nullptr), db);
    for (std::size_t i = 0; i < Params.size(); ++i) {
      sqlite3_bind_text(s, static_cast<int>(i + 1), Params[i].data(),
                        static_cast<int>(Params[i].size()), SQLITE_STATIC);
    }
    Check(sqlite3_step(s), db);
    const std::int32_t count = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return count;
  }

  // FTS5 reads words separated by spaces as an implicit AND, so "a b" counts the memos holding
  // both words, in any order and not necessarily side by side. That is the same condition the
  // engine's Count tests.
  std::int32_t CountFts(const std::string& Words) {
    return Query("SELECT count(*) FROM notas WHERE notas MATCH ?", {Words});
  }

  std::int32_t CountScan(const std::string& Words) {
    // Splits at the first space only, so it handles one or two words; a third would stay glued to
    // the second as one substring. The result can exceed the word counts, because a word ending in
    // 400 is also found inside one with the same letters ending in 4001.
    const std::size_t space = Words.find(' ');
    if (space == std::string::npos) {
      return Query("SELECT count(*) FROM plain WHERE instr(texto, ?) > 0", {Words});
    }
    return Query("SELECT count(*) FROM plain WHERE instr(texto, ?) > 0 AND instr(texto, ?) > 0",
                 {Words.substr(0, space), Words.substr(space + 1)});
  }

  std::string folder;
  sqlite3* db = nullptr;
};

// Creates and fills the table on the first call. main makes that call before running the
// benchmarks, which keeps the load out of the timings. The constructor uses Corpus(), so the
// corpus is complete first and is destroyed after this table.
TEngineTable& Engine() {
  static TEngineTable table;
  return table;
}

TSQLiteTables& SQLite() {
  static TSQLiteTables tables;
  return tables;
}

// The counts each side found, per search.
std::map<std::string, std::int32_t> gEngineCounts;
// Keyed by search name, like gEngineCounts. A benchmark that was filtered out leaves no entry, and
// main then skips the comparison for that search.
std::map<std::string, std::int32_t> gFtsCounts;

void BM_EngineTextSearch(benchmark::State& State) {
  const TSearch& search = Corpus().searches[static_cast<std::size_t>(State.range(0))];
  std::int32_t found = 0;
  // Each iteration overwrites found with a full count, so the value stored after the loop is that
  // of one scan, not a sum.
  for (auto _ : State) found = Engine().Count(search.Words);
  gEngineCounts[search.Name] = found;
  State.SetLabel(std::string(search.Name) + ", " + std::to_string(found) + " found");
  State.SetItemsProcessed(State.iterations() * kRecords);
}

// TextSearch alone, over the texts held in memory: the part of the scan
// that is not reading records and BLOBs.
void BM_EngineTextSearchInMemory(benchmark::State& State) {
  const TSearch& search = Corpus().searches[static_cast<std::size_t>(State.range(0))];
  TDataCursor& c = *Engine().cursor;
  std::int32_t found = 0;
  for (auto _ : State) {
    // Reset in each iteration, since the inner loop adds to it; otherwise the label would show the
    // hits of all iterations together.
    found = 0;
    for (const std::string& text : Corpus().texts) {
      TTextSearchRequest request;
      request.FieldNum = 2;
      request.FieldName = "Texto";
      request.ValueWordBuffer = text.data();
      request.ValueWordBufferSize = static_cast<std::int32_t>(text.size());
      request.SearchWordBuffer = search.Words.data();
      request.SearchWordBufferSize = static_cast<std::int32_t>(search.Words.size());
      if (c.TextSearch(request)) ++found;
    }
  }
  State.SetLabel(std::string(search.Name) + ", " + std::to_string(found) + " found");
  State.SetItemsProcessed(State.iterations() * kRecords);
}

void BM_SQLiteFts5Match(benchmark::State& State) {
  const TSearch& search = Corpus().searches[static_cast<std::size_t>(State.range(0))];
  std::int32_t found = 0;
  for (auto _ : State) found = SQLite().CountFts(search.Words);
  gFtsCounts[search.Name] = found;
  State.SetLabel(std::string(search.Name) + ", " + std::to_string(found) + " found");
  State.SetItemsProcessed(State.iterations() * kRecords);
}

void BM_SQLiteScanInstr(benchmark::State& State) {
  const TSearch& search = Corpus().searches[static_cast<std::size_t>(State.range(0))];
  std::int32_t found = 0;
  for (auto _ : State) found = SQLite().CountScan(search.Words);
  // Labelled as substring hits and not stored for the final check, because instr() may rightly
  // find more than a word search does.
  State.SetLabel(std::string(search.Name) + ", " + std::to_string(found) + " substring hits");
  State.SetItemsProcessed(State.iterations() * kRecords);
}

// The argument becomes part of the benchmark's name, as in BM_EngineTextSearch/0, and main looks
// the times up by those names. Renaming a benchmark or adding further arguments means changing the
// lookups too.
BENCHMARK(BM_EngineTextSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineTextSearchInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFts5Match)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteScanInstr)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the side-by-side table.
class TSideBySideReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& run : Runs) {
      // Runs without iterations are left out, which also avoids dividing by zero. The accumulated
      // time is in seconds for all iterations together: 2 s over 40 iterations gives 50 ms. The
      // base class then prints its usual lines.
      if (run.iterations > 0) {
        times[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations) * 1e3;
      }
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> times;  // milliseconds
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Both stores are filled before any timing starts.
  const auto loadStart = std::chrono::steady_clock::now();
  Engine();
  const auto engineLoaded = std::chrono::steady_clock::now();
  SQLite();
  const auto sqliteLoaded = std::chrono::steady_clock::now();
  std::printf("Loaded %d memos: engine %.1f s (records, BLOBs and word keys), SQLite %.1f s\n",
              kRecords, std::chrono::duration<double>(engineLoaded - loadStart).count(),
              std::chrono::duration<double>(sqliteLoaded - engineLoaded).count());

  TSideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-10s %14s %14s %10s %16s %18s\n", "search", "engine ms", "FTS5 ms", "ratio",
              "SQLite scan ms", "TextSearch only ms");
  const std::vector<TSearch>& searches = Corpus().searches;
  for (std::size_t i = 0; i < searches.size(); ++i) {
    const std::string arg = "/" + std::to_string(i);
    // Indexing the map gives 0 for a benchmark that did not run, so its column prints as 0.000 and
    // the ratio falls back to 0 when there is no FTS5 time.
    const double engine = reporter.times["BM_EngineTextSearch" + arg];
    const double fts = reporter.times["BM_SQLiteFts5Match" + arg];
    const double scan = reporter.times["BM_SQLiteScanInstr" + arg];
    const double alone = reporter.times["BM_EngineTextSearchInMemory" + arg];
    std::printf("%-10s %14.3f %14.3f %10.1f %16.3f %18.3f\n", searches[i].Name, engine, fts,
                fts > 0 ? engine / fts : 0.0, scan, alone);
    const auto e = gEngineCounts.find(searches[i].Name);
    const auto f = gFtsCounts.find(searches[i].Name);
    // Compared only when both sides ran this search. A difference ends the program with status 1,
    // after the line for that search has been printed.
    if (e != gEngineCounts.end() && f != gFtsCounts.end() && e->second != f->second) {
      std::fprintf(stderr, "Counts differ for %s: engine %d, FTS5 %d\n", searches[i].Name,
                   e->second, f->second);
      return 1;
    }
  }
  benchmark::Shutdown();
  return 0;
}
