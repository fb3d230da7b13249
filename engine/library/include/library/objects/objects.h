// Engine objects shared across threads or handed to remote clients: safe
// objects named by handle, and timers that run their handler on a thread of
// their own. Uses the base vocabulary (the signature) and standard threads.
#pragma once

#include "library/objects/safe_object.h"
#include "library/objects/thread_timer.h"
