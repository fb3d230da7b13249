// The evaluation of a record allocates nothing: this program counts every
// operator new and every malloc (through the sanitizer's allocation hook in
// sanitized builds, through the C library's own entry points otherwise) and
// evaluates trees over many records after a first, warming record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/data_types.h"
#include "expression/exp_nodes.h"
#include "library/expression/exp_convert.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_operators.h"
#include "testing/counting_allocator.h"

namespace vortaq {
namespace {
namespace exp_evaluate_allocation_test {

using namespace testing_nodes;

// One record of the kind the benchmark scans.
struct Row {
  std::int32_t Qty;
  TBcd Price;
  char Name[31];
  std::int32_t Born;  // day number
  std::uint16_t Active;
  double Stamp;
};

enum : std::uint16_t { kQty = 1, kPrice, kName, kBorn, kActive, kStamp };

// Serves the columns of a Row by field number, allocating nothing.
bool ServeRow(std::intptr_t, const std::uint8_t* RecordData, TExpToken* Field) {
  // The scan passes each Row's own address as the record, so the bytes can be read back as a Row.
  // The copies below go into the node's existing value buffer, with sizes that match the sizes the
  // test declares for the columns.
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
      // The search stops after 30 characters, so the terminator lands at index 30 at the latest,
      // inside the 31 bytes declared for the column. "Smith" gives n = 5 and a data size of 6,
      // terminator included.
      const std::size_t n = strnlen(r.Name, sizeof r.Name - 1);
      std::memcpy(v, r.Name, n);
      v[n] = 0;
      Field->SetDataSize(static_cast<std::int32_t>(n + 1));
      break;
    }
    case kBorn:
      std::memcpy(v, &r.Born, 4);
      break;
    case kActive:
      std::memcpy(v, &r.Active, 2);
      break;
    default:
      std::memcpy(v, &r.Stamp, 8);
      break;
  }
  Field->IsNull = false;
  return true;
}

TEST(ExpEvaluateAllocation, RecordsAllocateNothing) {
  TestNodes n;
  // Builds a column node. FieldNumber is what ServeRow switches on, so it has to agree with the
  // name and type given here.
  const auto field = [&](const char* name, std::uint16_t number, std::uint8_t type,
                         std::int32_t size, std::uint8_t decimals = 0) {
    TExpToken* t = n.Field(name, type, size);
    t->FieldNumber = number;
    t->DataDecimals = decimals;
    return t;
  };
  TExpToken* qty = field("Qty", kQty, ftInteger, 4);
  TExpToken* price = field("Price", kPrice, ftBCD, 34, 2);
  TExpToken* name = field("Name", kName, ftString, 31);
  TExpToken* born = field("Born", kBorn, ftDate, 4);
  TExpToken* active = field("Active", kActive, ftBoolean, 2);
  TExpToken* stamp = field("Stamp", kStamp, ftTimeStamp, 8);

  // Set up by hand as a partial comparison: PartialLength 2 matches the two characters of "Sm".
  TExpToken* partial = n.Binary(eoEQ, name, n.Str("Sm"), ftBoolean, 2);
  partial->TokenType = etCOMPARE;
  partial->PartialLength = 2;
  // The trees share the column nodes above, so a node's value belongs to the row evaluated last.
  // That is why the scan finishes all trees for one row before it moves to the next.
  TExpToken* trees[] = {
      n.Binary(eoAND, n.Compare(eoGT, qty, n.Int(100)), n.Compare(eoLT, price, n.Float(50.5)),
               ftBoolean, 2),
      n.Ext(eoLIKE, {name, n.Str("Sm%")}),
      partial,
      n.Binary(eoOR, n.Compare(eoEQ, n.Binary(eoSUB, born, n.Int(1), ftDate, 4), n.Date(723180)),
               active, ftBoolean, 2),
      n.Compare(eoGE, n.Binary(eoMUL, price, n.Int(3), ftBCD, 34, 2), n.Bcd("10.5", 2)),
      n.Compare(eoLT, n.Binary(eoDIV, qty, n.Int(7), ftFloat, 8), n.Float(20)),
      n.Compare(eoEQ, n.Binary(eoMOD, qty, n.Int(7), ftInteger, 4), n.Int(3)),
      n.Ext(eoIN, {qty, n.Int(1), n.Int(5), n.Int(50), n.Int(500)}),
      n.Ext(eoBETWEEN, {name, n.Str("A"), n.Str("M")}),
      n.Compare(eoNE, n.Binary(eoADD, name, n.Str("-x"), ftString, 40), n.Str("Smith-x")),
      n.Compare(eoGT, n.Binary(eoSUB, stamp, n.Stamp(0), ftFloat, 8), n.Float(0)),
      n.Unary(eoNOT, active, ftBoolean, 2),
  };
  TExpToken* castTarget = n.Make(etFUNC, eoCAST, ftSmallInt, 2);

  Row rows[64];
  const char* names[] = {"Smith", "Smyth", "Jones", "S\xE9verine", "Almeida", "Zed"};
  for (int i = 0; i < 64; ++i) {
    Row& r = rows[i];
    std::memset(&r, 0, sizeof r);
    // Runs from -200 to 2131, which also fits the two-byte target of the cast.
    r.Qty = i * 37 - 200;
    r.Price = BcdOf(Curr(i % 2 == 0 ? "12.34" : "99.5"), 2);
    std::strcpy(r.Name, names[i % 6]);
    // Born - 1 = 723180 would need i * 11 = 181, which no row meets, so the OR tree is decided by
    // Active.
    r.Born = 723000 + i * 11;
    // Mixes the bit patterns 255, 1 and 0: rows 0, 1 and 2 get 255, 1 and 0.
    r.Active = static_cast<std::uint16_t>(i % 3 == 0 ? 255 : i % 2);
    r.Stamp = (723000.0 + i) * 86400000.0 + i * 1000.0;
  }
  for (TLocaleID locale : {TLocaleID{0}, TLocaleID{1046}}) {
    const auto scan = [&] {
      long trues = 0;
      for (const Row& r : rows) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(&r);
        for (TExpToken* t : trees) {
          EvaluateExpToken(t, data, 0, &ServeRow, locale);
          trues += BoolBits(*t) != 0;
        }
        // Runs after the trees, when qty already holds this row's value.
        CastExpTokenValue(*castTarget, *qty);
      }
      return trues;
    };
    const long first = scan();  // warms the locale tables
    // The counter is reset before counting starts, and counting stops before the expectations, so
    // that only the second scan is measured.
    allocations = 0;
    counting = true;
    const long second = scan();
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "locale " << locale;
    EXPECT_EQ(first, second);
    // Guards against a scan that allocates nothing because no condition ever holds.
    EXPECT_GT(second, 0);
  }
}

// The counter sees allocations at all.
TEST(ExpEvaluateAllocation, CounterCounts) {
  allocations = 0;
  counting = true;
  // A hundred characters exceed the string's inline buffer, so both the object and its text need
  // heap memory.
  auto* p = new std::string(100, 'x');
  // The volatile pointer keeps the compiler from dropping an otherwise unused malloc.
  void* volatile q = std::malloc(64);
  counting = false;
  std::free(q);
  delete p;
  EXPECT_GE(allocations.load(), 2);
}

}  // namespace exp_evaluate_allocation_test
}  // namespace
}  // namespace vortaq
