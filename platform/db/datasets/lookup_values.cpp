// The lookup fields' values of one dataset, kept per key (see
// lookup_values.h).
#include "db/datasets/lookup_values.h"

#include <atomic>
#include <cstring>

#include "db/datasets/data_set.h"
#include "db/fields/string_fields.h"

namespace vortaq::db {
namespace lookup_values {

std::atomic<bool> gTextsCopied{true};

constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

// A text that tells key values apart exactly (keys read by value).
std::string KeyText(const Variant& v) {
  if (v.IsArray()) {
    std::string s = "a";
    for (const Variant& e : v.Elements()) s += KeyText(e) + '\x1f';
    return s;
  }
  if (v.IsEmptyOrNull()) return "n";
  if (v.IsStr()) return "s" + v.AsString();
  if (v.VarType() == varCurrency) return "c" + std::to_string(v.AsCurrency());
  if (v.IsFloat() || v.VarType() == varDate) {
    const double d = v.AsDouble();
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return "d" + std::to_string(bits);
  }
  if (v.IsOrdinal()) return "i" + std::to_string(v.AsInt64());
  return "?" + VarToStr(v);
}

bool HasNull(const Variant& v) {
  if (v.IsArray()) {
    for (const Variant& e : v.Elements())
      if (e.IsEmptyOrNull()) return true;
    return false;
  }
  return v.IsEmptyOrNull();
}

// Texts end at their terminator: what follows it is not the value.
bool IsText(const TField* field) {
  const TFieldType t = field->DataType();
  return t == ftString || t == ftFixedChar || t == ftGuid;
}

bool HasNativeBytes(const TField* field) {
  return !field->IsBlob() && field->DataSize() > 0;
}

}  // namespace lookup_values

void SetLookupTextsCopied(bool On) {
  lookup_values::gTextsCopied.store(On, std::memory_order_relaxed);
}

bool TextsCopied() {
  return lookup_values::gTextsCopied.load(std::memory_order_relaxed);
}

void TLookupValues::Clear() {
  groups_.clear();
  fieldCount_ = -1;
}

bool TLookupValues::PlanValid(const TDataSet& owner) const {
  if (fieldCount_ != owner.Fields().Count()) return false;
  // A lookup dataset that went away leaves its fields without one.
  for (const TGroup& g : groups_)
    if (g.fields.front()->LookupDataSet() != g.source) return false;
  return true;
}

void TLookupValues::Plan(TDataSet& owner) {
  using namespace lookup_values;
  groups_.clear();
  std::size_t largest = 0;
  const TFields& fields = owner.Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    TField* field = fields[i];
    if (field->FieldKind() != fkLookup || field->LookupDataSet() == nullptr) continue;
    TGroup* group = nullptr;
    for (TGroup& g : groups_)
      if (g.source == field->LookupDataSet() && g.keyNames == field->KeyFields &&
          g.lookupKeyNames == field->LookupKeyFields)
        group = &g;
    if (group == nullptr) {
      TGroup& g = groups_.emplace_back();
      g.source = field->LookupDataSet();
      g.lookup = dynamic_cast<TDataSet*>(g.source);
      g.keyNames = field->KeyFields;
      g.lookupKeyNames = field->LookupKeyFields;
      // Fields not found are left to the search by value, which reports them.
      std::size_t start = 0;
      while (start <= g.keyNames.size()) {
        std::size_t end = g.keyNames.find(';', start);
        if (end == std::string::npos) end = g.keyNames.size();
        const std::string name = g.keyNames.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        TField* key = owner.FindField(name);
        if (key == nullptr || !HasNativeBytes(key)) {
          g.keyFields.clear();
          break;
        }
        g.keyFields.push_back(key);
        largest = std::max(largest, static_cast<std::size_t>(key->DataSize()));
      }
      group = &g;
    }
    if (!group->resultNames.empty()) group->resultNames += ';';
    group->resultNames += field->LookupResultField;
    group->fields.push_back(field);
    if (HasNativeBytes(field)) {
      group->places.push_back(group->entryBytes);
      group->entryBytes += 1 + static_cast<std::size_t>(field->DataSize());
      largest = std::max(largest, static_cast<std::size_t>(field->DataSize()));
    } else {
      group->places.push_back(kNoPlace);
    }
  }
  data_.assign(largest + 1, 0);
  fieldCount_ = fields.Count();
}

bool TLookupValues::ReadKey(TDataSet& owner, const TGroup& group) {
  using namespace lookup_values;
  key_.clear();
  if (group.keyFields.empty()) {
    const Variant value = owner.FieldValues(group.keyNames);
    if (HasNull(value)) return false;
    key_ = KeyText(value);
    return true;
  }
  for (TField* field : group.keyFields) {
    if (!field->GetData(data_.data())) return false;
    auto size = static_cast<std::size_t>(field->DataSize());
    if (IsText(field)) size = strnlen(reinterpret_cast<const char*>(data_.data()), size);
    // The length first, so that "ab"+"c" and "a"+"bc" differ.
    const auto length = static_cast<std::uint32_t>(size);
    key_.append(reinterpret_cast<const char*>(&length), sizeof length);
    key_.append(reinterpret_cast<const char*>(data_.data()), size);
  }
  return true;
}

void TLookupValues::Apply(TDataSet& owner, const TGroup& group, const TEntry& entry) {
  // Lookup fields are calculated ones: their slots lie in this area.
  std::uint8_t* const area = TextsCopied() ? owner.CalcArea() : nullptr;
  std::size_t value = 0;
  for (std::size_t i = 0; i < group.fields.size(); ++i) {
    TField* field = group.fields[i];
    if (group.places[i] == lookup_values::kNoPlace) {
      field->SetAsVariant(entry.values[value++]);
      continue;
    }
    // The area was cleared before: a null needs nothing.
    const std::uint8_t* p = entry.bytes.data() + group.places[i];
    if (p[0] == 0) continue;
    if (area != nullptr)
      std::memcpy(area + field->Offset(), p, 1 + static_cast<std::size_t>(field->DataSize()));
    else
      field->SetData(p + 1);
  }
}

TStringField* TLookupValues::TextResult(TGroup& g, std::size_t i) {
  TField* field = g.fields[i];
  const TFields& fields = g.lookup->Fields();
  // The field found last time while the list has not changed since (a
  // search by name compares names without case, which costs more than the
  // search of the record); whether it fits was decided when it was found.
  if (i < g.results.size()) {
    const TResult& known = g.results[i];
    if (known.index >= 0 && known.generation == fields.Generation() &&
        known.index < fields.Count())
      return known.text ? static_cast<TStringField*>(fields[known.index]) : nullptr;
  }
  TField* result = g.lookup->FindField(field->LookupResultField);
  if (result == nullptr) return nullptr;
  if (g.results.size() < g.fields.size()) g.results.resize(g.fields.size());
  TResult& found = g.results[i];
  found.index = fields.IndexOf(result);
  found.generation = fields.Generation();
  found.text = result->FieldKind() == fkData && result->DataType() == ftString &&
               field->DataType() == ftString && result->DataSize() == field->DataSize() &&
               dynamic_cast<TStringField*>(field) != nullptr &&
               dynamic_cast<TStringField*>(result) != nullptr;
  return found.text ? static_cast<TStringField*>(result) : nullptr;
}

bool TLookupValues::SearchTexts(TDataSet& owner, std::size_t index, const std::string& key) {
  {
    TGroup& g = groups_[index];
    if (!TextsCopied() || g.lookup == nullptr || !g.lookup->HasLookupBuffer()) return false;
    for (std::size_t i = 0; i < g.fields.size(); ++i)
      if (TextResult(g, i) == nullptr) return false;
  }
  // As in Search: the search may come back here (a lookup into the owner),
  // so the group is found again by index afterwards and nothing of this
  // object's is kept across it.
  const Variant keyValue = owner.FieldValues(groups_[index].keyNames);
  TRecordBuffer buffer = nullptr;
  const bool found = groups_[index].lookup->LookupUnfilteredBuffer(
      groups_[index].lookupKeyNames, keyValue, buffer);
  if (index >= groups_.size()) return true;
  TEntry entry;
  entry.bytes.assign(groups_[index].entryBytes, 0);
  if (found) {
    groups_[index].lookup->ReadInBuffer(buffer, [&] {
      // Calculating the lookup dataset's record may come back here too.
      if (index >= groups_.size() || groups_[index].entryBytes != entry.bytes.size()) return;
      TGroup& g = groups_[index];
      for (std::size_t i = 0; i < g.fields.size(); ++i) {
        TStringField* result = TextResult(g, i);
        if (result == nullptr) continue;
        // Both fields hold texts of one size: the result's bytes are the
        // lookup field's value, cut where the value's way cuts it (the
        // field's characters, which fill all but the terminator) and
        // zero after the text. A null stays all zeros.
        std::uint8_t* p = entry.bytes.data() + g.places[i];
        const auto size = static_cast<std::size_t>(result->DataSize());
        auto* text = reinterpret_cast<char*>(p + 1);
        if (!result->GetData(text)) {
          std::memset(text, 0, size);
          continue;
        }
        const std::size_t length = strnlen(text, size - 1);
        std::memset(text + length, 0, size - length);
        p[0] = 1;
      }
    });
  }
  if (index >= groups_.size() || groups_[index].entryBytes != entry.bytes.size()) return true;
  Apply(owner, groups_[index], entry);
  groups_[index].entries.insert_or_assign(key, std::move(entry));
  return true;
}

void TLookupValues::Search(TDataSet& owner, std::size_t index, const std::string& key) {
  if (SearchTexts(owner, index, key)) return;
  // The lookup dataset may calculate records of this dataset (a lookup into
  // itself), which comes back here: the group is found again by index
  // afterwards and the key is the caller's copy.
  const Variant keyValue = owner.FieldValues(groups_[index].keyNames);
  const Variant values = groups_[index].lookup->LookupUnfiltered(
      groups_[index].lookupKeyNames, keyValue, groups_[index].resultNames);
  if (index >= groups_.size()) return;
  TGroup& g = groups_[index];
  TEntry entry;
  entry.bytes.assign(g.entryBytes, 0);
  for (std::size_t i = 0; i < g.fields.size(); ++i) {
    const Variant value = g.fields.size() == 1 ? values
                          : values.IsArray()   ? values.Element(static_cast<int>(i))
                                               : Variant::Null();
    TField* field = g.fields[i];
    field->SetAsVariant(value);
    if (g.places[i] == lookup_values::kNoPlace) {
      entry.values.push_back(value);
      continue;
    }
    // Kept as the field stored it.
    std::uint8_t* p = entry.bytes.data() + g.places[i];
    p[0] = field->GetData(p + 1) ? 1 : 0;
  }
  g.entries.insert_or_assign(key, std::move(entry));
}

void TLookupValues::Calculate(TDataSet& owner) {
  if (!PlanValid(owner)) Plan(owner);
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    TGroup& g = groups_[i];
    if (g.lookup == nullptr || !g.lookup->Active()) continue;
    if (!ReadKey(owner, g)) continue;
    if (auto it = g.entries.find(key_); it != g.entries.end()) {
      Apply(owner, g, it->second);
      continue;
    }
    Search(owner, i, std::string(key_));
  }
}

}  // namespace vortaq::db
