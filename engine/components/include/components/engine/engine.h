// The engine component: the process's one TVORTAQEngine over the engine
// object, with its settings, activation, session list, literal conversions,
// text-index and locale methods, and the unit that makes it and lets an
// application place it. Uses every other concern of the components, the
// engine core and the framework's component model.
#pragma once

#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
