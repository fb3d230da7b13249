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
// Grouped (SetGatheredWordsGrouped, on by default): the keys are held by
// word instead, each word's record IDs and numbers (8 bytes a key) in the
// order they came, found through a hash of the word. A load's few
// thousand distinct words are then sorted once, and each word's keys come
// in the order of their IDs already (appends take rising IDs; any word
// whose keys do not is sorted alone), so no run of keys is sorted. Clear
// keeps the words and their room, emptied, while they take at most what
// the caller keeps; the next batch's words, mostly the same, are found
// there.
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

// Whether gathered words are held grouped by word (see above). Set it
// while no cursor holds gathered keys.
void SetGatheredWordsGrouped(bool On);
bool GatheredWordsGrouped();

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
    if (FCount == 0 && FGrouped != GatheredWordsGrouped()) ChangeWay();
    if (FGrouped) {
      AddToGroup(Word);
      return;
    }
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
    if (FGrouped) return FOrderAt < FOrder.size() ? &FCurrent : nullptr;
    return FHeap.empty() ? nullptr : &FRuns[FHeap.front()][FAt[FHeap.front()]];
  }
  void Pop();

 private:
  // One word's keys: its parts and, in the order they came, each key's
  // record ID and number.
  struct TPosting {
    std::uint32_t ID;
    std::int32_t Number;
  };
  struct TWordGroup {
    std::uint64_t Head;
    std::uint64_t Next;
    std::vector<TPosting> Postings;
  };
  // Frees all room and takes the other way of holding keys.
  void ChangeWay();
  void AddToGroup(const TGatheredWordKey& Word);
  // The group of the word, made when new.
  TWordGroup& Group(std::uint64_t Head, std::uint64_t Next);
  void GrowSlots();
  // FCurrent from the walk's group and posting.
  void TakeCurrent();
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
  // Grouped: the words, the hash slots (a group's index + 1, 0 free; a
  // power of two in size), and the walk: the groups holding keys in word
  // order, the group and the key it stands at.
  bool FGrouped = false;
  std::vector<TWordGroup> FGroups;
  std::vector<std::uint32_t> FSlots;
  std::vector<std::uint32_t> FOrder;
  std::size_t FOrderAt = 0;
  std::size_t FPostingAt = 0;
  TGatheredWordKey FCurrent{};
};

}  // namespace vortaq
