// How long the start waits for the database server's first answers (the
// handshake and the log-in) before it says it cannot connect: the
// environment variable ORDENS_SERVICO_ESPERA_SERVIDOR, in seconds, 15 when
// it is not set. A server that accepts and never answers is given up then,
// not after the session's time-out of minutes.
#pragma once

namespace vortaq::shell {

inline constexpr char kVariavelEsperaServidor[] = "ORDENS_SERVICO_ESPERA_SERVIDOR";
inline constexpr int kEsperaServidorPadrao = 15;
inline constexpr int kEsperaServidorMaxima = 300;

// The setting from its text: a whole number from 1 to kEsperaServidorMaxima;
// null gives kEsperaServidorPadrao, anything else -1.
int le_espera_servidor(const char* texto);

}  // namespace vortaq::shell
