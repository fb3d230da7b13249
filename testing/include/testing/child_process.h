// Forked children of the process tests: a body run in a child of its own,
// and how it ended.
#pragma once

#include <sys/types.h>

#include <functional>

namespace vortaq::testing {

// Forks; the child runs Body and exits with what it returns (100 when it
// throws, the exception's text on stderr). Output pending in the parent is
// flushed first, so the child does not write it a second time. The
// parent gets the child's pid.
pid_t StartChild(const std::function<int()>& Body);

// Waits for the child: its exit code, 100 + the signal's number when a
// signal ended it, 99 when it cannot be waited for.
int FinishChild(pid_t Child);

}  // namespace vortaq::testing
