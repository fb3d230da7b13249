// The service programs' signals; the contract is in server/host/stop_signals.h.
#include "server/host/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace vortaq {

int BlockStopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return ::signalfd(-1, &set, SFD_CLOEXEC);
}

void WaitForStopSignal(int signals, THostLog& log) {
  for (;;) {
    signalfd_siginfo info{};
    const ssize_t n = ::read(signals, &info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof info)) {
      log.Line(THostLogLevel::Error,
               std::string("Cannot read the signals (") + std::strerror(errno) + "); stopping");
      return;
    }
    if (info.ssi_signo == SIGHUP) {
      std::string error;
      if (!log.Reopen(error)) log.Line(THostLogLevel::Error, error);
      log.Line(THostLogLevel::Information, "Log reopened");
      continue;
    }
    log.Line(THostLogLevel::Information,
             std::string("Stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
    return;
  }
}

}  // namespace vortaq
