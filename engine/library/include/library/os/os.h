// The operating-system layer: the engine's view of the system, with Windows
// semantics built on POSIX.
//
// Files with Windows share modes, non-blocking byte-range locks shared
// between processes, backslash paths with case-insensitive names, last
// errors in Windows numbering and their engine codes, critical sections,
// events, process facts, owner-held buffers, and giving free memory back. Every routine reports
// failure by result and never raises (OSError only records the pending
// number). Uses the base vocabulary, the code page and path routines of
// texts, and the system.
#pragma once

#include "library/os/buffers.h"
#include "library/os/errors.h"
#include "library/os/free_memory.h"
#include "library/os/files.h"
#include "library/os/locks.h"
#include "library/os/memory_block.h"
#include "library/os/paths.h"
#include "library/os/process.h"
#include "library/os/sync.h"
