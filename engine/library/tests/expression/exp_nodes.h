// Hand-built expression nodes for the evaluator's tests: typed constants,
// columns served from an in-memory record, operator, predicate and function
// nodes, and readers of node values. A TestNodes object owns every node it
// makes, so trees need no freeing.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_token.h"
#include "library/values/bcd.h"
#include "library/values/number_text.h"

namespace vortaq::testing_nodes {

// One column value of the in-memory record.
struct TestColumn {
  std::uint8_t DataType = 0;
  // The raw value as it is copied into a node: a string includes its terminating zero, a blob does
  // not.
  std::vector<std::uint8_t> Bytes;
  bool IsNull = false;
};

// A record: column name -> value, and how often the callback ran.
struct TestRecord {
  std::map<std::string, TestColumn> Columns;
  // Goes up by one for each column fetched and is not reset here, so a test sees the total since
  // the record was made.
  int Calls = 0;

  template <typename T>
  void Set(const std::string& name, std::uint8_t type, T value, bool isNull = false) {
    TestColumn c;
    c.DataType = type;
    // The C++ type of the argument decides the number of bytes, so it must match the data type;
    // ftInteger needs a 32-bit value.
    c.Bytes.resize(sizeof value);
    std::memcpy(c.Bytes.data(), &value, sizeof value);
    c.IsNull = isNull;
    Columns[name] = c;
  }
  void SetText(const std::string& name, const std::string& text, bool isNull = false) {
    TestColumn c;
    c.DataType = ftString;
    c.Bytes.assign(text.begin(), text.end());
    c.Bytes.push_back(0);
    c.IsNull = isNull;
    Columns[name] = c;
  }
  void SetBlob(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    TestColumn c;
    c.DataType = ftBlob;
    c.Bytes = bytes;
    Columns[name] = c;
  }
};

// The field callback over a TestRecord handed as ClientData: a null column
// reads as zeros (an empty text).
inline bool ServeTestColumn(std::intptr_t ClientData, const std::uint8_t*, TExpToken* Field) {
  auto* record = reinterpret_cast<TestRecord*>(ClientData);
  ++record->Calls;
  // A name that is not in the record throws std::out_of_range, so a misspelt column can't pass for
  // a null one.
  const TestColumn& c = record->Columns.at(Field->FieldName.Str());
  const bool text = c.DataType == ftString || c.DataType == ftBlob;
  const auto size = static_cast<std::int32_t>(c.Bytes.size());
  // Text and blobs take the size of the current value, while other types keep the size their node
  // was made with. A null string still has 1 byte for its zero; a null blob has none.
  if (text) Field->SetDataSize(c.IsNull ? (c.DataType == ftString ? 1 : 0) : size);
  if (Field->ValueBufferSize() < size) Field->SetValueBufferSize(size);
  // Clears the whole buffer first, so that a shorter or null value leaves nothing of the one
  // served before.
  if (Field->Value() != nullptr)
    std::memset(Field->Value(), 0, static_cast<std::size_t>(Field->ValueBufferSize()));
  if (!c.IsNull && size > 0) std::memcpy(Field->Value(), c.Bytes.data(), c.Bytes.size());
  Field->IsNull = c.IsNull;
  return true;
}

// Stores the address of the record, not a copy. The record must outlive the context, and later
// changes to it are seen by the next evaluation.
inline TExpEvaluateContext ContextFor(TestRecord& record, TLocaleID locale = 0) {
  return TExpEvaluateContext{nullptr, reinterpret_cast<std::intptr_t>(&record), &ServeTestColumn,
                             locale};
}

inline Currency Curr(const char* text) {
  Currency c = 0;
  TryTextToCurr(text, '.', c);
  return c;
}

inline TBcd BcdOf(Currency value, std::uint8_t decimals) {
  TBcd b;
  CurrToBCDWithDecimals(decimals, b, value);
  return b;
}

class TestNodes {
 public:
  TExpToken* Make(TExpTokenType kind, TExpOperator op, std::uint8_t type, std::int32_t size) {
    owned_.push_back(std::make_unique<TExpToken>());
    TExpToken* t = owned_.back().get();
    t->TokenType = kind;
    t->TokenOperator = op;
    t->DataType = type;
    // Const and Str copy their bytes in right after Make returns, and rely on the size set here.
    t->SetDataSize(size);
    return t;
  }

  template <typename T>
  TExpToken* Const(std::uint8_t type, T value, std::uint8_t decimals = 0) {
    // The size is taken from the C++ type, so callers choose the exact width the data type has.
    TExpToken* t = Make(etCONST, eoNOTDEFINED, type, static_cast<std::int32_t>(sizeof value));
    std::memcpy(t->Value(), &value, sizeof value);
    t->DataDecimals = decimals;
    return t;
  }
  TExpToken* Int(std::int32_t v) { return Const(ftInteger, v); }
  TExpToken* Small(std::int16_t v) { return Const(ftSmallInt, v); }
  TExpToken* Word(std::uint16_t v) { return Const(ftWord, v); }
  TExpToken* Large(std::int64_t v) { return Const(ftLargeInt, v); }
  TExpToken* Float(double v) { return Const(ftFloat, v); }
  // A Boolean value is two bytes wide in a node, so the C++ bool is widened first.
  TExpToken* Bool(bool v) { return Const(ftBoolean, static_cast<std::uint16_t>(v ? 1 : 0)); }
  TExpToken* Date(std::int32_t day) { return Const(ftDate, day); }
  TExpToken* Time(std::int32_t ms) { return Const(ftTime, ms); }
  TExpToken* Stamp(double ms) { return Const(ftTimeStamp, ms); }
  TExpToken* Bcd(const char* text, std::uint8_t decimals) {
    // The decimals go both into the BCD value and onto the node.
    return Const(ftBCD, BcdOf(Curr(text), decimals), decimals);
  }
  TExpToken* Str(const std::string& s) {
    TExpToken* t = Make(etCONST, eoNOTDEFINED, ftString, static_cast<std::int32_t>(s.size() + 1));
    std::memcpy(t->Value(), s.c_str(), s.size() + 1);
    return t;
  }
  // A NULL constant as the parser makes it: untyped, size 0, no buffer.
  TExpToken* Null(std::uint8_t type = ftUnknown) {
    TExpToken* t = Make(etCONST, eoNOTDEFINED, type, 0);
    // Removes the buffer as well, so a function that copies this argument has no bytes to read.
    t->SetValueBufferSize(0);
    t->IsNull = true;
    return t;
  }
  // A null constant of a type, with its buffer zeroed.
  TExpToken* NullOf(std::uint8_t type, std::int32_t size) {
    TExpToken* t = Make(etCONST, eoNOTDEFINED, type, size);
    t->IsNull = true;
    return t;
  }

  TExpToken* Field(const std::string& name, std::uint8_t type, std::int32_t size) {
    TExpToken* t = Make(etFIELD, eoNOTDEFINED, type, size);
    // The callback looks the column up by this name. The node holds no value of its own until it
    // is evaluated.
    t->FieldName.Assign(name);
    t->TokenLiteral = name;
    return t;
  }

  TExpToken* Unary(TExpOperator op, TExpToken* x, std::uint8_t type, std::int32_t size) {
    TExpToken* t = Make(etUNARY, op, type, size);
    t->LeftExpToken = x;
    return t;
  }
  TExpToken* Binary(TExpOperator op, TExpToken* l, TExpToken* r, std::uint8_t type,
                    std::int32_t size, std::uint8_t decimals = 0) {
    TExpToken* t = Make(etBINARY, op, type, size);
    t->LeftExpToken = l;
    t->RightExpToken = r;
    t->DataDecimals = decimals;
    return t;
  }
  TExpToken* Compare(TExpOperator op, TExpToken* l, TExpToken* r) {
    return Binary(op, l, r, ftBoolean, 2);
  }
  // The operands go into argument slots and not into the left and right links. For LIKE they are
  // the value, the pattern and the escape character.
  TExpToken* Ext(TExpOperator op, std::initializer_list<TExpToken*> args) {
    TExpToken* t = Make(etEXTBINARY, op, ftBoolean, 2);
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  }

 private:
  // Held by pointer so that a node keeps its address when the vector grows; trees and tests refer
  // to nodes by plain pointers.
  std::vector<std::unique_ptr<TExpToken>> owned_;
};

// --- Readers ---------------------------------------------------------------------

template <typename T>
T ValueAs(const TExpToken& t) {
  T v;
  // Copied bytewise because the buffer is plain bytes. T must be as wide as the stored value, and
  // the null flag is not looked at, so tests check IsNull separately.
  std::memcpy(&v, t.Value(), sizeof v);
  return v;
}
// Returns both bytes and not a bool, so a test can require exactly 1 for true.
inline std::uint16_t BoolBits(const TExpToken& t) {
  return ValueAs<std::uint16_t>(t);
}
inline std::int32_t IntOf(const TExpToken& t) {
  return ValueAs<std::int32_t>(t);
}
inline std::int64_t LargeOf(const TExpToken& t) {
  return ValueAs<std::int64_t>(t);
}
inline double DoubleOf(const TExpToken& t) {
  return ValueAs<double>(t);
}
inline Currency CurrOf(const TExpToken& t) {
  // Compares as currency, so 10.50 with two decimals equals 10.5 whatever its BCD layout.
  return BCDToCurrOrZero(ValueAs<TBcd>(t));
}
inline std::string TextOf(const TExpToken& t) {
  return std::string(t.ValueText());
}

}  // namespace vortaq::testing_nodes
