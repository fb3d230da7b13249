// TVORTAQSession: a session component, the application's handle on one
// engine session.
//
// So far it has what the engine component needs of it: a name, the default
// flag, and Active. A session registers itself with the engine component
// when it is made (the first one registered becomes the default session)
// and leaves the list when it goes. Activating it activates the engine
// first and then starts an engine session (Handle); deactivating it closes
// that engine session. Going, it deactivates itself first.
#pragma once

#include <string>

#include "core/sessions/data_session.h"
#include "db/classes/component.h"

namespace vortaq::components {

class TVORTAQEngine;

class TVORTAQSession : public db::TComponent {
 public:
  // Raises "No engine component exists" when the unit has not started.
  explicit TVORTAQSession(db::TComponent* Owner);
  ~TVORTAQSession() override;
  std::string ClassName() const override { return "TVORTAQSession"; }

  std::string SessionName() const;
  // The name is the key of the engine component's session list: it is read
  // and changed under the session lock.
  void SetSessionName(const std::string& Value);

  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);

  // The first session registered with the engine component.
  bool Default() const { return FDefault; }

  // The engine session while active, else nullptr.
  TDataSession* Handle() const { return FHandle; }

 private:
  friend class TVORTAQEngine;

  TVORTAQEngine* FEngine;
  std::string FSessionName;
  bool FDefault = false;
  TDataSession* FHandle = nullptr;
};

}  // namespace vortaq::components
