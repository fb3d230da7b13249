// Engine sessions: a session's settings, table passwords, open databases
// and hooks. Uses the engine object (cipher, errors, settings) and the
// database directories it opens.
#pragma once

#include "core/sessions/data_password.h"
#include "core/sessions/data_session.h"
