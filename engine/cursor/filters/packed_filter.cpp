// Expression filters whose tree arrives packed from a remote client. The
// bytes come from the network: the library's reader checks every count,
// kind and link of the form and bounds the depth; what it accepts is then
// verified here exactly as a filter text is (column names looked up in
// this table, the field numbers and types taken from its definitions,
// never from the client; a Boolean result) and prepared afresh for this
// cursor. A tree the client prepared would otherwise reach the evaluator
// with field numbers and operand kinds nobody checked.
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_prepare.h"

namespace vortaq {

void TDataCursor::AddPackedFilter(const std::uint8_t* PackedTree, std::int32_t PackedSize, bool OldTokenTypes,
                                  const TAddFilterOptions& Options, TFilter*& FilterHandle) {
  FilterHandle = nullptr;
  TExpToken* raw = nullptr;
  UnpackExpTokenTree(PackedTree, PackedSize, raw);
  TExpTokenTreePtr received(raw);
  if (!received) {
    TErrorNames names = Names();
    names.Message = "invalid filter specified";
    names.Line = 1;
    names.Column = 1;
    DataSession().Engine().RaiseError(VORTAQ_INVALIDFILTER, names);
  }
  if (OldTokenTypes) DecodeExpTokenTypes(received.get());
  VerifyFilterExpression(received.get());
  NormalizeFilterComparison(received.get());
  TPrepareOptions prepare;
  prepare.CaseInsensitive = Options.CaseInsensitive;
  prepare.NoPartialCompare = Options.NoPartialMatch;
  TExpTokenTreePtr prepared(PrepareExpTokenTree(received.get(), reinterpret_cast<std::intptr_t>(this),
                                                GetFilterFieldValue, FLocaleID, prepare));
  // The filter owns what it evaluates, whatever the client asked.
  TAddFilterOptions owned = Options;
  owned.FreeTokens = true;
  AddFilter(0, nullptr, prepared.get(), nullptr, owned, FilterHandle);
  static_cast<void>(prepared.release());
}

}  // namespace vortaq
