// The session components through which the application reaches engine
// sessions. Uses the engine component and the engine's sessions.
#pragma once

#include "components/sessions/vortaq_session.h"
