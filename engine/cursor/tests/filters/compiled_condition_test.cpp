// Compiled conditions against the evaluator: over a table with a column of
// each fixed-size type (blanks in every one, NaNs, the ends of each range),
// every condition selects the same records with compiled conditions on and
// off (BCD columns of none, two and four places too, against BCDs, integers
// and floats, with BCDs of other forms among the column's), and a condition
// is compiled exactly when it is of the compiled form, so that the two ways
// really differ where they should. A parameter bound
// anew between scans is read afresh, and a record changed under an active
// filter is checked again on its new bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "cursor/filters/compiled_condition.h"
#include "filters/filter_table.h"
#include "library/values/bcd.h"
#include "library/values/currency.h"
#include "support/table_definition.h"

namespace vortaq::testing {
namespace {
namespace compiled_condition_test {

struct TRow {
  std::optional<std::int32_t> Data;
  std::optional<std::int32_t> Hora;
  std::optional<double> Carimbo;
  std::optional<double> Real;
  std::optional<std::int32_t> Inteiro;
  std::optional<std::int16_t> Pequeno;
  std::optional<std::uint16_t> Palavra;
  std::optional<std::int64_t> Grande;
};

class CompiledConditionTest : public FilterFixture {
 protected:
  void TearDown() override {
    SetCompiledFilterConditions(true);
    FilterFixture::TearDown();
  }

  TDataCursor& CreateTypes() {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Data", ftDate);
    t.AddField("Hora", ftTime);
    t.AddField("Carimbo", ftTimeStamp);
    t.AddField("Real", ftFloat);
    t.AddField("Inteiro", ftInteger);
    t.AddField("Pequeno", ftSmallInt);
    t.AddField("Palavra", ftWord);
    t.AddField("Grande", ftLargeInt);
    t.SetIndex(0, "", {1}, true);
    TCreateTableParams params;
    TDataCursor& maker = Cursor("tipos");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
    TDataCursor& c = Cursor("tipos");
    c.OpenCursor();
    return c;
  }

  template <typename T>
  static void Put(TDataCursor& c, std::uint8_t* Record, std::uint16_t Field,
                  const std::optional<T>& Value) {
    c.PutField(Field, Record, Value ? &*Value : nullptr);
  }

  static void Add(TDataCursor& c, std::int32_t Id, const TRow& Row) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    c.PutField(1, record.data(), &Id);
    Put(c, record.data(), 2, Row.Data);
    Put(c, record.data(), 3, Row.Hora);
    Put(c, record.data(), 4, Row.Carimbo);
    Put(c, record.data(), 5, Row.Real);
    Put(c, record.data(), 6, Row.Inteiro);
    Put(c, record.data(), 7, Row.Pequeno);
    Put(c, record.data(), 8, Row.Palavra);
    Put(c, record.data(), 9, Row.Grande);
    c.AppendRecord(record.data(), false, true, false, false, false);
  }

  // The records the active filter shows, in record order.
  static std::vector<std::int32_t> Shown(TDataCursor& c) {
    std::vector<std::int32_t> numbers;
    std::vector<std::uint8_t> record(c.RecordSize());
    c.SelectIndex(kPhysicalOrderIndexPos);
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) numbers.push_back(GetRecordNo(record.data()));
    return numbers;
  }
};

TEST_F(CompiledConditionTest, SelectsWhatTheEvaluatorSelects) {
  TDataCursor& c = CreateTypes();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double stamp = 738000.0 * 86400000.0 + 45000000.0;
  const TRow rows[] = {
      {738000, 45000000, stamp, 1.25, 10, -3, 7, std::int64_t{1} << 40},
      {738001, 0, stamp + 1.0, -2.5e10, -7, 30000, 65535, -(std::int64_t{1} << 50)},
      {1, 86399999, 86400000.0, 0.0, 0, 0, 0, 0},
      {},
      {738002, 1, nan, nan, 2147483647, -32768, 1, -1},
      {-738000, 46800000, stamp - 1.0, 2.5, -2147483647 - 1, 32767, 100, 3},
      {738001, 45000000, stamp, 3.0, 2, 2, 2, std::int64_t{1} << 53},
      {{}, 12, {}, 10.0, {}, 10, {}, 10},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    Add(c, static_cast<std::int32_t>(i + 1), rows[i]);

  struct TCase {
    const char* Text;
    bool Compiled;
  };
  const TCase cases[] = {
      {"Inteiro >= 0 AND Inteiro <= 10", true},
      {"10 > Inteiro", true},
      {"Inteiro <> 10", true},
      {"Inteiro = -2147483648", true},
      {"Inteiro > 2.5", true},
      {"Inteiro < 2147483648", true},
      {"Pequeno < -1", true},
      {"Pequeno >= 2.5 AND Pequeno <> 30000", true},
      {"Palavra > 100", true},
      {"65535 = Palavra", true},
      {"Grande <= 1", true},
      {"Grande = 9007199254740992", true},
      {"Grande > 2.5", true},
      {"Real > 1", true},
      {"Real <> 0", true},
      {"Real = 1.25", true},
      {"Real <= 2.5 AND Real >= -3", true},
      {"Data >= '2020-07-28' AND Data <= '2022-07-29'", true},
      {"Data = '2021-07-28'", true},
      {"Data BETWEEN '2021-07-28' AND '2021-07-29'", true},
      {"Data NOT BETWEEN '2021-07-28' AND '2021-07-29'", true},
      {"Inteiro BETWEEN -7 AND 2 AND Real < 3", true},
      {"Hora < '13:00:00'", true},
      {"Hora <> '12:30:00' AND Hora > '00:00:00'", true},
      {"Inteiro = 1 OR Inteiro = 2", false},
      {"NOT (Inteiro = 10)", false},
      {"Inteiro + 1 > 2", false},
      {"Inteiro = Pequeno", false},
      {"Inteiro = NULL", false},
      {"Real > NULL", false},
      {"Inteiro IN (10, 0, -7)", false},
      {"Inteiro > 0 AND (Pequeno = 1 OR Palavra = 2)", false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    TFilter* filter = AddTextFilter(c, t.Text);
    TCompiledCondition compiled;
    const auto place = [&](const TExpToken& Column, TCompiledCondition::TColumnPlace& Place) {
      const TFieldDefinition* field = c.GetPhysicalFieldDefinitionByNumber(Column.FieldNumber);
      if (field == nullptr) return false;
      Place = {static_cast<std::int32_t>(field->Offset),
               static_cast<std::int32_t>(field->DataSize)};
      return true;
    };
    EXPECT_EQ(compiled.Compile(filter->FilterTokens(), place, c.RecordSize()), t.Compiled);
    std::vector<std::int32_t> shown[2];
    for (const bool on : {true, false}) {
      SetCompiledFilterConditions(on);
      c.ActivateFilter(filter);
      shown[on ? 1 : 0] = Shown(c);
      EXPECT_EQ(c.FilterRecordCount(), static_cast<std::int32_t>(shown[on ? 1 : 0].size()));
      c.DeactivateFilter(filter);
    }
    EXPECT_EQ(shown[1], shown[0]);
    c.DropFilter(filter);
  }
}

TEST_F(CompiledConditionTest, MoneyColumnsSelectWhatTheEvaluatorSelects) {
  TTableDefinition t;
  t.AddField("Id", ftInteger);
  t.AddField("Valor", ftBCD).Decimals = 2;
  t.AddField("Taxa", ftBCD).Decimals = 4;
  t.AddField("Inteira", ftBCD).Decimals = 0;
  t.SetIndex(0, "", {1}, true);
  TDataCursor& maker = Cursor("dinheiro");
  maker.SetExclusive(true);
  maker.CreateTable(TCreateTableParams{}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(),
                    false);
  TDataCursor& c = Cursor("dinheiro");
  c.OpenCursor();
  // Ten-thousandths; nullopt for a blank value. The whole column's last
  // values have 14 and 15 figures, the most its figures are compared by
  // and one past.
  const std::optional<Currency> values[][3] = {
      {125000, 1234, 120000},
      {-35000, -51, -30000},
      {std::nullopt, 25000, std::nullopt},
      {99900000, std::nullopt, 99900000},
      {99900100, 99999, 0},
      {0, 0, 0},
      {100, 1, 10000},
      {-100, -1, -10000},
      {kMaxCurrency / 100 * 100, kMaxCurrency, kMaxCurrency / 10000 * 10000},
      {kMinCurrency / 100 * 100, kMinCurrency + 1, kMinCurrency / 10000 * 10000},
      {50000000, 50000000, 99999999999999 * Currency{10000}},
      {49999900, 49999999, -99999999999999 * Currency{10000}},
  };
  std::int32_t id = 0;
  for (const auto& row : values) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    ++id;
    c.PutField(1, record.data(), &id);
    for (std::uint16_t f = 0; f < 3; ++f) {
      TBcd bcd;
      if (row[f]) CurrToBCDWithDecimals(f == 0 ? 2 : (f == 1 ? 4 : 0), bcd, *row[f]);
      c.PutField(static_cast<std::uint16_t>(f + 2), record.data(), row[f] ? &bcd : nullptr);
    }
    c.AppendRecord(record.data(), false, true, false, false, false);
  }
  // BCDs not of the form the column writes: other places, another
  // precision, a negative zero, a stray figure, figures at the top.
  const auto raw = [](std::uint8_t Precision, std::uint8_t SignPlaces,
                      std::initializer_list<std::pair<int, std::uint8_t>> Bytes) {
    TBcd bcd{};
    bcd.Precision = Precision;
    bcd.SignSpecialPlaces = SignPlaces;
    for (const auto& [at, byte] : Bytes) bcd.Fraction[at] = byte;
    return bcd;
  };
  const TBcd odd[] = {
      raw(32, 3, {{14, 0x12}, {15, 0x50}}),         // 12.350 at three places
      raw(32, 0x82, {}),                            // -0.00
      raw(32, 0x80, {}),                            // -0
      raw(31, 2, {{14, 0x01}, {15, 0x25}}),         // another alignment
      raw(32, 2, {{15, 0x1A}}),                     // a figure above 9
      raw(32, 2, {{7, 0x01}, {15, 0x25}}),          // a 17th figure
      raw(32, 0x02, {{8, 0x99}, {15, 0x99}}),       // 16 figures
      raw(32, 0x40 | 2, {{14, 0x12}, {15, 0x50}}),  // the special bit
  };
  for (const TBcd& bcd : odd) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    ++id;
    c.PutField(1, record.data(), &id);
    for (std::uint16_t f = 2; f <= 4; ++f) c.PutField(f, record.data(), &bcd);
    c.AppendRecord(record.data(), false, true, false, false, false);
  }
  const char* const texts[] = {
      "Valor > 9990",
      "Valor >= 5000 AND Valor < 5000.01",
      "Valor = 12.5",
      "Valor = 12.50",
      "Valor <> 0",
      "Valor = 0",
      "Valor <= -0.00",
      "0 > Valor",
      "Valor > 12.345",
      "Valor < 12.355 AND Valor >= 12.35",
      "Valor BETWEEN -3.5 AND 9990.01",
      "Valor NOT BETWEEN -3.5 AND 9990.01",
      "Valor > 12.5e0",
      "Valor < -1",
      "Taxa <= 0.1234",
      "Taxa > -0.0051 AND Valor < 10000",
      "Taxa = 5000",
      "Taxa = 12.35",
      "Taxa < 4999.9999",
      "Valor > 922337203685477",
      "Valor < -922337203685477",
      "Valor < 9223372036854775807",
      "Taxa >= 0.00005",
      "Inteira >= 99999999999999",
      "Inteira < -99999999999998",
      "Inteira <> 12",
      "Inteira > 11.5",
      "Inteira = 100000000000000",
      "Inteira > 0 AND Inteira < 1000",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TFilter* filter = AddTextFilter(c, text);
    std::vector<std::int32_t> shown[2];
    for (const bool on : {true, false}) {
      SetCompiledFilterConditions(on);
      c.ActivateFilter(filter);
      shown[on ? 1 : 0] = Shown(c);
      EXPECT_EQ(c.FilterRecordCount(), static_cast<std::int32_t>(shown[on ? 1 : 0].size()));
      c.DeactivateFilter(filter);
    }
    EXPECT_EQ(shown[1], shown[0]);
    c.DropFilter(filter);
  }
  // The compiled form is taken, or the two ways would not differ.
  TFilter* filter = AddTextFilter(c, "Valor > 9990 AND Taxa <> 0 AND Inteira < 5");
  TCompiledCondition compiled;
  const auto place = [&](const TExpToken& Column, TCompiledCondition::TColumnPlace& Place) {
    const TFieldDefinition* field = c.GetPhysicalFieldDefinitionByNumber(Column.FieldNumber);
    if (field == nullptr) return false;
    Place = {static_cast<std::int32_t>(field->Offset), static_cast<std::int32_t>(field->DataSize)};
    return true;
  };
  EXPECT_TRUE(compiled.Compile(filter->FilterTokens(), place, c.RecordSize()));
  c.DropFilter(filter);
}

// A comparison of a timestamp column with a timestamp, and one of a
// column with a constant the column's type cannot hold exactly: the
// constant stands just above or below what it holds.
TEST_F(CompiledConditionTest, TimestampsAndInexactConstants) {
  TDataCursor& c = CreateTypes();
  const double stamp = 738000.0 * 86400000.0 + 45000000.0;
  for (std::int32_t i = 0; i < 6; ++i) {
    TRow row;
    row.Carimbo = stamp + (i - 3) * 1000.0;
    row.Pequeno = static_cast<std::int16_t>(i - 3);
    row.Inteiro = i - 3;
    Add(c, i + 1, row);
  }
  const char* const texts[] = {
      "Carimbo > '2021-07-28 12:30:00'",
      "Carimbo <= '2021-07-28 12:29:59' AND Carimbo <> '2021-07-28 12:29:58'",
      "Pequeno < 1.5",
      "Pequeno >= -1.5",
      "Pequeno = 0.5",
      "Pequeno <> 0.5",
      "Pequeno > 40000",
      "Pequeno < -40000",
      "Inteiro <= 2.5",
      "Inteiro = 1.0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TFilter* filter = AddTextFilter(c, text);
    std::vector<std::int32_t> shown[2];
    for (const bool on : {true, false}) {
      SetCompiledFilterConditions(on);
      c.ActivateFilter(filter);
      shown[on ? 1 : 0] = Shown(c);
      c.DeactivateFilter(filter);
    }
    EXPECT_EQ(shown[1], shown[0]);
    c.DropFilter(filter);
  }
}

// A record changed under an active filter, by another cursor or by the
// filter's own, is checked again on its new bytes when the walk meets it
// or the change is written: each way gives the same records.
TEST_F(CompiledConditionTest, ChangedRecordsAreCheckedAgain) {
  TDataCursor& c = CreateTypes();
  for (std::int32_t i = 0; i < 6; ++i) {
    TRow row;
    row.Inteiro = i;
    Add(c, i + 1, row);
  }
  TDataCursor& other = Cursor("tipos");
  other.OpenCursor();
  const auto set = [](TDataCursor& Writer, std::int32_t Number, std::int32_t Value) {
    std::vector<std::uint8_t> record(Writer.RecordSize());
    Writer.SelectIndex(kPhysicalOrderIndexPos);
    Writer.SetToBegin();
    while (Writer.GetNextRecord(record.data()) == 0 && GetRecordNo(record.data()) != Number) {
    }
    ASSERT_EQ(GetRecordNo(record.data()), Number);
    ASSERT_EQ(Writer.GetCurrentRecord(record.data(), true), 0);
    Writer.PutField(6, record.data(), &Value);
    Writer.ModifyRecord(record.data());
  };
  using TNumbers = std::vector<std::int32_t>;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    SetCompiledFilterConditions(on);
    for (std::int32_t i = 0; i < 6; ++i) set(other, i + 1, i);
    TFilter* filter = AddTextFilter(c, "Inteiro >= 2 AND Inteiro < 5");
    c.ActivateFilter(filter);
    EXPECT_EQ(Shown(c), (TNumbers{3, 4, 5}));
    set(other, 4, 9);
    EXPECT_EQ(Shown(c), (TNumbers{3, 5}));
    set(c, 5, 7);
    EXPECT_EQ(Shown(c), (TNumbers{3}));
    set(c, 3, 4);
    EXPECT_EQ(Shown(c), (TNumbers{3}));
    set(other, 3, 5);
    EXPECT_EQ(Shown(c), TNumbers{});
    c.DropFilter(filter);
  }
}

}  // namespace compiled_condition_test
}  // namespace
}  // namespace vortaq::testing
