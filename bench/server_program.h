// The database server program as a benchmark runs it: started on a settings
// file with the configuration password in its environment (never on its
// command line), its data port read from its log once it listens, and
// stopped with SIGTERM and waited for when the object ends. Port() is 0
// when the program did not start or did not listen in time.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vortaq::bench {

inline std::string ReadWhole(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TServerProcess {
 public:
  TServerProcess(const std::string& Program, const std::string& Settings, std::string Log,
                 const std::string& ConfigPassword, std::chrono::milliseconds Wait)
      : FLog(std::move(Log)) {
    std::vector<std::string> args{Program, "--settings", Settings};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    std::string password = "VORTAQ_CONFIG_PASSWORD=" + ConfigPassword;
    env.push_back(password.data());
    env.push_back(nullptr);
    if (posix_spawn(&FPid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) {
      FPid = 0;
      return;
    }
    const auto until = std::chrono::steady_clock::now() + Wait;
    const std::string key = "data port 127.0.0.1:";
    while (FPort == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string log = ReadWhole(FLog);
      const std::size_t at = log.find(key);
      if (at != std::string::npos)
        FPort = static_cast<std::uint16_t>(std::atoi(log.c_str() + at + key.size()));
    }
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;
  ~TServerProcess() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    waitpid(FPid, &status, 0);
  }
  pid_t Pid() const { return FPid; }
  std::uint16_t Port() const { return FPort; }
  const std::string& LogFile() const { return FLog; }

 private:
  std::string FLog;
  pid_t FPid = 0;
  std::uint16_t FPort = 0;
};

// The program on free loopback ports, its settings (dbserver.ini) and log
// (server.log) in a folder: what each server benchmark runs, over a
// configuration file of its own. Pid() and Port() are 0 until Start and
// when the program did not listen in time.
class TServerInFolder {
 public:
  pid_t Pid() const { return FProcess ? FProcess->Pid() : 0; }
  std::uint16_t Port() const { return FProcess ? FProcess->Port() : 0; }
  const std::string& LogFile() const { return FLog; }

 protected:
  // ServerLines are more lines of the [server] section, each ending in "\n";
  // Sections, whole sections after the others.
  void Start(const std::string& Program, const std::string& Folder, const std::string& Config,
             const std::string& ServerLines, const std::string& ConfigPassword,
             std::chrono::milliseconds Wait, const std::string& Sections = "") {
    const std::string settings = Folder + "/dbserver.ini";
    FLog = Folder + "/server.log";
    std::filesystem::remove(FLog);
    std::ofstream(settings) << "[server]\nmain_address = 127.0.0.1\nmain_port = 0\nadmin_port = 0\n"
                            << ServerLines << "config_file = " << Config << "\n[log]\ntext = " << FLog
                            << "\n"
                            << Sections;
    FProcess = std::make_unique<TServerProcess>(Program, settings, FLog, ConfigPassword, Wait);
  }

 private:
  std::string FLog;
  std::unique_ptr<TServerProcess> FProcess;
};

}  // namespace vortaq::bench
