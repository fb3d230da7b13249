// Functions evaluated record after record allocate nothing: this program
// counts every operator new and every malloc (through the sanitizer's
// allocation hook in sanitized builds, through the C library's own entry
// points otherwise) while trees of string, numeric, date-time and
// conditional functions are evaluated over many records after a first,
// warming pass. (Custom functions and CURRENT_GUID build their values and
// are left out.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/data_types.h"
#include "expression/exp_nodes.h"
#include "library/expression/exp_evaluate.h"
#include "testing/counting_allocator.h"

namespace vortaq {
namespace {
namespace exp_functions_allocation_test {

using namespace testing_nodes;

// Evaluates one fixed set of expression trees against 64 in-memory rows, twice for each locale,
// and requires that the second scan, the only one counted, allocates nothing. Each Row is handed
// to the evaluator as raw record bytes; the field callback casts them back to a Row and copies the
// wanted column into the field token. The trees are built once and serve every scan, so what a
// token acquired while warming is still there when counting starts.
struct Row {
  std::int32_t Qty;
  TBcd Price;
  char Name[31];
  std::int32_t Born;  // day number
  double Stamp;
  double Amount;
};

// These numbers tie the field tokens to the switch in ServeRow. kAmount has no case of its own and
// is served by the default branch, so a number added here without a case would be answered with
// Amount.
enum : std::uint16_t { kQty = 1, kPrice, kName, kBorn, kStamp, kAmount };

// Serves the columns of a Row by field number, allocating nothing.
bool ServeRow(std::intptr_t, const std::uint8_t* RecordData, TExpToken* Field) {
  // The evaluator passes on the address that the scan gave it, so RecordData must point at a real
  // Row.
  const auto& r = *reinterpret_cast<const Row*>(RecordData);
  std::uint8_t* v = Field->Value();
  switch (Field->FieldNumber) {
    case kQty:
      std::memcpy(v, &r.Qty, 4);
      break;
    case kPrice:
      std::memcpy(v, &r.Price, sizeof r.Price);
      break;
    case kName: {
      // Reads at most 30 characters, which leaves room for the zero in the 31 bytes declared for
      // the field.
      const std::size_t n = strnlen(r.Name, sizeof r.Name - 1);
      std::memcpy(v, r.Name, n);
      v[n] = 0;
      // The size counts the zero: "Smith" gives n = 5 and a size of 6. It has to be set for each
      // row because the same token serves names of different lengths.
      Field->SetDataSize(static_cast<std::int32_t>(n + 1));
      break;
    }
    case kBorn:
      std::memcpy(v, &r.Born, 4);
      break;
    case kStamp:
      std::memcpy(v, &r.Stamp, 8);
      break;
    default:
      std::memcpy(v, &r.Amount, 8);
      break;
  }
  Field->IsNull = false;
  return true;
}

TEST(ExpFunctionsAllocation, RecordsAllocateNothing) {
  TestNodes n;
  const auto field = [&](const char* name, std::uint16_t number, std::uint8_t type,
                         std::int32_t size, std::uint8_t decimals = 0) {
    TExpToken* t = n.Field(name, type, size);
    t->FieldNumber = number;
    t->DataDecimals = decimals;
    return t;
  };
  // The position of an argument in the list is its argument number in the node, so the lists below
  // must keep the order each function expects.
  const auto func = [&](TExpOperator op, std::initializer_list<TExpToken*> args, std::uint8_t type,
                        std::int32_t size, std::uint8_t decimals = 0) {
    TExpToken* t = n.Make(etFUNC, op, type, size);
    t->DataDecimals = decimals;
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  };
  // The declared sizes agree with what ServeRow copies: 4 bytes for Qty and Born, 8 for Stamp and
  // Amount, at most 31 for Name with its zero.
  TExpToken* qty = field("Qty", kQty, ftInteger, 4);
  TExpToken* price = field("Price", kPrice, ftBCD, 34, 2);
  TExpToken* name = field("Name", kName, ftString, 31);
  TExpToken* born = field("Born", kBorn, ftDate, 4);
  TExpToken* stamp = field("Stamp", kStamp, ftTimeStamp, 8);
  TExpToken* amount = field("Amount", kAmount, ftFloat, 8);

  // Column tokens are shared between trees, so each is refilled many times per row. Text results
  // are sized for the longest input: REPEAT needs 3 * 30 + 1 = 91 bytes and CONCAT 30 + 2 + 1 =
  // 33. ABS under SQRT keeps negative amounts away from the root. CASE takes a list of conditions
  // and a list of results with one entry more, the last being the ELSE value.
  TExpToken* trees[] = {
      func(eoUPPER, {name}, ftString, 31),
      func(eoLOWER, {name}, ftString, 31),
      func(eoSUBSTRING, {name, n.Int(2), n.Int(3)}, ftString, 31),
      func(eoLEFT, {name, qty}, ftString, 31),
      func(eoRIGHT, {name, n.Int(3)}, ftString, 31),
      func(eoREPEAT, {name, n.Int(3)}, ftString, 91),
      func(eoREPLACE, {n.Str("m"), n.Str("MM"), name}, ftString, 31),
      func(eoTRIMBOTH, {n.Str("S"), name}, ftString, 31),
      func(eoLENGTH, {name}, ftInteger, 4),
      func(eoPOS, {n.Str("th"), name}, ftInteger, 4),
      func(eoOCCURS, {n.Str("e"), name}, ftInteger, 4),
      func(eoCONCAT, {name, n.Str("-x")}, ftString, 33),
      func(eoROUND, {price, n.Int(1)}, ftBCD, 34, 2),
      func(eoTRUNCATE, {amount, n.Int(2)}, ftFloat, 8),
      func(eoABS, {qty}, ftInteger, 4),
      func(eoSIGN, {amount}, ftInteger, 4),
      func(eoCEILING, {amount}, ftLargeInt, 8),
      func(eoSQRT, {func(eoABS, {amount}, ftFloat, 8)}, ftFloat, 8),
      func(eoLOG, {amount}, ftFloat, 8),
      func(eoPOWER, {amount, n.Int(2)}, ftFloat, 8),
      func(eoRAND, {n.Int(10)}, ftFloat, 8),
      func(eoMOD, {qty, n.Int(7)}, ftInteger, 4),
      func(eoEXTRACTWEEK, {born}, ftInteger, 4),
      func(eoEXTRACTYEAR, {stamp}, ftInteger, 4),
      func(eoEXTRACTMSECOND, {stamp}, ftInteger, 4),
      func(eoMSECSDAYS, {amount}, ftInteger, 4),
      func(eoIF, {n.Compare(eoGT, qty, n.Int(0)), name, n.Str("none")}, ftString, 31),
      func(eoIFNULL, {name, n.Str("none"), name}, ftString, 31),
      func(eoCOALESCE, {n.NullOf(ftString, 31), name}, ftString, 31),
      func(eoNULLIF, {qty, n.Int(0), n.Make(etNULL, eoNOTDEFINED, ftBoolean, 2)}, ftInteger, 4),
      func(eoCASE,
           {func(eoCASEOPTION, {n.Compare(eoLT, qty, n.Int(0)), n.Compare(eoGT, qty, n.Int(99))},
                 ftBoolean, 2),
            func(eoCASERESULT, {n.Str("negative"), n.Str("many"), name}, ftString, 31)},
           ftString, 31),
      func(eoCAST, {qty}, ftString, 12),
      func(eoSUM, {price}, ftBCD, 34, 2),
  };

  Row rows[64];
  // One name holds a byte above 127, so UPPER and LOWER also meet a character outside ASCII.
  const char* names[] = {"Smith", "Smyth", "Jones", "S\xE9verine", "Almeida", "Zed"};
  for (int i = 0; i < 64; ++i) {
    Row& r = rows[i];
    std::memset(&r, 0, sizeof r);
    // Runs from -200 to 2131, so LEFT gets negative counts and counts beyond the name's length,
    // and CASE takes all its branches: "negative" for i up to 5, the name for 6 to 8 (22, 59, 96),
    // "many" from 9 on (133).
    r.Qty = i * 37 - 200;
    r.Price = BcdOf(Curr(i % 2 == 0 ? "12.34" : "99.5"), 2);
    std::strcpy(r.Name, names[i % 6]);
    r.Born = 723000 + i * 11;
    // A timestamp is the day number times the 86,400,000 milliseconds of a day, plus the
    // milliseconds into that day; here i seconds.
    r.Stamp = (723000.0 + i) * 86400000.0 + i * 1000.0;
    // Runs from -37.5 to 41.25 and is exactly zero at i = 30.
    r.Amount = (i - 30) * 1.25;
  }
  for (TLocaleID locale : {TLocaleID{0}, TLocaleID{1046}}) {
    const auto scan = [&] {
      long nulls = 0;
      for (const Row& r : rows) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(&r);
        for (TExpToken* t : trees) {
          EvaluateExpToken(t, data, 0, &ServeRow, locale);
          nulls += t->IsNull ? 1 : 0;
        }
      }
      return nulls;
    };
    scan();  // warms the locale tables and the random generator
    // Reset and switched on only around the second scan, so neither the warming nor the test
    // framework's own work in the check below is counted.
    allocations = 0;
    counting = true;
    scan();
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "locale " << locale;
  }
}

}  // namespace exp_functions_allocation_test
}  // namespace
}  // namespace vortaq
