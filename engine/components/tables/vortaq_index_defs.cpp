// The table component's index definitions (contract in vortaq_index_defs.h).
#include "components/tables/vortaq_index_defs.h"

#include "components/tables/vortaq_table.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/fields/field_list.h"

namespace vortaq::components {

// --- TVORTAQIndexDef ------------------------------------------------------------------

TVORTAQIndexDef::TVORTAQIndexDef(db::TCollection* Collection, const std::string& Name,
                                 const std::string& Fields, db::TIndexOptions Options,
                                 const std::string& DescFields, TIndexCompression Compression,
                                 bool NoKeyStatistics)
    : db::TNamedItem(Collection),
      FFieldExpression(Fields),
      FDescFields(DescFields),
      FOptions(Options),
      FCompression(Compression),
      FNoKeyStatistics(NoKeyStatistics) {
  SetName(Name);
}

// FFieldExpression holds either a field list or an expression, and ixExpression tells which. An
// expression index therefore reports no fields, so field matching cannot mistake its text for
// column names.
std::string TVORTAQIndexDef::Fields() const {
  return FOptions.Contains(db::ixExpression) ? std::string() : FFieldExpression;
}

void TVORTAQIndexDef::SetFields(const std::string& Value) {
  // The second test matters: giving an expression index its own text again still has to turn it
  // into a field index, so equal text alone is no reason to leave early.
  if (Value == FFieldExpression && !FOptions.Contains(db::ixExpression)) return;
  FOptions.Exclude(db::ixExpression);
  FFieldExpression = Value;
  Changed(false);
}

void TVORTAQIndexDef::SetDescFields(const std::string& Value) {
  if (Value == FDescFields) return;
  // A non-empty list switches the index to descending. Clearing the list leaves ixDescending as it
  // was.
  if (!Value.empty()) FOptions.Include(db::ixDescending);
  FDescFields = Value;
  Changed(false);
}

void TVORTAQIndexDef::SetOptions(db::TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  // Descending with no list of its own means every key field is descending: Fields "a;b" gives
  // FDescFields "a;b". For an expression index Fields() is empty, so the list stays empty.
  if (FOptions.Contains(db::ixDescending) && FDescFields.empty()) FDescFields = Fields();
  Changed(false);
}

void TVORTAQIndexDef::SetCompression(TIndexCompression Value) {
  FCompression = Value;
  Changed(false);
}

void TVORTAQIndexDef::SetNoKeyStatistics(bool Value) {
  FNoKeyStatistics = Value;
  Changed(false);
}

std::string TVORTAQIndexDef::DisplayName() const {
  if (Name().empty() && FOptions.Contains(db::ixPrimary)) return "<Primary>";
  return Name();
}

void TVORTAQIndexDef::Assign(const db::TPersistent* Source) {
  const auto* mine = dynamic_cast<const TVORTAQIndexDef*>(Source);
  const auto* plain = dynamic_cast<const db::TIndexDef*>(Source);
  if (mine == nullptr && plain == nullptr) {
    db::TNamedItem::Assign(Source);
    return;
  }
  db::TCollection* c = Collection();
  if (c != nullptr) c->BeginUpdate();
  try {
    if (mine != nullptr) {
      SetName(mine->Name());
      // Copies the member itself and not Fields(), which would lose the text of an expression
      // index.
      FFieldExpression = mine->FFieldExpression;
      FDescFields = mine->FDescFields;
      FOptions = mine->FOptions;
      FCompression = mine->FCompression;
      FNoKeyStatistics = mine->FNoKeyStatistics;
    } else {
      SetName(plain->Name());
      FFieldExpression = plain->Fields;
      FDescFields = plain->DescFields;
      FOptions = plain->Options;
      // A plain definition supplies neither of these two values, so they go back to defaults
      // instead of keeping what this item held before.
      FCompression = icNone;
      FNoKeyStatistics = false;
    }
    Changed(false);
  } catch (...) {
    // Balances the BeginUpdate above before the error goes on; otherwise the collection would stay
    // in its update state.
    if (c != nullptr) c->EndUpdate();
    throw;
  }
  if (c != nullptr) c->EndUpdate();
}

void TVORTAQIndexDef::AssignTo(db::TPersistent* Dest) const {
  auto* plain = dynamic_cast<db::TIndexDef*>(Dest);
  if (plain == nullptr) {
    db::TNamedItem::AssignTo(Dest);
    return;
  }
  plain->SetName(Name());
  // For an expression index this hands over an empty list, while Options below still carries
  // ixExpression.
  plain->Fields = Fields();
  plain->DescFields = FDescFields;
  plain->Options = FOptions;
}

// --- TVORTAQIndexDefs -----------------------------------------------------------------

TVORTAQIndexDefs::TVORTAQIndexDefs(TVORTAQTable* Owner)
    : db::TDefCollection(Owner, Owner,
                         [](db::TCollection* c) { return new TVORTAQIndexDef(c); }),
      FTable(Owner) {}

TVORTAQIndexDef* TVORTAQIndexDefs::Items(int Index) const {
  return static_cast<TVORTAQIndexDef*>(db::TCollection::Items(Index));
}

TVORTAQIndexDef* TVORTAQIndexDefs::AddIndexDef() {
  return static_cast<TVORTAQIndexDef*>(db::TCollection::Add());
}

TVORTAQIndexDef* TVORTAQIndexDefs::Add(const std::string& Name, const std::string& Fields,
                                       db::TIndexOptions Options, const std::string& DescFields,
                                       TIndexCompression Compression, bool NoKeyStatistics) {
  // Checked before BeginUpdate and before an item exists, so a duplicate name leaves nothing to
  // undo.
  if (IndexOf(Name) >= 0)
    db::DatabaseErrorFmt(db::msg::kDuplicateIndexName, {Name}, DataSetComponent());
  BeginUpdate();
  // Stays null until the item is created, which makes the delete in the handler harmless if the
  // creation itself fails.
  TVORTAQIndexDef* def = nullptr;
  try {
    def = AddIndexDef();
    def->SetName(Name);
    def->SetFields(Fields);
    def->SetDescFields(DescFields);
    // Descending fields already made the index descending.
    if (def->Options().Contains(db::ixDescending)) Options.Include(db::ixDescending);
    // Replaces the whole option set, so it comes after the setters that alter single options. If
    // Options holds ixExpression, this restores the flag SetFields cleared and the Fields text
    // becomes the expression.
    def->SetOptions(Options);
    def->SetCompression(Compression);
    def->SetNoKeyStatistics(NoKeyStatistics);
  } catch (...) {
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TVORTAQIndexDef* TVORTAQIndexDefs::Find(const std::string& Name) const {
  auto* def = static_cast<TVORTAQIndexDef*>(db::TDefCollection::Find(Name));
  if (def == nullptr) db::DatabaseErrorFmt(db::msg::kIndexNotFound, {Name}, DataSetComponent());
  return def;
}

TVORTAQIndexDef* TVORTAQIndexDefs::FindIndexForFields(const std::string& Fields) {
  TVORTAQIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr)
    db::DatabaseErrorFmt(db::msg::kNoIndexForFields, {Fields}, DataSetComponent());
  return def;
}

// Looks for an exact field match first and then for an index that starts with Fields. Two passes
// let a later "a;b" win over an earlier "a;b;c". Returns null when neither exists;
// FindIndexForFields turns that into an error.
TVORTAQIndexDef* TVORTAQIndexDefs::GetIndexForFields(const std::string& Fields,
                                                     bool CaseInsensitive) {
  Update();
  auto usable = [&](const TVORTAQIndexDef* d) {
    if (d->Options().Contains(db::ixDescending) || d->Options().Contains(db::ixExpression))
      return false;
    // A case-sensitive request accepts either kind of index; only a case-insensitive one demands
    // the option.
    return !CaseInsensitive || d->Options().Contains(db::ixCaseInsensitive);
  };
  for (int i = 0; i < Count(); ++i) {
    TVORTAQIndexDef* d = Items(i);
    if (usable(d) && db::SameFieldName(d->Fields(), Fields)) return d;
  }
  for (int i = 0; i < Count(); ++i) {
    TVORTAQIndexDef* d = Items(i);
    const std::string fields = d->Fields();
    if (!usable(d) || fields.size() <= Fields.size()) continue;
    // The next character must be a separator, so that "cod" matches "cod;nome" but not
    // "codigo;nome", where an 'i' follows. The length test above keeps that position inside the
    // string.
    if (db::SameFieldName(fields.substr(0, Fields.size()), Fields) && fields[Fields.size()] == ';')
      return d;
  }
  return nullptr;
}

void TVORTAQIndexDefs::Update() {
  if (!Updated && FTable != nullptr) FTable->UpdateIndexDefs();
}

}  // namespace vortaq::components
