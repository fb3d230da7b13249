// libFuzzer target: table streams of arbitrary bytes loaded into a table.
#include <cstdio>
#include <cstdlib>

#include "transfer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzLoadStream(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
