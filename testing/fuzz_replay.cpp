// The replay of fuzzers' entry points; see fuzz_replay.h.
#include "testing/fuzz_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vortaq::testing {

std::vector<Bytes> ReadCorpus(const std::filesystem::path& Folder) {
  std::vector<Bytes> inputs;
  std::vector<std::filesystem::path> files;
  // Subfolders are not entered, and a folder that is missing makes the iterator throw.
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());  // a fixed order, so a fixed run
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

void Feed(FuzzEntry Entry, const Bytes& Input) {
  const std::string broken = Entry(Input.data(), Input.size());
  if (!broken.empty()) {
    std::string hex;
    for (std::uint8_t b : Input) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    // Records the failure without ending the test, so the caller goes on.
    ADD_FAILURE() << broken << "\ninput (" << Input.size() << " bytes): " << hex;
  }
}

void RunEntry(FuzzEntry Entry, const std::vector<Bytes>& Seeds, std::size_t Mutants,
              std::uint64_t Seed, FuzzMutator Mutate) {
  // Every seed is fed, even after one has failed; only the mutants below stop at a failure.
  for (const Bytes& seed : Seeds) Feed(Entry, seed);
  TSequence random(Seed);
  for (std::size_t i = 0; i < Mutants && !::testing::Test::HasFailure(); ++i)
    Feed(Entry, Mutate(Seeds[random.Below(Seeds.size())], random));
}

}  // namespace vortaq::testing
