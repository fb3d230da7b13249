// Custom SQL function declarations: the shared declarations of same-name
// items, the inactive guard, and the engine records built from them.
#include "components/functions/vortaq_functions.h"

#include <cstdlib>
#include <new>

#include "components/engine/engine_unit.h"
#include "components/errors/component_messages.h"
#include "components/types/field_type_maps.h"
#include "db/classes/exceptions.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"

namespace vortaq::components {
namespace {

// Declarations change only while the engine is inactive.
void CheckInactive() {
  if (const TVORTAQEngine* engine = GetEngineComponent()) engine->CheckInactive();
}

}  // namespace

// --- TVORTAQFunctionParam -------------------------------------------------------------

TVORTAQFunctionParam::TVORTAQFunctionParam(db::TCollection* Collection)
    : db::TCollectionItem(Collection) {}

void TVORTAQFunctionParam::SetDataType(db::TFieldType Value) {
  if (Value == FDataType) return;
  CheckInactive();
  FDataType = Value;
  Changed(false);
}

void TVORTAQFunctionParam::Assign(const db::TPersistent* Source) {
  if (const auto* param = dynamic_cast<const TVORTAQFunctionParam*>(Source)) {
    CheckInactive();
    SetDataType(param->FDataType);
    return;
  }
  db::TCollectionItem::Assign(Source);
}

// --- TVORTAQFunctionParams ------------------------------------------------------------

TVORTAQFunctionParams::TVORTAQFunctionParams(db::TPersistent* Owner)
    : db::TOwnedCollection(Owner,
                           [](db::TCollection* c) { return new TVORTAQFunctionParam(c); }) {}

TVORTAQFunctionParam* TVORTAQFunctionParams::Items(int Index) const {
  return static_cast<TVORTAQFunctionParam*>(db::TCollection::Items(Index));
}

TVORTAQFunctionParam* TVORTAQFunctionParams::CreateFunctionParam(db::TFieldType DataType) {
  CheckInactive();
  auto* param = static_cast<TVORTAQFunctionParam*>(Add());
  param->SetDataType(DataType);
  return param;
}

bool TVORTAQFunctionParams::IsEqual(const TVORTAQFunctionParams& Value) const {
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != Value.Items(i)->DataType()) return false;
  return true;
}

void TVORTAQFunctionParams::Assign(const db::TPersistent* Source) {
  CheckInactive();
  db::TOwnedCollection::Assign(Source);
}

void TVORTAQFunctionParams::AssignTo(db::TPersistent* Dest) const {
  if (auto* params = dynamic_cast<TVORTAQFunctionParams*>(Dest)) {
    params->Assign(this);
    return;
  }
  db::TOwnedCollection::AssignTo(Dest);
}

// --- TVORTAQFunction --------------------------------------------------------------------

TVORTAQFunction::TVORTAQFunction(db::TCollection* Collection)
    : db::TCollectionItem(Collection),
      FFunctionParams(std::make_unique<TVORTAQFunctionParams>(this)) {}

// Other items may name this one as their defining item.
TVORTAQFunction::~TVORTAQFunction() {
  if (const auto* functions = dynamic_cast<const TVORTAQFunctions*>(Collection()))
    functions->ClearFunctionRefs();
}

TVORTAQFunction* TVORTAQFunction::GetDefiningFunction() const {
  if (FFunctionRef == nullptr) {
    const auto* functions = dynamic_cast<const TVORTAQFunctions*>(Collection());
    TVORTAQFunction* found = nullptr;
    if (functions != nullptr && !FName.empty()) found = functions->FindFunction(FName);
    // An item is always found by its own name, at the latest.
    FFunctionRef = found != nullptr ? found : const_cast<TVORTAQFunction*>(this);
  }
  return FFunctionRef;
}

db::TFieldType TVORTAQFunction::ResultType() const {
  return GetDefiningFunction()->FResultType;
}

void TVORTAQFunction::SetResultType(db::TFieldType Value) {
  if (Value == ResultType()) return;
  CheckInactive();
  GetDefiningFunction()->FResultType = Value;
  Changed(false);
}

std::string TVORTAQFunction::Name() const {
  return GetDefiningFunction()->FName;
}

// Only this item is renamed: writing the name into the defining item would
// rename an earlier declaration of the old name instead of this one.
void TVORTAQFunction::SetName(const std::string& Value) {
  if (Value == FName) return;
  CheckInactive();
  FName = Value;
  if (const auto* functions = dynamic_cast<const TVORTAQFunctions*>(Collection()))
    functions->ClearFunctionRefs();
  Changed(false);
}

void TVORTAQFunction::SetParams(const TVORTAQFunctionParams* Value) {
  if (Value != nullptr && FFunctionParams->IsEqual(*Value)) return;
  FFunctionParams->Assign(Value);
}

void TVORTAQFunction::Assign(const db::TPersistent* Source) {
  if (const auto* function = dynamic_cast<const TVORTAQFunction*>(Source)) {
    CheckInactive();
    SetResultType(function->ResultType());
    SetName(function->Name());
    FFunctionParams->Assign(function->Params());
    return;
  }
  db::TCollectionItem::Assign(Source);
}

std::string TVORTAQFunction::DisplayName() const {
  const std::string name = Name();
  return name.empty() ? db::TCollectionItem::DisplayName() : name;
}

// --- TVORTAQFunctions -------------------------------------------------------------------

TVORTAQFunctions::TVORTAQFunctions(db::TComponent* Owner)
    : db::TCollection([](db::TCollection* c) { return new TVORTAQFunction(c); }),
      FOwner(Owner) {}

TVORTAQFunction* TVORTAQFunctions::Items(int Index) const {
  return static_cast<TVORTAQFunction*>(db::TCollection::Items(Index));
}

TVORTAQFunction* TVORTAQFunctions::CreateFunction(db::TFieldType ResultType,
                                                  const std::string& FunctionName) {
  CheckInactive();
  auto* function = static_cast<TVORTAQFunction*>(Add());
  function->SetName(FunctionName);
  function->SetResultType(ResultType);
  return function;
}

TVORTAQFunction* TVORTAQFunctions::FindFunction(const std::string& Value) const {
  const std::string name = db::ToEngineText(Value);
  for (int i = 0; i < Count(); ++i) {
    TVORTAQFunction* function = Items(i);
    if (AnsiSameText(db::ToEngineText(function->FName), name)) return function;
  }
  return nullptr;
}

TVORTAQFunction* TVORTAQFunctions::FunctionByName(const std::string& Value) const {
  TVORTAQFunction* function = FindFunction(Value);
  if (function == nullptr) db::DatabaseErrorFmt(msg::kFunctionNotFound, {Value}, FOwner);
  return function;
}

bool TVORTAQFunctions::IsEqual(const TVORTAQFunctions& Value) const {
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TVORTAQFunction* a = Items(i);
    const TVORTAQFunction* b = Value.Items(i);
    if (a->Name() != b->Name() || a->ResultType() != b->ResultType()) return false;
  }
  return true;
}

void TVORTAQFunctions::Assign(const db::TPersistent* Source) {
  CheckInactive();
  db::TCollection::Assign(Source);
}

void TVORTAQFunctions::AssignTo(db::TPersistent* Dest) const {
  if (auto* functions = dynamic_cast<TVORTAQFunctions*>(Dest)) {
    functions->Assign(this);
    return;
  }
  db::TCollection::AssignTo(Dest);
}

void TVORTAQFunctions::Update(db::TCollectionItem* Item) {
  ClearFunctionRefs();
  db::TCollection::Update(Item);
}

void TVORTAQFunctions::ClearFunctionRefs() const {
  for (int i = 0; i < Count(); ++i) Items(i)->FFunctionRef = nullptr;
}

std::uint16_t TVORTAQFunctions::BuildFunctionDefinitions(TFunctionDefinition** Definitions,
                                                         std::uint16_t HighIndex) const {
  const int room = HighIndex + 1;
  if (Count() > room) db::DatabaseErrorFmt(msg::kTooManyFunctions, {std::to_string(room)});
  for (int i = 0; i < Count(); ++i) {
    const TVORTAQFunction* function = Items(i);
    const std::string name = function->Name();
    const TEngineFieldType result = EngineFieldType(function->ResultType());
    if (result.DataType == 0) db::DatabaseErrorFmt(msg::kNoFunctionResultType, {name});
    const TVORTAQFunctionParams& params = *function->Params();
    if (params.Count() > static_cast<int>(kMaxFunctionParams))
      db::DatabaseErrorFmt(msg::kTooManyFunctionParams,
                           {name, std::to_string(kMaxFunctionParams)});
    for (int p = 0; p < params.Count(); ++p) {
      if (EngineFieldType(params.Items(p)->DataType()).DataType == 0)
        db::DatabaseErrorFmt(msg::kFunctionParamTypeMissing, {name});
    }

    auto* definition =
        static_cast<TFunctionDefinition*>(std::calloc(1, sizeof(TFunctionDefinition)));
    if (definition == nullptr) throw std::bad_alloc();
    Definitions[i] = definition;
    definition->FunctionName.Assign(db::ToEngineText(name));
    definition->ResultType = result.DataType;
    definition->ResultSubType = result.SubType;
    definition->ParamCount = static_cast<std::uint8_t>(params.Count());
    for (int p = 0; p < params.Count(); ++p) {
      const TEngineFieldType type = EngineFieldType(params.Items(p)->DataType());
      definition->ParamDefinitions[2 * p] = type.DataType;
      definition->ParamDefinitions[2 * p + 1] = type.SubType;
    }
  }
  return static_cast<std::uint16_t>(Count());
}

}  // namespace vortaq::components
