// ShortString<N>: the engine's stored short text, a length byte followed by
// room for N 8-bit characters, as it stands in definitions, headers and
// messages. The bytes after the length are not terminated; Assign cuts
// explicitly at N, callers that must refuse a long text check Fits first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vortaq {

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a short text holds at most 255 characters");
  static constexpr std::size_t kCapacity = N;

  std::uint8_t length = 0;
  char chars[N] = {};

  static constexpr bool Fits(std::string_view s) { return s.size() <= N; }

  // Stores s cut to N characters; the unused room is zeroed so stored
  // records are reproducible byte for byte.
  void Assign(std::string_view s) {
    const std::size_t n = s.size() < N ? s.size() : N;
    std::memset(chars, 0, N);
    if (n != 0) std::memcpy(chars, s.data(), n);
    length = static_cast<std::uint8_t>(n);
  }

  // A stored length above the capacity (a damaged record) reads as cut.
  std::string_view View() const { return std::string_view(chars, length <= N ? length : N); }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return length == 0; }
};

// Cuts a text to at most n characters (names to 60, descriptions to 100, ...).
inline std::string CutShortText(std::string_view s, std::size_t n = 255) {
  return std::string(s.substr(0, n));
}

}  // namespace vortaq
