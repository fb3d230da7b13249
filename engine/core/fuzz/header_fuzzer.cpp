// libFuzzer target: the header checks, verifications and repairs of the
// table files over arbitrary headers and definitions.
#include <cstdio>
#include <cstdlib>

#include "header_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzTableHeaders(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
