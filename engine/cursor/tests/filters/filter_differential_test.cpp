// Differential test of filters: for random tables (blank values, a locale,
// a descending index) and random filter texts, the records a filter
// selects are exactly those for which the library's evaluator, run over
// every record on its own, says the text holds; also while records are
// added, changed and deleted with the filter active. The second test walks
// the cursor itself, in each index order and in physical order, with and
// without a range, while the filtered cursor and another one write.
//
// The reference side parses, verifies and prepares the text itself and
// reads the columns with a field callback of its own, so that the filter's
// normalisation, field values, scans, bitmaps and upkeep are all checked.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "filters/filter_table.h"
#include "library/expression/expression.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {
namespace filter_differential_test {

// Random filter texts over the columns of the filter table.
class TFilterTextGenerator {
 public:
  // One seed fixes the run: the texts and, through Int, the tests' own choices all come from the
  // one generator.
  explicit TFilterTextGenerator(std::uint32_t Seed) : FRandom(Seed) {}

  // Builds a text by recursion. At depth 0 and 1 three picks of nine nest further; from depth 2
  // the pick stops at 5, so an atom always comes out and the recursion ends. Pick 8 joins two
  // conditions without parentheses, so that the binding of AND, OR and NOT is tested too: "NOT (a)
  // OR b AND c" can come out.
  std::string Condition(int Depth = 0) {
    const int pick = Int(0, Depth >= 2 ? 5 : 8);
    switch (pick) {
      case 6:
        return "(" + Condition(Depth + 1) + (Int(0, 1) ? " AND " : " OR ") + Condition(Depth + 1) +
               ")";
      case 7:
        return "NOT (" + Condition(Depth + 1) + ")";
      case 8:
        return Condition(Depth + 1) + (Int(0, 1) ? " AND " : " OR ") + Condition(Depth + 1);
      default:
        return Atom();
    }
  }

  // The bounds are the first and last index of Words(), so they must change with the number of
  // words.
  std::string Word() { return Words()[static_cast<std::size_t>(Int(0, 7))]; }

  // Both ends can come out, and Low must not be above High. Each call moves the generator on, so a
  // draw added anywhere changes every later text and choice of that seed.
  int Int(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(FRandom); }

  static const std::vector<std::string>& Words() {
    // Pairs that differ in case or accent only, to tell the locales' comparisons apart. Accented
    // letters are single bytes, so substr never cuts one in half, and no word is shorter than
    // three bytes, which the patterns in Atom rely on.
    static const std::vector<std::string> words = {"Ana",      "ana",   "BETO",    "Bia",
                                                   "\xC9rica", "erica", "Caf\xE9", "Z\xE9lia"};
    return words;
  }

 private:
  std::string Op() {
    static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    return ops[Int(0, 5)];
  }
  // Reaches past both ends of the values RandomItem stores, -2 to 22, so that a comparison can
  // also hold for all the numbers or for none.
  std::string Number() { return std::to_string(Int(-3, 25)); }
  // Nothing is escaped: no word and no pattern made here holds an apostrophe.
  std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

  std::string Atom() {
    switch (Int(0, 17)) {
      case 0:
        return "Valor " + Op() + " " + Number();
      case 1:
        return Number() + " " + Op() + " Valor";
      case 2:
        return "Nome " + Op() + " " + Quoted(Word());
      case 3:
        // Either two letters from inside a word, looked for anywhere, or its first two at the
        // start: BETO gives '%ET%' or 'BE%'.
        return "Nome LIKE " +
               Quoted(Int(0, 1) ? "%" + Word().substr(1, 2) + "%" : Word().substr(0, 2) + "%");
      case 4:
        // An equality whose constant ends in an asterisk, such as 'BE*': the filter and the
        // reference must take it the same way.
        return "Nome = " + Quoted(Word().substr(0, static_cast<std::size_t>(Int(1, 3))) + "*");
      case 5:
        return std::string("Descricao ") + (Int(0, 1) ? "IS NULL" : "IS NOT NULL");
      case 6:
        return "Descricao <> NULL";
      case 7:
        // The bounds are drawn apart, so they may come reversed, as in BETWEEN 20 AND 3.
        return "Valor BETWEEN " + Number() + " AND " + Number();
      case 8:
        return "Valor IN (" + Number() + ", " + Number() + ", " + Number() + ")";
      case 9:
        return Int(0, 1) ? "Ativo" : "NOT Ativo";
      case 10:
        return "UPPER(Nome) = UPPER(" + Quoted(Word()) + ")";
      case 11:
        return "Valor + Id > " + std::to_string(Int(0, 60));
      case 12:
        // A condition with no column at all: it holds for every record or for none.
        return Int(0, 1) ? "1 = 1" : "1 = 0";
      case 13:
        // This and the next case compare with a null constant rather than ask IS NULL; Expected
        // counts a null result as not selected.
        return "Valor = NULL";
      case 14:
        return "Valor > NULL";
      case 15:
        return "Nome NOT LIKE " + Quoted("%" + Word().substr(0, 1) + "%");
      case 16:
        return "Descricao LIKE " + Quoted("%" + std::to_string(Int(0, 9)) + "%");
      default:
        return "Id " + Op() + " " + std::to_string(Int(0, 40));
    }
  }

  std::mt19937 FRandom;
};

// The locale, and whether the cursors' key buffers are lean (written
// before read, not zeroed when made; a pattern in checked builds).
class FilterDifferentialTest : public FilterFixture,
                               public ::testing::WithParamInterface<std::tuple<TLocaleID, bool>> {
 protected:
  void SetUp() override {
    // The setting is static, shared by all cursors, so it is made before the fixture sets up and
    // put back only after the fixture has torn down.
    TDataCursor::SetLeanKeyBuffers(std::get<1>(GetParam()));
    FilterFixture::SetUp();
  }
  void TearDown() override {
    FilterFixture::TearDown();
    TDataCursor::SetLeanKeyBuffers(true);
  }
  TLocaleID Locale() const { return std::get<0>(GetParam()); }
  TItem RandomItem(TFilterTextGenerator& g, std::int32_t Id) {
    TItem item;
    item.Id = Id;
    // A skipped field stays unset in the item: on average one Nome in six, one Valor in five and
    // one Descricao in three.
    if (g.Int(0, 5) != 0) item.Nome = g.Word();
    if (g.Int(0, 4) != 0) item.Valor = g.Int(-2, 22);
    item.Ativo = g.Int(0, 1) == 1;
    if (g.Int(0, 2) != 0) item.Descricao = "d" + std::to_string(g.Int(0, 999));
    return item;
  }

  // The reference: the text prepared on its own and evaluated per record.
  std::set<std::int32_t> Expected(TDataCursor& c, const std::string& Text) {
    TExpressionParser parser;
    parser.SetErrorCode(VORTAQ_INVALIDFILTER);
    TExpTokenTreePtr parsed = parser.ParseText(Text, TParseOptions{pmAllowExtPredicates});
    TExpressionVerifier verifier;
    verifier.ErrorCode = VORTAQ_INVALIDFILTER;
    // The cursor travels through the callbacks as an integer; ResolveColumn and ReadColumn cast it
    // back, so c must outlive every evaluation below.
    verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(&c), ResolveColumn);
    verifier.VerifyExpression(parsed.get(), {true, true});
    TExpTokenTreePtr tree(PrepareExpTokenTree(parsed.get(), reinterpret_cast<std::intptr_t>(&c),
                                              ReadColumn, c.LocaleID(), {}));
    std::set<std::int32_t> passing;
    // Goes by physical number, from 1, over every slot used so far, so no index, bitmap or filter
    // has a part in the answer. Slots of deleted records are met as well and skipped by their
    // status.
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      const std::vector<std::uint8_t> record = Read(c, n);
      if (GetRecordStatus(record.data()) == kRecordFree) continue;
      EvaluateExpToken(tree.get(), record.data(), reinterpret_cast<std::intptr_t>(&c), ReadColumn,
                       c.LocaleID());
      // The truth value is two bytes wide. A null result leaves it at 0, so a condition that is
      // neither true nor false does not select the record.
      std::uint16_t value = 0;
      if (!tree->IsNull) std::memcpy(&value, tree->Value(), 2);
      if (value != 0) passing.insert(n);
    }
    return passing;
  }

  // Gives a column token its number, type and sizes while the text is verified; false tells the
  // verifier that the table has no such column.
  static bool ResolveColumn(std::intptr_t Data, TExpToken* Token) {
    auto& c = *reinterpret_cast<TDataCursor*>(Data);
    if (!c.FieldExists(Token->FieldName.View())) return false;
    const TFieldDefinition* f = c.GetFieldDefinitionByName(Token->FieldName.View());
    Token->FieldNumber = f->FieldNum;
    Token->DataType = f->DataType;
    Token->SubType = f->SubType;
    Token->SetDataSize(f->DataSize);
    Token->DataDecimals = f->DataDecimals;
    return true;
  }

  static bool ReadColumn(std::intptr_t Data, const std::uint8_t* Record, TExpToken* Token) {
    auto& c = *reinterpret_cast<TDataCursor*>(Data);
    const TFieldDefinition* f = c.GetFieldDefinitionByName(Token->FieldName.View());
    // One zero byte more than the column's size, so that strlen below finds an end even in a
    // string that fills its column.
    std::vector<std::uint8_t> value(f->DataSize + 1u, 0);
    bool blank = false;
    c.GetField(f->FieldNum, Record, value.data(), blank);
    Token->IsNull = blank;
    // A blank value is passed on as zeros beside the null flag, so a blank string has length 0 and
    // data size 1, whatever GetField left in the buffer.
    if (blank) std::fill(value.begin(), value.end(), 0);
    if (f->DataType == ftString) {
      const std::size_t length = std::strlen(reinterpret_cast<const char*>(value.data()));
      // The size counts the terminator: "Ana" gives 4. Strings take the size of their text, the
      // other types that of their column.
      Token->SetDataSize(static_cast<std::int32_t>(length + 1));
      std::memcpy(Token->Value(), value.data(), length + 1);
    } else {
      Token->SetDataSize(f->DataSize);
      std::memcpy(Token->Value(), value.data(), f->DataSize);
    }
    return true;
  }

  static std::set<std::int32_t> Visible(const TDataCursor& c) {
    // As a set, to compare with Expected; the order of the records is the other test's concern.
    const std::vector<std::int32_t> v = Selected(c.FilterBitmap());
    return {v.begin(), v.end()};
  }

  // Writes straight into a slot and runs the upkeep a cursor write runs.
  void Change(TDataCursor& c, std::int32_t Number, const TItem& Item) {
    const std::vector<std::uint8_t> old = Read(c, Number);
    std::vector<std::uint8_t> changed = old;
    FillItem(c, changed.data(), Item);
    // The index is handled in two halves: with the old bytes before the slot is written, with the
    // new ones after. The old keys can be worked out only from the old bytes, hence the copy taken
    // first.
    IndexItem(c, Number, old, false);
    c.WriteLockTable();
    TRecord* record = nullptr;
    // Asked again until the record is handed over.
    while (!c.GetRecord(Number, false, false, kDirectionNone, record)) {
    }
    // The first 25 bytes of the slot stay as they are; only what follows them is replaced.
    std::memcpy(record->Buffer() + 25, changed.data() + 25, c.PhysicalRecordSize() - 25u);
    record->SetIsDirty(true);
    c.PutRecord(record);
    // Flushed while the write lock is still held, so the change is out before others can write.
    c.FlushBuffers(false, false, true, false, false);
    c.WriteUnlockTable();
    IndexItem(c, Number, changed, true);
    c.SynchLastUpdateStamps();
    // Each filter judges the new bytes first, then the bitmaps are combined into the one Visible
    // reads; the other way round, the combined bitmap would miss this change.
    c.UpdateRecordInFilters(Number, changed.data());
    c.CombineFilterBitmaps();
    c.UpdateFilterKey(Number, changed.data(), old.data());
  }

  void Remove(TDataCursor& c, std::int32_t Number) {
    // Read before the deletion, because DeleteFilterKey needs the record's old bytes at the end.
    const std::vector<std::uint8_t> old = Read(c, Number);
    DeleteItem(c, Number);
    c.SynchLastUpdateStamps();
    c.DeleteRecordInFilters(Number);
    c.CombineFilterBitmaps();
    c.DeleteFilterKey(old.data());
  }

  std::int32_t Insert(TDataCursor& c, const TItem& Item) {
    const std::int32_t n = AddItem(c, Item);
    c.SynchLastUpdateStamps();
    const std::vector<std::uint8_t> record = Read(c, n);
    c.UpdateRecordInFilters(n, record.data());
    c.CombineFilterBitmaps();
    // A new record has no earlier key, hence the null where Change passes the old bytes.
    c.UpdateFilterKey(n, record.data(), nullptr);
    return n;
  }
};

// For each seed, fills a table, then activates 25 random texts in turn and compares the filter's
// bitmap with the reference after activation and after each of six writes. The writes go through
// Change, Remove and Insert, which call the upkeep step by step.
TEST_P(FilterDifferentialTest, FilteredRecordsEqualTheEvaluatorsAnswer) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    // The locale shifts the seed, so each locale gets other texts: seed 1 gives 7919 for locale 0
    // and 8965 for 1046. The kind of key buffer does not, so both kinds run on the same seeds.
    TFilterTextGenerator g(seed * 7919 + Locale());
    TDataCursor& c = CreateItems("itens" + std::to_string(seed), Locale(), seed % 2 == 0);
    c.SelectIndex(static_cast<std::uint8_t>(seed % 3));
    std::int32_t nextId = 1;
    std::vector<std::int32_t> live;
    for (int i = 0; i < 60; ++i) live.push_back(AddItem(c, RandomItem(g, nextId++)));
    // Deletions before any filter exists, so that the first scans already meet freed slots.
    for (int i = 0; i < 8; ++i) {
      const std::size_t k = static_cast<std::size_t>(g.Int(0, static_cast<int>(live.size()) - 1));
      DeleteItem(c, live[k]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    c.SynchLastUpdateStamps();
    for (int round = 0; round < 25; ++round) {
      const std::string text = g.Condition();
      SCOPED_TRACE(text);
      TFilter* f = AddTextFilter(c, text.c_str());
      c.ActivateFilter(f);
      // Stops at the first difference: the writes that follow would only repeat it.
      ASSERT_EQ(Visible(c), Expected(c, text));
      EXPECT_EQ(c.FilterRecordCount(), static_cast<std::int32_t>(Visible(c).size()));
      // Writes with the filter active keep the visible records exact.
      for (int w = 0; w < 6; ++w) {
        const int what = g.Int(0, 2);
        if (what == 0 || live.empty()) {
          live.push_back(Insert(c, RandomItem(g, nextId++)));
        } else {
          const std::size_t k =
              static_cast<std::size_t>(g.Int(0, static_cast<int>(live.size()) - 1));
          if (what == 1) {
            // A fresh Id: the primary index is unique.
            g.Int(1, nextId);
            Change(c, live[k], RandomItem(g, nextId++));
          } else {
            Remove(c, live[k]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
          }
        }
        ASSERT_EQ(Visible(c), Expected(c, text)) << "after write " << w;
      }
      EXPECT_EQ(c.FilterRecordCount(), static_cast<std::int32_t>(Visible(c).size()));
      c.DropFilter(f);
    }
  }
}

// The view of a cursor: the physical numbers of the records it shows, in
// the order it shows them.
std::vector<std::int32_t> Walk(TDataCursor& c) {
  std::vector<std::int32_t> numbers;
  TRecordBytes record(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) numbers.push_back(GetRecordNo(record.data()));
  return numbers;
}

// Two cursors share a table: c carries the filter, the index order and perhaps a range, while w
// has none of these and serves as the plain view the reference reads from. After activation and
// after each write by either cursor, the records c walks through are compared with the reference
// in content, count and order.
TEST_P(FilterDifferentialTest, TheCursorShowsWhatTheEvaluatorSelects) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    TFilterTextGenerator g(seed * 104729 + Locale());
    const bool descending = seed % 2 == 0;
    const std::string table = "vista" + std::to_string(seed);
    TDataCursor& c = CreateItems(table, Locale(), descending);
    TDataCursor& w = Cursor(table);
    w.OpenCursor();
    std::int32_t nextId = 1;
    for (int i = 0; i < 50; ++i) {
      TRecordBytes record = NewRecord(w);
      FillItem(w, record.data(), RandomItem(g, nextId++));
      w.AppendRecord(record.data());
    }
    // Index orders 0, 1, 2 and physical order; a range on Valor now and then.
    const std::uint8_t orders[] = {0, 1, 2, kPhysicalOrderIndexPos};
    // Seeds 1 to 8 take each order twice. Index 2 falls to seeds 2 and 6: seed 2 gets a range,
    // seed 6 walks the whole index.
    const std::uint8_t order = orders[seed % 4];
    c.SelectIndex(order);
    c.ForceRefresh();
    std::optional<std::pair<int, int>> range;
    if (order == 2 && seed % 3 != 0) {
      // The two draws cannot overlap, so the lower bound is always below the upper one.
      range = std::make_pair(g.Int(0, 8), g.Int(9, 20));
      TRecordBytes low = NewRecord(c);
      TRecordBytes high = NewRecord(c);
      c.PutField(kValor, low.data(), &range->first);
      c.PutField(kValor, high.data(), &range->second);
      // The range runs in index order: from the larger value when descending.
      if (descending) {
        c.SetRange(false, high.data(), 1, low.data(), 1);
      } else {
        c.SetRange(false, low.data(), 1, high.data(), 1);
      }
    }
    auto expected = [&](const std::string& Text) {
      std::set<std::int32_t> passing = Expected(w, Text);
      if (!range) return passing;
      std::set<std::int32_t> inside;
      for (std::int32_t n : passing) {
        const std::vector<std::uint8_t> record = Read(w, n);
        std::int32_t valor = 0;
        bool blank = false;
        w.GetField(kValor, record.data(), &valor, blank);
        // Both bounds belong to the range, and a blank Valor is outside it.
        if (!blank && valor >= range->first && valor <= range->second) inside.insert(n);
      }
      return inside;
    };
    auto check = [&](const std::string& Text, const char* After) {
      const std::vector<std::int32_t> walked = Walk(c);
      const std::set<std::int32_t> shown(walked.begin(), walked.end());
      // A record shown twice would vanish in the set, so the sizes are compared before the
      // contents.
      ASSERT_EQ(shown.size(), walked.size()) << After;
      ASSERT_EQ(shown, expected(Text)) << After;
      EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(walked.size())) << After;
      // In the order of the cursor's index, or of the slots.
      std::vector<std::uint8_t> previous(kKeyBufferSize), key(kKeyBufferSize);
      for (std::size_t i = 0; i < walked.size(); ++i) {
        if (order == kPhysicalOrderIndexPos) {
          if (i > 0) {
            EXPECT_LT(walked[i - 1], walked[i]) << After;
          }
          continue;
        }
        const std::vector<std::uint8_t> record = Read(w, walked[i]);
        c.GetKeyValues(record.data(), key.data());
        if (i > 0) {
          // Strictly less, in a descending index too: CompareKeys has to follow the index's own
          // order, and no two neighbours may compare equal, even with the same column value.
          EXPECT_LT(c.CompareKeys(previous.data(), key.data(), c.KeySize()), 0) << After;
        }
        previous = key;
      }
    };
    for (int round = 0; round < 12; ++round) {
      const std::string text = g.Condition();
      SCOPED_TRACE(text);
      TFilter* f = AddTextFilter(c, text.c_str());
      c.ActivateFilter(f);
      check(text, "activation");
      for (int step = 0; step < 5; ++step) {
        const int what = g.Int(0, 4);
        // Only its size is used, to pick a record that can be reached. The walk leaves c past its
        // last record, so the branches below start again from the beginning.
        const std::vector<std::int32_t> view = Walk(c);
        TRecordBytes record = NewRecord(c);
        if (what == 0) {
          // Added through the filtered cursor.
          FillItem(c, record.data(), RandomItem(g, nextId++));
          c.AppendRecord(record.data());
          check(text, "append");
        } else if (what <= 2 && !view.empty()) {
          // A visible record changed or deleted through the filtered cursor.
          c.SetToBegin();
          for (int k = g.Int(1, static_cast<int>(view.size())); k > 0; --k) {
            ASSERT_EQ(c.GetNextRecord(record.data()), 0);
          }
          if (what == 1) {
            ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
            std::int32_t id = 0;
            bool blank = false;
            c.GetField(kId, record.data(), &id, blank);
            // Half the changes keep the Id and half take a fresh one, which also moves the
            // record's key in an index on Id.
            FillItem(c, record.data(), RandomItem(g, g.Int(0, 1) ? id : nextId++));
            c.ModifyRecord(record.data());
            check(text, "modify");
          } else {
            c.DeleteRecord(record.data());
            check(text, "delete");
          }
        } else {
          // Any record changed or deleted through the other cursor.
          w.SetToBegin();
          bool onRecord = false;
          // At least one step, so that Int has a valid range on an empty table; there the step
          // fails, onRecord stays false and the round moves on to its next write.
          for (int k = g.Int(1, std::max(1, w.GetRecordCount())); k > 0; --k) {
            onRecord = w.GetNextRecord(record.data()) == 0;
          }
          if (!onRecord) continue;
          // With an empty view, 1 and 2 land here as well and delete, as 4 does.
          if (what == 3) {
            ASSERT_EQ(w.GetCurrentRecord(record.data(), true), 0);
            std::int32_t id = 0;
            bool blank = false;
            w.GetField(kId, record.data(), &id, blank);
            FillItem(w, record.data(), RandomItem(g, id));
            w.ModifyRecord(record.data());
            check(text, "modify by another");
          } else {
            w.DeleteRecord(record.data());
            check(text, "delete by another");
          }
        }
        // A failed ASSERT inside check leaves only the lambda, so the test has to look for it here
        // to stop.
        if (::testing::Test::HasFatalFailure()) return;
      }
      c.DropFilter(f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterDifferentialTest,
                         ::testing::Combine(::testing::Values(0, 1046), ::testing::Bool()),
                         [](const auto& Info) {
                           // Gives names such as locale1046 and locale1046_zeroedbuffers, four in
                           // all; test names may hold only letters, digits and underscores.
                           return "locale" + std::to_string(std::get<0>(Info.param)) +
                                  (std::get<1>(Info.param) ? "" : "_zeroedbuffers");
                         });

}  // namespace filter_differential_test
}  // namespace
}  // namespace vortaq::testing
