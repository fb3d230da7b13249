// AllowedPeers: the IPv4 addresses and networks that may use the file
// service. A list is written as in the settings file: entries separated by
// commas or blanks, each a dotted address ("192.168.1.20") or a network in
// CIDR form ("192.168.1.0/24"). An empty list allows the loopback
// (127.0.0.0/8) only, so a service nobody configured serves no one else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortaq::fileservice {

class AllowedPeers {
 public:
  // Reads text; false with error naming the entry it cannot read.
  bool Parse(const std::string& text, std::string& error);
  // address in host byte order.
  bool Allows(std::uint32_t address) const;
  bool Allows(const std::string& dotted) const;
  // The list as "a.b.c.d/n, ..." ("127.0.0.0/8" when empty).
  std::string Text() const;

 private:
  struct Network {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
  };
  std::vector<Network> networks_;
};

}  // namespace vortaq::fileservice
