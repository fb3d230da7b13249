// TGatheredWords: compact word keys an append keeps back from the word
// index (cursor/text/text_words.cpp), held in runs of a bounded size and
// read back merged, in key order.
//
// A load keeps hundreds of thousands of keys. One growing array would copy
// each key again at every doubling and fault in fresh memory for the
// copies; here a kept key is written once and never moves. Runs grow from
// small (a transaction of a few records takes little) to kRunWords; a run
// is sorted when it fills, while it is still in the processor's caches,
// and the last one when the keys are read back. The room of the runs read
// may be kept for the next keys (Clear), up to a bound the caller names.
//
// Order: (Head, Next, ID), the order of the keys they stand for. Keys are
// distinct (the record ID ends each), so the merge gives the one order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vortaq {

// A gathered word key under no locale whose word holds at most 14 bytes:
// the parts that make the key again, in the order the keys sort.
struct TGatheredWordKey {
  std::uint64_t Head;  // key bytes 1-8, big-endian
  std::uint64_t Next;  // key bytes 9-16
  std::uint32_t ID;    // the record ID's key bytes
  std::int32_t Number;
};

inline bool GatheredWordLess(const TGatheredWordKey& A, const TGatheredWordKey& B) {
  if (A.Head != B.Head) return A.Head < B.Head;
  if (A.Next != B.Next) return A.Next < B.Next;
  return A.ID < B.ID;
}

class TGatheredWords {
 public:
  // The first run's room, and the most a run holds (about 768 KiB).
  static constexpr std::size_t kFirstRunWords = 2048;
  static constexpr std::size_t kRunWords = 32768;

  void Add(const TGatheredWordKey& Word) {
    if (FRuns.empty() || FRuns.back().size() == FRuns.back().capacity()) NewRun();
    FRuns.back().push_back(Word);
    ++FCount;
  }
  std::size_t Size() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  // The memory the keys hold (the room of their runs).
  std::size_t Bytes() const { return FBytes; }

  // Forgets the keys; keeps the room of whole runs up to KeepBytes for the
  // next ones.
  void Clear(std::size_t KeepBytes);

  // The keys in order, once: Start sorts what is not sorted yet, then
  // Peek/Pop walk the runs merged. Adding while a walk runs is not allowed.
  void Start();
  const TGatheredWordKey* Peek() const {
    return FHeap.empty() ? nullptr : &FRuns[FHeap.front()][FAt[FHeap.front()]];
  }
  void Pop();

 private:
  void NewRun();
  // Min-heap on each run's next key.
  bool HeapAfter(std::uint32_t A, std::uint32_t B) const {
    return GatheredWordLess(FRuns[B][FAt[B]], FRuns[A][FAt[A]]);
  }

  std::vector<std::vector<TGatheredWordKey>> FRuns;
  // Runs' room kept for the next keys, each of kRunWords.
  std::vector<std::vector<TGatheredWordKey>> FSpare;
  // Runs before this one are sorted.
  std::size_t FSorted = 0;
  std::size_t FCount = 0;
  std::size_t FBytes = 0;
  // The merge: each run's next position, and the runs not yet read out.
  std::vector<std::size_t> FAt;
  std::vector<std::uint32_t> FHeap;
};

}  // namespace vortaq
