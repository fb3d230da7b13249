// The filters of a cursor: adding one (a text is parsed, verified against
// the physical fields, normalized and prepared; a tree or a callback is
// taken as given), the order in which they are evaluated, and dropping,
// activating, deactivating and re-binding them.
//
// Order: a filter that starts from the bitmaps of the filters before it
// (UseExisting) never stands before one that does not, so that every
// filter it reuses has been built when it is.
//
// Every local change of the list runs in one frame: the table read lock
// with change detection, the range's bounds, the bitmaps (activation), the
// visible records, the filter key list and the position; the lock is
// released on every path.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/filter.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_tree.h"
#include "library/os/process.h"

namespace vortaq {
namespace {

constexpr std::uint16_t REQUEST_ADDEXPRFILTER = 720;
constexpr std::uint16_t REQUEST_ADDCALLBACKFILTER = 730;
constexpr std::uint16_t REQUEST_DROPFILTER = 740;
constexpr std::uint16_t REQUEST_ACTIVATEFILTER = 750;
constexpr std::uint16_t REQUEST_DEACTIVATEFILTER = 760;

constexpr std::string_view kFilterContext = "filter expression";

bool IsComparison(TExpOperator Operator) {
  return Operator >= eoEQ && Operator <= eoLE;
}

// Releases the table read lock however the frame ends.
class TReadUnlockGuard {
 public:
  explicit TReadUnlockGuard(TDataCursor& Cursor) : FCursor(Cursor) {}
  ~TReadUnlockGuard() {
    try {
      FCursor.ReadUnlockTable();
    } catch (...) {
      // The failure that unwinds is the one to report.
    }
  }
  TReadUnlockGuard(const TReadUnlockGuard&) = delete;
  TReadUnlockGuard& operator=(const TReadUnlockGuard&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

// --- Adding ---------------------------------------------------------------------------------

void TDataCursor::AddFilter(TClientData ClientData, const char* FilterExpr, TExpToken* NextToken,
                            pFilterFunction FilterCallBack, const TAddFilterOptions& Options,
                            TFilter*& FilterHandle) {
  DrainIfStreaming();
  if (FFilters.size() >= kMaxFilters) RaiseError(VORTAQ_INTERNALLIMIT);
  const bool expression = FilterExpr != nullptr || NextToken != nullptr;
  if (!expression && FilterCallBack == nullptr) {
    TErrorNames names = Names();
    names.Message = "invalid filter specified";
    names.Line = 1;
    names.Column = 1;
    DataSession().Engine().RaiseError(VORTAQ_INVALIDFILTER, names);
  }
  std::unique_ptr<TFilter> filter;
  if (expression) {
    bool freeTokens = Options.FreeTokens;
    // A tree prepared from a text belongs to the filter, whatever the
    // caller's FreeTokens says: nobody else holds it.
    TExpTokenTreePtr prepared;
    if (FilterExpr != nullptr) {
      TExpTokenTreePtr parsed = ParseFilterExpression(FilterExpr);
      VerifyFilterExpression(parsed.get());
      NormalizeFilterComparison(parsed.get());
      TPrepareOptions prepare;
      prepare.CaseInsensitive = Options.CaseInsensitive;
      prepare.NoPartialCompare = Options.NoPartialMatch;
      prepared.reset(PrepareExpTokenTree(parsed.get(), reinterpret_cast<std::intptr_t>(this),
                                         GetFilterFieldValue, FLocaleID, prepare));
      NextToken = prepared.get();
      freeTokens = true;
    }
    filter = std::make_unique<TFilter>(*this, FilterExpr != nullptr ? FilterExpr : "", NextToken,
                                       freeTokens, Options.UseExisting, Options.CalculateCosts, 0,
                                       nullptr);
    // The filter holds the prepared tree now.
    static_cast<void>(prepared.release());
  } else {
    filter = std::make_unique<TFilter>(*this, std::string(), nullptr, false, Options.UseExisting,
                                       Options.CalculateCosts, ClientData, FilterCallBack);
  }
  // The server's twin first: a refused request leaves no filter here.
  if (IsRemote()) RemoteAddFilter(*filter, Options.CalculateCosts);
  FilterHandle = filter.get();
  InsertFilter(std::move(filter), Options.UseExisting);
}

TExpTokenTreePtr TDataCursor::ParseFilterExpression(const char* FilterExpr) {
  if (!FFilterExpressionParser) FFilterExpressionParser = std::make_unique<TExpressionParser>();
  TExpressionParser& parser = *FFilterExpressionParser;
  parser.SetErrorCode(VORTAQ_INVALIDFILTER);
  parser.SetErrorDBName(ProperDataDirectoryName());
  parser.SetErrorTableName(ProperTableName());
  parser.SetErrorContext(kFilterContext);
  TExpTokenTreePtr tree = parser.ParseText(FilterExpr, TParseOptions{pmAllowExtPredicates}, 1, 1);
  // Text after the expression would otherwise be dropped without a word:
  // "Nome = 'A' Valor > 5" is not a filter of Nome alone.
  if (parser.Token() != 0) parser.InvalidExpressionError(false);
  return tree;
}

void TDataCursor::VerifyFilterExpression(TExpToken* Tree) {
  if (!FFilterExpressionVerifier) {
    FFilterExpressionVerifier = std::make_unique<TExpressionVerifier>();
  }
  TExpressionVerifier& verifier = *FFilterExpressionVerifier;
  verifier.ErrorCode = VORTAQ_INVALIDFILTER;
  verifier.ErrorDBName = ProperDataDirectoryName();
  verifier.ErrorTableName = ProperTableName();
  verifier.ErrorContext = std::string(kFilterContext);
  verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(this), VerifyFilterField);
  TVerifyOptions options;
  options.TransformBooleans = true;
  options.AllowUnknownTypes = true;
  verifier.VerifyExpression(Tree, options);
  if (Tree->DataType != ftBoolean) {
    TErrorNames names = Names();
    names.Message = "filter expression must be a boolean expression";
    names.Line = 1;
    names.Column = 1;
    DataSession().Engine().RaiseError(VORTAQ_INVALIDFILTER, names);
  }
}

bool TDataCursor::VerifyFilterField(std::intptr_t ClientData, TExpToken* FieldToken) {
  auto* cursor = reinterpret_cast<TDataCursor*>(ClientData);
  const TFieldDefinition* field =
      cursor->Table().GetFieldDefinitionByName(FieldToken->FieldName.View());
  if (field == nullptr || field->FieldNum == 0) return false;
  FieldToken->FieldNumber = field->FieldNum;
  FieldToken->SourceAlias.Assign("");
  FieldToken->DataSource = &cursor->ExpServices();
  FieldToken->DataType = field->DataType;
  FieldToken->SubType = field->SubType;
  FieldToken->SetDataSize(field->DataSize);
  FieldToken->DataDecimals = field->DataDecimals;
  cursor->BindFilterField(*FieldToken);
  return true;
}

void TDataCursor::NormalizeFilterComparison(TExpToken* Tree) {
  while (Tree != nullptr && Tree->TokenType == etUNARY) Tree = Tree->LeftExpToken;
  if (Tree == nullptr || Tree->TokenType != etBINARY || !IsComparison(Tree->TokenOperator)) return;
  if (!ExpTokenHasFields(Tree->LeftExpToken) && ExpTokenHasFields(Tree->RightExpToken)) {
    ReverseComparison(Tree);
  }
}

void TDataCursor::InsertFilter(std::unique_ptr<TFilter> Filter, bool UseExisting) {
  auto place = FFilters.end();
  if (!UseExisting) {
    place = std::find_if(FFilters.begin(), FFilters.end(),
                         [](const auto& f) { return f->UseExistingBitmaps(); });
  }
  FFilters.insert(place, std::move(Filter));
}

// --- The list ---------------------------------------------------------------------------------

std::size_t TDataCursor::FilterIndex(const TFilter* FilterHandle) const {
  for (std::size_t i = 0; i < FFilters.size(); ++i) {
    if (FFilters[i].get() == FilterHandle) return i;
  }
  RaiseError(VORTAQ_NOSUCHFILTER);
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const auto& f) { return f->IsActive() && f->IsCallbackFilter(); });
}

void TDataCursor::FreeAllFilters() {
  FFilters.clear();
  UpdateFiltersInEffect();
}

void TDataCursor::UpdateFiltersInEffect() {
  FFiltersInEffect =
      NavigatesRecordOrder() ||
      std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsActive(); });
}

// --- Drop, activate, deactivate, reset --------------------------------------------------------

void TDataCursor::DropFilter(TFilter* FilterHandle, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall) RemoteFilterRequest(REQUEST_DROPFILTER, FilterHandle);
  if (FilterHandle == nullptr) {
    FreeAllFilters();
  } else {
    std::size_t index = 0;
    try {
      index = FilterIndex(FilterHandle);
    } catch (...) {
      UpdateFiltersInEffect();
      throw;
    }
    FFilters.erase(FFilters.begin() + static_cast<std::ptrdiff_t>(index));
    UpdateFiltersInEffect();
  }
  if (IsRemote()) return;
  RebuildAfterFilterChange(nullptr, false);
}

void TDataCursor::ActivateFilter(TFilter* FilterHandle) {
  if (IsRemote()) RemoteFilterRequest(REQUEST_ACTIVATEFILTER, FilterHandle);
  if (FilterHandle == nullptr) {
    for (const auto& f : FFilters) f->Activate();
  } else {
    try {
      FFilters[FilterIndex(FilterHandle)]->Activate();
    } catch (...) {
      UpdateFiltersInEffect();
      throw;
    }
  }
  UpdateFiltersInEffect();
  // A remote cursor's bitmaps are the server's.
  if (IsRemote()) return;
  RebuildAfterFilterChange(FilterHandle, FilterHandle == nullptr);
}

void TDataCursor::DeactivateFilter(TFilter* FilterHandle) {
  if (IsRemote()) RemoteFilterRequest(REQUEST_DEACTIVATEFILTER, FilterHandle);
  if (FilterHandle == nullptr) {
    for (const auto& f : FFilters) f->Deactivate();
  } else {
    try {
      FFilters[FilterIndex(FilterHandle)]->Deactivate();
    } catch (...) {
      UpdateFiltersInEffect();
      throw;
    }
  }
  UpdateFiltersInEffect();
  if (IsRemote()) return;
  RebuildAfterFilterChange(nullptr, false);
}

void TDataCursor::RebuildAfterFilterChange(TFilter* Activated, bool ActivateAll) {
  PrepareRead();
  TReadUnlockGuard unlock(*this);
  RefreshRange();
  if (Activated != nullptr || ActivateAll) {
    const std::uint32_t start = OSGetTickCount();
    if (Activated != nullptr) {
      BuildFilterBitmap(*Activated);
    } else {
      BuildFilterBitmaps();
    }
    const std::uint32_t stop = OSGetTickCount();
    FFilterExecutionTime = stop > start ? static_cast<double>(stop - start) / 1000.0 : 0.0;
  }
  CombineFilterBitmaps();
  BuildFilterKeys();
  RepositionCurrentRecord();
}

void TDataCursor::ResetFilter(TFilter* FilterHandle, const std::uint8_t* RecordBuffer,
                              TClientData ClientData, pEvaluateFieldCallback FieldCallback,
                              TLocaleID LocaleID) {
  RequireLocal();
  // A handle that is not the cursor's would be used as a filter otherwise.
  TFilter& filter = *FFilters[FilterIndex(FilterHandle)];
  PrepareRead();
  TReadUnlockGuard unlock(*this);
  filter.ResetFilterExpression(RecordBuffer, ClientData, FieldCallback, LocaleID);
  BuildFilterBitmap(filter);
  CombineFilterBitmaps();
  BuildFilterKeys();
  RepositionCurrentRecord();
}

}  // namespace vortaq
