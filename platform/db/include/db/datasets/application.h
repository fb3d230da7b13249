// The application object's services the framework calls: the display of an
// exception that a handler could not let through (HandleException), and the
// dialogs the engine's sessions ask for. The form layer fills them in; until
// then an exception is written to the standard error stream and the dialogs
// answer false. The silent abort (EAbort) is never shown.
#pragma once

#include <exception>
#include <cstdint>
#include <functional>
#include <string>

#include "db/classes/object.h"

namespace vortaq::db {

class TComponent;

class TApplication {
 public:
  // Shows the exception being handled (call it inside a catch block).
  void HandleException(TObject* sender);
  // Shows one exception.
  void ShowException(TObject* sender, std::exception_ptr error);

  // Replaces the default display; empty restores it.
  std::function<void(TObject* sender, std::exception_ptr error)> OnException;
  // Asks for a table password for a session: true when one was added.
  std::function<bool(TComponent* session)> PasswordDialog;
  // Asks for a remote user name and password: true when given.
  std::function<bool(std::string& userName, std::string& password)> RemoteLoginDialog;
  // Told every tenth of a second or so while a remote session's first
  // exchange with its server waits (waitedMs since it began), and once with
  // done when that wait ends; a window saying it connects, say.
  std::function<void(TComponent* session, std::uint32_t waitedMs, bool done)> RemoteConnectWait;
};

// The process's one application object.
TApplication& Application();

}  // namespace vortaq::db
