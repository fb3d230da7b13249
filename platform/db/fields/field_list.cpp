// The field list of a dataset.
#include "db/fields/field_list.h"

#include <algorithm>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/classes/strings.h"
#include "db/values/engine_text.h"
#include "library/text/code_page.h"

namespace vortaq::db {

bool SameFieldName(const std::string& a, const std::string& b) {
  std::string x = ToEngineText(a), y = ToEngineText(b);
  if (x.size() != y.size()) return false;
  AnsiUpperInPlace(x);
  AnsiUpperInPlace(y);
  return x == y;
}

std::string FieldNameKey(const std::string& name) {
  std::string x = ToEngineText(name);
  AnsiUpperInPlace(x);
  return x;
}

std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    const auto a = name.find_first_not_of(' ');
    const auto b = name.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(name.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

TFields::~TFields() {
  for (TField* f : fields_) {
    f->fields_ = nullptr;
    f->dataSet_ = nullptr;
  }
}

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
  return fields_[static_cast<std::size_t>(index)];
}

void TFields::Add(TField* field) {
  if (IndexOf(field) >= 0) return;
  if (!field->FieldName().empty() && FindField(field->FieldName()) != nullptr)
    DatabaseErrorFmt(msg::kDuplicateFieldName, {field->FieldName()},
                     dataSet_ ? dataSet_->DataSetComponent() : nullptr);
  if (field->fields_ != nullptr && field->fields_ != this) field->fields_->Remove(field);
  fields_.push_back(field);
  field->fields_ = this;
  Changed();
}

void TFields::Remove(TField* field) {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  if (it == fields_.end()) return;
  fields_.erase(it);
  field->fields_ = nullptr;
  Changed();
}

void TFields::Clear() {
  while (!fields_.empty()) {
    TField* f = fields_.back();
    fields_.pop_back();
    f->fields_ = nullptr;
    f->dataSet_ = nullptr;
    delete f;
  }
  Changed();
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
}

void TFields::SetFieldIndex(TField* field, int index) {
  const int current = IndexOf(field);
  if (current < 0) return;
  if (index < 0) index = 0;
  if (index >= Count()) index = Count() - 1;
  fields_.erase(fields_.begin() + current);
  fields_.insert(fields_.begin() + index, field);
}

TField* TFields::FindField(const std::string& name) const {
  for (TField* f : fields_)
    if (SameFieldName(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr)
    DatabaseErrorFmt(msg::kFieldNotFound, {name},
                     dataSet_ ? dataSet_->DataSetComponent() : nullptr);
  return f;
}

const std::vector<TField*>& TFields::FieldList(const std::string& names) const {
  if (auto it = lists_.find(names); it != lists_.end()) return it->second;
  std::vector<TField*> list;
  for (const std::string& name : SplitFieldNames(names)) list.push_back(FieldByName(name));
  // Lists come from the program's texts, few per dataset; a bound keeps
  // generated ones from piling up.
  constexpr std::size_t kMostLists = 64;
  if (lists_.size() >= kMostLists) lists_.clear();
  return lists_.emplace(names, std::move(list)).first->second;
}

void TFields::Changed() {
  ++generation_;
  lists_.clear();
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : fields_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

void TFields::GetFieldNames(TStrings& list) const {
  list.BeginUpdate();
  try {
    list.Clear();
    for (TField* f : fields_) list.Add(f->FieldName());
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

}  // namespace vortaq::db
