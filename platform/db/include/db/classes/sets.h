// Small sets over an enumeration, as the framework's Pascal sets: a bit per
// ordinal (at most 64 ordinals), built from a brace list, compared whole.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vortaq::db {

template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  constexpr bool Contains(E e) const { return (bits_ >> Bit(e)) & 1u; }
  constexpr TSet& Include(E e) {
    bits_ |= std::uint64_t{1} << Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    bits_ &= ~(std::uint64_t{1} << Bit(e));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint64_t Bits() const { return bits_; }

  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

  static constexpr TSet FromBits(std::uint64_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }

 private:
  static constexpr unsigned Bit(E e) { return static_cast<unsigned>(e) & 63u; }
  std::uint64_t bits_ = 0;
};

}  // namespace vortaq::db
