// libFuzzer target: the packed expression tree reader over arbitrary bytes.
#include <cstdio>
#include <cstdlib>

#include "exp_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzPackedExpTree(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
