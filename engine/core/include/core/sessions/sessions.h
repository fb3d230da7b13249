// Engine sessions: what a session is to the engine object and to the hooks
// that run application code on its behalf. Uses the engine object.
#pragma once

#include "core/sessions/data_session.h"
