#include "fileservice/allowed_peers.h"

#include <arpa/inet.h>

#include <charconv>

namespace vortaq::fileservice {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000000u;
constexpr std::uint32_t kLoopbackMask = 0xFF000000u;

std::uint32_t MaskOf(int bits) {
  return bits == 0 ? 0u : ~std::uint32_t{0} << (32 - bits);
}

std::string Dotted(std::uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace

bool AllowedPeers::Parse(const std::string& text, std::string& error) {
  networks_.clear();
  std::string entry;
  auto take = [&]() {
    if (entry.empty()) return true;
    const auto slash = entry.find('/');
    const std::string host = entry.substr(0, slash);
    int bits = 32;
    if (slash != std::string::npos) {
      const char* first = entry.data() + slash + 1;
      const char* last = entry.data() + entry.size();
      const auto [ptr, ec] = std::from_chars(first, last, bits);
      if (first == last || ec != std::errc() || ptr != last || bits < 0 || bits > 32) {
        error = "\"" + entry + "\" is not an address or a network (a.b.c.d or a.b.c.d/n)";
        return false;
      }
    }
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
      error = "\"" + entry + "\" is not an address or a network (a.b.c.d or a.b.c.d/n)";
      return false;
    }
    const std::uint32_t mask = MaskOf(bits);
    networks_.push_back({ntohl(a.s_addr) & mask, mask});
    entry.clear();
    return true;
  };
  for (const char c : text) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!take()) return false;
    } else {
      entry += c;
    }
  }
  return take();
}

bool AllowedPeers::Allows(std::uint32_t address) const {
  if (networks_.empty()) return (address & kLoopbackMask) == kLoopback;
  for (const Network& n : networks_) {
    if ((address & n.mask) == n.address) return true;
  }
  return false;
}

bool AllowedPeers::Allows(const std::string& dotted) const {
  in_addr a{};
  return inet_pton(AF_INET, dotted.c_str(), &a) == 1 && Allows(ntohl(a.s_addr));
}

std::string AllowedPeers::Text() const {
  if (networks_.empty()) return "127.0.0.0/8";
  std::string text;
  for (const Network& n : networks_) {
    if (!text.empty()) text += ", ";
    int bits = 0;
    for (std::uint32_t m = n.mask; m != 0; m <<= 1) ++bits;
    text += Dotted(n.address) + "/" + std::to_string(bits);
  }
  return text;
}

}  // namespace vortaq::fileservice
