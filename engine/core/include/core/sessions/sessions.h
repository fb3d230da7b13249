// Engine sessions: what a session is to the engine object, to the hooks
// that run application code on its behalf and to the shared tables (lock
// settings, flushing, change detection, and the table passwords it knows).
// Uses the engine object and the library's digests and texts.
#pragma once

#include "core/sessions/data_password.h"
#include "core/sessions/data_session.h"
