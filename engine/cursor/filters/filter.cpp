// TFilter: the filter object, the computation of its bitmap from a
// starting set, its record-by-record upkeep and the re-binding of its
// outer-row constants. The cursor decides when (filter_list.cpp,
// filter_bitmaps.cpp); the record scans are the cursor's (record_scans.cpp).
#include "cursor/filters/filter.h"
#include "base/fast_paths.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_tree.h"
#include "optimizer_seam.h"

namespace vortaq {

namespace {

// Null whenever the thread is not inside a callback filter's function. Being per thread, it never
// shows one thread the filter another is evaluating.
thread_local const TFilter* tAskingFilter = nullptr;

// Names the callback filter whose function the thread is about to call.
class TAsking {
 public:
  // The previous value is kept and put back by the destructor, so a filter evaluated from inside
  // another's callback leaves the outer name intact, also when the callback throws.
  explicit TAsking(const TFilter* Filter) : FOuter(tAskingFilter) { tAskingFilter = Filter; }
  ~TAsking() { tAskingFilter = FOuter; }
  TAsking(const TAsking&) = delete;
  TAsking& operator=(const TAsking&) = delete;

 private:
  const TFilter* FOuter;
};

}  // namespace

void SetExactBitmapsDecide(bool On) {
  SetFastPath(TFastPath::ExactBitmapsDecide, On);
}

bool ExactBitmapsDecide() {
  return FastPathOn(TFastPath::ExactBitmapsDecide);
}

const TFilter* TFilter::Asking() {
  return tAskingFilter;
}

// A callback wins over an expression: when one is given, the text, the tree and FreeTokens are not
// stored.
TFilter::TFilter(TDataCursor& Owner, std::string Expression, TExpToken* NextToken, bool FreeTokens,
                 bool UseExisting, bool CalculateCosts, TClientData ClientFilterData,
                 pFilterFunction CallbackFilterFunction)
    : FDataCursor(&Owner) {
  if (CallbackFilterFunction != nullptr) {
    FIsCallbackFilter = true;
    FClientData = ClientFilterData;
    FCallbackFunction = CallbackFilterFunction;
  } else {
    FFreeFilterTokens = FreeTokens;
    FFilterExpr = std::move(Expression);
    FFilterTokens = NextToken;
    if (!Owner.IsRemote()) {
      // The tree is not the filter's yet when the optimizer fails: the
      // caller still frees it.
      FOptimizeLevel = FilterOptimizeLevel(Owner, FFilterTokens, CalculateCosts);
      // A rewrite changes the tree, so the level computed before it no longer describes it and is
      // computed again.
      FRewritten = RewriteFilterExpression(Owner, FFilterTokens, CalculateCosts);
      if (FRewritten) FOptimizeLevel = FilterOptimizeLevel(Owner, FFilterTokens, CalculateCosts);
    }
  }
  // A remote cursor's filter gets no bitmap. The upkeep methods below take the null pointer as the
  // sign that there is nothing to do here.
  if (!Owner.IsRemote()) FFilterBitmap = std::make_unique<TRecordsBitmap>();
  FUseExistingBitmaps = UseExisting;
}

TFilter::~TFilter() {
  if (FFreeFilterTokens) FreeExpTokenTree(FFilterTokens);
}

// Works on the bitmap as the caller left it: under eoAND the bits already set are the starting set
// to narrow. The index decision and the compiled condition belong to the earlier state, so both
// are dropped first.
void TFilter::Update(TExpOperator UpperOperator) {
  FIndexDecides = false;
  FCompiledState = TCompiledState::kStale;
  if (FFilterBitmap == nullptr) return;
  if (FIsCallbackFilter) {
    FOptimizeLevel = olNone;
    TAsking asking(this);
    ScanBitmap(*FFilterBitmap, nullptr, FCallbackFunction, FClientData, UpperOperator);
    return;
  }
  EvaluateTokens(*FFilterBitmap, FFilterTokens, UpperOperator);
}

// Sets the record's bit first and leaves it to the evaluation to take it away again. For record 7,
// a compiled condition that fails clears bit 7 and returns false; one that passes leaves it set.
// Without a bitmap each record passes.
bool TFilter::EvaluateRecord(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer) {
  if (FFilterBitmap == nullptr) return true;
  // The bitmap follows the table's current size before the bit is touched, since the record may
  // lie past the size of the last build.
  FFilterBitmap->SetNumOfBits(FDataCursor->PhysicalRecordsUsed());
  FFilterBitmap->SetBit(RecordNumber);
  if (!FIsCallbackFilter && FFilterTokens != nullptr && CompiledFilterConditions()) {
    // Compilation is tried once per stale state. A tree that cannot be compiled is remembered as
    // kEvaluated, so later records go straight to the evaluation below.
    if (FCompiledState == TCompiledState::kStale) {
      FCompiledState = FDataCursor->CompileFilterCondition(FCompiled, FFilterTokens)
                           ? TCompiledState::kCompiled
                           : TCompiledState::kEvaluated;
    }
    if (FCompiledState == TCompiledState::kCompiled) {
      if (FCompiled.Passes(RecordBuffer)) return true;
      FFilterBitmap->ClearBit(RecordNumber);
      return false;
    }
  }
  // For an expression filter this sets null, so an outer callback filter is not named while the
  // tree is evaluated.
  TAsking asking(FIsCallbackFilter ? this : nullptr);
  return FDataCursor->EvaluateFilterRecord(RecordBuffer, RecordNumber, FCallbackFunction,
                                           FClientData, FFilterTokens, FFilterBitmap.get());
}

// The stored bit answers only while FIndexDecides holds and the number lies within the bitmap.
// With 100 bits, record 101 is evaluated, and so is record 0, because numbers start at 1.
bool TFilter::VerifyRecord(std::int32_t RecordToVerify, const std::uint8_t* RecordBuffer) {
  if (FIndexDecides && FFilterBitmap != nullptr && RecordToVerify >= 1 &&
      RecordToVerify <= FFilterBitmap->NumOfBits()) {
    return FFilterBitmap->IsBitSet(RecordToVerify);
  }
  return EvaluateRecord(RecordToVerify, RecordBuffer);
}

void TFilter::UpdateRecord(std::int32_t RecordToUpdate, const std::uint8_t* RecordBuffer) {
  EvaluateRecord(RecordToUpdate, RecordBuffer);
}

void TFilter::DeleteRecord(std::int32_t RecordDeleted) {
  if (FFilterBitmap != nullptr) FFilterBitmap->ClearBit(RecordDeleted);
}

// Only rebinds the constants; the bitmap still holds the old answer until the caller rebuilds it,
// as ResetFilter does right afterwards.
void TFilter::ResetFilterExpression(const std::uint8_t* RecordBuffer, TClientData ClientData,
                                    pEvaluateFieldCallback FieldCallback, TLocaleID LocaleID) {
  // New search words: the bitmap answers for the old ones; new constants
  // for the compiled tree.
  FIndexDecides = false;
  FCompiledState = TCompiledState::kStale;
  BindParameters(FFilterTokens, RecordBuffer, ClientData, FieldCallback, LocaleID);
}

// Walks the tree and overwrites in place each constant that has a ParamExpToken. That link is
// kept, so the same tree can be bound again for the next outer row.
void TFilter::BindParameters(TExpToken* Node, const std::uint8_t* RecordBuffer,
                             TClientData ClientData, pEvaluateFieldCallback FieldCallback,
                             TLocaleID LocaleID) {
  if (Node == nullptr) return;
  switch (Node->TokenType) {
    case etUNARY:
      BindParameters(Node->LeftExpToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
      break;
    case etBINARY:
    case etCOMPARE:
      BindParameters(Node->LeftExpToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
      BindParameters(Node->RightExpToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
      break;
    case etEXTBINARY:
    case etFUNC:
      for (TExpToken* argument : Node->ArgumentExpTokens) {
        BindParameters(argument, RecordBuffer, ClientData, FieldCallback, LocaleID);
      }
      break;
    case etCONST:
      if (Node->ParamExpToken != nullptr) {
        // The new token is a temporary: its value is copied into the node, which keeps its place
        // in the tree, and the token is freed at the end of the block.
        TExpTokenTreePtr value(CreateConstExpToken(*Node, *Node->ParamExpToken, RecordBuffer,
                                                   ClientData, FieldCallback, LocaleID));
        Node->CopyValue(*value);
      }
      break;
    default:
      break;
  }
}

void TFilter::EvaluateTokens(TRecordsBitmap& Bitmap, TExpToken* Node, TExpOperator UpperOperator) {
  if (Bitmap.NumOfBits() == 0 || Node == nullptr) return;
  if (!ExpTokenHasFields(Node)) {
    // Constant for every record: computed once.
    TDataCursor& cursor = *FDataCursor;
    // No record buffer is needed, because the subtree was just found to have no fields.
    EvaluateExpToken(Node, nullptr, reinterpret_cast<std::intptr_t>(&cursor),
                     TDataCursor::GetFilterFieldValue, cursor.FLocaleID);
    // A null result counts as false.
    const bool holds = !Node->IsNull && Node->Value() != nullptr &&
                       GetIntegerValue(ftSmallInt, Node->Value()) != 0;
    // A false constant empties the bitmap under any operator, while a true one under eoAND leaves
    // the starting set untouched. Otherwise all records qualify: with 10 slots and record 4
    // deleted, SetBits marks 10 and the removal leaves 9.
    if (!holds) {
      Bitmap.ClearBits();
    } else if (UpperOperator != eoAND) {
      Bitmap.SetBits();
      RemoveDeletedRecords(Bitmap);
    }
    return;
  }
  // The optimized path may decline by returning false; the scan then computes the node instead.
  if (Node->OptimizeLevel != olNone && EvaluateOptimizedTokens(Bitmap, Node, UpperOperator)) return;
  ScanBitmap(Bitmap, Node, nullptr, 0, UpperOperator);
}

// Callers here pass either a tree node or a callback, never both.
void TFilter::ScanBitmap(TRecordsBitmap& Bitmap, TExpToken* Node, pFilterFunction Callback,
                         TClientData ClientData, TExpOperator UpperOperator) {
  FDataCursor->ScanRecordsIntoBitmap(Bitmap, Node, Callback, ClientData, UpperOperator);
}

void TFilter::RemoveDeletedRecords(TRecordsBitmap& Bitmap) {
  FDataCursor->RemoveDeletedFromBitmap(Bitmap);
}

}  // namespace vortaq
