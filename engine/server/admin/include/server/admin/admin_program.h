// vortaq-dbadmin: a database server's administration from the shell,
// through its administration port (an enciphered connection and an
// administrator's log-in), one command a run.
//
// Every command that changes something says on standard output what it
// did. One command, recover-administrator, makes no connection: it edits
// the configuration file on the server's machine (administrator_recovery.h).
//
// Exit codes: 0 done; 1 the server refused the command (its error is
// printed); 2 a wrong command line, or a password that could not be read;
// 3 the server could not be reached or refused the log-in (a wrong
// encryption password is said to be one); 4 the configuration file could
// not be changed.
#pragma once

namespace vortaq {

int AdminProgramMain(int argc, char** argv);

}  // namespace vortaq
