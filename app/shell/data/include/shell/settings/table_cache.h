// How much of the shop's tables the engine of this program keeps in
// memory: a workstation setting in megabytes, the environment variable
// ORDENS_SERVICO_CACHE_MB, 64 when it is not set. It is what each table
// file may cache (a BLOB file a quarter of it); a cache fills only with
// what is read, so a small table costs what it holds. Over a server, the
// shop's tables are cached by the server (its own table_cache_mb); this
// setting then covers the workstation's own tables and its query results.
#pragma once

namespace vortaq::shell {

inline constexpr char kVariavelCacheMb[] = "ORDENS_SERVICO_CACHE_MB";
inline constexpr int kCacheMbPadrao = 64;

// The setting from its text: a whole number from 1 to 2047; anything else
// (null, empty, out of range, not a number) gives kCacheMbPadrao.
int le_cache_mb(const char* texto);

// Hands the workstation's setting to the engine of this process; the table
// files opened from then on take it. The process's shared block cache is
// switched off: the table caches are the one copy of what is read.
void aplica_cache_tabelas();

}  // namespace vortaq::shell
