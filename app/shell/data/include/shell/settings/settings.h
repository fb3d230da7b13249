// Workstation settings: the reading rules of "path" and "configs", the data
// folder, the print preview setting, the password policy, the lock waits
// and the table caches.
// Uses the data module's local tables.
#pragma once

#include "shell/settings/lock_waits.h"
#include "shell/settings/table_cache.h"
#include "shell/settings/workstation.h"
