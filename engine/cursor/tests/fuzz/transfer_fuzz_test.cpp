// A short, deterministic run of the transfer fuzzers' entry points: their
// seed corpus, then inputs mutated from the seeds by a fixed pseudo-random
// sequence (bytes changed, edge values written over counts and lengths,
// cuts, repeated stretches, and for text the characters that steer the
// tokenizer). The real fuzzers run long under clang; this keeps their
// properties and every input they found checked in the normal build.
#include "transfer_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "testing/fuzz_replay.h"

namespace vortaq {
namespace {
namespace transfer_fuzz_test {

using testing::Bytes;
using testing::ReadCorpus;
using testing::RunEntry;
using testing::TSequence;

constexpr std::uint32_t kEdgeValues[] = {
    0,    1,    2,     3,     4,     16,    21,    24,    25,         34,         255,       256,
    1024, 1025, 41800, 42900, 65535, 65536, 40100, 41700, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// Edits common to both kinds of input.
void Edit(Bytes& Input, TSequence& Random) {
  const std::size_t size = Input.size();
  switch (Random.Below(5)) {
    case 0:
      if (size > 1) Input[1 + Random.Below(size - 1)] = static_cast<std::uint8_t>(Random.Next());
      break;
    case 1:
      Input.resize(1 + Random.Below(std::max<std::size_t>(size, 1)));
      break;
    case 2:
      if (size > 1) {
        const std::size_t at = 1 + Random.Below(size - 1);
        const std::size_t n = std::min(size - at, 1 + Random.Below(32));
        Input.erase(Input.begin() + static_cast<std::ptrdiff_t>(at),
                    Input.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
      break;
    case 3:
      if (size > 1) {
        const std::size_t at = 1 + Random.Below(size - 1);
        const std::size_t n = std::min(size - at, 1 + Random.Below(80));
        const Bytes stretch(Input.begin() + static_cast<std::ptrdiff_t>(at),
                            Input.begin() + static_cast<std::ptrdiff_t>(at + n));
        Input.insert(Input.begin() + static_cast<std::ptrdiff_t>(1 + Random.Below(size)),
                     stretch.begin(), stretch.end());
      }
      break;
    default:
      Input[0] = static_cast<std::uint8_t>(Random.Next());
      break;
  }
}

// Streams: mostly edge values over 1, 2 or 4 bytes (counts, sizes, record
// numbers, BLOB lengths), or the common edits.
Bytes MutateStream(Bytes Input, TSequence& Random) {
  const std::size_t edits = 1 + Random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    if (Input.size() > 5 && Random.Below(2) == 0) {
      const std::uint32_t value = kEdgeValues[Random.Below(std::size(kEdgeValues))];
      const std::size_t width = std::size_t{1} << Random.Below(3);
      const std::size_t at = 1 + Random.Below(Input.size() - 1);
      for (std::size_t i = 0; i < width && at + i < Input.size(); ++i)
        Input[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    } else {
      Edit(Input, Random);
    }
  }
  return Input;
}

// Texts: the characters and pieces that steer the tokenizer, or the common
// edits.
Bytes MutateText(Bytes Input, TSequence& Random) {
  static const std::string_view kPieces[] = {"\r\n", "\r",         "\n", "\"", "'", "\"\"",
                                             ";",    ",",          "\t", "|",  " ", "\0",
                                             "x",    "31/12/1999", "-1", "1,5"};
  const std::size_t edits = 1 + Random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    if (Random.Below(2) == 0) {
      const std::string_view piece = kPieces[Random.Below(std::size(kPieces))];
      const std::size_t length = piece == std::string_view("\0", 1) ? 1 : piece.size();
      Input.insert(Input.begin() + static_cast<std::ptrdiff_t>(1 + Random.Below(Input.size())),
                   piece.data(), piece.data() + length);
    } else {
      Edit(Input, Random);
    }
  }
  return Input;
}

TEST(TransferFuzz, LoadStream) {
  const std::vector<Bytes> seeds = ReadCorpus("load_stream");
  ASSERT_FALSE(seeds.empty());
  RunEntry(&FuzzLoadStream, seeds, 3000, 0x5EED0001, &MutateStream);
}

TEST(TransferFuzz, ImportText) {
  const std::vector<Bytes> seeds = ReadCorpus("import_text");
  ASSERT_FALSE(seeds.empty());
  RunEntry(&FuzzImportText, seeds, 1500, 0x5EED0002, &MutateText);
}

// The seeds reach the records: each valid one changes the table (three
// records before each input) as its records say.
TEST(TransferFuzz, SeedsReachTheRecords) {
  struct Case {
    const char* folder;
    const char* name;
    std::int32_t count;
  };
  const Case cases[] = {
      {"load_stream", "data_two_records", 5},  // two appended
      {"load_stream", "copy_records", 5},      // two copied
      {"load_stream", "changes", 3},           // one deleted, one inserted
      {"load_stream", "old_version", 4},
      {"import_text", "lines", 6},
      {"import_text", "header", 5},
      {"import_text", "skip_column", 5},
      {"import_text", "tabs", 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    bool found = false;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(FUZZ_CORPUS_DIR) / k.folder)) {
      if (entry.path().filename() != k.name) continue;
      found = true;
      std::ifstream in(entry.path(), std::ios::binary);
      const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const bool stream = std::string_view(k.folder) == "load_stream";
      EXPECT_EQ(stream ? FuzzLoadStream(seed.data(), seed.size())
                       : FuzzImportText(seed.data(), seed.size()),
                "");
      EXPECT_EQ(FuzzTableRecordCount(), k.count);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace transfer_fuzz_test
}  // namespace
}  // namespace vortaq
