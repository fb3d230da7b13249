/*
 * Runs a function in a forked child and turns the way it ended into one number. StartChild gives
 * the pid that FinishChild waits on, and the step functions let the two processes wait for each
 * other in between. ChildEnvironment stands apart and only builds a list of variables.
 */
#include "testing/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

extern char** environ;

namespace vortaq::testing {

namespace {

std::string NameOf(const std::string& Variable) { return Variable.substr(0, Variable.find('=')); }

}  // namespace

pid_t StartChild(const std::function<int()>& Body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = Body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    std::fflush(nullptr);
    // Leaves without running the exit handlers and static destructors inherited from the parent.
    _exit(code);
  }
  return pid;
}

int FinishChild(pid_t Child) {
  int status = 0;
  if (waitpid(Child, &status, 0) != Child) return 99;
  // A child killed by SIGKILL (9) gives 109.
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& Extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = NameOf(*e);
    bool dropped = name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_INDEX";
    for (const std::string& x : Extra) dropped = dropped || NameOf(x) == name;
    if (!dropped) env.emplace_back(*e);
  }
  env.insert(env.end(), Extra.begin(), Extra.end());
  return env;
}

void TellStep(int Fd) {
  const char c = '1';
  (void)!write(Fd, &c, 1);
}

bool HeardStep(int Fd) {
  char c = 0;
  // The end of the pipe shows only when every copy of its writing end is closed, the waiting
  // process's own included.
  return read(Fd, &c, 1) == 1;
}

}  // namespace vortaq::testing
