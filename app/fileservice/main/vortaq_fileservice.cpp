// vortaq-fileservice: the shop's file service in the foreground, beside the
// database server; it serves the notes, pictures and documents kept in the
// folders of the databases its settings name.
//
//   vortaq-fileservice [--settings FILE]           run until SIGTERM/SIGINT
//   vortaq-fileservice [--settings FILE] --check   settings readable and every
//                                                   folder there? exit 0 or 1
//   vortaq-fileservice --help | --version
// FILE defaults to /etc/vortaq/fileservice.ini (file_service_settings.h).
//
// The log goes where the settings say, as the database server's does; the
// bound port is logged ("Listening: file port A:P, upload port U").
// SIGHUP reopens a log file. The signals are blocked in every thread and
// read from a signalfd by the main thread.
//
// Exit status: 0 after a clean stop (or a good check), 1 for bad settings
// or a wrong command line, 2 when the port cannot be bound.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "fileservice/file_service.h"
#include "fileservice/file_service_settings.h"
#include "server/host/host_log.h"
#include "server/host/stop_signals.h"

namespace {

using namespace vortaq;
using namespace vortaq::fileservice;

constexpr char kProgram[] = "vortaq-fileservice";

constexpr char kUsage[] =
    "Usage: vortaq-fileservice [--settings FILE] [--check]\n"
    "       vortaq-fileservice --help | --version\n"
    "\n"
    "Serves the files of the shop's databases to the workstations, in the\n"
    "foreground until SIGTERM or SIGINT.\n"
    "  --settings FILE  the settings file (default /etc/vortaq/fileservice.ini)\n"
    "  --check          read the settings, print a summary, exit 0 when they are\n"
    "                   good and every folder exists, 1 otherwise\n";

int Fail(const std::string& message, int status = 1) {
  std::cerr << kProgram << ": " << message << "\n";
  return status;
}

int Check(const FileServiceSettings& s) {
  std::cout << "File port: " << (s.address.empty() ? "*" : s.address) << ":" << s.port << "\n"
            << "Upload port of the workstations: " << s.uploadPort << "\n"
            << "Allowed: " << s.allow.Text() << "\n"
            << "Log: " << s.logText << "\n";
  int status = 0;
  for (const auto& [name, folder] : s.databases) {
    struct stat st {};
    const bool there = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::cout << "Database " << EscapeLogText(name) << ": " << folder
              << (there ? "" : " (missing)") << "\n";
    if (!there) status = 1;
  }
  return status;
}

int Run(const FileServiceSettings& settings) {
  THostLog log;
  std::string error;
  if (!log.Open(settings.logText, error)) return Fail(error);
  // Before any thread starts, so every thread inherits the mask.
  const int signals = BlockStopSignals();
  if (signals < 0) return Fail(std::string("signalfd: ") + std::strerror(errno));

  FileService service(settings, [&log](bool warning, const std::string& text) {
    log.Line(warning ? THostLogLevel::Warning : THostLogLevel::Information, text);
  });
  if (!service.Start(error)) {
    log.Line(THostLogLevel::Error, error);
    return Fail(error, 2);
  }
  for (const auto& [name, folder] : settings.databases)
    log.Line(THostLogLevel::Information, "Serving the files of " + name + ": " + folder);
  log.Line(THostLogLevel::Information,
           "Listening: file port " + (settings.address.empty() ? "*" : settings.address) + ":" +
               std::to_string(service.port()) + ", upload port " +
               std::to_string(settings.uploadPort) + ", allowed " + settings.allow.Text());
  WaitForStopSignal(signals, log);
  service.Stop();
  ::close(signals);
  log.Line(THostLogLevel::Information, "Stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string settingsPath = kDefaultSettingsPath;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) {
      settingsPath = argv[++i];
    } else if (arg.rfind("--settings=", 0) == 0) {
      settingsPath = arg.substr(11);
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << kProgram << " 1.0\n";
      return 0;
    } else {
      std::cerr << kProgram << ": unknown or misplaced argument \"" << arg << "\"\n" << kUsage;
      return 1;
    }
  }
  FileServiceSettings settings;
  std::string error;
  if (!ReadFileServiceSettings(settingsPath, settings, error)) return Fail(error);
  return check ? Check(settings) : Run(settings);
}
