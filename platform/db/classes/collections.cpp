// Collections that own their items.
#include "db/classes/collections.h"

#include <algorithm>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"

namespace vortaq::db {
namespace {

// Keeps a list of items that the collection owns and deletes. An item joins or leaves through
// SetCollection, where InsertItem and RemoveItem keep the list and the item's back pointer in
// step; deleting an item therefore also takes it out of the list. Changes are reported through
// Update, which is held back while updateCount_ is above zero, so that a batch ends in one notice
// from EndUpdate.
[[noreturn]] void IndexError(int index) {
  throw EListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
}

}  // namespace

TCollectionItem::TCollectionItem(TCollection* collection) {
  SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
  SetCollection(nullptr);
}

// Leaves the old collection before entering the new one, and gets a new id there. Setting the
// present collection again changes nothing, so the id survives.
void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

// The index is the position after the move: in A B C, moving A to 2 gives B C A. An item without a
// collection ignores the call.
void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  if (current < 0 || index == current) return;
  auto& items = collection_->items_;
  if (index < 0 || index >= static_cast<int>(items.size())) IndexError(index);
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ == nullptr) return;
  if (allItems)
    collection_->Changed();
  else
    collection_->ItemChanged(this);
}

TCollection::TCollection(TItemFactory factory) : factory_(std::move(factory)) {}

TCollection::~TCollection() {
  // Silences the notices from RemoveItem and from the items' own destructors while the collection
  // is coming apart. Each delete shrinks items_ through the item's destructor, which is what ends
  // the loop.
  destroying_ = true;
  ++updateCount_;
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::CreateItem() {
  return factory_ ? factory_(this) : new TCollectionItem(this);
}

TCollectionItem* TCollection::Add() {
  TCollectionItem* item = CreateItem();
  // A factory may have attached the item already or may return it loose; both end up in the list
  // once.
  if (item->Collection() != this) item->SetCollection(this);
  Changed();
  return item;
}

// An index equal to Count() appends. With three items, Insert(1) adds at 3 and moves the item to
// 1, all under one notice.
TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > Count()) IndexError(index);
  BeginUpdate();
  TCollectionItem* item = nullptr;
  try {
    item = Add();
    item->SetIndex(index);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return item;
}

void TCollection::Delete(int index) {
  delete Items(index);
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}

void TCollection::Exchange(int index1, int index2) {
  // Called for their range checks alone, before anything is swapped.
  Items(index1);
  Items(index2);
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

// Ids come from a rising counter, so they stay with an item when its index changes and aren't
// given out again after a removal.
TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void TCollection::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    // An exception part-way leaves the items copied so far; the catch only balances the update
    // count.
    for (TCollectionItem* item : other->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Update(TCollectionItem*) {}

// A null item tells Update that the collection as a whole changed, while ItemChanged names the one
// item.
void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (updateCount_ == 0) Update(item);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextID_++;
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  if (!destroying_) Changed();
}

}  // namespace vortaq::db
