#include "library/objects/thread_timer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vortaq {

// Shared by a TTimerThread and its running thread, so that a thread left to
// end on its own never touches freed memory. The timer pointer is used only
// for a call that began before any stop, and the destructor of the timer
// joins the thread, which waits for such a call, or runs inside one.
struct TTimerThread::TControl {
  TThreadTimer* timer = nullptr;
  std::uint32_t interval = 0;
  TTimerEvent handler;
  std::chrono::steady_clock::time_point start;

  std::mutex mutex;
  std::condition_variable wake;
  bool resumed = false;        // guarded by mutex
  bool stopRequested = false;  // guarded by mutex
  bool finished = false;       // guarded by mutex
};

TTimerThread::TTimerThread(TThreadTimer& Timer, std::uint32_t Interval, TTimerEvent Handler,
                           std::chrono::steady_clock::time_point Start)
    : FControl(std::make_shared<TControl>()) {
  FControl->timer = &Timer;
  FControl->interval = Interval;
  FControl->handler = std::move(Handler);
  FControl->start = Start;
  FThread = std::thread(&TTimerThread::Execute, FControl);
}

TTimerThread::~TTimerThread() {
  Stop();
  if (!FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id())
    FThread.detach();  // destroyed from its own handler: it ends on its own
  else
    FThread.join();
}

TThreadTimer& TTimerThread::Timer() const {
  return *FControl->timer;
}

std::uint32_t TTimerThread::Interval() const {
  return FControl->interval;
}

// Both signal under the mutex: once it is released, the thread may run its
// handler, which may destroy this object and its timer at once.
void TTimerThread::Resume() {
  std::lock_guard<std::mutex> lock(FControl->mutex);
  FControl->resumed = true;
  FControl->wake.notify_all();
}

void TTimerThread::Stop() {
  std::lock_guard<std::mutex> lock(FControl->mutex);
  FControl->stopRequested = true;
  FControl->wake.notify_all();
}

bool TTimerThread::Finished() const {
  std::lock_guard<std::mutex> lock(FControl->mutex);
  return FControl->finished;
}

// The thread owns a share of the control block, which keeps it alive when
// the TTimerThread goes first.
void TTimerThread::Execute(std::shared_ptr<TControl> control) {
  const auto interval = std::chrono::milliseconds(control->interval);
  std::unique_lock<std::mutex> lock(control->mutex);
  // Whatever the owner wrote before Resume (its own pointer to this thread
  // included) is visible to the handler from here on.
  control->wake.wait(lock, [&] { return control->resumed || control->stopRequested; });
  auto due = control->start + interval;
  for (;;) {
    if (control->wake.wait_until(lock, due, [&] { return control->stopRequested; })) break;
    lock.unlock();
    bool failed = false;
    try {
      control->handler(*control->timer);
    } catch (...) {
      // The handler's fault ends this run of the timer, not the process.
      failed = true;
    }
    // From here on the timer may be gone: touch only the control block.
    lock.lock();
    if (failed || control->stopRequested) break;
    due = std::chrono::steady_clock::now() + interval;
  }
  control->finished = true;
}

TThreadTimer::~TThreadTimer() {
  FEnabled = false;
  RetireThread();
  // Each stopped thread is joined (waiting for its call in progress) unless
  // it is the calling thread.
  FStopped.clear();
}

void TThreadTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TThreadTimer::SetInterval(std::uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent Value) {
  FOnTimer = std::move(Value);
  UpdateTimer();
}

void TThreadTimer::DoTimer() {
  if (!FOnTimer) return;
  // A copy: the handler may replace itself or destroy this timer.
  const TTimerEvent handler = FOnTimer;
  handler(*this);
}

void TThreadTimer::RetireThread() {
  if (!FThread) return;
  FThread->Stop();
  FStopped.push_back(std::move(FThread));
}

void TThreadTimer::UpdateTimer() {
  const auto now = std::chrono::steady_clock::now();
  RetireThread();
  // Threads that have ended are joined at once; the calling thread is never
  // among them, since it has not ended.
  std::erase_if(FStopped,
                [](const std::unique_ptr<TTimerThread>& thread) { return thread->Finished(); });
  if (FInterval != 0 && FEnabled && FOnTimer) {
    FThread = std::make_unique<TTimerThread>(*this, FInterval, FOnTimer, now);
    FThread->Resume();
  }
}

}  // namespace vortaq
