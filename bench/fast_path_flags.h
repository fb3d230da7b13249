// The fast-path flags every benchmark takes, before its own: --off=NAME,...
// turns those paths off and --on=NAME,... turns them on (the names and
// defaults are base/fast_paths.h's list; "all" names every path); both may
// repeat and apply in order. --fast-paths prints the list and ends. They
// are taken out of argv, so the benchmark's own parsing never sees them; a
// name not in the list ends the program with a message naming it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/fast_paths.h"

namespace vortaq::bench {

inline void TakeFastPathFlags(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool off = std::strncmp(arg, "--off=", 6) == 0;
    const bool on = std::strncmp(arg, "--on=", 5) == 0;
    if (std::strcmp(arg, "--fast-paths") == 0) {
      for (const TFastPathInfo& info : kFastPaths)
        std::printf("%-32.*s %-3s %.*s\n", static_cast<int>(info.Name.size()), info.Name.data(),
                    info.Default ? "on" : "off", static_cast<int>(info.What.size()), info.What.data());
      std::exit(0);
    }
    if (!off && !on) {
      argv[kept++] = argv[i];
      continue;
    }
    try {
      SetFastPaths(arg + (off ? 6 : 5), on);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "%s: %s (--fast-paths lists them)\n", argv[0], e.what());
      std::exit(2);
    }
  }
  argc = kept;
  argv[argc] = nullptr;
}

}  // namespace vortaq::bench

// BENCHMARK_MAIN with the fast-path flags taken first.
#define VORTAQ_BENCHMARK_MAIN()                                         \
  int main(int argc, char** argv) {                                     \
    ::vortaq::bench::TakeFastPathFlags(argc, argv);                     \
    ::benchmark::Initialize(&argc, argv);                               \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    ::benchmark::RunSpecifiedBenchmarks();                              \
    ::benchmark::Shutdown();                                            \
    return 0;                                                           \
  }
