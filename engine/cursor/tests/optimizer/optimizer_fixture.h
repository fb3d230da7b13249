// A table for the optimizer's tests: records written with the keys of
// every index added directly to the trees, condition trees built by hand
// as a prepared filter holds them, and the brute-force answer of a tree:
// the live records for which the evaluator, record by record, says true.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursor/filters/filter.h"
#include "cursor/indexes/indexes.h"
#include "cursor/optimizer/optimizer.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"
#include "support/cursor_fixture.h"

namespace vortaq::testing {

// Field numbers of the test table.
inline constexpr std::uint16_t kId = 1;
inline constexpr std::uint16_t kNome = 2;
inline constexpr std::uint16_t kQtd = 3;
inline constexpr std::uint16_t kDia = 4;
// Index positions.
inline constexpr std::uint8_t kPorId = 0;
inline constexpr std::uint8_t kPorNome = 1;
inline constexpr std::uint8_t kPorQtd = 2;
inline constexpr std::uint8_t kPorNomeCI = 3;
inline constexpr std::uint8_t kPorNomeQtd = 4;
inline constexpr std::uint16_t kNomeLength = 8;

struct TRow {
  std::optional<std::string> Nome;
  std::optional<std::int32_t> Qtd;
  std::optional<std::int32_t> Dia;
};

class OptimizerFixture : public CursorFixture {
 protected:
  // Id (integer, primary), Nome (string of 8), Qtd (integer), Dia (date,
  // no index); "PorNome" on Nome, "PorQtd" on Qtd descending, "PorNomeCI"
  // on Nome ignoring case, "PorNomeQtd" on Nome and Qtd. Opened
  // exclusively, so that the test writes without locks.
  TDataCursor& OpenTable(TLocaleID Locale, std::int32_t PageSize = 1024) {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, kNomeLength);
    t.AddField("Qtd", ftInteger);
    t.AddField("Dia", ftDate);
    t.SetIndex(kPorId, "", {kId}, true);
    t.SetIndex(kPorNome, "PorNome", {kNome});
    TIndexDefinition& qtd = t.SetIndex(kPorQtd, "PorQtd", {kQtd});
    qtd.KeyDescending = 1;
    qtd.KeyDescendingFields.Descending[0] = 1;
    TIndexDefinition& ci = t.SetIndex(kPorNomeCI, "PorNomeCI", {kNome});
    ci.KeyCaseInsensitive = 1;
    t.SetIndex(kPorNomeQtd, "PorNomeQtd", {kNome, kQtd});
    TCreateTableParams params;
    params.LocaleID = Locale;
    params.IndexPageSize = PageSize;
    TDataCursor& c = Cursor("itens");
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 4, t.IndexList(), true);
    return c;
  }

  std::vector<std::uint8_t> MakeRecord(TDataCursor& c, std::int32_t Id, const TRow& Row) {
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.InitRecord(buffer.data());
    c.PutField(kId, buffer.data(), &Id);
    if (Row.Nome) {
      std::array<char, kNomeLength + 1> text{};
      std::memcpy(text.data(), Row.Nome->data(),
                  std::min<std::size_t>(Row.Nome->size(), kNomeLength));
      c.PutField(kNome, buffer.data(), text.data());
    }
    if (Row.Qtd) c.PutField(kQtd, buffer.data(), &*Row.Qtd);
    if (Row.Dia) c.PutField(kDia, buffer.data(), &*Row.Dia);
    return buffer;
  }

  // Appends a record and puts its key into every index.
  std::int32_t AddRow(TDataCursor& c, const TRow& Row);

  void DeleteRow(TDataCursor& c, std::int32_t Number);

  template <class F>
  void ForEachKey(TDataCursor& c, std::int32_t Number, F&& Action) {
    const std::vector<std::uint8_t> record = Read(c, Number);
    const std::uint8_t saved = c.IndexPos();
    std::array<std::uint8_t, kKeyBufferSize> key{};
    for (std::uint8_t pos = 0; pos <= 4; ++pos) {
      c.SelectIndex(pos);
      c.GetKeyValues(record.data(), key.data());
      Action(key.data());
    }
    c.SelectIndex(saved);
  }

  // Random rows: short names over letters that differ in case and accent
  // only, some at the column's full length, and nulls in every column.
  TRow RandomRow(std::mt19937& Random) {
    static const char kLetters[] =
        "aAbB\xE7\xC7"
        "c";
    TRow row;
    if (Random() % 7 != 0) {
      const int length = Random() % 5 == 0 ? kNomeLength : 1 + static_cast<int>(Random() % 3);
      std::string text;
      for (int i = 0; i < length; ++i) text += kLetters[Random() % (sizeof kLetters - 1)];
      row.Nome = text;
    }
    if (Random() % 7 != 0) row.Qtd = static_cast<std::int32_t>(Random() % 11) - 5;
    if (Random() % 7 != 0) row.Dia = 45000 + static_cast<std::int32_t>(Random() % 30);
    return row;
  }

  // --- Trees ------------------------------------------------------------------------------

  TExpToken* Field(TDataCursor& c, std::uint16_t Number) {
    const TFieldDefinition& d = *c.GetFieldDefinitionByNumber(Number);
    auto* t = new TExpToken;
    t->TokenType = etFIELD;
    t->TokenOperator = eoFIELD;
    t->FieldName.Assign(d.FieldName.Str());
    t->FieldNumber = Number;
    t->DataType = d.DataType;
    t->SubType = d.SubType;
    t->DataDecimals = d.DataDecimals;
    t->SetDataSize(d.DataSize);
    return t;
  }

  static TExpToken* Int(std::optional<std::int32_t> Value, std::int8_t InvalidSide = 0) {
    auto* t = new TExpToken;
    t->TokenType = etCONST;
    t->TokenOperator = eoCONST;
    t->DataType = ftInteger;
    t->SetDataSize(4);
    t->IsNull = !Value;
    if (Value) std::memcpy(t->Value(), &*Value, 4);
    t->InvalidSide = InvalidSide;
    if (InvalidSide != 0) t->InvalidValue = true;
    return t;
  }

  static TExpToken* Text(std::optional<std::string> Value) {
    auto* t = new TExpToken;
    t->TokenType = etCONST;
    t->TokenOperator = eoCONST;
    t->DataType = ftString;
    t->IsNull = !Value;
    const std::string text = Value.value_or("");
    t->SetDataSize(static_cast<std::int32_t>(text.size() + 1));
    std::memcpy(t->Value(), text.c_str(), text.size() + 1);
    return t;
  }

  static TExpToken* Boolean(TExpTokenType Type, TExpOperator Operator) {
    auto* t = new TExpToken;
    t->TokenType = Type;
    t->TokenOperator = Operator;
    t->DataType = ftBoolean;
    t->SetDataSize(2);
    return t;
  }

  static TExpToken* Binary(TExpOperator Operator, TExpToken* Left, TExpToken* Right) {
    TExpToken* t = Boolean(etBINARY, Operator);
    t->LeftExpToken = Left;
    t->RightExpToken = Right;
    Left->UpperExpToken = t;
    Right->UpperExpToken = t;
    return t;
  }

  // The prepared form of a text equality: a compare node with a prefix
  // length and case rule.
  static TExpToken* Compare(TExpOperator Operator, TExpToken* Left, TExpToken* Right,
                            std::int32_t PartialLength, bool CaseInsensitive) {
    TExpToken* t = Binary(Operator, Left, Right);
    t->TokenType = etCOMPARE;
    t->PartialLength = PartialLength;
    t->CaseInsensitive = CaseInsensitive;
    return t;
  }

  static TExpToken* Not(TExpToken* Child) {
    TExpToken* t = Boolean(etUNARY, eoNOT);
    t->LeftExpToken = Child;
    Child->UpperExpToken = t;
    return t;
  }

  static TExpToken* Extended(TExpOperator Operator, std::vector<TExpToken*> Arguments) {
    TExpToken* t = Boolean(etEXTBINARY, Operator);
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
      t->SetArgumentExpToken(i, Arguments[i]);
      Arguments[i]->UpperExpToken = t;
    }
    return t;
  }

  TExpToken* Upper(TDataCursor& c, std::uint16_t Number) {
    auto* t = new TExpToken;
    t->TokenType = etFUNC;
    t->TokenOperator = eoUPPER;
    t->DataType = ftString;
    t->SetDataSize(kNomeLength + 1);
    TExpToken* field = Field(c, Number);
    t->SetArgumentExpToken(0, field);
    field->UpperExpToken = t;
    return t;
  }

  // --- Answers ------------------------------------------------------------------------------

  // The live records for which the evaluator says true.
  std::vector<std::int32_t> BruteForce(TDataCursor& c, TExpToken* Tree) {
    TExpTokenTreePtr copy(CopyExpTokenTree(Tree));
    std::vector<std::int32_t> passing;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      const std::vector<std::uint8_t> record = Read(c, n);
      if (TDataCursor::GetRecordStatus(record.data()) != kRecordInUse) continue;
      EvaluateExpToken(copy.get(), record.data(), reinterpret_cast<std::intptr_t>(&c),
                       &TDataCursor::GetExpressionFieldValue, c.LocaleID());
      std::uint16_t value = 0;
      std::memcpy(&value, copy->Value(), 2);
      if (!copy->IsNull && value != 0) passing.push_back(n);
    }
    return passing;
  }

  // The live records the filter's own tree passes, record by record.
  std::vector<std::int32_t> FilterAnswer(TDataCursor& c, TFilter& Filter) {
    TExpTokenTreePtr copy(CopyExpTokenTree(Filter.FilterTokens()));
    std::vector<std::int32_t> passing;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      const std::vector<std::uint8_t> record = Read(c, n);
      if (TDataCursor::GetRecordStatus(record.data()) != kRecordInUse) continue;
      EvaluateExpToken(copy.get(), record.data(), reinterpret_cast<std::intptr_t>(&c),
                       &TDataCursor::GetFilterFieldValue, c.LocaleID());
      std::uint16_t value = 0;
      std::memcpy(&value, copy->Value(), 2);
      if (!copy->IsNull && value != 0) passing.push_back(n);
    }
    return passing;
  }

  static std::vector<std::int32_t> Bits(const TRecordsBitmap& Bitmap) {
    std::vector<std::int32_t> set;
    std::int32_t n = 0;
    while (Bitmap.GetNextBitsSet(n, 1)) set.push_back(n);
    return set;
  }

  // A bitmap over the table's record slots, every bit set.
  static void Seed(TDataCursor& c, TRecordsBitmap& Bitmap) {
    Bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    Bitmap.SetBits();
  }

  std::int32_t lastId = 0;
};

}  // namespace vortaq::testing
