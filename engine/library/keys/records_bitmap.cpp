#include "library/keys/records_bitmap.h"

#include <algorithm>
#include <bit>

namespace vortaq {
namespace {

// Empty and full words, the common ones in sparse and dense selections,
// are counted without a population count (a library call on plain x86-64).
std::uint32_t SelectedIn(std::uint32_t word) {
  if (word == 0) return 0;
  if (word == ~0u) return 32;
  return static_cast<std::uint32_t>(std::popcount(word));
}

}  // namespace

// The words only grow (new ones zero), as with ResizeBuffer without Shrink;
// a vector keeps the bitmap copyable. Size 0 releases them.
void TRecordsBitmap::GrowBuffer(std::uint32_t words) {
  if (words == 0) {
    FBitmap.clear();
    FBitmap.shrink_to_fit();
  } else if (words > FBitmap.size()) {
    FBitmap.resize(words, 0);
  }
}

void TRecordsBitmap::SetNumOfBits(std::int32_t value) {
  value = std::max(value, 0);
  if (value == FNumOfBits) return;
  const std::uint32_t oldWords = FNumOfWords;
  const auto bits = static_cast<std::uint32_t>(value);
  FNumOfBits = value;
  FEdgeBits = bits % 32;
  FAllocatedBits = (bits + 31) / 32 * 32;
  FNumOfWords = FAllocatedBits / 32;
  GrowBuffer(FNumOfWords);
  // Shrinking: deselect every record above the new size.
  if (FNumOfWords > 0 && FNumOfWords <= oldWords) {
    std::fill(FBitmap.begin() + FNumOfWords, FBitmap.begin() + oldWords, 0u);
    FBitmap[FNumOfWords - 1] &= LastWordMask();
  }
}

bool TRecordsBitmap::IsBitSet(std::int32_t n) const {
  if (n <= 0 || n > FNumOfBits) return false;
  const auto i = static_cast<std::uint32_t>(n - 1);
  return (FBitmap[i / 32] >> (i % 32)) & 1u;
}

void TRecordsBitmap::SetBit(std::int32_t n) {
  if (n <= 0 || n > FNumOfBits) return;
  const auto i = static_cast<std::uint32_t>(n - 1);
  FBitmap[i / 32] |= 1u << (i % 32);
}

void TRecordsBitmap::ClearBit(std::int32_t n) {
  if (n <= 0 || n > FNumOfBits) return;
  const auto i = static_cast<std::uint32_t>(n - 1);
  FBitmap[i / 32] &= ~(1u << (i % 32));
}

std::int32_t TRecordsBitmap::GetTotalBitsSet() const {
  std::int64_t total = 0;
  for (std::uint32_t w = 0; w < FNumOfWords; ++w) total += SelectedIn(FBitmap[w]);
  return static_cast<std::int32_t>(total);
}

bool TRecordsBitmap::GetNextBitsSet(std::int32_t& value, std::int32_t numBits) const {
  if (numBits < 1) return false;
  const std::int64_t start = std::int64_t{std::max(value, 0)} + 1;
  if (start > FNumOfBits) return false;
  auto remaining = static_cast<std::uint32_t>(numBits);
  auto w = static_cast<std::uint32_t>((start - 1) / 32);
  std::uint32_t word = FBitmap[w] & (~0u << ((start - 1) % 32));
  for (;;) {
    const std::uint32_t count = SelectedIn(word);
    if (count >= remaining) {
      std::int64_t at;
      if (word == ~0u) {
        at = remaining - 1;
      } else {
        for (; remaining > 1; --remaining) word &= word - 1;  // drop the lowest selected
        at = std::countr_zero(word);
      }
      value = static_cast<std::int32_t>(std::int64_t{w} * 32 + at + 1);
      return true;
    }
    remaining -= count;
    if (++w >= FNumOfWords) return false;
    word = FBitmap[w];
  }
}

bool TRecordsBitmap::GetPreviousBitsSet(std::int32_t& value, std::int32_t numBits) const {
  if (numBits < 1 || value <= 1) return false;
  const std::int32_t start = std::min(value - 1, FNumOfBits);
  if (start < 1) return false;
  auto remaining = static_cast<std::uint32_t>(numBits);
  auto w = static_cast<std::uint32_t>(start - 1) / 32;
  // Bits 0 to (start - 1) mod 32; a shift by 32 wraps 2u to 0, so a whole
  // word gives 0 - 1, all ones.
  std::uint32_t word = FBitmap[w] & ((2u << ((start - 1) % 32)) - 1);
  for (;;) {
    const std::uint32_t count = SelectedIn(word);
    if (count >= remaining) {
      std::int64_t at;
      if (word == ~0u) {
        at = 32 - remaining;
      } else {
        for (; remaining > 1; --remaining)
          word &= ~(0x80000000u >> std::countl_zero(word));  // drop the highest
        at = 31 - std::countl_zero(word);
      }
      value = static_cast<std::int32_t>(std::int64_t{w} * 32 + at + 1);
      return true;
    }
    remaining -= count;
    if (w == 0) return false;
    word = FBitmap[--w];
  }
}

void TRecordsBitmap::AndBits(const TRecordsBitmap& source) {
  for (std::uint32_t w = 0; w < FNumOfWords; ++w) FBitmap[w] &= SourceWord(source, w);
}

void TRecordsBitmap::OrBits(const TRecordsBitmap& source) {
  if (FNumOfWords == 0) return;
  for (std::uint32_t w = 0; w < FNumOfWords; ++w) FBitmap[w] |= SourceWord(source, w);
  FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TRecordsBitmap::XorBits(const TRecordsBitmap& source) {
  if (FNumOfWords == 0) return;
  for (std::uint32_t w = 0; w < FNumOfWords; ++w) FBitmap[w] ^= SourceWord(source, w);
  FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TRecordsBitmap::NotBits() {
  if (FNumOfWords == 0) return;
  for (std::uint32_t w = 0; w < FNumOfWords; ++w) FBitmap[w] = ~FBitmap[w];
  FBitmap[FNumOfWords - 1] &= LastWordMask();
}

void TRecordsBitmap::ClearBits() {
  std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, 0u);
}

void TRecordsBitmap::SetBits() {
  if (FNumOfWords == 0) return;
  std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, ~0u);
  FBitmap[FNumOfWords - 1] = LastWordMask();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& source) {
  if (&source == this) return;
  SetNumOfBits(source.FNumOfBits);
  std::copy(source.FBitmap.begin(), source.FBitmap.begin() + FNumOfWords, FBitmap.begin());
}

}  // namespace vortaq
