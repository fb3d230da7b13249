// Engine sessions: a session's settings, table passwords, open databases
// and hooks, as the engine object, the shared tables and the database
// directories see them. Uses the engine object and the library's digests
// and texts; a session makes and frees its database directories.
#pragma once

#include "core/sessions/data_password.h"
#include "core/sessions/data_session.h"
