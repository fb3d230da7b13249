/*
 * Runs the executable file that bears an event's name in a configured folder, and waits for it to
 * end. Run checks the name, the file and the cancel flag, starts the program in a process group of
 * its own, then polls it until it exits, the time-out passes or the flag is set. The outcome is
 * returned, and Detail explains every outcome except success, which leaves it unchanged.
 */
#include "server/host/event_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

// POSIX leaves this declaration to the program; it hands the server's environment to the command.
extern char** environ;

namespace vortaq {

TEventCommand::TEventCommand(std::string Folder, std::chrono::milliseconds Timeout)
    : FFolder(std::move(Folder)), FTimeout(Timeout) {}

// The name becomes the last part of a path, so it must be a single component: "nightly" passes,
// while "..", "a/b" and names with control characters do not.
bool TEventCommand::SafeEventName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  for (const char c : Name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

TEventCommand::TOutcome TEventCommand::Run(const std::string& EventName, std::string& Detail) {
  if (FFolder.empty() || !SafeEventName(EventName)) {
    Detail = "no command for this event";
    return TOutcome::NoCommand;
  }
  const std::string path = FFolder + "/" + EventName;
  struct stat st {};
  // stat follows links, so a link to an executable regular file counts, but a directory does not.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    Detail = "no command " + path;
    return TOutcome::NoCommand;
  }
  if (FCancelled) {
    Detail = "the server is stopping";
    return TOutcome::Cancelled;
  }

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, defaults;
  // A spawned program inherits blocked and ignored signals. The empty mask and the default actions
  // keep the server's own signal setup from reaching the command.
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child's pid its group number, which the kill(-pid) below relies on to reach
  // the command's own children too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // A command that reads its input gets end of file at once instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char> program(path.begin(), path.end()), argument(EventName.begin(), EventName.end());
  program.push_back('\0');
  argument.push_back('\0');
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    Detail = "cannot start " + path + " (" + std::strerror(spawned) + ")";
    return TOutcome::NotStarted;
  }

  // Each way out below must take this count back, including the early return when waitpid fails.
  ++FRunning;
  const auto deadline = std::chrono::steady_clock::now() + FTimeout;
  int status = 0;
  TOutcome outcome = TOutcome::Failed;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      outcome =
          WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TOutcome::Completed : TOutcome::Failed;
      break;
    }
    if (done < 0 && errno != EINTR) {
      Detail = std::string("lost the command's process (") + std::strerror(errno) + ")";
      --FRunning;
      return TOutcome::Failed;
    }
    // Kept in a variable so that the outcome matches the test: if both apply, the time-out wins
    // over the cancellation.
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (late || FCancelled) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      // Waits for the killed process to be collected, so no zombie remains; an interrupted wait is
      // repeated.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome = late ? TOutcome::TimedOut : TOutcome::Cancelled;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  --FRunning;
  switch (outcome) {
    case TOutcome::Completed:
      break;
    case TOutcome::TimedOut:
      Detail = path + " killed at the time-out";
      break;
    case TOutcome::Cancelled:
      Detail = path + " killed: the server is stopping";
      break;
    default:
      // The exit status is meaningful only after a normal exit; otherwise the signal is reported.
      Detail = WIFEXITED(status)
                   ? path + " exited with status " + std::to_string(WEXITSTATUS(status))
                   : path + " ended by signal " + std::to_string(WTERMSIG(status));
  }
  return outcome;
}

}  // namespace vortaq
