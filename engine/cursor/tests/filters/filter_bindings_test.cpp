// A filter's columns read straight from the record against the same columns
// read through the filter's field callback: over a table with a column of
// each type (texts with accents under a Portuguese locale, nulls in every
// column, a memo), every node of every filter tree holds the same value,
// null flag and size both ways, record by record, and the filters select
// the same records. The columns are checked to be bound, so that the two
// ways really differ.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "filters/filter_table.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_token.h"
#include "library/values/bcd.h"
#include "support/table_definition.h"

namespace vortaq::testing {
namespace {
namespace filter_bindings_test {

constexpr TLocaleID kPtBR = 1046;

struct TRow {
  std::optional<std::string> Nome;
  std::optional<std::string> Fixo;
  std::optional<std::int32_t> Data;
  std::optional<std::int32_t> Hora;
  std::optional<double> Carimbo;
  std::optional<double> Valor;  // BCD of 2 decimals
  std::optional<double> Moeda;
  std::optional<double> Real;
  std::optional<std::int32_t> Inteiro;
  std::optional<std::int16_t> Pequeno;
  std::optional<std::uint16_t> Palavra;
  std::optional<std::int64_t> Grande;
  std::optional<bool> Ativo;
  std::optional<std::string> Memo;
};

// One node's value as the evaluation left it.
struct TNodeValue {
  int Type = 0;
  bool IsNull = false;
  int DataType = 0;
  std::vector<std::uint8_t> Bytes;
  bool operator==(const TNodeValue&) const = default;
};

void Collect(const TExpToken* t, std::vector<TNodeValue>& Out) {
  if (t == nullptr) return;
  TNodeValue v;
  v.Type = t->TokenType;
  v.IsNull = t->IsNull;
  v.DataType = t->DataType;
  if (t->Value() != nullptr && t->DataSize() > 0)
    v.Bytes.assign(t->Value(), t->Value() + std::min(t->DataSize(), t->ValueBufferSize()));
  Out.push_back(std::move(v));
  Collect(t->LeftExpToken, Out);
  Collect(t->RightExpToken, Out);
  for (const TExpToken* a : t->ArgumentExpTokens) Collect(a, Out);
}

// The column tokens of a tree: all bound but those of BLOBs.
void ExpectBound(const TExpToken* t) {
  if (t == nullptr) return;
  if (t->TokenType == etFIELD && t->DataType != ftBlob) {
    EXPECT_NE(t->FieldBinding.Form, efUnbound) << t->FieldName.Str();
  }
  ExpectBound(t->LeftExpToken);
  ExpectBound(t->RightExpToken);
  for (const TExpToken* a : t->ArgumentExpTokens) ExpectBound(a);
}

class FilterBindingsTest : public FilterFixture {
 protected:
  TDataCursor& CreateTypes() {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, 20);
    t.AddField("Fixo", ftString, 6, fstFixedChar);
    t.AddField("Data", ftDate);
    t.AddField("Hora", ftTime);
    t.AddField("Carimbo", ftTimeStamp);
    t.AddField("Valor", ftBCD).Decimals = 2;
    t.AddField("Moeda", ftFloat, 0, fstMoney);
    t.AddField("Real", ftFloat);
    t.AddField("Inteiro", ftInteger);
    t.AddField("Pequeno", ftSmallInt);
    t.AddField("Palavra", ftWord);
    t.AddField("Grande", ftLargeInt);
    t.AddField("Ativo", ftBoolean);
    t.AddField("Memo", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {1}, true);
    TCreateTableParams params;
    params.LocaleID = kPtBR;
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

  std::int32_t Add(TDataCursor& c, std::int32_t Id, const TRow& Row) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    c.PutField(1, record.data(), &Id);
    c.PutField(2, record.data(), Row.Nome ? Row.Nome->c_str() : nullptr);
    c.PutField(3, record.data(), Row.Fixo ? Row.Fixo->c_str() : nullptr);
    Put(c, record.data(), 4, Row.Data);
    Put(c, record.data(), 5, Row.Hora);
    Put(c, record.data(), 6, Row.Carimbo);
    if (Row.Valor) {
      TBcd bcd;
      CurrToBCDWithDecimals(2, bcd, static_cast<Currency>(*Row.Valor * 10000.0));
      c.PutField(7, record.data(), &bcd);
    } else {
      c.PutField(7, record.data(), nullptr);
    }
    Put(c, record.data(), 8, Row.Moeda);
    Put(c, record.data(), 9, Row.Real);
    Put(c, record.data(), 10, Row.Inteiro);
    Put(c, record.data(), 11, Row.Pequeno);
    Put(c, record.data(), 12, Row.Palavra);
    Put(c, record.data(), 13, Row.Grande);
    std::optional<std::uint16_t> ativo;
    if (Row.Ativo) ativo = *Row.Ativo ? 1 : 0;
    Put(c, record.data(), 14, ativo);
    if (Row.Memo) {
      std::int32_t size = 0;
      c.OpenBlob(15, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
      c.PutBlob(15, record.data(), 0, Row.Memo->data(), static_cast<std::int32_t>(Row.Memo->size()),
                false);
    }
    c.AppendRecord(record.data(), false, true, false, false, false);
    c.FreeAllBlobs(true, false);
    return GetRecordNo(record.data());
  }
};

TEST_F(FilterBindingsTest, EveryTypeReadsAsThroughTheCallback) {
  TDataCursor& c = CreateTypes();
  const double stamp = 738000.0 * 86400000.0 + 45000000.0;
  const TRow rows[] = {
      {"ação", "ab", 738000, 45000000, stamp, 12.34, 5.5, 1.25, 10, -3, 7, std::int64_t{1} << 40,
       true, "nota do pedido"},
      {"\xC1vila", "xy ", 738001, 0, stamp + 1.0, -0.5, 0.0, -2.5e10, -7, 30000, 65535,
       -(std::int64_t{1} << 50), false, "coração"},
      {"caf\xE9", "  a", 1, 86399999, 86400000.0, 99999.99, -1.25, 0.0, 0, 0, 0, 0, true, ""},
      {},
      {"CAF\xC9", "ab", 738000, 45000000, stamp, 12.34, 5.5, 1.25, 10, -3, 7, 1, false,
       "nota do pedido"},
      {"", "", 738002, 1, stamp - 1.0, 0.01, 1e9, 3.0, 2147483647, -32768, 1, -1, true, "x"},
  };
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < std::size(rows); ++i)
    numbers.push_back(Add(c, static_cast<std::int32_t>(i + 1), rows[i]));

  const char* const filters[] = {
      "Nome = 'ação'",
      "UPPER(Nome) = 'CAF\xC9'",
      "Nome > 'b' OR Nome < 'B'",
      "Nome LIKE '%a%'",
      "Fixo = 'ab' OR Fixo = 'xy '",
      "Nome + Fixo <> 'x'",
      "LENGTH(Nome) + LENGTH(Fixo) > 2",
      "Data + 1 > Data",
      "EXTRACT(YEAR FROM Data) = 2021",
      "Hora < '13:00:00' AND Hora > '00:00:00'",
      "Carimbo > Data OR EXTRACT(MINUTE FROM Carimbo) = 30",
      "Valor * 2 > 10",
      "Valor + Moeda > 0",
      "Moeda / 2 < 1",
      "Real / 4 < 1",
      "Inteiro + 1 > 0 OR Pequeno - 1 < 0",
      "Palavra + 0 > 1",
      "Grande + 1 > 0",
      "Ativo",
      "NOT Ativo",
      "Memo LIKE '%pedido%'",
      "Nome IS NULL",
      "Valor IS NULL OR Data IS NULL OR Ativo IS NULL",
      "Inteiro IN (10, 0, -7)",
      "Data BETWEEN '2021-07-28' AND '2021-07-29'",
  };
  for (const char* text : filters) {
    SCOPED_TRACE(text);
    TFilter* filter = AddTextFilter(c, text);
    TExpToken* tree = filter->FilterTokens();
    ExpectBound(tree);
    for (std::int32_t n : numbers) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> record = Read(c, n);
      const bool bound = c.EvaluateFilterRecord(record.data(), n, nullptr, 0, tree, nullptr);
      std::vector<TNodeValue> boundValues;
      Collect(tree, boundValues);
      SetExpFieldBindingsUsed(false);
      const bool called = c.EvaluateFilterRecord(record.data(), n, nullptr, 0, tree, nullptr);
      SetExpFieldBindingsUsed(true);
      std::vector<TNodeValue> calledValues;
      Collect(tree, calledValues);
      EXPECT_EQ(bound, called);
      EXPECT_TRUE(boundValues == calledValues);
    }
    c.ActivateFilter(filter);
    const std::int32_t boundCount = c.FilterRecordCount();
    c.DeactivateFilter(filter);
    SetExpFieldBindingsUsed(false);
    c.ActivateFilter(filter);
    const std::int32_t calledCount = c.FilterRecordCount();
    c.DeactivateFilter(filter);
    SetExpFieldBindingsUsed(true);
    EXPECT_EQ(boundCount, calledCount);
    c.DropFilter(filter);
  }
}

// A binding holds only for the callback and the cursor it was made for:
// the same tree evaluated for another cursor of another layout, or with
// another callback, is served by that callback.
TEST_F(FilterBindingsTest, ABindingServesOnlyItsOwnCursorAndCallback) {
  TDataCursor& c = CreateTypes();
  const std::int32_t n =
      Add(c, 1, {"ação", "ab", 738000, 0, 0.0, 1.0, 1.0, 1.0, 10, 1, 1, 1, true, {}});
  const std::vector<std::uint8_t> record = Read(c, n);
  TExpToken* tree = AddTextFilter(c, "Inteiro = 10")->FilterTokens();
  TExpToken* column = tree->LeftExpToken;
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->TokenType, etFIELD);
  ASSERT_NE(column->FieldBinding.Form, efUnbound);

  static int served = 0;
  pEvaluateFieldCallback other = [](std::intptr_t, const std::uint8_t*, TExpToken* Token) {
    ++served;
    Token->IsNull = false;
    const std::int32_t v = 10;
    Token->SetDataSize(4);
    std::memcpy(Token->Value(), &v, 4);
    return true;
  };
  served = 0;
  std::vector<std::uint8_t> zeros(record.size(), 0);
  EvaluateExpToken(tree, zeros.data(), reinterpret_cast<std::intptr_t>(&c), other, kPtBR);
  EXPECT_EQ(served, 1);
  EXPECT_FALSE(tree->IsNull);
  std::uint16_t truth = 0;
  std::memcpy(&truth, tree->Value(), sizeof truth);
  EXPECT_NE(truth, 0);

  // Another owner: the callback is called, here with a record of zeros,
  // which reads as null.
  TDataCursor& d = Cursor("tipos");
  d.OpenCursor();
  EvaluateExpToken(tree, zeros.data(), reinterpret_cast<std::intptr_t>(&d),
                   &TDataCursor::GetFilterFieldValue, kPtBR);
  EXPECT_TRUE(column->IsNull);
  // Its own cursor, no record at hand: the callback again (null).
  EvaluateExpToken(tree, nullptr, reinterpret_cast<std::intptr_t>(&c),
                   &TDataCursor::GetFilterFieldValue, kPtBR);
  EXPECT_TRUE(column->IsNull);
  // Its own cursor and record: read in place.
  EvaluateExpToken(tree, record.data(), reinterpret_cast<std::intptr_t>(&c),
                   &TDataCursor::GetFilterFieldValue, kPtBR);
  EXPECT_FALSE(column->IsNull);
  std::int32_t value = 0;
  std::memcpy(&value, column->Value(), 4);
  EXPECT_EQ(value, 10);
  // A token renumbered to another column is no longer read through the
  // binding.
  column->FieldNumber = 11;
  EvaluateExpToken(tree, record.data(), reinterpret_cast<std::intptr_t>(&c),
                   &TDataCursor::GetFilterFieldValue, kPtBR);
  EXPECT_EQ(column->DataSize(), 2);
}

}  // namespace filter_bindings_test
}  // namespace
}  // namespace vortaq::testing
