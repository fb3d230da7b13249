// Collections, lists and bit sets.
#include "db/classes/collections.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"
#include "db/classes/lists.h"

namespace vortaq::db {
namespace {
namespace collections_test {

class Item : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  int value = 0;
  void Assign(const TPersistent* source) override {
    if (const auto* o = dynamic_cast<const Item*>(source)) {
      value = o->value;
      return;
    }
    TCollectionItem::Assign(source);
  }
  void Touch() { Changed(false); }
};

class ItemList : public TCollection {
 public:
  ItemList() : TCollection([](TCollection* c) { return new Item(c); }) {}
  std::vector<TCollectionItem*> updates;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item); }
};

TEST(Collections, ItemsIdsAndUpdates) {
  ItemList c;
  auto* a = static_cast<Item*>(c.Add());
  auto* b = static_cast<Item*>(c.Add());
  EXPECT_EQ(c.updates, (std::vector<TCollectionItem*>{nullptr, nullptr}));
  b->Touch();
  EXPECT_EQ(c.updates.back(), b);
  c.BeginUpdate();
  b->SetIndex(0);
  delete a;
  auto* d = c.Insert(0);
  c.EndUpdate();
  EXPECT_EQ(c.updates.size(), 4u);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Items(0), d);
  EXPECT_EQ(d->ID(), 2);  // IDs are never reused
  EXPECT_EQ(c.FindItemID(1), b);
  EXPECT_THROW(c.Items(2), EListError);
  b->value = 7;
  ItemList copy;
  copy.Assign(&c);
  EXPECT_EQ(static_cast<Item*>(copy.Items(1))->value, 7);
  EXPECT_THROW(copy.Assign(nullptr), EConvertError);
}

TEST(Collections, PointerListAndBits) {
  int x = 0, y = 0;
  TList l;
  l.Add(&x);
  l.Add(&y);
  l.Add(&x);
  EXPECT_EQ(l.IndexOf(&x), 0);
  EXPECT_EQ(l.Remove(&x), 0);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_THROW(l.Items(2), EListError);
  TBits b;
  EXPECT_EQ(b.OpenBit(), 0);
  b.SetBit(0, true);
  b.SetBit(1, true);
  b.SetBit(3, true);
  EXPECT_EQ(b.OpenBit(), 2);
  EXPECT_EQ(b.Size(), 4);
  EXPECT_FALSE(b.Bits(100));
  EXPECT_THROW(b.SetBit(-1, true), EBitsError);
}

}  // namespace collections_test
}  // namespace
}  // namespace vortaq::db
