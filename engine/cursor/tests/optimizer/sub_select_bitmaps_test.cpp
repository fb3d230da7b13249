// The bitmaps of IN and NOT IN sub-selects over many leaves (small pages,
// deep trees), with their values' key ranges walked in key order in one
// pass and with a descent per value: the same records either way, and the
// records whose column holds one of the values. Over a unique ascending
// key, a descending key with long runs of equal keys, and a text key with
// and without a locale; with deleted records among them. And the one walk
// of arbitrary sorted ranges (overlapping, inverted, past either end)
// against a walk of each range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/expression/exp_value_list.h"
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace sub_select_bitmaps_test {

constexpr int kRows = 2500;

struct TLocaleCase {
  TLocaleID Locale;
  const char* Name;
};

class SubSelectBitmapsTest : public OptimizerFixture,
                             public ::testing::WithParamInterface<TLocaleCase> {
 protected:
  void SetUp() override {
    OptimizerFixture::SetUp();
    c = &OpenTable(GetParam().Locale);
    std::mt19937 random(20261216);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < kRows; ++i) {
      const TRow row = RandomRow(random);
      const std::int32_t number = AddRow(*c, row);
      numbers.push_back(number);
      rows[number] = {lastId, row};
    }
    for (std::size_t i = 5; i < numbers.size(); i += 13) {
      DeleteRow(*c, numbers[i]);
      rows.erase(numbers[i]);
    }
  }

  void TearDown() override {
    SetSubSelectRangesInOneWalk(true);
    OptimizerFixture::TearDown();
  }

  // The bitmap of Column IN (or NOT IN) Values, with the one walk on or
  // off.
  std::vector<std::int32_t> Answer(std::uint16_t Column, TExpOperator Operator,
                                   const TExpValueList& Values, bool OneWalk) {
    SetSubSelectRangesInOneWalk(OneWalk);
    TExpTokenTreePtr field(Field(*c, Column));
    const std::uint8_t saved = c->IndexPos();
    EXPECT_TRUE(c->ChangeToIndexForFields(Column, false, false));
    TRecordsBitmap bitmap;
    Seed(*c, bitmap);
    c->SubSelectBitmap(bitmap, Operator, Values, *field);
    c->SelectIndex(saved);
    return Bits(bitmap);
  }

  // Both ways give the same records, which are Expected when given.
  void Check(std::uint16_t Column, const TExpValueList& Values,
             const std::optional<std::vector<std::int32_t>>& Expected, const std::string& Label) {
    for (const TExpOperator op : {eoSUBIN, eoNOTSUBIN}) {
      SCOPED_TRACE(Label + (op == eoSUBIN ? " IN" : " NOT IN"));
      const std::vector<std::int32_t> walked = Answer(Column, op, Values, true);
      const std::vector<std::int32_t> sought = Answer(Column, op, Values, false);
      EXPECT_EQ(walked, sought);
      if (!Expected) continue;
      if (op == eoSUBIN) {
        EXPECT_EQ(walked, *Expected);
      } else {
        std::vector<std::int32_t> rest;
        for (const auto& [number, row] : rows)
          if (!std::binary_search(Expected->begin(), Expected->end(), number))
            rest.push_back(number);
        EXPECT_EQ(walked, rest);
      }
    }
  }

  // The live records whose integer column (Id or Qtd) is one of Values.
  std::vector<std::int32_t> Holding(std::uint16_t Column,
                                    const std::vector<std::optional<std::int32_t>>& Values) {
    const std::set<std::optional<std::int32_t>> set(Values.begin(), Values.end());
    std::vector<std::int32_t> numbers;
    for (const auto& [number, row] : rows) {
      const std::optional<std::int32_t> value =
          Column == kId ? std::optional<std::int32_t>(row.Id) : row.Row.Qtd;
      if (set.count(value) != 0) numbers.push_back(number);
    }
    return numbers;
  }

  struct TStored {
    std::int32_t Id = 0;
    TRow Row;
  };
  TDataCursor* c = nullptr;
  std::map<std::int32_t, TStored> rows;
};

using TInts = std::vector<std::optional<std::int32_t>>;

// A value list of a column's type, in the order the values are added,
// repeats kept.
struct TValues {
  TExpValueList List;
  explicit TValues(TExpToken* Column) {
    const TExpTokenTreePtr column(Column);
    List.Reset(column->DataType, column->SubType, column->DataSize(), column->DataDecimals);
  }
  void Add(TExpToken* Token) {
    const TExpTokenTreePtr owned(Token);
    List.Add(*owned);
  }
};

TEST_P(SubSelectBitmapsTest, IntegerValuesSelectTheSameRecordsBothWays) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, TInts>> sets = {
      {"none", {}},
      {"a null", {std::nullopt}},
      {"one", {17}},
      {"repeated", {40, 40, 40, 3, 3}},
      {"below the first key", {-20, -1, 0}},
      {"beyond the last key", {kRows + 1, kRows + 50, 100000}},
      {"across both ends", {-3, 1, kRows, kRows + 7}},
      {"clusters far apart", {}},
      {"dense", {}},
      {"sparse", {}},
      {"random", {}},
      {"every key", {}},
  };
  for (auto& [name, values] : sets) {
    if (name == "clusters far apart") {
      for (const int start : {2, 700, 701, 1500, kRows - 3})
        for (int i = 0; i < 6; ++i) values.push_back(start + i);
    } else if (name == "dense") {
      for (int i = 300; i < 900; ++i) values.push_back(i);
    } else if (name == "sparse") {
      for (int i = 1; i < kRows; i += 97) values.push_back(i);
    } else if (name == "random") {
      for (int i = 0; i < 400; ++i)
        values.push_back(static_cast<std::int32_t>(random() % (kRows + 200)) - 100);
      values.push_back(std::nullopt);
    } else if (name == "every key") {
      for (int i = kRows; i >= 1; --i) values.push_back(i);
    }
  }
  // Qtd runs from -5 to 5 with nulls: each value's range spans leaves of
  // the descending index.
  sets.push_back({"Qtd: all", {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5}});
  sets.push_back({"Qtd: ends and a null", {-5, 5, std::nullopt}});
  sets.push_back({"Qtd: alternate, repeated", {4, 2, 0, -2, -4, 2, 0}});
  sets.push_back({"Qtd: outside", {-100, 6, 100}});
  for (const auto& [name, values] : sets) {
    const std::uint16_t column = name.rfind("Qtd", 0) == 0 ? kQtd : kId;
    TValues tokens(Field(*c, column));
    for (const auto& value : values) tokens.Add(Int(value));
    Check(column, tokens.List, Holding(column, values), name);
  }
}

TEST_P(SubSelectBitmapsTest, TextValuesSelectTheSameRecordsBothWays) {
  std::mt19937 random(11);
  std::vector<std::string> names;
  for (const auto& [number, row] : rows)
    if (row.Row.Nome) names.push_back(*row.Row.Nome);
  const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> sets = {
      {"none", {}},
      {"a null", {std::nullopt}},
      {"absent", {"zz", "", "\x01"}},
      {"some names", {names[0], names[3], names[3], names[names.size() / 2], std::nullopt}},
      {"many names", {}},
  };
  for (const auto& [name, values] : sets) {
    TValues tokens(Field(*c, kNome));
    for (const auto& value : values) tokens.Add(Text(value));
    if (name == "many names")
      for (int i = 0; i < 300; ++i) tokens.Add(Text(names[random() % names.size()]));
    Check(kNome, tokens.List, std::nullopt, name);
  }
}

// Ranges of primary keys, sorted by their begin keys, some inverted,
// overlapping or past the ends: the one walk sets what a walk of each
// range sets.
TEST_P(SubSelectBitmapsTest, OneWalkOfSortedRangesIsTheUnionOfTheirWalks) {
  c->SelectIndex(kPorId);
  const std::size_t size = c->KeySize();
  const auto key = [&](std::int32_t Id) {
    std::vector<std::uint8_t> record = MakeRecord(*c, Id, TRow{});
    std::vector<std::uint8_t> k(kKeyBufferSize);
    c->GetKeyValues(record.data(), k.data());
    k.resize(size);
    return k;
  };
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int count = round < 3 ? round : 1 + static_cast<int>(random() % 60);
    // Wide gaps in some rounds, none in others.
    const int spread = round % 2 == 0 ? kRows + 40 : 120;
    std::vector<std::pair<std::int32_t, std::int32_t>> bounds;
    for (int i = 0; i < count; ++i) {
      const std::int32_t begin = static_cast<std::int32_t>(random() % spread) - 20;
      const std::int32_t length = static_cast<std::int32_t>(random() % 30) - 3;
      bounds.emplace_back(begin, begin + length);
    }
    std::sort(bounds.begin(), bounds.end());
    std::vector<std::uint8_t> ranges;
    TRecordsBitmap expected;
    Seed(*c, expected);
    expected.ClearBits();
    for (const auto& [begin, end] : bounds) {
      const std::vector<std::uint8_t> low = key(begin);
      const std::vector<std::uint8_t> high = key(end);
      ranges.insert(ranges.end(), low.begin(), low.end());
      ranges.insert(ranges.end(), high.begin(), high.end());
      c->ScanRangeIntoBitmap(low.data(), high.data(), expected, true);
    }
    TRecordsBitmap walked;
    Seed(*c, walked);
    walked.ClearBits();
    c->ScanSortedRangesIntoBitmap(ranges.data(), bounds.size(), walked);
    EXPECT_EQ(Bits(walked), Bits(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, SubSelectBitmapsTest,
                         ::testing::Values(TLocaleCase{0, "ANSI"}, TLocaleCase{1046, "ptBR"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace sub_select_bitmaps_test
}  // namespace
}  // namespace vortaq::testing
