// Runs of gathered word keys: see cursor/text/gathered_words.h.
#include "cursor/text/gathered_words.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace vortaq {
namespace {

// Bytes one group takes besides its keys, counted with them in Bytes.
constexpr std::size_t kGroupOverhead = 64;

// The order as a type of its own, so that the sort calls it in line
// rather than through a pointer to the function.
constexpr auto kLess = [](const TGatheredWordKey& A, const TGatheredWordKey& B) {
  return GatheredWordLess(A, B);
};

}  // namespace

void SetGatheredWordsGrouped(bool On) {
  SetFastPath(TFastPath::GatheredWordsGrouped, On);
}

bool GatheredWordsGrouped() {
  return FastPathOn(TFastPath::GatheredWordsGrouped);
}

// Whatever has been gathered is dropped, not converted to the other layout. The groups go first,
// so that Clear finds none and takes its path for runs, which also works FBytes out afresh and so
// forgets the bytes of the groups and slots.
void TGatheredWords::ChangeWay() {
  FGroups = {};
  FSlots = {};
  Clear(0);
  FGrouped = !FGrouped;
}

// A word's head and next part are stored once in its group, and each further record adds only a
// posting.
void TGatheredWords::AddToGroup(const TGatheredWordKey& Word) {
  std::vector<TPosting>& postings = Group(Word.Head, Word.Next).Postings;
  if (postings.size() == postings.capacity()) {
    const std::size_t before = postings.capacity();
    // Room goes 4, 8, 16 and so on: the fifth posting of a word grows it from 4 to 8. The growth
    // is done here rather than left to push_back so that FBytes can count it.
    postings.reserve(std::max<std::size_t>(4, 2 * before));
    FBytes += (postings.capacity() - before) * sizeof(TPosting);
  }
  postings.push_back({Word.ID, Word.Number});
  ++FCount;
}

// Finds the group by open addressing with linear probing, or makes it. The reference lasts only
// until another group is added, since FGroups may then move.
TGatheredWords::TWordGroup& TGatheredWords::Group(std::uint64_t Head, std::uint64_t Next) {
  // At least half the slots stay free, so the probe below must meet a zero. With 1024 slots, the
  // call that finds 512 groups already there (2 * 513 > 1024) doubles them first. The first call
  // finds no slots and makes them, before the mask is taken.
  if (2 * (FGroups.size() + 1) > FSlots.size()) GrowSlots();
  const std::size_t mask = FSlots.size() - 1;
  // GrowSlots must place groups by this same formula, or a lookup would miss a group and make a
  // second one for its word.
  std::size_t at = static_cast<std::size_t>(
                       (Head * 0x9E3779B97F4A7C15u) ^ (Next * 0xC2B2AE3D27D4EB4Fu)) >> 7 & mask;
  for (;; at = (at + 1) & mask) {
    const std::uint32_t slot = FSlots[at];
    // A slot holds the group's index plus one, which leaves zero to mean free.
    if (slot == 0) break;
    TWordGroup& group = FGroups[slot - 1];
    if (group.Head == Head && group.Next == Next) return group;
  }
  FGroups.push_back({Head, Next, {}});
  FSlots[at] = static_cast<std::uint32_t>(FGroups.size());
  FBytes += kGroupOverhead;
  return FGroups.back();
}

void TGatheredWords::GrowSlots() {
  const std::size_t before = FSlots.size();
  // The size starts at 1024 and only doubles, so it stays a power of two, as the masks require.
  FSlots.assign(std::max<std::size_t>(1024, 2 * before), 0);
  FBytes += (FSlots.size() - before) * sizeof(std::uint32_t);
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t g = 0; g < FGroups.size(); ++g) {
    const TWordGroup& group = FGroups[g];
    std::size_t at = static_cast<std::size_t>((group.Head * 0x9E3779B97F4A7C15u) ^
                                              (group.Next * 0xC2B2AE3D27D4EB4Fu)) >> 7 & mask;
    while (FSlots[at] != 0) at = (at + 1) & mask;
    FSlots[at] = static_cast<std::uint32_t>(g + 1);
  }
}

// FOrderAt and FPostingAt must both be in range here; Start and Pop check for the end before
// calling.
void TGatheredWords::TakeCurrent() {
  const TWordGroup& group = FGroups[FOrder[FOrderAt]];
  FCurrent.Head = group.Head;
  FCurrent.Next = group.Next;
  FCurrent.ID = group.Postings[FPostingAt].ID;
  FCurrent.Number = group.Postings[FPostingAt].Number;
}

void TGatheredWords::NewRun() {
  // The run that filled is sorted now, while it is still warm.
  if (!FRuns.empty() && FSorted < FRuns.size()) {
    // Only the last run can be unsorted here, as each earlier one was sorted when its successor
    // was begun. FSorted counts the sorted runs from the front.
    std::sort(FRuns.back().begin(), FRuns.back().end(), kLess);
    FSorted = FRuns.size();
  }
  if (!FSpare.empty()) {
    // A spare run's bytes are already in FBytes, so nothing is added for it.
    FRuns.push_back(std::move(FSpare.back()));
    FSpare.pop_back();
    return;
  }
  const std::size_t room =
      FRuns.empty() ? kFirstRunWords : std::min(kRunWords, 2 * FRuns.back().capacity());
  FRuns.emplace_back().reserve(room);
  FBytes += room * sizeof(TGatheredWordKey);
}

// Forgets the keys but may keep up to KeepBytes of room for the next batch.
void TGatheredWords::Clear(std::size_t KeepBytes) {
  FOrder.clear();
  FOrderAt = 0;
  FPostingAt = 0;
  if (!FGroups.empty()) {
    if (FBytes <= KeepBytes) {
      // The groups and slots stay, so a word that comes again finds its group. Until then its
      // postings are empty, and Start passes over it.
      for (TWordGroup& group : FGroups) group.Postings.clear();
    } else {
      FGroups = {};
      FSlots = {};
      FBytes = 0;
    }
    FCount = 0;
    return;
  }
  std::size_t kept = 0;
  for (const std::vector<TGatheredWordKey>& run : FSpare) {
    kept += run.capacity() * sizeof(TGatheredWordKey);
  }
  for (std::vector<TGatheredWordKey>& run : FRuns) {
    const std::size_t bytes = run.capacity() * sizeof(TGatheredWordKey);
    // Only runs of full size are worth keeping, and the spares already held count towards the
    // limit.
    if (run.capacity() == kRunWords && kept + bytes <= KeepBytes) {
      run.clear();
      FSpare.push_back(std::move(run));
      kept += bytes;
    }
  }
  FRuns.clear();
  FBytes = kept;
  if (kept == 0) {
    FSpare.clear();
    FSpare.shrink_to_fit();
  }
  FSorted = 0;
  FCount = 0;
  FAt.clear();
  FHeap.clear();
}

// Must run after the last key is added and before the first is read: it sorts what is held and
// sets the reading position to the least key.
void TGatheredWords::Start() {
  if (FGrouped) {
    FOrder.clear();
    for (std::size_t g = 0; g < FGroups.size(); ++g) {
      std::vector<TPosting>& postings = FGroups[g].Postings;
      if (postings.empty()) continue;
      FOrder.push_back(static_cast<std::uint32_t>(g));
      const auto byID = [](const TPosting& A, const TPosting& B) { return A.ID < B.ID; };
      // Records added in rising ID order leave their postings sorted already, and the check then
      // saves the sort.
      if (!std::is_sorted(postings.begin(), postings.end(), byID)) {
        std::sort(postings.begin(), postings.end(), byID);
      }
    }
    // Indexes are sorted rather than the groups themselves, because the slots refer to groups by
    // position.
    std::sort(FOrder.begin(), FOrder.end(), [this](std::uint32_t A, std::uint32_t B) {
      const TWordGroup& a = FGroups[A];
      const TWordGroup& b = FGroups[B];
      return a.Head != b.Head ? a.Head < b.Head : a.Next < b.Next;
    });
    FOrderAt = 0;
    FPostingAt = 0;
    if (!FOrder.empty()) TakeCurrent();
    return;
  }
  for (std::size_t r = FSorted; r < FRuns.size(); ++r) {
    std::sort(FRuns[r].begin(), FRuns[r].end(), kLess);
  }
  FSorted = FRuns.size();
  FAt.assign(FRuns.size(), 0);
  FHeap.clear();
  const auto after = [this](std::uint32_t A, std::uint32_t B) { return HeapAfter(A, B); };
  for (std::size_t r = 0; r < FRuns.size(); ++r) {
    // Every run in the heap must have a current key to compare, so empty runs stay out.
    if (!FRuns[r].empty()) FHeap.push_back(static_cast<std::uint32_t>(r));
  }
  std::make_heap(FHeap.begin(), FHeap.end(), after);
}

// Needs a current key: calling it past the end would read outside the order or the heap.
void TGatheredWords::Pop() {
  if (FGrouped) {
    if (++FPostingAt == FGroups[FOrder[FOrderAt]].Postings.size()) {
      FPostingAt = 0;
      if (++FOrderAt == FOrder.size()) return;
    }
    TakeCurrent();
    return;
  }
  // The top run moves on (or leaves), and its next key sinks to its place:
  // one pass down, rather than a pop and a push through the whole heap.
  const std::uint32_t run = FHeap.front();
  if (++FAt[run] == FRuns[run].size()) {
    // The used-up run gives its place to the last one in the heap, which then sinks like any
    // other.
    FHeap.front() = FHeap.back();
    FHeap.pop_back();
    if (FHeap.empty()) return;
  }
  const std::size_t count = FHeap.size();
  const std::uint32_t sinking = FHeap.front();
  const TGatheredWordKey& key = FRuns[sinking][FAt[sinking]];
  std::size_t at = 0;
  for (;;) {
    std::size_t child = 2 * at + 1;
    if (child >= count) break;
    const TGatheredWordKey* least = &FRuns[FHeap[child]][FAt[FHeap[child]]];
    if (child + 1 < count) {
      const TGatheredWordKey& right = FRuns[FHeap[child + 1]][FAt[FHeap[child + 1]]];
      if (GatheredWordLess(right, *least)) {
        ++child;
        least = &right;
      }
    }
    // With 9 sinking over children 7 and 6, the 6 moves up and 9 goes on from its place, until no
    // child is less.
    if (!GatheredWordLess(*least, key)) break;
    FHeap[at] = FHeap[child];
    at = child;
  }
  FHeap[at] = sinking;
}

}  // namespace vortaq
