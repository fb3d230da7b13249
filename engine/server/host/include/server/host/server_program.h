// The vortaq-dbserver program: a database server in the foreground.
//
//   vortaq-dbserver [--settings FILE]                 run until SIGTERM/SIGINT
//   vortaq-dbserver [--settings FILE] --check         settings and configuration
//                                                      readable? exit 0 or 1
//   vortaq-dbserver [--settings FILE] --dump-config   the configuration, passwords
//                                                      masked
//   vortaq-dbserver --help | --version
// FILE defaults to /etc/vortaq/dbserver.ini (host_settings.h).
//
// Running: the server engine is made from the settings with this
// program's host callbacks (host_callbacks.h); the administration port is
// started, then the data port, and the bound ports are logged. SIGTERM and
// SIGINT stop it: the data port, then the administration port (their
// connections are shut down and their threads joined), running event
// commands killed, the configuration written when changed, then the
// server freed, which closes every session and so rolls back their open
// transactions. SIGHUP reopens a log file. The signals are blocked in
// every thread and read from a signalfd by the main thread, so no work is
// done in a signal handler.
//
// Exit status: 0 after a clean stop (or a good check), 1 for bad settings,
// an unreadable configuration, a failed final save or a wrong command
// line, 2 when a port cannot be bound.
//
// Procedures: a program built on this one gives its procedure handler
// (host_callbacks.h); vortaq-dbserver gives none, so it refuses every
// procedure call with the engine's error naming the procedure.
//
// A configuration file that exists but cannot be read (damaged, or a wrong
// configuration password) stops the start: the engine would otherwise
// serve with its open defaults (any address, the default administrator).
#pragma once

#include "server/host/host_callbacks.h"

namespace vortaq {

inline constexpr char kDefaultSettingsPath[] = "/etc/vortaq/dbserver.ini";

int ServerProgramMain(int argc, char** argv, THostProcedureHandler Procedures = {});

}  // namespace vortaq
