// A result filled without its keys (rows that come in its primary order,
// read back in record order standing in for that index) against the same
// result filled with them: every plan must read back row for row the
// same, in both directions, with the same record count, positions, index
// reported and bookmarks byte for byte; where the rows do not come in
// that order the keys are added and the result is the canned one as
// before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cursor/transfer/table_stream.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace result_keys_left_out_test {

using TRows = std::vector<std::vector<std::string>>;

// What a reader sees of a result.
struct TReadBack {
  TRows Forward;
  TRows Backward;
  std::int32_t Count = 0;
  std::vector<std::int32_t> Positions;
  // The row found again through each row's bookmark, read last to first.
  TRows ThroughBookmarks;
  // What the cursor says of its order and its bookmarks.
  std::uint8_t IndexPos = 0;
  std::string IndexName;
  bool Physical = false;
  std::uint16_t KeySize = 0;
  std::uint16_t BookmarkSize = 0;
  std::vector<std::vector<std::uint8_t>> Bookmarks;
  // Each bookmark compared with the next one.
  std::vector<int> Comparisons;
  bool operator==(const TReadBack&) const = default;
};

std::vector<std::string> RowText(TDataCursor& Cursor, const std::uint8_t* Record) {
  std::vector<std::string> row;
  for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
    if (Cursor.GetFieldDefinitionByPos(i)->Hidden == 0) row.push_back(FieldText(Cursor, i, Record));
  return row;
}

TReadBack ReadBack(TDataCursor& Cursor) {
  TReadBack seen;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  std::vector<std::vector<std::uint8_t>> bookmarks;
  seen.Count = Cursor.GetRecordCount();
  seen.IndexPos = Cursor.IndexPos();
  seen.IndexName = Cursor.IndexName();
  seen.Physical = Cursor.IsPhysicalNavigation();
  seen.KeySize = Cursor.KeySize();
  seen.BookmarkSize = Cursor.GetBookmarkSize();
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    seen.Forward.push_back(RowText(Cursor, record.data()));
    seen.Positions.push_back(Cursor.GetRecordNumber());
    bookmarks.emplace_back(Cursor.GetBookmarkSize());
    Cursor.GetBookmark(bookmarks.back().data());
  }
  Cursor.SetToEnd();
  while (Cursor.GetPriorRecord(record.data()) == 0)
    seen.Backward.push_back(RowText(Cursor, record.data()));
  seen.Bookmarks = bookmarks;
  for (std::size_t i = 0; i + 1 < bookmarks.size(); ++i) {
    seen.Comparisons.push_back(Cursor.CompareBookmarks(bookmarks[i].data(), bookmarks[i + 1].data()));
    seen.Comparisons.push_back(Cursor.CompareBookmarks(bookmarks[i + 1].data(), bookmarks[i].data()));
  }
  for (auto it = bookmarks.rbegin(); it != bookmarks.rend(); ++it) {
    if (!Cursor.SetToBookmark(it->data(), false)) {
      seen.ThroughBookmarks.push_back({"bookmark lost"});
      continue;
    }
    Cursor.GetCurrentRecord(record.data(), false);
    seen.ThroughBookmarks.push_back(RowText(Cursor, record.data()));
  }
  return seen;
}

class ResultKeysLeftOut : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // t written in key order, s in a scattered one; enough rows for a
    // result beyond one cache.
    MakeOrderedAndScatteredTables(1500);
    Run("CREATE TABLE o (id INTEGER NOT NULL, total DECIMAL(10,2) NOT NULL, PRIMARY KEY (id))");
    Run("CREATE TABLE i (order_id INTEGER NOT NULL, product_id INTEGER NOT NULL, "
        "q INTEGER, PRIMARY KEY (order_id, product_id))");
    std::vector<std::vector<TCell>> rows;
    for (int id = 1; id <= 40; ++id) rows.push_back({id, id * 3.5});
    Insert("o", rows);
    rows.clear();
    for (int order = 1; order <= 40; ++order)
      for (int product = order % 4; product >= 1; --product)
        rows.push_back({order, product * 10, order % 5 == 0 ? TCell() : TCell(product)});
    Insert("i", rows);
  }
  void TearDown() override {
    TDataQuery::SetResultKeysLeftOut(true);
    SqlDatabase::TearDown();
  }

  void Run(const std::string& Sql) {
    auto statement = Prepare(Sql);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
  }

  // Runs Sql twice in one handle (the second run refills the result) and
  // reads the result back after each; whether record order stood in for
  // the primary index in the last read.
  std::vector<TReadBack> Results(const std::string& Sql, bool LeftOut, bool& StandsIn) {
    TDataQuery::SetResultKeysLeftOut(LeftOut);
    auto statement = Prepare(Sql);
    std::vector<TReadBack> seen;
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      EXPECT_NE(result, nullptr);
      if (result == nullptr) return seen;
      StandsIn = result->RecordOrderStandsIn();
      seen.push_back(ReadBack(*result));
    }
    return seen;
  }
};

TEST_F(ResultKeysLeftOut, ReadsBackAsTheCannedResultAcrossPlans) {
  struct TCase {
    const char* Sql;
    // Whether the rows come in the result's primary order, so that it is
    // read in record order.
    bool InOrder;
  };
  const TCase cases[] = {
      {"SELECT * FROM t", true},
      {"SELECT * FROM t WHERE id >= 500 AND id < 600", true},
      {"SELECT id, amount FROM t WHERE id BETWEEN 10 AND 1499", true},
      {"SELECT name, amount FROM t WHERE id BETWEEN 100 AND 400", true},
      {"SELECT * FROM t WHERE id = 77", true},
      {"SELECT * FROM t WHERE id < 0", true},
      {"SELECT id, name FROM t WHERE name LIKE 'bolo 1%'", true},
      {"SELECT * FROM t WHERE name IS NULL", true},
      {"SELECT * FROM t ORDER BY id", true},
      {"SELECT o.id, i.product_id, i.q FROM o INNER JOIN i ON i.order_id = o.id", true},
      {"SELECT o.id, o.total, i.q FROM o LEFT OUTER JOIN i ON i.order_id = o.id "
       "WHERE o.id <= 20",
       true},
      {"SELECT i.q, o.total FROM o, i WHERE i.order_id = o.id AND o.id > 5", true},
      {"SELECT t.id, s.name FROM t, s WHERE s.id = t.id AND t.id < 300", true},
      // Rows that come out of the result's order: the keys go in after all.
      {"SELECT * FROM s", false},
      {"SELECT name, amount FROM s", true},
      {"SELECT id, name FROM s WHERE name LIKE 'a%'", false},
      {"SELECT s.id, t.name FROM s, t WHERE t.id = s.id AND s.id < 300", false},
      {"SELECT * FROM t ORDER BY id DESC", false},
      {"SELECT id, name FROM t ORDER BY name, id", false},
      {"SELECT * FROM t WHERE name LIKE 'b%' ORDER BY amount DESC", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    bool cannedStandsIn = true;
    bool leftOutStandsIn = false;
    const std::vector<TReadBack> canned = Results(c.Sql, false, cannedStandsIn);
    const std::vector<TReadBack> leftOut = Results(c.Sql, true, leftOutStandsIn);
    EXPECT_FALSE(cannedStandsIn);
    EXPECT_EQ(leftOutStandsIn, c.InOrder);
    ASSERT_EQ(canned.size(), 2u);
    ASSERT_EQ(leftOut.size(), 2u);
    for (std::size_t run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      EXPECT_EQ(leftOut[run].Forward, canned[run].Forward);
      TRows backward = canned[run].Forward;
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(leftOut[run].Backward, backward);
      EXPECT_EQ(leftOut[run].ThroughBookmarks, backward);
      EXPECT_EQ(leftOut[run].Count, canned[run].Count);
      EXPECT_EQ(leftOut[run].Count, static_cast<std::int32_t>(canned[run].Forward.size()));
      EXPECT_EQ(leftOut[run].Positions, canned[run].Positions);
      EXPECT_EQ(leftOut[run].IndexPos, 0);
      EXPECT_FALSE(leftOut[run].Physical);
      EXPECT_EQ(leftOut[run].BookmarkSize, canned[run].BookmarkSize);
      EXPECT_EQ(leftOut[run].Bookmarks, canned[run].Bookmarks);
      EXPECT_EQ(leftOut[run].Comparisons, canned[run].Comparisons);
      EXPECT_EQ(leftOut[run], canned[run]);
    }
  }
}

// An order other than record order asked of a result filled without keys
// finds every row's key in place.
TEST_F(ResultKeysLeftOut, SelectingTheKeyOrderAddsTheKeys) {
  auto statement = Prepare("SELECT id, name FROM t WHERE id >= 1000 AND id < 1500");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->RecordOrderStandsIn());
  const TRows physical = Rows(*result);
  ASSERT_EQ(physical.size(), 500u);
  result->SelectIndex(0);
  EXPECT_EQ(Rows(*result), physical);
  EXPECT_EQ(result->GetRecordCount(), 500);
  // The next run empties the result and fills it without keys again.
  statement->ExecuteStatement(result);
  EXPECT_TRUE(result->RecordOrderStandsIn());
  EXPECT_EQ(Rows(*result), physical);
}

// Asked what its keys would give (a find, a range, a locate) or written
// to, a result whose record order stood in for its primary index answers
// as the canned one: the keys are added first, the index it reports stays
// the primary one.
TEST_F(ResultKeysLeftOut, KeyUsesAndWritesSeeTheCannedResult) {
  const std::string sql = "SELECT id, name, amount FROM t WHERE id >= 100 AND id < 400";
  struct TSeen {
    std::vector<TRows> Steps;
    std::vector<TReadBack> Reads;
    bool operator==(const TSeen&) const = default;
  };
  TSeen seen[2];
  for (const bool leftOut : {false, true}) {
    TDataQuery::SetResultKeysLeftOut(leftOut);
    auto statement = Prepare(sql);
    TDataCursor* result = nullptr;
    // A range kept on the result's cursor keeps its keys for the next run.
    const auto run = [&](bool UnderRange) {
      statement->ExecuteStatement(result);
      EXPECT_EQ(result->RecordOrderStandsIn(), leftOut && !UnderRange);
    };
    std::vector<std::uint8_t> record;
    const auto withId = [&](std::int32_t Id) {
      record.assign(result->RecordSize(), 0);
      result->InitRecord(record.data());
      result->PutField(1, record.data(), &Id);
      return record.data();
    };
    // A find on the key's first field, and a locate by it.
    run(false);
    ASSERT_NE(result, nullptr);
    std::vector<std::uint8_t> found(result->RecordSize());
    const bool hit = result->Find(false, withId(250), 1, false, 0, found.data());
    seen[leftOut].Steps.push_back({{hit ? "found" : "missed"}, RowText(*result, found.data())});
    TKeyFields fields{};
    SetKeyField(fields, 0, 1);
    const bool located = result->Locate(1, fields, withId(333), false, 0, found.data());
    seen[leftOut].Steps.push_back({{located ? "located" : "missed"}, RowText(*result, found.data())});
    seen[leftOut].Reads.push_back(ReadBack(*result));
    // A range on it.
    run(false);
    withId(200);
    const std::vector<std::uint8_t> begin = record;
    withId(210);
    result->SetRange(false, begin.data(), 1, record.data(), 1);
    seen[leftOut].Steps.push_back(Rows(*result));
    seen[leftOut].Reads.push_back(ReadBack(*result));
    // Run again under that range.
    run(true);
    seen[leftOut].Reads.push_back(ReadBack(*result));
    // A row deleted, another changed.
    statement = Prepare(sql);
    run(false);
    std::vector<std::uint8_t> row(result->RecordSize());
    result->SetToBegin();
    for (int n = 0; n < 3; ++n) ASSERT_EQ(result->GetNextRecord(row.data()), 0);
    result->DeleteRecord(row.data());
    for (int n = 0; n < 2; ++n) ASSERT_EQ(result->GetNextRecord(row.data()), 0);
    const std::int32_t moved = 90;
    result->PutField(1, row.data(), &moved);
    result->ModifyRecord(row.data());
    seen[leftOut].Reads.push_back(ReadBack(*result));
    EXPECT_EQ(result->IndexPos(), 0);
    EXPECT_FALSE(result->RecordOrderStandsIn());
  }
  EXPECT_EQ(seen[1].Steps, seen[0].Steps);
  ASSERT_EQ(seen[1].Reads.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("read " + std::to_string(i));
    EXPECT_EQ(seen[1].Reads[i].Forward, seen[0].Reads[i].Forward);
    EXPECT_EQ(seen[1].Reads[i].Bookmarks, seen[0].Reads[i].Bookmarks);
    EXPECT_EQ(seen[1].Reads[i], seen[0].Reads[i]);
  }
}

// What the readers of a result's record hashes get: each row's hash, the
// stream of the result and the hashes a copy of it keeps.
struct THashesRead {
  std::vector<std::string> Hashes;
  std::vector<std::uint8_t> Stream;
  std::vector<std::string> Copied;
  bool operator==(const THashesRead&) const = default;
};

std::string HashText(const TMD5Digest& Hash) {
  const auto* bytes = reinterpret_cast<const char*>(&Hash);
  return std::string(bytes, bytes + sizeof Hash);
}

// Every reader of a record's hash gets the bytes the canned result would
// have; the rows of a result filled without hashes are stored without
// them until then.
TEST_F(ResultKeysLeftOut, RecordHashesReadAsTheCannedOnes) {
  const char* statements[] = {"SELECT * FROM t WHERE id < 700", "SELECT id, name FROM s",
                              "SELECT o.id, i.product_id, i.q FROM o INNER JOIN i ON i.order_id = o.id"};
  int copy = 0;
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    THashesRead seen[2];
    for (const bool leftOut : {false, true}) {
      TDataQuery::SetResultKeysLeftOut(leftOut);
      auto statement = Prepare(sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      std::vector<std::uint8_t> record(result->RecordSize());
      bool stored = false;
      result->SetToBegin();
      while (result->GetNextRecord(record.data()) == 0) {
        const TMD5Digest raw = TDataCursor::GetRecordHash(record.data());
        stored = stored || HashText(raw) != std::string(sizeof raw, '\0');
        seen[leftOut].Hashes.push_back(HashText(result->RecordHashOf(record.data())));
      }
      EXPECT_EQ(stored, !leftOut);
      result->SaveToStream(seen[leftOut].Stream, kStreamCopy, false);
      const std::string name = "copia" + std::to_string(++copy);
      result->CopyTable("", name, false, false);
      TDataCursor copied(result->DataDirectory());
      copied.SetTableName(name);
      copied.OpenCursor();
      std::vector<std::uint8_t> row(copied.RecordSize());
      copied.SetToBegin();
      while (copied.GetNextRecord(row.data()) == 0)
        seen[leftOut].Copied.push_back(HashText(TDataCursor::GetRecordHash(row.data())));
      copied.CloseCursor(false);
    }
    EXPECT_FALSE(seen[0].Hashes.empty());
    EXPECT_EQ(seen[1].Hashes, seen[0].Hashes);
    // The copy holds the same hashes, in its own order.
    std::vector<std::string> copied = seen[1].Copied;
    std::vector<std::string> hashes = seen[0].Hashes;
    std::sort(copied.begin(), copied.end());
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(copied, hashes);
    EXPECT_EQ(seen[1].Stream, seen[0].Stream);
    EXPECT_EQ(seen[1], seen[0]);
  }
}

// The rows of a DISTINCT keyed on the record ID, filled without keys or
// hashes, and the groups of a GROUP BY, without hashes, read back as the
// canned result does: rows both ways, positions, bookmarks, hashes, the
// stream, and the rows through the "Distinct" or "GroupBy" index, whose
// keys go in when it is selected.
TEST_F(ResultKeysLeftOut, DistinctAndGroupedResultsReadAsTheCannedOnes) {
  struct TCase {
    const char* Sql;
    bool InOrder;
    // Whether the rows are stored with their hashes when filled lean.
    bool HashesStored;
  };
  const TCase cases[] = {
      {"SELECT DISTINCT name FROM s", true, false},
      {"SELECT DISTINCT amount FROM t WHERE id < 700", true, false},
      {"SELECT DISTINCT q FROM i", true, false},
      {"SELECT DISTINCT UPPER(name), id / 100 FROM s WHERE id > 40", true, false},
      {"SELECT DISTINCT o.total, i.q FROM o INNER JOIN i ON i.order_id = o.id", true, false},
      // Keyed on the source's key or on ORDER BY: canned as before.
      {"SELECT DISTINCT id, name FROM s", false, true},
      {"SELECT DISTINCT name FROM t ORDER BY name", false, true},
      // Groups keep their keys, and go in without their hashes.
      {"SELECT order_id, SUM(q), COUNT(*), AVG(q) FROM i GROUP BY order_id", false, false},
      {"SELECT order_id, MIN(product_id), MAX(q), COUNT(*) FROM i GROUP BY order_id "
       "HAVING COUNT(*) > 1",
       false, false},
      {"SELECT amount, SUM(id), STDDEV(id), COUNT(name) FROM t GROUP BY amount", false, false},
      {"SELECT o.id, SUM(i.q * 2) FROM o INNER JOIN i ON i.order_id = o.id GROUP BY o.id", false,
       false},
      {"SELECT product_id, COUNT(*) FROM i GROUP BY product_id", false, false},
      {"SELECT amount, COUNT(*) FROM s GROUP BY amount", false, false},
      {"SELECT q, SUM(product_id) FROM i GROUP BY q ORDER BY q DESC", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    struct TSeen {
      std::vector<TReadBack> Reads;
      std::vector<std::string> Hashes;
      std::vector<std::uint8_t> Stream;
      TRows SecondIndex;
      bool operator==(const TSeen&) const = default;
    };
    TSeen seen[2];
    for (const bool leftOut : {false, true}) {
      bool standsIn = false;
      seen[leftOut].Reads = Results(c.Sql, leftOut, standsIn);
      EXPECT_EQ(standsIn, leftOut && c.InOrder);
      TDataQuery::SetResultKeysLeftOut(leftOut);
      auto statement = Prepare(c.Sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      std::vector<std::uint8_t> record(result->RecordSize());
      bool stored = true;
      result->SetToBegin();
      while (result->GetNextRecord(record.data()) == 0) {
        const TMD5Digest raw = TDataCursor::GetRecordHash(record.data());
        stored = stored && HashText(raw) != std::string(sizeof raw, '\0');
        seen[leftOut].Hashes.push_back(HashText(result->RecordHashOf(record.data())));
      }
      if (leftOut && !seen[leftOut].Hashes.empty()) {
        EXPECT_EQ(stored, c.HashesStored);
      }
      result->SaveToStream(seen[leftOut].Stream, kStreamCopy, false);
      if (result->GetIndexDefinition(1) != nullptr &&
          result->GetIndexDefinition(1)->KeyFieldCount > 0) {
        result->SelectIndex(1);
        seen[leftOut].SecondIndex = Rows(*result);
        EXPECT_EQ(result->IndexPos(), 1);
      }
    }
    ASSERT_EQ(seen[0].Reads.size(), 2u);
    EXPECT_FALSE(seen[0].Reads[0].Forward.empty());
    EXPECT_FALSE(seen[0].SecondIndex.empty());
    for (std::size_t run = 0; run < seen[0].Reads.size() && run < seen[1].Reads.size(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      EXPECT_EQ(seen[1].Reads[run].Forward, seen[0].Reads[run].Forward);
      EXPECT_EQ(seen[1].Reads[run].Bookmarks, seen[0].Reads[run].Bookmarks);
    }
    EXPECT_EQ(seen[1].Hashes, seen[0].Hashes);
    EXPECT_EQ(seen[1].SecondIndex, seen[0].SecondIndex);
    EXPECT_EQ(seen[1], seen[0]);
  }
}

}  // namespace result_keys_left_out_test
}  // namespace
}  // namespace vortaq::testing
