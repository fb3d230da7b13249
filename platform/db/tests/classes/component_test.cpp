// Components: the owner tree, names and notifications.
#include "db/classes/component.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"

namespace vortaq::db {
namespace {
namespace component_test {

// Keeps a pointer to another component and hears when it goes.
class Link : public TComponent {
 public:
  using TComponent::TComponent;
  void SetTarget(TComponent* c) {
    target = c;
    if (c) FreeNotification(c);
  }
  TComponent* target = nullptr;
  std::vector<std::pair<TComponent*, TOperation>> heard;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    heard.push_back({c, op});
    if (op == opRemove && c == target) target = nullptr;
  }
};

TEST(Component, OwnerFreesChildren) {
  auto* owner = new Link(nullptr);
  auto* a = new TComponent(owner);
  auto* b = new TComponent(a);
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(a->Owner(), owner);
  EXPECT_EQ(b->ComponentIndex(), 0);
  EXPECT_EQ(owner->heard.size(), 1u);
  EXPECT_EQ(owner->heard[0].second, opInsert);
  delete owner;  // ASan reports a leak of a or b otherwise
}

TEST(Component, FreeNotificationClearsCrossReferences) {
  TComponent form(nullptr);
  auto* link = new Link(&form);
  auto* other = new TComponent(nullptr);
  link->SetTarget(other);
  delete other;
  EXPECT_EQ(link->target, nullptr);
  auto* second = new TComponent(nullptr);
  link->SetTarget(second);
  delete link;  // the other side forgets the link
  delete second;
}

TEST(Component, NamesAreIdentifiersUniqueInTheOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("tblcli");
  EXPECT_THROW(b->SetName("TBLCLI"), EComponentError);
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  EXPECT_THROW(b->SetName("a b"), EComponentError);
  b->SetName("_dts1");
  EXPECT_EQ(owner.FindComponent("TblCli"), a);
  EXPECT_EQ(owner.FindComponent("x"), nullptr);
  try {
    DatabaseError("Field 'x' not found", a);
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblcli: Field 'x' not found");
  }
  TComponent another(nullptr);
  another.InsertComponent(a);
  EXPECT_EQ(a->Owner(), &another);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Component, StatesAndLoaded) {
  TComponent c(nullptr);
  c.SetComponentState(csLoading, true);
  EXPECT_TRUE(c.ComponentState().Contains(csLoading));
  c.Loaded();
  EXPECT_FALSE(c.ComponentState().Contains(csLoading));
  EXPECT_THROW(Abort(), EAbort);
}

}  // namespace component_test
}  // namespace
}  // namespace vortaq::db
