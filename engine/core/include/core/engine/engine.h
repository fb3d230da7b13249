// The engine object: the one object of a process that holds the engine's
// settings, signature, last error, custom functions, service and
// notification slots and session registry, reached through GetDataEngine.
// Uses the base vocabulary and the engine library; the sessions it
// registers and the services it offers are built on it.
#pragma once

#include "core/engine/callbacks.h"
#include "core/engine/data_engine.h"
