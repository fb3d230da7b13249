// The components unit: the single engine component with its reference
// count, the default session, and the placed engine component.
//
// Invariants, kept under gUnitLock:
//  1. gEngine is null exactly when gReferences is 0.
//  2. gReferences counts the unit's reference (while gStarts > 0 and the
//     unit's start took one) and the placed references; it never exceeds 2.
// gEngine and gDefaultSession are atomics so that the plain reads of
// GetEngineComponent and GetDefaultSession need no lock.
#include "components/engine/engine_unit.h"

#include <atomic>
#include <mutex>

#include "components/bridges/engine_bridges.h"
#include "components/errors/component_messages.h"
#include "components/sessions/vortaq_session.h"
#include "db/classes/exceptions.h"

namespace vortaq::components {
namespace {

constexpr int kMaxReferences = 2;

// Recursive: making the default session inside the start registers it with
// the engine component, and freeing the last reference frees sessions that
// read the default session.
std::recursive_mutex gUnitLock;
std::atomic<TVORTAQEngine*> gEngine{nullptr};
std::atomic<TVORTAQSession*> gDefaultSession{nullptr};
int gReferences = 0;
int gStarts = 0;
bool gUnitHoldsReference = false;

// The engine reads the custom function declarations through this hook when
// it is initialized.
bool GetCustomFunctions(TClientData ClientData, std::uint16_t& FunctionCount,
                        TFunctionDefinition** FunctionDefinitions, std::uint16_t HighIndex) {
  const auto* engine = reinterpret_cast<const TVORTAQEngine*>(ClientData);
  FunctionCount = engine->Functions()->BuildFunctionDefinitions(FunctionDefinitions, HighIndex);
  return true;
}

}  // namespace

TVORTAQEngine* TVORTAQEngine::NewInstance() {
  std::lock_guard<std::recursive_mutex> guard(gUnitLock);
  TVORTAQEngine* engine = gEngine.load();
  if (engine == nullptr) {
    engine = new TVORTAQEngine();
    try {
      engine->FHandle = GetDataEngine();
      engine->FHandle->PopulateLocales();
      engine->SetEngineDefaults();
    } catch (...) {
      delete engine;
      throw;
    }
    engine->FHandle->SetGetCustomFunctionsCallback(reinterpret_cast<TClientData>(engine),
                                                   &GetCustomFunctions);
    TEngineBridges::Register(*engine);
    gEngine.store(engine);
  } else if (gReferences >= kMaxReferences) {
    db::DatabaseError(std::string(msg::kEngineExists));
  }
  ++gReferences;
  return engine;
}

void TVORTAQEngine::FreeInstance() {
  std::lock_guard<std::recursive_mutex> guard(gUnitLock);
  if (gReferences == 0 || --gReferences > 0) return;
  TVORTAQEngine* engine = gEngine.load();
  try {
    engine->SetActive(false);
  } catch (...) {
    // Freeing goes on: the sessions, the declarations and the engine object
    // go whatever the shutdown handler raised.
  }
  engine->FreeAllSessions();
  engine->FHandle->SetGetCustomFunctionsCallback(0, nullptr);
  TEngineBridges::Unregister(*engine);
  engine->FHandle = nullptr;
  FreeDataEngine();
  gEngine.store(nullptr);
  delete engine;
}

void InitializeComponentsUnit() {
  std::lock_guard<std::recursive_mutex> guard(gUnitLock);
  if (gStarts++ > 0) return;
  try {
    TVORTAQEngine::NewInstance();
  } catch (...) {
    --gStarts;
    throw;
  }
  gUnitHoldsReference = true;
  if (gDefaultSession.load() == nullptr) {
    auto* session = new TVORTAQSession(nullptr);
    session->SetSessionName("Default");
    gDefaultSession.store(session);
  }
}

void FinalizeComponentsUnit() {
  std::lock_guard<std::recursive_mutex> guard(gUnitLock);
  if (gStarts == 0 || --gStarts > 0) return;
  if (!gUnitHoldsReference) return;
  gUnitHoldsReference = false;
  TVORTAQEngine::FreeInstance();
}

TVORTAQEngine* GetEngineComponent() {
  return gEngine.load();
}

TVORTAQSession* GetDefaultSession() {
  return gDefaultSession.load();
}

void ForgetDefaultSession(TVORTAQSession* Session) {
  TVORTAQSession* expected = Session;
  gDefaultSession.compare_exchange_strong(expected, nullptr);
}

TVORTAQEngineRef::TVORTAQEngineRef(db::TComponent* Owner)
    : db::TComponent(Owner), FEngine(TVORTAQEngine::NewInstance()) {}

TVORTAQEngineRef::~TVORTAQEngineRef() {
  TVORTAQEngine::FreeInstance();
}

}  // namespace vortaq::components
