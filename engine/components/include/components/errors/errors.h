// The components' errors: the engine exception with the components' raise
// into it, and the fixed messages of the components' own database errors.
// Uses the base vocabulary and, to raise, the engine object.
#pragma once

#include "components/errors/component_messages.h"
#include "components/errors/engine_errors.h"
