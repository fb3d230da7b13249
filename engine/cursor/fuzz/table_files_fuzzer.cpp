// libFuzzer target: table files made of arbitrary bytes, opened, read,
// navigated, verified and repaired.
#include <cstdio>
#include <cstdlib>

#include "table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzTableFiles(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
