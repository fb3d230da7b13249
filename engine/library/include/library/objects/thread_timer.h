// Thread timers: a timer whose handler runs on a thread of its own.
//
// A TThreadTimer calls its OnTimer handler every Interval milliseconds on a
// TTimerThread, with no synchronisation with any other thread; whatever the
// handler touches needs its owner's locking. The keep-alive timer of a
// remote session and the server's housekeeping timers are its users.
//
// Timing:
//  - The timer runs (exactly one current thread) while Interval is not 0,
//    Enabled is true and a handler is assigned; otherwise it is stopped.
//  - Every change that takes effect (Enabled or Interval to a different
//    value, any assignment of OnTimer) replaces the thread, and the first
//    call comes one full interval after the change. The next wait begins
//    when the handler returns, so calls are Interval plus the handler's run
//    time apart.
//
// Stopping (the guarantees the owner relies on):
//  1. Once a property write that stops or restarts the thread has returned,
//     that thread begins no further handler call. A stop is a flag kept
//     under the thread's mutex and re-checked after every wait and before
//     every call, so it is never lost.
//  2. Such a write does not wait: a call in progress runs to its end.
//  3. The destructor waits for every call in progress on the timer's
//     threads, except on the calling thread itself: a handler may destroy
//     its own timer. After the destructor returns no handler call runs or
//     begins, and the timer's threads have ended or end on their own without
//     touching the timer.
//  4. A stopped thread touches only the control block it shares with its
//     TTimerThread; the timer joins stopped threads when they have ended, so
//     no thread is leaked.
//  5. A handler that throws ends its thread like a stop; the timer calls no
//     handler until a change starts a new thread.
//
// The properties are written by the owner from one thread at a time (the
// handler counts as the owner while it writes them); the timer itself takes
// no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vortaq {

class TThreadTimer;

using TTimerEvent = std::function<void(TThreadTimer& Sender)>;

// One run of a timer: a thread that waits Interval milliseconds, calls the
// handler it was started with and waits again until it is stopped.
class TTimerThread {
 public:
  struct TControl;

  // Creates the thread suspended; once resumed, the first call comes
  // Interval after Start.
  TTimerThread(TThreadTimer& Timer, std::uint32_t Interval, TTimerEvent Handler,
               std::chrono::steady_clock::time_point Start);
  // Stops the thread and waits for it to end, unless it is the calling
  // thread, which is left to end on its own.
  ~TTimerThread();

  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  TThreadTimer& Timer() const;
  std::uint32_t Interval() const;

  // Lets the thread run. The owner resumes it after storing it, so that the
  // handler sees the owner's state as it was at this point.
  void Resume();

  // Asks the thread to end; it begins no handler call after this returns.
  // Does not wait.
  void Stop();

  // True once the thread has left its loop (stopped, or its handler threw).
  bool Finished() const;

 private:
  static void Execute(std::shared_ptr<TControl> Control);

  std::shared_ptr<TControl> FControl;
  std::thread FThread;
};

class TThreadTimer {
 public:
  // Interval 1000, Enabled false, no handler, no thread.
  TThreadTimer() = default;
  // Stops the timer and waits for handler calls in progress (see above).
  ~TThreadTimer();

  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);

  std::uint32_t Interval() const { return FInterval; }
  void SetInterval(std::uint32_t Value);

  const TTimerEvent& OnTimer() const { return FOnTimer; }
  // Always restarts the period, even for the same handler.
  void SetOnTimer(TTimerEvent Value);

  // Runs the handler, when one is assigned, on the calling thread with this
  // timer as sender. The timer thread runs the handler it was started with,
  // which is the assigned one unless a change is replacing the thread.
  void DoTimer();

  // Stops the present thread, if any, and starts a new one when the timer
  // should run.
  void UpdateTimer();

 private:
  void RetireThread();

  std::uint32_t FInterval = 1000;
  bool FEnabled = false;
  TTimerEvent FOnTimer;
  std::unique_ptr<TTimerThread> FThread;
  // Stopped threads not yet known to have ended.
  std::vector<std::unique_ptr<TTimerThread>> FStopped;
};

}  // namespace vortaq
