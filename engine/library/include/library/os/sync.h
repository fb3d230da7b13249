// The engine's in-process synchronisation: critical sections and events.
//
// A critical section is a recursive mutex on the heap: the owning thread may
// enter it again and must leave it as often as it entered. Its owner keeps a
// pointer and goes through the whole life cycle: alloc, initialize, enter
// and leave, delete, free.
//
// An event is manual-reset: once set it stays signalled, releasing every
// waiter, until it is reset. It is created non-signalled and unnamed. Waits
// measure time on the monotonic clock, so changes of the wall clock do not
// shorten or stretch them.
//
// Critical sections are the engine's only in-process lock; owners take them
// in the order their own contracts give. Nothing here raises.
#pragma once

#include <cstdint>

namespace vortaq {

struct TOSCriticalSection;
struct TOSEvent;

// A new critical section, ready to be initialised.
TOSCriticalSection* OSAllocCriticalSection();
void OSInitializeCriticalSection(TOSCriticalSection* section);
// Waits for the section and takes it; re-entrant for the owning thread.
void OSEnterCriticalSection(TOSCriticalSection* section);
void OSLeaveCriticalSection(TOSCriticalSection* section);
void OSDeleteCriticalSection(TOSCriticalSection* section);
// Frees the record and sets the variable to nullptr.
void OSFreeCriticalSection(TOSCriticalSection*& section);

// The result of OSWaitForEvent.
enum OSWaitResult : std::uint8_t {
  wrAbandoned = 0,  // never happens here: an event has no owner to die
  wrSignaled = 1,
  wrTimeout = 2,
  wrError = 3,
};

// Wait time meaning "no limit".
inline constexpr std::uint32_t kOSInfinite = 0xFFFFFFFFu;

// A new manual-reset event, non-signalled; nullptr (last error 8) when
// memory runs out.
TOSEvent* OSCreateEvent();
// Signals the event; false (last error 6) for a null event.
bool OSSetEvent(TOSEvent* event);
// Makes the event non-signalled; false (last error 6) for a null event.
bool OSResetEvent(TOSEvent* event);
// Waits until the event is signalled or the milliseconds run out
// (kOSInfinite: no limit). A null event gives wrError with last error 6.
OSWaitResult OSWaitForEvent(TOSEvent* event, std::uint32_t milliseconds);
// Closes the event and sets the variable to nullptr. Nobody may still wait
// on it.
void OSCloseEvent(TOSEvent*& event);

}  // namespace vortaq
