// Host hooks: the application's code run inside the engine. Custom
// functions for filters and SQL (the registry the expression machinery
// calls), triggers around record operations and error hooks that decide
// whether a failed operation fails, aborts silently or is retried. Uses the
// engine object, the session's inside-engine mark and the expression
// machinery's host roles.
#pragma once

#include "core/hooks/custom_functions.h"
#include "core/hooks/record_hooks.h"
