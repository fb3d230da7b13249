// libFuzzer target: statements of arbitrary text and statements generated
// from the grammar, prepared and run twice in a small database on disk.
#include <cstdio>
#include <cstdlib>

#include "sql_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzSqlExecute(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
