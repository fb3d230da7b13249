// The vortaq-dbserver program (or another of the server's programs) run
// as a child process for the programs' tests: its standard output and error go to files of a folder, its
// environment is this process's with some variables added or removed, and
// the test can wait for a text in a file, send signals and wait for the
// exit with a bound.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vortaq::testing {

class ProgramProcess {
 public:
  // Starts Program with Args; Folder receives "stdout.txt" and
  // "stderr.txt". Env entries "NAME=value" are added, "NAME" alone removed.
  ProgramProcess(const std::vector<std::string>& Args, const std::string& Folder,
                 const std::vector<std::string>& Env = {},
                 const std::string& Program = DBSERVER_PROGRAM);
  // Kills a child still running.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int Signo) const;
  // The exit status (0-255), 128 + the signal for a killed child, or -1
  // when it had not ended within Millis (it is then killed).
  int WaitExit(int Millis = 30000);
  bool Running();

  std::string Stdout() const;
  std::string Stderr() const;

  // Runs to the end and gives the exit status (the outputs stay readable).
  static int RunToEnd(const std::vector<std::string>& Args, const std::string& Folder,
                      const std::vector<std::string>& Env, std::string& Out, std::string& Err,
                      const std::string& Program = DBSERVER_PROGRAM);

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool done_ = false;
};

// Waits (at most Millis) until the file holds Text; the file's contents.
bool WaitForText(const std::string& Path, const std::string& Text, int Millis = 30000);
// The port after "<Label> 127.0.0.1:" in the log (0 when missing), as the
// program logs the ports it listens on.
int LoggedPort(const std::string& Log, const std::string& Label);

}  // namespace vortaq::testing
