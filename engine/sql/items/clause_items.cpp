// The clause items' own behaviour: naming a select-list column and freeing
// index columns.
#include "sql/items/clause_items.h"

namespace vortaq {

TResultField::TResultField(TDataQuery* Owner) : FDataQuery(Owner) {}

TResultField::~TResultField() = default;

void TResultField::SetFieldName(std::string_view Value) {
  if (FFieldName.View() == Value.substr(0, FFieldName.kCapacity)) return;
  FFieldName.Assign(Value);
  if (FResultName.Empty() && FFieldName.View() != "*") FResultName.Assign(FFieldName.View());
}

void TCreateIndex::ClearFields() {
  while (!FFieldsList.empty()) FFieldsList.pop_back();
}

}  // namespace vortaq
