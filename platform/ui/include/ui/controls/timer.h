// TTimer: runs OnTimer every Interval milliseconds while Enabled, on the
// user-interface thread, under the error guard.
#pragma once

#include <string>

#include "db/classes/component.h"
#include "db/classes/object.h"

class QTimer;

namespace vortaq::ui {

class TTimer : public db::TComponent {
 public:
  explicit TTimer(db::TComponent* owner);
  ~TTimer() override;
  std::string ClassName() const override { return "TTimer"; }

  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  db::TNotifyEvent OnTimer;
  // Runs OnTimer now, as a tick does.
  void Tick();

 private:
  void Restart();
  QTimer* timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};

}  // namespace vortaq::ui
