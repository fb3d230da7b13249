// The owner tree and the notifications of components.
#include "db/classes/component.h"

#include <algorithm>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "library/text/code_page.h"

namespace vortaq::db {
namespace {

// Links components into a tree in which an owner destroys what it owns, and into mutual notice
// lists that cross that tree. Insert and Remove keep the child list and the owner pointer in step,
// while InsertComponent and RemoveComponent add the name check and the notices around them.
// Notification travels down from an owner through its children, so that a component can drop its
// pointers to one that is leaving. Destruction marks the subtree, tells the linked components,
// destroys the children and then leaves the owner, in that order.
bool IsIdentifier(const std::string& s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// Ignores case, so "Grid1" and "GRID1" clash. Lengths can be compared first because upper-casing
// works char by char.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}

void Erase(std::vector<TComponent*>& v, TComponent* c) {
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell every component that holds a pointer to this one.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    // Both ends of the link are cut before the handler runs, so the loop shortens the list on each
    // pass and the other component keeps no link to this one.
    freeNotifies_.pop_back();
    Erase(other->freeNotifies_, this);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // Skipped when the owner is the one destroying this component, since DestroyComponents has
  // cleared owner_ by then.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsIdentifier(name)) throw EComponentError(Fmt(msg::kInvalidName, {name}));
  if (!name.empty() && owner_ != nullptr) {
    TComponent* same = owner_->FindComponent(name);
    // The component may find itself here, which allows a change of case alone, from "grid" to
    // "Grid". An empty name is accepted without any check.
    if (same != nullptr && same != this) throw EComponentError(Fmt(msg::kDuplicateName, {name}));
  }
  name_ = name;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
  return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& v = owner_->components_;
  const auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// Looks among the directly owned components only, not further down the tree.
TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameName(c->name_, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // The name is checked before the old owner is touched, so a clash leaves the component where it
  // was.
  if (!component->name_.empty()) {
    TComponent* same = FindComponent(component->name_);
    if (same != nullptr && same != component)
      throw EComponentError(Fmt(msg::kDuplicateName, {component->name_}));
  }
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->owner_ != this) return;
  // Sent while the component is still in the list and its owner pointer is still set.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Unlinked first, so that the child's destructor doesn't call back into RemoveComponent. The
    // list is read afresh on each pass because a child's destructor may delete its siblings too.
    Remove(c);
    delete c;
  }
}

// The link is entered on both sides, once each, so whichever component is destroyed first tells
// the other.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  Erase(freeNotifies_, component);
}

void TComponent::SetComponentState(TComponentStateFlag flag, bool on) {
  if (on)
    state_.Include(flag);
  else
    state_.Exclude(flag);
}

void TComponent::Loaded() {
  state_.Exclude(csLoading);
  state_.Exclude(csReading);
}

// The flag is set before the descent, and a component already marked returns at once, together
// with its subtree.
void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Copy: a handler may add or remove components.
  const std::vector<TComponent*> children = components_;
  // A component being removed doesn't hear of its own removal, but one being inserted hears of its
  // insertion.
  for (TComponent* c : children)
    if (c != component || operation == opInsert) c->Notification(component, operation);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  Erase(components_, component);
  component->owner_ = nullptr;
}

}  // namespace vortaq::db
