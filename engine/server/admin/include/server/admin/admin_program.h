// vortaq-dbadmin: a database server's administration from the shell,
// through its administration port (an enciphered connection and an
// administrator's log-in), one command a run.
//
// Exit codes: 0 done; 1 the server refused the command (its error is
// printed); 2 a wrong command line, or a password that could not be read;
// 3 the server could not be reached or refused the log-in.
#pragma once

namespace vortaq {

int AdminProgramMain(int argc, char** argv);

}  // namespace vortaq
