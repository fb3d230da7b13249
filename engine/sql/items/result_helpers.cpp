// The statement's helpers of result columns: one step of an aggregate,
// aggregate calls turned into result-column references, and names made
// unique with a suffix.
#include <cmath>
#include <cstring>
#include <limits>

#include "library/text/locale_compare.h"
#include "library/values/bcd.h"
#include "library/values/rtl_errors.h"
#include "sql/statements/data_query.h"

namespace vortaq {

namespace {

// Computes and refers to the result columns of aggregate queries. AccumulateValue folds one value
// into an accumulator kept as raw bytes, choosing the arithmetic by calculation and data type and
// reporting overflow through ExecuteError. ReplaceAggregateReferences rewrites the aggregate calls
// of an expression tree into fields that carry a result column's number, so that evaluation reads
// the accumulated value. BuildCompoundName joins a name and a suffix within a length limit.
constexpr std::string_view kIntegerOverflow = "Integer overflow";

// Copies through memcpy because p points into raw bytes and need not be aligned for T.
template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Bytes of a value of a type that is copied whole; 0 for strings.
std::size_t FixedSize(std::uint8_t DataType) {
  switch (DataType) {
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBCD:
      return sizeof(TBcd);
    default:
      // A copy of this length moves nothing, which is why MIN and MAX copy strings by their own
      // length.
      return 0;
  }
}

Currency BcdAt(const std::uint8_t* p) {
  TBcd bcd;
  std::memcpy(&bcd, p, sizeof bcd);
  return BCDToCurrOrZero(bcd);
}

// -1, 0 or 1: Value against Accumulator, both of DataType.
template <typename T>
int Order(const std::uint8_t* Value, const std::uint8_t* Accumulator) {
  const T v = Load<T>(Value);
  const T a = Load<T>(Accumulator);
  // A NaN on either side gives 0, so MIN and MAX neither take a NaN over an existing value nor
  // replace one already held.
  return v < a ? -1 : (a < v ? 1 : 0);
}

}  // namespace

// Works in place on Accumulator. Only MIN and MAX look at AccumulatorIsBlank; sums and counts add
// to whatever the bytes hold, so the caller must first set them to a start value of the right
// type.
void TDataQuery::AccumulateValue(TResultCalculation CalculationType, std::uint8_t DataType,
                                 bool AccumulatorIsBlank, std::uint8_t* Accumulator,
                                 const std::uint8_t* Value, std::uint8_t Decimals) const {
  // Builds the BCD aside and copies it last, so a failed conversion becomes a statement error and
  // leaves the accumulator as it was.
  auto storeCurrency = [&](Currency c) {
    TBcd bcd;
    try {
      CurrToBCDWithDecimals(Decimals, bcd, c);
    } catch (const EMathError& e) {
      ExecuteError(e.what());
    }
    std::memcpy(Accumulator, &bcd, sizeof bcd);
  };

  switch (CalculationType) {
    case rcSum:
    case rcRunSum:
    // An average only gathers its sum here; this step neither counts nor divides.
    case rcAvg:
      switch (DataType) {
        case ftDate:
        case ftInteger:
        case ftTime: {
          std::int32_t sum;
          if (__builtin_add_overflow(Load<std::int32_t>(Accumulator), Load<std::int32_t>(Value),
                                     &sum))
            ExecuteError(kIntegerOverflow);
          Store(Accumulator, sum);
          break;
        }
        case ftFloat:
        case ftTimeStamp: {
          const double a = Load<double>(Accumulator);
          const double v = Load<double>(Value);
          const double sum = a + v;
          // Only finite operands that add up to infinity count as overflow, as 1e308 + 1e308 does;
          // an operand already infinite or NaN passes through into the sum.
          if (std::isinf(sum) && std::isfinite(a) && std::isfinite(v))
            ExecuteError(EOverflow().what());
          Store(Accumulator, sum);
          break;
        }
        case ftBCD: {
          Currency sum;
          // Currency is an integer type here, so the addition is exact and its overflow can be
          // detected before the sum goes back to BCD.
          if (__builtin_add_overflow(BcdAt(Accumulator), BcdAt(Value), &sum))
            ExecuteError(EInvalidOp().what());
          storeCurrency(sum);
          break;
        }
        case ftLargeInt: {
          std::int64_t sum;
          if (__builtin_add_overflow(Load<std::int64_t>(Accumulator), Load<std::int64_t>(Value),
                                     &sum))
            ExecuteError(kIntegerOverflow);
          Store(Accumulator, sum);
          break;
        }
        // Types without a case, ftSmallInt and ftWord among them, leave the accumulator unchanged.
        default:
          break;
      }
      break;

    case rcMin:
    case rcMax: {
      if (AccumulatorIsBlank) {
        if (DataType == ftString) {
          // The extra byte is the terminator; the accumulator needs room for the longest value
          // plus that byte.
          std::memcpy(Accumulator, Value, std::strlen(reinterpret_cast<const char*>(Value)) + 1);
        } else {
          std::memcpy(Accumulator, Value, FixedSize(DataType));
        }
        break;
      }
      // The value takes the accumulator's place when it orders before it
      // (MIN) or after it (MAX).
      const int wanted = CalculationType == rcMin ? -1 : 1;
      int order = 0;
      switch (DataType) {
        case ftString:
          order =
              LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(Value),
                               reinterpret_cast<const char*>(Accumulator), 0, TextCase::Sensitive);
          if (order == wanted)
            std::memcpy(Accumulator, Value, std::strlen(reinterpret_cast<const char*>(Value)) + 1);
          return;
        case ftDate:
        case ftInteger:
        case ftTime:
          order = Order<std::int32_t>(Value, Accumulator);
          break;
        case ftSmallInt:
          order = Order<std::int16_t>(Value, Accumulator);
          break;
        case ftFloat:
        case ftTimeStamp:
          order = Order<double>(Value, Accumulator);
          break;
        case ftWord:
          order = Order<std::uint16_t>(Value, Accumulator);
          break;
        case ftLargeInt:
          order = Order<std::int64_t>(Value, Accumulator);
          break;
        case ftBCD: {
          const Currency v = BcdAt(Value);
          const Currency a = BcdAt(Accumulator);
          // Stored back rounded to the column's places either way.
          storeCurrency((v < a) == (wanted < 0) && v != a ? v : a);
          return;
        }
        default:
          return;
      }
      if (order == wanted) std::memcpy(Accumulator, Value, FixedSize(DataType));
      break;
    }

    case rcStdDev:
      // Both sides are read as doubles whatever DataType says, so the caller must pass Value as a
      // double.
      Store(Accumulator, Load<double>(Accumulator) + Load<double>(Value));
      break;

    // Value is not read: each call adds one, so the caller decides which rows count.
    case rcCount: {
      std::int32_t count;
      if (__builtin_add_overflow(Load<std::int32_t>(Accumulator), 1, &count))
        ExecuteError(kIntegerOverflow);
      Store(Accumulator, count);
      break;
    }

    case rcNone:
    case rcStdDevSum:
    case rcList:
      break;
  }
}

// Changes nodes in place, so pointers from parent nodes stay valid. With SUM(x) in result column
// 3, SUM(x) + 1 becomes field 3 + 1.
void TDataQuery::ReplaceAggregateReferences(TExpToken* Node) {
  if (Node == nullptr) return;
  switch (Node->TokenType) {
    case etUNARY:
      ReplaceAggregateReferences(Node->LeftExpToken);
      break;
    case etBINARY:
    case etCOMPARE:
      ReplaceAggregateReferences(Node->LeftExpToken);
      ReplaceAggregateReferences(Node->RightExpToken);
      break;
    case etEXTBINARY:
      for (TExpToken* argument : Node->ArgumentExpTokens) ReplaceAggregateReferences(argument);
      break;
    case etFUNC:
      if (IsAggregateOperator(Node->TokenOperator)) {
        // The arguments belong to the call and are freed with it; aggregates inside them are not
        // visited.
        for (TExpToken*& argument : Node->ArgumentExpTokens) FreeExpTokenTree(argument);
        Node->ArgumentExpTokens.clear();
        Node->TokenType = etFIELD;
        Node->TokenOperator = eoNOTDEFINED;
        // DataSource must still point to the call's result column here, so it is cleared only
        // after the number is taken. Without such a column the field number is 0.
        const auto* column = dynamic_cast<const TResultField*>(Node->DataSource);
        Node->FieldNumber = column != nullptr ? column->FResultNum : 0;
        Node->DataSource = nullptr;
      } else {
        for (TExpToken* argument : Node->ArgumentExpTokens) ReplaceAggregateReferences(argument);
      }
      break;
    default:
      break;
  }
}

// Cuts the front of Name, not its end: with suffix "1" the room is 58, so a 70-byte name keeps its
// last 58 bytes and the result has 60. The suffix is never cut, so one over 59 bytes exceeds the
// limit. Uniqueness is for the caller to check.
std::string TDataQuery::BuildCompoundName(std::string_view Name, std::string_view Suffix) {
  constexpr std::size_t kMaxName = 60;
  const std::size_t room = Suffix.size() + 1 < kMaxName ? kMaxName - 1 - Suffix.size() : 0;
  if (Name.size() > room) Name = Name.substr(Name.size() - room);
  std::string result(Name);
  result += '_';
  result += Suffix;
  return result;
}

}  // namespace vortaq
