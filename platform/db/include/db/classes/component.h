// TComponent: the owner tree and notifications of the framework.
//
// 1. A component created with an owner joins the owner's component list;
//    the owner deletes the components it still owns when it is destroyed
//    (owner frees children). Deleting a component removes it from its owner.
// 2. A component that keeps a pointer to another one it does not own asks
//    that one for a FreeNotification; when either is destroyed the other
//    receives Notification(it, opRemove) and must clear its pointer.
//    Components joining or leaving an owner are announced to the owner and,
//    through the default Notification, to every component it owns.
// 3. A derived class whose members refer to its owned components calls
//    DestroyComponents first thing in its destructor, so that the children
//    go while the members they notify still exist.
// Names are empty or identifiers (a letter or "_", then letters, figures
// and "_"), unique among the owner's components ignoring case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/classes/persistent.h"
#include "db/classes/sets.h"

namespace vortaq::db {

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag>;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  std::string ClassName() const override { return "TComponent"; }

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  // Position in the owner's list, or -1.
  int ComponentIndex() const;
  // The owned component of that name (ignoring case), or nullptr.
  TComponent* FindComponent(const std::string& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Deletes every owned component.
  void DestroyComponents();

  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TComponentState ComponentState() const { return state_; }
  // Form readers and tests set the loading and designing states; Loaded
  // ends loading.
  void SetComponentState(TComponentStateFlag flag, bool on);
  virtual void Loaded();
  // Marks this component and its owned ones as being destroyed.
  void Destroying();

  std::intptr_t Tag = 0;

 protected:
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_;
};

}  // namespace vortaq::db
