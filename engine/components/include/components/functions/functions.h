// Custom SQL function declarations and the engine records built from them.
// Uses the framework's collections and field types, the engine's function
// definition record and the engine component (for its inactive guard).
#pragma once

#include "components/functions/vortaq_functions.h"
