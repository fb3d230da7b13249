// How long the shop's session waits for a lock another workstation holds.
//
// The engine's own wait (32,768 tries 3 ms apart) would hold the window
// for minutes; the program waits about a second per attempt instead, and
// the saves then let the clerk wait on or give up (shell/scripts/
// lock_wait.h). One attempt's wait covers the engine's transaction locks
// of this process (local shops) and the session's lock settings, which a
// server honours for the session it runs for us (remote shops). The write
// locks keep the engine's wait: a commit takes them over readers, whose
// reads end by themselves, and a commit must not fail for a long report.
#pragma once

#include <exception>

namespace vortaq::components {
class TVORTAQSession;
}

namespace vortaq::shell {

struct EsperaTrava {
  // One attempt's wait, in milliseconds.
  int tentativa_ms = 1000;
  // The pause between attempts while the waiting window shows.
  int pausa_ms = 250;
};

// The program's setting; the data module reads it when it starts.
EsperaTrava& espera_trava();

// Hands the setting to the engine of this process (through its component
// while inactive, to the running engine itself otherwise) and to the
// session.
void aplica_espera_trava(components::TVORTAQSession& sessao, const EsperaTrava& espera);

// True for the engine's errors of a lock that could not be had or let go
// (10221-10230, 10241, 10258): another workstation holds the data.
bool e_falha_de_trava(const std::exception& erro);

}  // namespace vortaq::shell
