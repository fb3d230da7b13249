#include "support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/temp_folder.h"

extern char** environ;

namespace vortaq::testing {

ProgramProcess::ProgramProcess(const std::vector<std::string>& Args, const std::string& Folder,
                               const std::vector<std::string>& Env, const std::string& Program)
    : folder_(Folder) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& change : Env)
      replaced = replaced || change.substr(0, change.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& change : Env) {
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  std::vector<std::string> args{Program};
  args.insert(args.end(), Args.begin(), Args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (Folder + "/stdout.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (Folder + "/stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts with no signal blocked whatever this thread blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    WaitExit(10000);
  }
}

void ProgramProcess::Signal(int Signo) const {
  if (pid_ > 0) ::kill(pid_, Signo);
}

bool ProgramProcess::Running() {
  if (pid_ <= 0 || done_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    done_ = true;
    return false;
  }
  return true;
}

int ProgramProcess::WaitExit(int Millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis);
  while (Running()) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      done_ = true;
      status_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string ProgramProcess::Stdout() const {
  return ReadSystemFile(folder_ + "/stdout.txt");
}
std::string ProgramProcess::Stderr() const {
  return ReadSystemFile(folder_ + "/stderr.txt");
}

int ProgramProcess::RunToEnd(const std::vector<std::string>& Args, const std::string& Folder,
                             const std::vector<std::string>& Env, std::string& Out,
                             std::string& Err, const std::string& Program) {
  ProgramProcess p(Args, Folder, Env, Program);
  const int status = p.WaitExit();
  Out = p.Stdout();
  Err = p.Stderr();
  return status;
}

bool WaitForText(const std::string& Path, const std::string& Text, int Millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis);
  while (ReadSystemFile(Path).find(Text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int LoggedPort(const std::string& Log, const std::string& Label) {
  const std::string key = Label + " 127.0.0.1:";
  const std::size_t at = Log.find(key);
  if (at == std::string::npos) return 0;
  return std::atoi(Log.c_str() + at + key.size());
}

}  // namespace vortaq::testing
