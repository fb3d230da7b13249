// The signals of a service program run by the service manager: SIGTERM and
// SIGINT stop it, SIGHUP reopens its log file. The main thread takes them
// from a signalfd, so they must be blocked before any thread starts (every
// thread inherits the mask); SIGPIPE is ignored, since a peer that leaves
// in the middle of a write is that connection's error, not the program's.
#pragma once

#include "server/host/host_log.h"

namespace vortaq {

// Blocks SIGTERM, SIGINT and SIGHUP, ignores SIGPIPE, and returns a
// signalfd for the three (-1 with errno set on failure).
int BlockStopSignals();

// Waits on the signalfd until SIGTERM or SIGINT, reopening log at each
// SIGHUP (a failed reopen keeps the old file and says so); logs what it
// stops on, or that the signals could not be read.
void WaitForStopSignal(int signals, THostLog& log);

}  // namespace vortaq
