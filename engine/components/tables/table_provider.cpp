// The table's provider slots: the order, indexes and key a provider asks
// of its source, and the parameters that limit it (contract in
// vortaq_table.h).
#include <memory>
#include <string>

#include "components/tables/vortaq_table.h"
#include "db/fields/field.h"
#include "db/fields/field_list.h"

namespace vortaq::components {
namespace {

// The dataset has a field object for every field of the index.
bool HasAllFields(const TVORTAQTable& Table, const TVORTAQIndexDef& Index) {
  // An index without field names never qualifies, and a single name without a field object is
  // enough to rule an index out.
  const std::string fields = Index.Fields();
  if (fields.empty()) return false;
  for (const std::string& name : db::SplitFieldNames(fields))
    if (Table.FindField(name) == nullptr) return false;
  return true;
}

}  // namespace

// Looks for an order in three steps: the index in use, then the first primary, then the first
// unique one, each only if the dataset has all its fields. Returns null if none fits; otherwise
// the caller owns the copy.
std::unique_ptr<db::TIndexDef> TVORTAQTable::PSGetDefaultOrder() {
  TVORTAQIndexDefs& defs = IndexDefs();
  defs.Update();
  const TVORTAQIndexDef* chosen = nullptr;
  try {
    // FIndexName holds field names when FFieldsIndex is set and an index name otherwise, hence the
    // two lookups.
    const TVORTAQIndexDef* current =
        FFieldsIndex ? defs.FindIndexForFields(FIndexName) : defs.Find(FIndexName);
    if (current != nullptr && HasAllFields(*this, *current)) chosen = current;
  } catch (const std::exception&) {
    // An index that cannot be found is no order.
  }
  for (db::TIndexOption kind : {db::ixPrimary, db::ixUnique}) {
    // The test of chosen ends both loops at the first hit, so a primary index wins even over a
    // unique one listed before it.
    for (int i = 0; chosen == nullptr && i < defs.Count(); ++i) {
      const TVORTAQIndexDef* def = defs.Items(i);
      if (def->Options().Contains(kind) && HasAllFields(*this, *def)) chosen = def;
    }
  }
  if (chosen == nullptr) return nullptr;
  auto order = std::make_unique<db::TIndexDef>(nullptr);
  chosen->AssignTo(order.get());
  return order;
}

db::TIndexDefs* TVORTAQTable::PSGetIndexDefs(db::TIndexOptions IndexTypes) {
  TVORTAQIndexDefs& defs = IndexDefs();
  defs.Update();
  // The table owns this list and replaces it on each call, so a pointer from an earlier call is no
  // longer valid.
  FPSIndexDefs = std::make_unique<db::TIndexDefs>(nullptr);
  for (int i = 0; i < defs.Count(); ++i) defs.Items(i)->AssignTo(FPSIndexDefs->AddIndexDef());
  db::PSReduceIndexDefs(*FPSIndexDefs, IndexTypes);
  return FPSIndexDefs.get();
}

// Fields flagged as keys come first; the unique indexes are asked only if there are none and the
// table exists.
std::string TVORTAQTable::PSGetKeyFields() {
  std::string keys = db::PSFlaggedKeyFields(*this);
  if (!keys.empty() || !Exists()) return keys;
  TVORTAQIndexDefs& defs = IndexDefs();
  defs.Update();
  // Without field objects there is nothing to compare with, so the first unique index is taken.
  const bool anyIndex = Fields().Count() == 0;
  for (int i = 0; i < defs.Count(); ++i) {
    const TVORTAQIndexDef* def = defs.Items(i);
    if (def->Options().Contains(db::ixUnique) && (anyIndex || HasAllFields(*this, *def)))
      return def->Fields();
  }
  return std::string();
}

void TVORTAQTable::PSSetParams(const db::TParams& Params) {
  if (Params.Count() > 0) {
    Open();
    // Run once for the start and once for the end of the range, so both get the same values: a
    // parameter of 5 limits the table to 5 through 5. A parameter without a name goes to the index
    // field at its own position.
    auto assign = [&] {
      for (int i = 0; i < Params.Count(); ++i) {
        const db::TParam* param = Params[i];
        db::TField* field = param->Name().empty() ? GetIndexField(i) : FieldByName(param->Name());
        field->SetAsVariant(param->Value());
      }
    };
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  PSReset();
}

}  // namespace vortaq::components
