#include "library/keys/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>

#include "base/fast_paths.h"
#include "library/objects/thread_blocks.h"


namespace vortaq {
namespace {

// Empty and full words, the common ones in sparse and dense selections,
// are counted without a population count (a library call on plain x86-64).
std::uint32_t SelectedIn(std::uint32_t word) {
  if (word == 0) return 0;
  if (word == ~0u) return 32;
  return static_cast<std::uint32_t>(std::popcount(word));
}

// The bit number of the Remaining-th lowest selected bit of Word, which
// holds at least that many.
std::uint32_t NthLowest(std::uint32_t word, std::uint32_t remaining) {
  if (word == ~0u) return remaining - 1;
  for (; remaining > 1; --remaining) word &= word - 1;  // drop the lowest selected
  return static_cast<std::uint32_t>(std::countr_zero(word));
}

// The same from the highest bit down.
std::uint32_t NthHighest(std::uint32_t word, std::uint32_t remaining) {
  if (word == ~0u) return 32 - remaining;
  for (; remaining > 1; --remaining)
    word &= ~(0x80000000u >> std::countl_zero(word));  // drop the highest
  return 31u - static_cast<std::uint32_t>(std::countl_zero(word));
}

std::uint32_t Apply(std::uint32_t a, std::uint32_t b, int op) {
  return op == 0 ? (a & b) : op == 1 ? (a | b) : (a ^ b);
}

// The word buffers of the last bitmaps a thread released, none larger than
// the bound, for its next bitmaps (library/objects/thread_blocks.h).
constexpr std::size_t kKeptWordBuffers = 4;
constexpr std::size_t kKeptWordBufferWords = 16 * 1024;

constinit TThreadBlockKind gWordBuffers =
    TThreadBlockKind::UpTo(kKeptWordBufferWords * sizeof(std::uint32_t), kKeptWordBuffers);

// A buffer of at least Words words: a kept one (the smallest that holds
// them), else a new one. The kept blocks come from operator new[], as the
// buffer's own deleter expects.
std::unique_ptr<std::uint32_t[]> TakeWords(std::size_t Words, std::size_t& Capacity) {
  std::size_t bytes = 0;
  void* block = gWordBuffers.Take(Words * sizeof(std::uint32_t), bytes);
  Capacity = bytes / sizeof(std::uint32_t);
  return std::unique_ptr<std::uint32_t[]>(static_cast<std::uint32_t*>(block));
}

// Keeps a released buffer for the thread's next bitmaps, in place of a
// smaller kept one when all places are taken; else frees it.
void GiveWords(std::unique_ptr<std::uint32_t[]> Buffer, std::size_t Capacity) {
  gWordBuffers.Give(Buffer.release(), Capacity * sizeof(std::uint32_t),
                    FastPathOn(TFastPath::BitmapMemoryKept));
}

}  // namespace

TRecordsBitmap::~TRecordsBitmap() {
  GiveWords(std::move(FBitmap), FCapacity);
}

std::size_t TRecordsBitmap::KeptBuffers() {
  return gWordBuffers.KeptInThread();
}

// The words only grow, as with ResizeBuffer without Shrink; Keep words
// move to a new buffer, the rest of it is left unwritten. Size 0 releases
// the buffer.
void TRecordsBitmap::GrowBuffer(std::uint32_t words) {
  if (words == 0) {
    GiveWords(std::move(FBitmap), FCapacity);
    FBitmap.reset();
    FCapacity = 0;
  } else if (words > FCapacity) {
    // Geometric: a bitmap that follows a growing table one record at a
    // time is not copied whole at every step.
    if (FCapacity > 0 && words - FCapacity < FCapacity / 2) {
      words = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{FCapacity} + FCapacity / 2, UINT32_MAX / 32 + 1));
    }
    std::size_t capacity = 0;
    auto fresh = TakeWords(words, capacity);
    // Only dense words are worth keeping; sparse ones live in the list.
    if (FDense)
      std::copy(FBitmap.get(), FBitmap.get() + std::min<std::size_t>(FNumOfWords, FCapacity),
                fresh.get());
    GiveWords(std::move(FBitmap), FCapacity);
    FBitmap = std::move(fresh);
    FCapacity = capacity;
  }
}

void TRecordsBitmap::MakeDense() {
  if (FDense) return;
  std::uint32_t* words = FBitmap.get();
  if (FNumOfWords > 0) {
    std::fill(words, words + FNumOfWords, FFull ? ~0u : 0u);
    words[FNumOfWords - 1] = BackgroundWord(FNumOfWords - 1);
  }
  for (const TEntry& entry : FEntries) words[entry.Word] = entry.Bits;
  FEntries.clear();
  FFull = false;
  FDense = true;
}

void TRecordsBitmap::MakeEmptySparse(bool full) {
  FEntries.clear();
  FDense = false;
  FFull = full;
}

std::size_t TRecordsBitmap::LowerEntry(std::uint32_t w) const {
  const std::size_t count = FEntries.size();
  // Walks ask word after word: the entry found last, or the one after it,
  // is the answer without a search. The hint is checked, never trusted.
  if (FHint < count) {
    const std::uint32_t hinted = FEntries[FHint].Word;
    if (hinted == w) return FHint;
    if (hinted < w) {
      const std::size_t next = FHint + 1;
      if (next == count) return count;
      if (FEntries[next].Word >= w) return FHint = next;
    } else if (FHint == 0 || FEntries[FHint - 1].Word < w) {
      return FHint;
    }
  }
  const auto at = static_cast<std::size_t>(
      std::lower_bound(FEntries.begin(), FEntries.end(), w,
                       [](const TEntry& entry, std::uint32_t word) { return entry.Word < word; }) -
      FEntries.begin());
  if (at < count) FHint = at;
  return at;
}

std::uint32_t TRecordsBitmap::WordAt(std::uint32_t w) const {
  if (FDense) return FBitmap[w];
  const std::size_t at = LowerEntry(w);
  if (at < FEntries.size() && FEntries[at].Word == w) return FEntries[at].Bits;
  return BackgroundWord(w);
}

void TRecordsBitmap::PutSparseWord(std::uint32_t w, std::uint32_t bits) {
  const std::size_t at = LowerEntry(w);
  const bool listed = at < FEntries.size() && FEntries[at].Word == w;
  const auto place = FEntries.begin() + static_cast<std::ptrdiff_t>(at);
  if (bits == BackgroundWord(w)) {
    if (listed) FEntries.erase(place);
    return;
  }
  if (listed) {
    place->Bits = bits;
    return;
  }
  FEntries.insert(place, TEntry{w, bits});
  if (FEntries.size() > SparseLimit()) MakeDense();
}

// PutSparseWord for one bit, with one search: a lock bitmap sets and
// clears a bit or two at a time, mostly at the end of its list.
void TRecordsBitmap::PutSparseBit(std::uint32_t w, std::uint32_t bit, bool on) {
  const std::size_t count = FEntries.size();
  std::size_t at = count;
  if (count > 0 && FEntries[count - 1].Word >= w) {
    at = FEntries[count - 1].Word == w ? count - 1 : LowerEntry(w);
  }
  const std::uint32_t background = BackgroundWord(w);
  if (at < count && FEntries[at].Word == w) {
    const std::uint32_t bits = on ? FEntries[at].Bits | bit : FEntries[at].Bits & ~bit;
    if (bits != background) {
      FEntries[at].Bits = bits;
    } else if (at + 1 == count) {
      FEntries.pop_back();
    } else {
      FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return;
  }
  const std::uint32_t bits = on ? background | bit : background & ~bit;
  if (bits == background) return;
  if (at == count) {
    FEntries.push_back(TEntry{w, bits});
  } else {
    FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(at), TEntry{w, bits});
  }
  if (FEntries.size() > SparseLimit()) MakeDense();
}

void TRecordsBitmap::SetNumOfBits(std::int32_t value) {
  value = std::max(value, 0);
  if (value == FNumOfBits) return;
  if (value == 0) {
    FNumOfBits = 0;
    FEdgeBits = FAllocatedBits = FNumOfWords = 0;
    GrowBuffer(0);
    FEntries = {};
    FDense = false;
    FFull = false;
    return;
  }
  // A full background would select the records added: they are written
  // out as deselected words instead.
  if (!FDense && FFull && value > FNumOfBits) MakeDense();
  const std::uint32_t oldWords = FNumOfWords;
  const auto bits = static_cast<std::uint32_t>(value);
  GrowBuffer((bits + 31) / 32);
  FNumOfBits = value;
  FEdgeBits = bits % 32;
  FAllocatedBits = (bits + 31) / 32 * 32;
  FNumOfWords = FAllocatedBits / 32;
  if (FDense) {
    if (FNumOfWords > oldWords) {
      std::fill(FBitmap.get() + oldWords, FBitmap.get() + FNumOfWords, 0u);
    } else {
      FBitmap[FNumOfWords - 1] &= LastWordMask();
    }
    return;
  }
  // Sparse: the words above the new size leave the list, the new last word
  // is masked.
  const std::size_t above = LowerEntry(FNumOfWords);
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(above), FEntries.end());
  if (!FEntries.empty() && FEntries.back().Word + 1 == FNumOfWords) {
    const std::uint32_t last = FEntries.back().Bits & LastWordMask();
    FEntries.pop_back();
    PutSparseWord(FNumOfWords - 1, last);
  }
}

void TRecordsBitmap::ClearBit(std::int32_t n) {
  if (n <= 0 || n > FNumOfBits) return;
  const auto i = static_cast<std::uint32_t>(n - 1);
  if (FDense) {
    FBitmap[i / 32] &= ~(1u << (i % 32));
    return;
  }
  PutSparseBit(i / 32, 1u << (i % 32), false);
}

std::int32_t TRecordsBitmap::GetTotalBitsSet() const {
  std::int64_t total = 0;
  if (FDense) {
    for (std::uint32_t w = 0; w < FNumOfWords; ++w) total += SelectedIn(FBitmap[w]);
  } else if (!FFull) {
    for (const TEntry& entry : FEntries) total += SelectedIn(entry.Bits);
  } else {
    total = FNumOfBits;
    for (const TEntry& entry : FEntries)
      total -= std::int64_t{SelectedIn(BackgroundWord(entry.Word))} - SelectedIn(entry.Bits);
  }
  return static_cast<std::int32_t>(total);
}

bool TRecordsBitmap::GetNextBitsSet(std::int32_t& value, std::int32_t numBits) const {
  if (numBits < 1) return false;
  const std::int64_t start = std::int64_t{std::max(value, 0)} + 1;
  if (start > FNumOfBits) return false;
  auto remaining = static_cast<std::uint32_t>(numBits);
  const auto first = static_cast<std::uint32_t>((start - 1) / 32);
  const std::uint32_t firstMask = ~0u << ((start - 1) % 32);
  if (FDense && numBits == 1) {
    // A walk's step: the first selected bit from Start on.
    std::uint32_t w = first;
    std::uint32_t word = FBitmap[w] & firstMask;
    while (word == 0) {
      if (++w >= FNumOfWords) return false;
      word = FBitmap[w];
    }
    value = static_cast<std::int32_t>(std::int64_t{w} * 32 + std::countr_zero(word) + 1);
    return true;
  }
  // Takes word W's share of the count; true when the wanted bit is in it.
  auto found = [&](std::uint32_t w, std::uint32_t word) {
    if (w == first) word &= firstMask;
    if (remaining == 1) {
      // The lowest selected bit, without counting the word's bits.
      if (word == 0) return false;
      value = static_cast<std::int32_t>(std::int64_t{w} * 32 + std::countr_zero(word) + 1);
      return true;
    }
    const std::uint32_t count = SelectedIn(word);
    if (count < remaining) {
      remaining -= count;
      return false;
    }
    value = static_cast<std::int32_t>(std::int64_t{w} * 32 + NthLowest(word, remaining) + 1);
    return true;
  };
  if (FDense) {
    for (std::uint32_t w = first; w < FNumOfWords; ++w)
      if (found(w, FBitmap[w])) return true;
    return false;
  }
  std::size_t at = LowerEntry(first);
  if (!FFull) {
    // Only the listed words hold selected records.
    for (; at < FEntries.size(); ++at) {
      if (found(FEntries[at].Word, FEntries[at].Bits)) {
        FHint = at;  // the next step starts here
        return true;
      }
    }
    return false;
  }
  for (std::uint32_t w = first; w < FNumOfWords; ++w) {
    std::uint32_t word = BackgroundWord(w);
    if (at < FEntries.size() && FEntries[at].Word == w) word = FEntries[at++].Bits;
    if (found(w, word)) return true;
  }
  return false;
}

std::size_t TRecordsBitmap::TakeNextBitsSet(std::int32_t& value, std::int32_t* out,
                                            std::size_t max) const {
  std::size_t taken = 0;
  const std::int64_t start = std::int64_t{std::max(value, 0)} + 1;
  if (!FDense || max == 0 || start > FNumOfBits) {
    while (taken < max && GetNextBitsSet(value, 1)) out[taken++] = value;
    return taken;
  }
  // Dense: the words' bits lowest first, without a search per record.
  std::uint32_t w = static_cast<std::uint32_t>((start - 1) / 32);
  std::uint32_t word = FBitmap[w] & (~0u << ((start - 1) % 32));
  for (;;) {
    while (word != 0 && taken < max) {
      out[taken++] = static_cast<std::int32_t>(std::int64_t{w} * 32 + std::countr_zero(word) + 1);
      word &= word - 1;
    }
    if (taken == max || ++w >= FNumOfWords) break;
    word = FBitmap[w];
  }
  if (taken > 0) value = out[taken - 1];
  return taken;
}

void TRecordsBitmap::ClearRange(std::int32_t from, std::int32_t to) {
  from = std::max(from, 1);
  to = std::min(to, FNumOfBits);
  if (from > to) return;
  if (!FDense) {
    std::int32_t n = from - 1;
    while (GetNextBitsSet(n, 1) && n <= to) ClearBit(n);
    return;
  }
  const auto first = static_cast<std::uint32_t>(from - 1);
  const auto last = static_cast<std::uint32_t>(to - 1);
  for (std::uint32_t w = first / 32; w <= last / 32; ++w) {
    std::uint32_t mask = ~0u;
    if (w == first / 32) mask &= ~0u << (first % 32);
    if (w == last / 32) mask &= ~0u >> (31 - last % 32);
    FBitmap[w] &= ~mask;
  }
}

bool TRecordsBitmap::GetPreviousBitsSet(std::int32_t& value, std::int32_t numBits) const {
  if (numBits < 1 || value <= 1) return false;
  const std::int32_t start = std::min(value - 1, FNumOfBits);
  if (start < 1) return false;
  auto remaining = static_cast<std::uint32_t>(numBits);
  const auto first = static_cast<std::uint32_t>(start - 1) / 32;
  // Bits 0 to (start - 1) mod 32; a shift by 32 wraps 2u to 0, so a whole
  // word gives 0 - 1, all ones.
  const std::uint32_t firstMask = (2u << ((start - 1) % 32)) - 1;
  auto found = [&](std::uint32_t w, std::uint32_t word) {
    if (w == first) word &= firstMask;
    const std::uint32_t count = SelectedIn(word);
    if (count < remaining) {
      remaining -= count;
      return false;
    }
    value = static_cast<std::int32_t>(std::int64_t{w} * 32 + NthHighest(word, remaining) + 1);
    return true;
  };
  if (FDense) {
    for (std::uint32_t w = first + 1; w-- > 0;)
      if (found(w, FBitmap[w])) return true;
    return false;
  }
  // The entries after the start word are of no concern.
  std::size_t at = LowerEntry(first + 1);
  if (!FFull) {
    while (at-- > 0) {
      if (found(FEntries[at].Word, FEntries[at].Bits)) {
        FHint = at;  // the next step back starts here
        return true;
      }
    }
    return false;
  }
  for (std::uint32_t w = first + 1; w-- > 0;) {
    std::uint32_t word = BackgroundWord(w);
    if (at > 0 && FEntries[at - 1].Word == w) word = FEntries[--at].Bits;
    if (found(w, word)) return true;
  }
  return false;
}

void TRecordsBitmap::CombineSparse(const TRecordsBitmap& source, TOp op) {
  // Selecting within an empty background: only this list's words can stay,
  // each looked up in the source (a join filter's few words against a
  // longer selection).
  if (op == TOp::And && !FFull && FEntries.size() * 4 < source.FEntries.size()) {
    std::size_t kept = 0;
    for (const TEntry& entry : FEntries) {
      const std::uint32_t bits = entry.Bits & source.WordAt(entry.Word);
      if (bits != 0) FEntries[kept++] = TEntry{entry.Word, bits};
    }
    FEntries.resize(kept);
    return;
  }
  const int how = static_cast<int>(op);
  const bool full = (Apply(FFull ? 1u : 0u, source.FFull ? 1u : 0u, how) & 1u) != 0;
  std::vector<TEntry> result;
  result.swap(FScratch);
  result.clear();
  std::size_t i = 0;
  std::size_t j = 0;
  const std::vector<TEntry>& other = source.FEntries;
  while (i < FEntries.size() || j < other.size()) {
    const std::uint32_t w = std::min(i < FEntries.size() ? FEntries[i].Word : FNumOfWords,
                                     j < other.size() ? other[j].Word : FNumOfWords);
    std::uint32_t a = BackgroundWord(w);
    std::uint32_t b = source.BackgroundWord(w);
    if (i < FEntries.size() && FEntries[i].Word == w) a = FEntries[i++].Bits;
    if (j < other.size() && other[j].Word == w) b = other[j++].Bits;
    const std::uint32_t bits = Apply(a, b, how);
    const std::uint32_t background = !full ? 0u : w + 1 == FNumOfWords ? LastWordMask() : ~0u;
    if (bits != background) result.push_back(TEntry{w, bits});
  }
  FEntries.swap(result);
  FScratch.swap(result);
  FFull = full;
  if (FEntries.size() > SparseLimit()) MakeDense();
}

void TRecordsBitmap::Combine(const TRecordsBitmap& source, TOp op) {
  if (FNumOfWords == 0) return;
  if (&source == this) {
    if (op == TOp::Xor) ClearBits();
    return;
  }
  // Two short lists of the same size merge without touching other words.
  if (!FDense && !source.FDense && source.FNumOfBits == FNumOfBits) {
    CombineSparse(source, op);
    return;
  }
  // Selecting with a short list over an empty background: only the listed
  // words can stay selected, whichever side holds the list.
  if (op == TOp::And && source.FNumOfBits == FNumOfBits) {
    if (!FDense && !FFull) {
      std::size_t kept = 0;
      for (const TEntry& entry : FEntries) {
        const std::uint32_t bits = entry.Bits & source.WordAt(entry.Word);
        if (bits != 0) FEntries[kept++] = TEntry{entry.Word, bits};
      }
      FEntries.resize(kept);
      return;
    }
    if (FDense && !source.FDense && !source.FFull) {
      FEntries.clear();
      for (const TEntry& entry : source.FEntries) {
        const std::uint32_t bits = entry.Bits & FBitmap[entry.Word];
        if (bits != 0) FEntries.push_back(TEntry{entry.Word, bits});
      }
      FDense = false;
      FFull = false;
      return;
    }
  }
  MakeDense();
  const int how = static_cast<int>(op);
  std::uint32_t* words = FBitmap.get();
  const std::uint32_t shared = std::min(FNumOfWords, source.FNumOfWords);
  if (source.FDense) {
    for (std::uint32_t w = 0; w < shared; ++w) words[w] = Apply(words[w], source.FBitmap[w], how);
  } else {
    std::size_t at = 0;
    for (std::uint32_t w = 0; w < shared; ++w) {
      std::uint32_t s = source.BackgroundWord(w);
      while (at < source.FEntries.size() && source.FEntries[at].Word < w) ++at;
      if (at < source.FEntries.size() && source.FEntries[at].Word == w)
        s = source.FEntries[at].Bits;
      words[w] = Apply(words[w], s, how);
    }
  }
  // Words the source does not cover are deselected there.
  if (op == TOp::And) std::fill(words + shared, words + FNumOfWords, 0u);
  words[FNumOfWords - 1] &= LastWordMask();
}

void TRecordsBitmap::AndBits(const TRecordsBitmap& source) {
  Combine(source, TOp::And);
}

void TRecordsBitmap::OrBits(const TRecordsBitmap& source) {
  Combine(source, TOp::Or);
}

void TRecordsBitmap::XorBits(const TRecordsBitmap& source) {
  Combine(source, TOp::Xor);
}

void TRecordsBitmap::NotBits() {
  if (FNumOfWords == 0) return;
  if (FDense) {
    for (std::uint32_t w = 0; w < FNumOfWords; ++w) FBitmap[w] = ~FBitmap[w];
    FBitmap[FNumOfWords - 1] &= LastWordMask();
    return;
  }
  // The background flips and every listed word with it; none can equal the
  // new background, as none equalled the old one.
  FFull = !FFull;
  for (TEntry& entry : FEntries) {
    entry.Bits = ~entry.Bits;
    if (entry.Word + 1 == FNumOfWords) entry.Bits &= LastWordMask();
  }
}

void TRecordsBitmap::ClearBits() {
  MakeEmptySparse(false);
}

void TRecordsBitmap::SetBits() {
  MakeEmptySparse(FNumOfWords > 0);
}

void TRecordsBitmap::Assign(const TRecordsBitmap& source) {
  if (&source == this) return;
  if (source.FNumOfBits == 0) {
    SetNumOfBits(0);
    return;
  }
  // The old words are not kept: nothing of them survives the copy.
  FEntries.clear();
  FDense = false;
  GrowBuffer(source.FNumOfWords);
  FNumOfBits = source.FNumOfBits;
  FEdgeBits = source.FEdgeBits;
  FAllocatedBits = source.FAllocatedBits;
  FNumOfWords = source.FNumOfWords;
  FFull = source.FFull;
  FDense = source.FDense;
  if (FDense) {
    std::copy(source.FBitmap.get(), source.FBitmap.get() + FNumOfWords, FBitmap.get());
  } else {
    FEntries = source.FEntries;
  }
}

}  // namespace vortaq
