// TEventCommand: what a scheduled event does on this host, the program
// "<command dir>/<event name>" run with the event's name as its argument.
//
// The program is started with posix_spawn (no shell, so nothing in a name
// is ever interpreted), in a process group of its own, with standard input
// from /dev/null, every signal unblocked and the server's handled signals
// back at their defaults. The event completed when the program exits with
// status 0 within the time-out. At the time-out, or when Cancel is called
// (the server stopping), the whole process group is killed and the run
// did not complete.
//
// An event name that could leave the folder (empty, ".", "..", holding "/"
// or "\" or a control character) or that names no executable file runs
// nothing and did not complete. Run may be called by several threads at
// once, each with its own event.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace vortaq {

class TEventCommand {
 public:
  enum class TOutcome { Completed, Failed, TimedOut, Cancelled, NoCommand, NotStarted };

  TEventCommand(std::string Folder, std::chrono::milliseconds Timeout);

  // Runs the event's program and waits for it; Detail says why a run did
  // not complete (for the log).
  TOutcome Run(const std::string& EventName, std::string& Detail);
  // Kills every running program and makes later runs start nothing.
  void Cancel() { FCancelled = true; }
  // Programs running now.
  int Running() const { return FRunning; }

  static bool SafeEventName(const std::string& Name);

 private:
  std::string FFolder;
  std::chrono::milliseconds FTimeout;
  std::atomic<bool> FCancelled{false};
  std::atomic<int> FRunning{0};
};

}  // namespace vortaq
