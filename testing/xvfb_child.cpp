// This test program run again on a fresh Xvfb display.
#include "testing/xvfb_child.h"

#include "testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace vortaq::testing {
namespace {

namespace fs = std::filesystem;

// Starts Args with this process's environment for a child (ChildEnvironment)
// with ExtraEnv; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& ExtraEnv) {
  std::vector<char*> argv;
  // posix_spawn wants pointers to non-const characters. They point into Args and env, which must
  // outlive the call.
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(ExtraEnv);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument must be the program's path.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

bool DisplayTaken(int N) {
  // Either the lock file or the socket is enough to count the display as taken.
  return fs::exists("/tmp/.X" + std::to_string(N) + "-lock") ||
         fs::exists("/tmp/.X11-unix/X" + std::to_string(N));
}

}  // namespace

TXvfbRun RunChildUnderXvfb(const std::string& ChildFilter, const std::string& ChildFlag,
                           int FirstDisplay, const std::string& Screen) {
  TXvfbRun run;
  for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"}) {
    if (::access(p, X_OK) == 0) {
      run.Server = p;
      break;
    }
  }
  if (run.Server.empty()) return run;
  int display = FirstDisplay;
  while (DisplayTaken(display) && display < FirstDisplay + 20) ++display;
  // From FirstDisplay 90, displays 90 to 109 are tried; reaching 110 means none was free.
  if (display >= FirstDisplay + 20) return run;
  run.Display = ":" + std::to_string(display);
  const pid_t server =
      Spawn({run.Server, run.Display, "-screen", "0", Screen, "-nolisten", "tcp"}, {});
  if (server <= 0) return run;
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
  // Waits up to about ten seconds, 200 times 50 ms, because the server is ready only some time
  // after it was spawned.
  for (int i = 0; i < 200 && !fs::exists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.Up = fs::exists(socket);
  if (run.Up) {
    // The link is resolved here, in the parent, so the child is started by the program's real
    // path.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Later sanitizer options override earlier ones, so this one goes after those inherited.
    const std::string asanOptions =
        "ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : std::string()) +
        "strict_string_checks=0";
    const pid_t child =
        Spawn({self, "--gtest_filter=" + ChildFilter, "--gtest_brief=1"},
              {ChildFlag + "=1", "DISPLAY=" + run.Display, "QT_QPA_PLATFORM=xcb", asanOptions});
    int status = 0;
    // A child ended by a signal fails WIFEXITED and leaves ExitCode at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      run.ExitCode = WEXITSTATUS(status);
    }
  }
  // Also reached when the socket never appeared, so a started server is still stopped; waitpid
  // then reaps it and leaves no zombie.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return run;
}

}  // namespace vortaq::testing
