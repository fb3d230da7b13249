// libFuzzer target: the SQL grammar over arbitrary text and over statements
// generated from the grammar.
#include <cstdio>
#include <cstdlib>

#include "sql_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzSqlText(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
