// Forked children of the process tests: a body run in a child of its own,
// and how it ended; the environment of a child that runs this program again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vortaq::testing {

// Forks; the child runs Body and exits with what it returns (100 when it
// throws, the exception's text on stderr). Output pending in the parent is
// flushed first, so the child does not write it a second time. The
// parent gets the child's pid.
pid_t StartChild(const std::function<int()>& Body);

// Waits for the child: its exit code, 100 + the signal's number when a
// signal ended it, 99 when it cannot be waited for.
int FinishChild(pid_t Child);

// This process's environment for this test program run again with a filter
// of its own: without gtest's sharding variables, under which the child
// would run only its share of the cases it names (often none). Each of
// Extra ("NAME=value") replaces or adds its variable.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& Extra = {});

// A step between a test and its child, one byte through a pipe: Tell
// writes it, Heard waits for it (false when the other end closed).
void TellStep(int Fd);
bool HeardStep(int Fd);

}  // namespace vortaq::testing
