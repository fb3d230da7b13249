// The components unit: the process's one engine component, its default
// session, and the engine component an application places.
//
// A program starts the unit before its own body runs (a TComponentsUnit at
// the top of main, or InitializeComponentsUnit) and ends it when the body
// has finished. Starting it makes the engine component with a new engine
// object, its locales loaded and every setting at its default, the engine
// inactive, and then the session component "Default", the first session
// and so the default one. Ending it drops the unit's reference to the
// engine component. Further starts only count, and the matching ends only
// count down: the last end drops the reference.
//
// References. The engine component lives while it is referenced: the
// unit holds one, and an application may place one more (TVORTAQEngineRef,
// say on a data module), which shares the same instance and its settings.
// A third reference is refused with the database error "An engine component
// already exists". Dropping a reference that is not the last leaves the
// instance, its settings, sessions and engine object as they are; the last
// one deactivates the engine, frees every session component (the default
// one included), the custom function declarations and the engine object.
//
// Threads. Starting, ending, placing and releasing are serialised by the
// unit's lock, so they may come from any thread; GetEngineComponent and
// GetDefaultSession are plain reads. A caller keeps the instance it reads
// alive by a reference of its own or by the unit.
#pragma once

#include "components/engine/vortaq_engine.h"
#include "db/classes/component.h"

namespace vortaq::components {

void InitializeComponentsUnit();
void FinalizeComponentsUnit();

// Starts the unit for its own life.
class TComponentsUnit {
 public:
  TComponentsUnit() { InitializeComponentsUnit(); }
  ~TComponentsUnit() { FinalizeComponentsUnit(); }
  TComponentsUnit(const TComponentsUnit&) = delete;
  TComponentsUnit& operator=(const TComponentsUnit&) = delete;
};

// The engine component; nullptr before the unit starts and after the last
// reference is dropped.
TVORTAQEngine* GetEngineComponent();
// The session component "Default" the unit made; nullptr once it is freed.
TVORTAQSession* GetDefaultSession();
// Called by a session component as it goes: when it is the default
// session, GetDefaultSession answers nullptr from then on.
void ForgetDefaultSession(TVORTAQSession* Session);

// An engine component placed by the application: a reference to the one
// instance, which it reaches through -> and Engine(). Made with an owner,
// it is freed with it.
class TVORTAQEngineRef : public db::TComponent {
 public:
  explicit TVORTAQEngineRef(db::TComponent* Owner);
  ~TVORTAQEngineRef() override;
  std::string ClassName() const override { return "TVORTAQEngine"; }

  TVORTAQEngine* Engine() const { return FEngine; }
  TVORTAQEngine* operator->() const { return FEngine; }

 private:
  TVORTAQEngine* FEngine;
};

}  // namespace vortaq::components
