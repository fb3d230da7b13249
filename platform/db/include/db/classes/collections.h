// TCollection and TCollectionItem: an ordered collection that owns its
// items. An item joins its collection when created with it and leaves it
// when destroyed, so `delete item` is always safe; the collection deletes
// the items it still holds when it goes.
//
// Each item has an ID unique within its collection (never reused) and an
// Index (its position). Changes are reported through the virtual
// Update(item): with the changed item, or nullptr for a change of the whole
// collection (an item added, removed or moved). Between BeginUpdate and the
// matching EndUpdate no Update is sent; the last EndUpdate sends one
// Update(nullptr). An item joins without an Update while it is being built
// (its class is not complete yet); Add and Insert send it once it is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/classes/persistent.h"

namespace vortaq::db {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;
  std::string ClassName() const override { return "TCollectionItem"; }

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (nullptr: to none).
  void SetCollection(TCollection* collection);
  int ID() const { return id_; }
  int Index() const;
  void SetIndex(int index);
  virtual std::string DisplayName() const { return ClassName(); }

 protected:
  // Reports a change of this item (or of all items).
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  using TItemFactory = std::function<TCollectionItem*(TCollection*)>;

  // `factory` creates the items of Add and Insert; the default makes plain
  // TCollectionItems.
  explicit TCollection(TItemFactory factory = nullptr);
  ~TCollection() override;
  std::string ClassName() const override { return "TCollection"; }

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  virtual TPersistent* Owner() const { return nullptr; }

  // Copies the items of another collection: clears, then adds one item per
  // source item and assigns it.
  void Assign(const TPersistent* source) override;

 protected:
  // A change: the item, or nullptr for the whole collection.
  virtual void Update(TCollectionItem* item);
  void Changed();
  virtual TCollectionItem* CreateItem();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void ItemChanged(TCollectionItem* item);

  std::vector<TCollectionItem*> items_;
  TItemFactory factory_;
  int nextID_ = 0;
  int updateCount_ = 0;
  bool destroying_ = false;
};

// A collection with an owner (a component or another persistent object).
class TOwnedCollection : public TCollection {
 public:
  TOwnedCollection(TPersistent* owner, TItemFactory factory = nullptr)
      : TCollection(std::move(factory)), owner_(owner) {}
  TPersistent* Owner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace vortaq::db
