// The scripted modal runner of tests (see scripted_runner.h).
#include "ui/forms/scripted_runner.h"

#include "ui/forms/form.h"

namespace vortaq::ui {

// Puts itself in place of the application's current runner and keeps that one for the destructor,
// so nested runners must be destroyed in reverse order of creation.
ScriptedModalRunner::ScriptedModalRunner() {
  previous_ = &Application().ModalRunner();
  Application().SetModalRunner(this);
}

ScriptedModalRunner::~ScriptedModalRunner() {
  Application().SetModalRunner(previous_);
}

void ScriptedModalRunner::Wait(TForm& form) {
  const std::string name = form.Name().empty() ? form.ClassName() : form.Name();
  Shown.push_back(name);
  if (scripts_.empty()) {
    Failures.push_back("no script for " + name);
    return;
  }
  // Taken off the queue before it runs, so a modal form opened by this script gets the next one.
  Script script = std::move(scripts_.front());
  scripts_.pop_front();
  script(form);
  if (form.ModalResult() == mrNone && form.IsShowing()) {
    Failures.push_back(name + " left open by its script");
  }
}

}  // namespace vortaq::ui
