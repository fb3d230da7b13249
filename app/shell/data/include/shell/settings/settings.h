// Workstation settings: the reading rules of "path" and "configs", the data
// folder, the print preview setting and the password policy.
// Uses the data module's local tables.
#pragma once

#include "shell/settings/lock_waits.h"
#include "shell/settings/workstation.h"
