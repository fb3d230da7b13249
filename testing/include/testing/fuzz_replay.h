// The replay of a fuzzer's entry point in an ordinary test: its seed corpus
// read in a fixed order, then inputs mutated from the seeds by a fixed
// pseudo-random sequence, so every run feeds the same inputs. An entry
// returns an empty text, or what it found broken; each break is reported as
// a test failure with the input in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vortaq::testing {

using Bytes = std::vector<std::uint8_t>;
using FuzzEntry = std::string (*)(const std::uint8_t*, std::size_t);

// splitmix64: the same sequence on every platform and run.
class TSequence {
 public:
  explicit TSequence(std::uint64_t Seed) : FState(Seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number below n (n > 0).
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t FState;
};

// One input made from a seed with the sequence's help.
using FuzzMutator = Bytes (*)(Bytes Input, TSequence& Random);

// The regular files of Folder, sorted by name.
std::vector<Bytes> ReadCorpus(const std::filesystem::path& Folder);

#ifdef FUZZ_CORPUS_DIR
// A seed corpus of the calling fuzzer's corpus folder.
inline std::vector<Bytes> ReadCorpus(const char* Folder) {
  return ReadCorpus(std::filesystem::path(FUZZ_CORPUS_DIR) / Folder);
}
#endif

// One input through Entry.
void Feed(FuzzEntry Entry, const Bytes& Input);

// Seeds, then Mutants inputs each made by Mutate from a seed picked by the
// sequence started at Seed; stops at the first failure.
void RunEntry(FuzzEntry Entry, const std::vector<Bytes>& Seeds, std::size_t Mutants,
              std::uint64_t Seed, FuzzMutator Mutate);

}  // namespace vortaq::testing
