// Engine objects shared across threads or handed to remote clients: safe
// objects named by handle, timers that run their handler on a thread of
// their own, and the memory blocks each thread keeps for its next objects.
// Uses the base vocabulary (the signature) and standard threads.
#pragma once

#include "library/objects/safe_object.h"
#include "library/objects/thread_blocks.h"
#include "library/objects/thread_timer.h"
