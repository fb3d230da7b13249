// libFuzzer target: arbitrary frames against a database server already
// running on 127.0.0.1, its data port in VORTAQ_FUZZ_PORT.
#include <cstdio>
#include <cstdlib>

#include "wire_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* port = std::getenv("VORTAQ_FUZZ_PORT");
  const long value = port != nullptr ? std::strtol(port, nullptr, 10) : 0;
  if (value <= 0 || value > 65535) {
    std::fprintf(stderr, "set VORTAQ_FUZZ_PORT to the server's data port\n");
    std::exit(2);
  }
  vortaq::SetWireFuzzPort(static_cast<std::uint16_t>(value));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string broken = vortaq::FuzzServerWire(Data, Size);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
