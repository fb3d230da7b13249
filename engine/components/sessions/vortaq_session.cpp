// The session component's registration and activation.
#include "components/sessions/vortaq_session.h"

#include <mutex>

#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/component_messages.h"
#include "core/engine/data_engine.h"
#include "db/classes/exceptions.h"

namespace vortaq::components {
namespace {

TVORTAQEngine* RequireEngine() {
  TVORTAQEngine* engine = GetEngineComponent();
  if (engine == nullptr) db::DatabaseError(std::string(msg::kNoEngine));
  return engine;
}

}  // namespace

TVORTAQSession::TVORTAQSession(db::TComponent* Owner)
    : db::TComponent(Owner), FEngine(RequireEngine()) {
  FEngine->AddSession(this);
}

TVORTAQSession::~TVORTAQSession() {
  SetActive(false);
  FEngine->RemoveSession(this);
  ForgetDefaultSession(this);
}

std::string TVORTAQSession::SessionName() const {
  std::lock_guard<std::recursive_mutex> guard(FEngine->FSessionSection);
  return FSessionName;
}

void TVORTAQSession::SetSessionName(const std::string& Value) {
  std::lock_guard<std::recursive_mutex> guard(FEngine->FSessionSection);
  FSessionName = Value;
}

void TVORTAQSession::SetActive(bool Value) {
  if (Value == Active()) return;
  TDataEngine* engine = FEngine->Handle();
  if (Value) {
    FEngine->SetActive(true);
    FHandle = engine->StartDataSession();
  } else {
    TDataSession* session = FHandle;
    FHandle = nullptr;
    engine->CloseDataSession(session);
  }
}

}  // namespace vortaq::components
