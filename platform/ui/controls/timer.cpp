// TTimer over QTimer (see timer.h).
#include "ui/controls/timer.h"

#include <QTimer>

#include "ui/forms/application.h"

namespace vortaq::ui {

// Runs OnTimer, inside Guard(), at each timeout of an owned QTimer. Changes of interval or enabled
// state go through Restart(), so they also begin a new full interval.
TTimer::TTimer(db::TComponent* owner) : TComponent(owner), timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] { Tick(); });
  Restart();
}

TTimer::~TTimer() {
  delete timer_;
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds < 0 ? 0 : milliseconds;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  timer_->stop();
  // A QTimer started with 0 fires on every pass of the event loop; here 0 means stopped.
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

void TTimer::Tick() {
  if (OnTimer) Application().Guard([this] { OnTimer(this); });
}

}  // namespace vortaq::ui
