// ScriptedModalRunner: a modal runner for tests. Each modal window shown
// while it is installed is handed to the next expected script, which looks
// at it, types, presses its keys and buttons and so ends it; nested modal
// windows opened by the script take the scripts after it. A window that no
// script expects, or that its script leaves open, is closed with mrCancel
// and written to Failures.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/forms/application.h"

namespace vortaq::ui {

class ScriptedModalRunner : public TModalRunner {
 public:
  using Script = std::function<void(TForm& form)>;

  // Installs itself as the application's runner until destroyed.
  ScriptedModalRunner();
  ~ScriptedModalRunner() override;
  ScriptedModalRunner(const ScriptedModalRunner&) = delete;
  ScriptedModalRunner& operator=(const ScriptedModalRunner&) = delete;

  void Expect(Script script) { scripts_.push_back(std::move(script)); }
  int Pending() const { return static_cast<int>(scripts_.size()); }

  // The names (or class names) of the modal windows shown, in order.
  std::vector<std::string> Shown;
  std::vector<std::string> Failures;

  void Wait(TForm& form) override;

 private:
  std::deque<Script> scripts_;
  TModalRunner* previous_ = nullptr;
};

}  // namespace vortaq::ui
