// A remote cursor's filters live on the server: the client keeps each
// filter with the server's handle for it (its remote id) and no bitmap.
// The tree of an expression filter travels packed, in the older kind
// numbering for servers of 4.05 and before.
#include <vector>

#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_pack.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_ADDEXPRFILTER = 720;
constexpr std::uint16_t REQUEST_ADDCALLBACKFILTER = 730;
constexpr std::uint16_t REQUEST_ACTIVATEFILTER = 750;
// Servers before this version read an unused byte before CalculateCosts.
constexpr std::int32_t kVersionNoFilterPadding = 41100;
constexpr std::int32_t kVersionFilterTime = 40600;

}  // namespace

void TDataCursor::RemoteAddFilter(TFilter& Filter, bool CalculateCosts) {
  const bool callback = Filter.IsCallbackFilter();
  std::vector<std::uint8_t> tree;
  if (!callback) {
    const bool oldKinds = RemoteEngineVersion() <= kOldExpTokenTypesVersion;
    if (oldKinds) EncodeExpTokenTypes(Filter.FilterTokens());
    try {
      PackExpTokenTree(Filter.FilterTokens(), tree);
    } catch (...) {
      if (oldKinds) DecodeExpTokenTypes(Filter.FilterTokens());
      throw;
    }
    if (oldKinds) DecodeExpTokenTypes(Filter.FilterTokens());
  }
  TCursorRequest request(*this, callback ? REQUEST_ADDCALLBACKFILTER : REQUEST_ADDEXPRFILTER);
  if (!callback) {
    request.PackInt32(static_cast<std::int32_t>(tree.size()));
    request.Pack(tree.data(), static_cast<std::int32_t>(tree.size()));
    request.PackBoolean(true);  // the server's copy is always its own
  }
  request.PackBoolean(Filter.UseExistingBitmaps());
  if (RemoteEngineVersion() < kVersionNoFilterPadding) request.PackByte(0);
  request.PackBoolean(CalculateCosts);
  request.Exchange();
  Filter.SetRemoteID(request.UnpackInt32());
  if (!callback) {
    const std::uint8_t level = request.UnpackByte();
    Filter.SetOptimizeLevel(level <= olFull ? static_cast<TOptimizeLevel>(level) : olNone);
  }
}

void TDataCursor::RestoreRemoteFilters() {
  for (const auto& filter : FFilters) {
    RemoteAddFilter(*filter, false);
    if (filter->IsActive()) RemoteFilterRequest(REQUEST_ACTIVATEFILTER, filter.get());
  }
}

void TDataCursor::RemoteFilterRequest(std::uint16_t RequestCode, TFilter* FilterHandle) {
  std::int32_t remoteID = 0;
  if (FilterHandle != nullptr) {
    try {
      remoteID = FFilters[FilterIndex(FilterHandle)]->RemoteID();
    } catch (...) {
      UpdateFiltersInEffect();
      throw;
    }
  }
  TCursorRequest request(*this, RequestCode);
  request.PackPosition();
  request.PackInt32(remoteID);
  request.Exchange();
  if (RequestCode == REQUEST_ACTIVATEFILTER && RemoteEngineVersion() >= kVersionFilterTime) {
    FFilterExecutionTime = request.UnpackDouble();
  }
  request.UnpackCursorInfo();
}

}  // namespace vortaq
