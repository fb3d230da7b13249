// The table component against SQLite on the same random rows: FindKey and
// GotoNearest against "WHERE key >= ? ORDER BY key LIMIT 1", ranges against
// BETWEEN, filtered record counts against COUNT(*), case-insensitive Locate
// against COLLATE NOCASE (ASCII texts), and a detail table following random
// moves of its master against a join.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "cursor/cursor/data_cursor.h"
#include "db/datasets/data_source.h"
#include "support/table_dataset.h"
#include "testing/long_tests.h"

namespace vortaq::components {
namespace {
namespace table_differential_test {

using db::Variant;
using testing::DataSetTest;

constexpr int kRows = 10000;

struct TRow {
  std::int32_t K;
  std::int32_t N;
  std::string S;
  double F;
};

// A private in-memory SQLite database.
class TLite {
 public:
  TLite() { sqlite3_open(":memory:", &db_); }
  ~TLite() { sqlite3_close(db_); }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << Sql << ": " << (error ? error : "");
      sqlite3_free(error);
    }
  }
  // The rows of a query, each column as text ("NULL" for null).
  std::vector<std::vector<std::string>> Rows(const std::string& Sql,
                                             const std::vector<Variant>& Params = {}) {
    sqlite3_stmt* st = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_prepare_v2(db_, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << Sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    for (std::size_t i = 0; i < Params.size(); ++i) {
      const Variant& p = Params[i];
      const int at = static_cast<int>(i) + 1;
      if (p.IsStr())
        sqlite3_bind_text(st, at, p.AsString().c_str(), -1, SQLITE_TRANSIENT);
      else if (p.IsFloat())
        sqlite3_bind_double(st, at, p.AsDouble());
      else
        sqlite3_bind_int64(st, at, p.AsInt64());
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* text = sqlite3_column_text(st, c);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
  }
  std::int64_t Count(const std::string& Sql) {
    const auto rows = Rows(Sql);
    return rows.empty() ? -1 : std::stoll(rows[0][0]);
  }

  sqlite3* db_ = nullptr;
};

class Differential : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    std::mt19937 random(20261212);
    auto text = [&](int Length) {
      std::string s;
      for (int i = 0; i < Length; ++i) {
        const char base = random() % 2 ? 'a' : 'A';
        s += static_cast<char>(base + random() % 6);
      }
      return s;
    };
    for (int i = 0; i < kRows; ++i)
      rows.push_back({i + 1, static_cast<std::int32_t>(random() % 2000) - 1000,
                      text(2 + static_cast<int>(random() % 4)),
                      static_cast<double>(static_cast<std::int32_t>(random() % 100000)) / 8});
    Sql("CREATE TABLE t (k INTEGER, n INTEGER, s VARCHAR(12), f FLOAT, PRIMARY KEY (k))");
    Sql("CREATE INDEX porn ON t (n)");
    Sql("CREATE INDEX porf ON t (f)");
    {
      TDataCursor cursor(*database->Handle());
      cursor.SetTableName("t");
      cursor.SetExclusive(true);
      cursor.OpenCursor();
      std::vector<std::uint8_t> record(cursor.RecordSize());
      for (const TRow& row : rows) {
        cursor.ClearRecord(record.data());
        cursor.PutField(1, record.data(), &row.K);
        cursor.PutField(2, record.data(), &row.N);
        cursor.PutField(3, record.data(), row.S.c_str());
        cursor.PutField(4, record.data(), &row.F);
        cursor.AppendRecord(record.data());
      }
      cursor.CloseCursor(false);
    }
    lite.Exec("PRAGMA case_sensitive_like = ON");
    lite.Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, n INTEGER, s TEXT, f REAL)");
    lite.Exec("CREATE INDEX porn ON t (n)");
    lite.Exec("BEGIN");
    for (const TRow& row : rows)
      lite.Exec("INSERT INTO t VALUES (" + std::to_string(row.K) + ", " + std::to_string(row.N) +
                ", '" + row.S + "', " + std::to_string(row.F) + ")");
    lite.Exec("COMMIT");
    table = std::make_unique<TVORTAQTable>(nullptr);
    table->SetDatabaseName("Loja");
    table->SetTableName("t");
  }
  void TearDown() override {
    table.reset();
    DataSetTest::TearDown();
  }

  std::string K() { return table->FieldByName("k")->AsString(); }

  std::vector<TRow> rows;
  TLite lite;
  std::unique_ptr<TVORTAQTable> table;
};

TEST_F(Differential, FindKeyAndGotoNearestAgreeWithTheFirstKeyAtOrAfter) {
  table->SetIndexName("porn");
  table->Open();
  const auto last = lite.Rows("SELECT k FROM t ORDER BY n DESC, k DESC LIMIT 1");
  const auto lastF = lite.Rows("SELECT k FROM t ORDER BY f DESC, k DESC LIMIT 1");
  std::mt19937 random(7);
  // Keys before, between, on and past the rows' in a hundred probes; the
  // long form probes three times as often.
  const int probes = ::vortaq::testing::ByLength(100, 300);
  for (int probe = 0; probe < probes; ++probe) {
    const std::int32_t n = static_cast<std::int32_t>(random() % 2100) - 1050;
    const auto nearest =
        lite.Rows("SELECT k FROM t WHERE n >= ? ORDER BY n, k LIMIT 1", {Variant(n)});
    const auto exact = lite.Rows("SELECT k FROM t WHERE n = ? ORDER BY k LIMIT 1", {Variant(n)});
    const bool found = table->FindKey({Variant(n)});
    ASSERT_EQ(found, !exact.empty()) << n;
    if (found) {
      EXPECT_EQ(K(), exact[0][0]) << n;
    }
    // Beyond the last key the dataset shows the last record.
    table->FindNearest({Variant(n)});
    EXPECT_EQ(K(), (nearest.empty() ? last : nearest)[0][0]) << n;
  }
  // A float key.
  table->SetIndexName("porf");
  for (int probe = 0; probe < probes / 3; ++probe) {
    const double f = static_cast<double>(random() % 100000) / 8 + 0.0625;
    const auto nearest =
        lite.Rows("SELECT k FROM t WHERE f >= ? ORDER BY f, k LIMIT 1", {Variant(f)});
    table->FindNearest({Variant(f)});
    EXPECT_EQ(K(), (nearest.empty() ? lastF : nearest)[0][0]) << f;
  }
}

TEST_F(Differential, RangesHoldTheRowsBetweenTheirEnds) {
  table->SetIndexName("porn");
  table->Open();
  std::mt19937 random(11);
  for (int probe = 0; probe < 40; ++probe) {
    std::int32_t a = static_cast<std::int32_t>(random() % 2100) - 1050;
    std::int32_t b = a + static_cast<std::int32_t>(random() % 60) - 10;
    table->SetRange({Variant(a)}, {Variant(b)});
    std::vector<std::string> got;
    for (table->First(); !table->Eof(); table->Next()) got.push_back(K());
    std::vector<std::string> expected;
    for (const auto& row :
         lite.Rows("SELECT k FROM t WHERE n BETWEEN ? AND ? ORDER BY n, k", {Variant(a), Variant(b)}))
      expected.push_back(row[0]);
    ASSERT_EQ(got, expected) << a << ".." << b;
    EXPECT_EQ(table->RecordCount(), static_cast<int>(expected.size()));
  }
  table->CancelRange();
  EXPECT_EQ(table->RecordCount(), kRows);
}

TEST_F(Differential, FilteredCountsAgreeWithCount) {
  table->Open();
  table->SetFiltered(true);
  std::mt19937 random(13);
  const char* const operators[] = {"=", "<", ">", "<>"};
  for (int probe = 0; probe < 12; ++probe) {
    const std::string value = std::to_string(static_cast<std::int32_t>(random() % 2000) - 1000);
    for (const char* op : operators) {
      const std::string condition = std::string("n ") + op + " " + value;
      table->SetFilter(condition);
      EXPECT_EQ(table->RecordCount(), lite.Count("SELECT COUNT(*) FROM t WHERE " + condition))
          << condition;
    }
    std::string part;
    part += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 6);
    part += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 6);
    const std::string like = "s LIKE '%" + part + "%'";
    table->SetFilter(like);
    EXPECT_EQ(table->RecordCount(), lite.Count("SELECT COUNT(*) FROM t WHERE " + like)) << like;
  }
}

TEST_F(Differential, CaseInsensitiveLocateAgreesWithNocase) {
  table->Open();
  std::mt19937 random(17);
  // Each probe walks the whole table (no index on s): sixty of them, half
  // found and half mostly not; the long form makes two hundred.
  const int probes = ::vortaq::testing::ByLength(60, 200);
  for (int probe = 0; probe < probes; ++probe) {
    std::string s;
    if (probe % 2 == 0) {
      s = rows[random() % rows.size()].S;
      for (char& c : s)
        if (random() % 2) c = static_cast<char>(c ^ 0x20);
    } else {
      for (int i = 0; i < 3; ++i) s += static_cast<char>('a' + random() % 7);
    }
    const auto first =
        lite.Rows("SELECT k FROM t WHERE s = ? COLLATE NOCASE ORDER BY k LIMIT 1", {Variant(s)});
    table->First();
    const bool found = table->Locate("s", Variant(s), {db::loCaseInsensitive});
    ASSERT_EQ(found, !first.empty()) << s;
    if (found) {
      EXPECT_EQ(K(), first[0][0]) << s;
    }
  }
}

TEST_F(Differential, DetailFollowsRandomMasterMovesAsAJoinDoes) {
  Sql("CREATE TABLE m (id INTEGER, nome VARCHAR(10), PRIMARY KEY (id))");
  Sql("CREATE TABLE d (mid INTEGER, seq INTEGER, v INTEGER, PRIMARY KEY (mid, seq))");
  lite.Exec("CREATE TABLE m (id INTEGER PRIMARY KEY, nome TEXT)");
  lite.Exec("CREATE TABLE d (mid INTEGER, seq INTEGER, v INTEGER, PRIMARY KEY (mid, seq))");
  std::mt19937 random(19);
  constexpr int kMasters = 200;
  for (int id = 1; id <= kMasters; ++id) {
    Sql("INSERT INTO m VALUES (" + std::to_string(id) + ", 'm')");
    lite.Exec("INSERT INTO m VALUES (" + std::to_string(id) + ", 'm')");
    const int details = static_cast<int>(random() % 5);
    for (int seq = 1; seq <= details; ++seq) {
      const std::string values = std::to_string(id) + ", " + std::to_string(seq) + ", " +
                                 std::to_string(random() % 1000);
      Sql("INSERT INTO d VALUES (" + values + ")");
      lite.Exec("INSERT INTO d VALUES (" + values + ")");
    }
  }
  TVORTAQTable master(nullptr);
  master.SetDatabaseName("Loja");
  master.SetTableName("m");
  master.Open();
  db::TDataSource source(nullptr);
  source.SetDataSet(&master);
  TVORTAQTable detail(nullptr);
  detail.SetDatabaseName("Loja");
  detail.SetTableName("d");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("id");
  detail.Open();
  auto shown = [&] {
    std::vector<std::vector<std::string>> got;
    for (detail.First(); !detail.Eof(); detail.Next())
      got.push_back({master.FieldByName("id")->AsString(), detail.FieldByName("seq")->AsString(),
                     detail.FieldByName("v")->AsString()});
    return got;
  };
  for (int move = 0; move < 150; ++move) {
    switch (random() % 3) {
      case 0:
        master.MoveBy(static_cast<int>(random() % 21) - 10);
        break;
      case 1:
        master.Locate("id", Variant(static_cast<std::int32_t>(random() % kMasters) + 1), {});
        break;
      default:
        master.FindKey({Variant(static_cast<std::int32_t>(random() % kMasters) + 1)});
        break;
    }
    const std::string id = master.FieldByName("id")->AsString();
    ASSERT_EQ(shown(), lite.Rows("SELECT m.id, d.seq, d.v FROM m JOIN d ON d.mid = m.id "
                                 "WHERE m.id = ? ORDER BY d.seq",
                                 {Variant(std::stoi(id))}))
        << "master " << id;
  }
  std::vector<std::vector<std::string>> all;
  for (master.First(); !master.Eof(); master.Next())
    for (auto& row : shown()) all.push_back(row);
  EXPECT_EQ(all, lite.Rows("SELECT m.id, d.seq, d.v FROM m JOIN d ON d.mid = m.id "
                           "ORDER BY m.id, d.seq"));
}

}  // namespace table_differential_test
}  // namespace
}  // namespace vortaq::components
