// Runs of gathered word keys: see cursor/text/gathered_words.h.
#include "cursor/text/gathered_words.h"

#include <algorithm>
#include <utility>

namespace vortaq {
namespace {

// The order as a type of its own, so that the sort calls it in line
// rather than through a pointer to the function.
constexpr auto kLess = [](const TGatheredWordKey& A, const TGatheredWordKey& B) {
  return GatheredWordLess(A, B);
};

}  // namespace

void TGatheredWords::NewRun() {
  // The run that filled is sorted now, while it is still warm.
  if (!FRuns.empty() && FSorted < FRuns.size()) {
    std::sort(FRuns.back().begin(), FRuns.back().end(), kLess);
    FSorted = FRuns.size();
  }
  if (!FSpare.empty()) {
    FRuns.push_back(std::move(FSpare.back()));
    FSpare.pop_back();
    return;
  }
  const std::size_t room =
      FRuns.empty() ? kFirstRunWords : std::min(kRunWords, 2 * FRuns.back().capacity());
  FRuns.emplace_back().reserve(room);
  FBytes += room * sizeof(TGatheredWordKey);
}

void TGatheredWords::Clear(std::size_t KeepBytes) {
  std::size_t kept = 0;
  for (const std::vector<TGatheredWordKey>& run : FSpare) {
    kept += run.capacity() * sizeof(TGatheredWordKey);
  }
  for (std::vector<TGatheredWordKey>& run : FRuns) {
    const std::size_t bytes = run.capacity() * sizeof(TGatheredWordKey);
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

void TGatheredWords::Start() {
  for (std::size_t r = FSorted; r < FRuns.size(); ++r) {
    std::sort(FRuns[r].begin(), FRuns[r].end(), kLess);
  }
  FSorted = FRuns.size();
  FAt.assign(FRuns.size(), 0);
  FHeap.clear();
  const auto after = [this](std::uint32_t A, std::uint32_t B) { return HeapAfter(A, B); };
  for (std::size_t r = 0; r < FRuns.size(); ++r) {
    if (!FRuns[r].empty()) FHeap.push_back(static_cast<std::uint32_t>(r));
  }
  std::make_heap(FHeap.begin(), FHeap.end(), after);
}

void TGatheredWords::Pop() {
  // The top run moves on (or leaves), and its next key sinks to its place:
  // one pass down, rather than a pop and a push through the whole heap.
  const std::uint32_t run = FHeap.front();
  if (++FAt[run] == FRuns[run].size()) {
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
    if (!GatheredWordLess(*least, key)) break;
    FHeap[at] = FHeap[child];
    at = child;
  }
  FHeap[at] = sinking;
}

}  // namespace vortaq
