/*
 * Provides recursive locks and events behind pointers, built on the C++ standard library. An event
 * is a flag guarded by a mutex, with a condition variable to wake its waiters. Setting it stays in
 * force until a reset, so one set can release several waits, including later ones. The event calls
 * that return a result report a null pointer through OSSetLastError.
 */
#include "library/os/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "library/os/errors.h"

namespace vortaq {

// A recursive mutex needs no separate set-up or tear-down, so initialise and
// delete only mark the life cycle; the mutex lives as long as the record.
struct TOSCriticalSection {
  std::recursive_mutex mutex;
};

struct TOSEvent {
  std::mutex mutex;
  std::condition_variable signalled;
  bool isSet = false;
};

TOSCriticalSection* OSAllocCriticalSection() {
  return new (std::nothrow) TOSCriticalSection();
}

void OSInitializeCriticalSection(TOSCriticalSection*) {}

void OSEnterCriticalSection(TOSCriticalSection* section) {
  section->mutex.lock();
}

void OSLeaveCriticalSection(TOSCriticalSection* section) {
  section->mutex.unlock();
}

void OSDeleteCriticalSection(TOSCriticalSection*) {}

void OSFreeCriticalSection(TOSCriticalSection*& section) {
  delete section;
  section = nullptr;
}

TOSEvent* OSCreateEvent() {
  auto* event = new (std::nothrow) TOSEvent();
  if (event == nullptr) OSSetLastError(kOSErrorNotEnoughMemory);
  return event;
}

bool OSSetEvent(TOSEvent* event) {
  if (event == nullptr) {
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  {
    // The flag changes under the mutex so that a waiter cannot test it, find it clear and then
    // miss the notification.
    std::lock_guard<std::mutex> lock(event->mutex);
    event->isSet = true;
  }
  event->signalled.notify_all();
  return true;
}

bool OSResetEvent(TOSEvent* event) {
  if (event == nullptr) {
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  std::lock_guard<std::mutex> lock(event->mutex);
  event->isSet = false;
  return true;
}

OSWaitResult OSWaitForEvent(TOSEvent* event, std::uint32_t milliseconds) {
  if (event == nullptr) {
    OSSetLastError(kOSErrorInvalidHandle);
    return wrError;
  }
  std::unique_lock<std::mutex> lock(event->mutex);
  if (milliseconds == kOSInfinite) {
    event->signalled.wait(lock, [event] { return event->isSet; });
    return wrSignaled;
  }
  // The predicate absorbs spurious wake-ups, and its last reading is the result. A time of 0
  // therefore polls the flag.
  const bool isSet = event->signalled.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                               [event] { return event->isSet; });
  return isSet ? wrSignaled : wrTimeout;
}

// No thread may still be waiting on the event here.
void OSCloseEvent(TOSEvent*& event) {
  delete event;
  event = nullptr;
}

}  // namespace vortaq
