// A short, deterministic run of each expression fuzzer's entry point: its
// seed corpus, then a few thousand inputs mutated from the seeds by a fixed
// pseudo-random sequence. The real fuzzers run long under clang; this keeps
// their properties and every crash they found checked in the normal build.
#include "exp_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "expression/support/exp_bench.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_token.h"
#include "testing/fuzz_replay.h"

namespace vortaq {
namespace {
namespace exp_fuzz_test {

using testing::Bytes;
using testing::Feed;
using testing::ReadCorpus;
using testing::RunEntry;
using testing::TSequence;

// Values that sit on the edges of counts, sizes and offsets.
constexpr std::uint32_t kEdgeValues[] = {
    0,   1,   2,   3,    4,    5,    8,      10,         12,         110,
    111, 255, 256, 1000, 1001, 1024, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

std::uint32_t Load32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// The positions of the items of a packed form, read as consecutive
// 19-item records for as long as the counts fit.
std::vector<std::size_t> ItemPositions(const Bytes& b) {
  std::vector<std::size_t> items;
  std::size_t at = 0;
  while (at + 4 <= b.size()) {
    const std::size_t next = at + 4 + Load32(b, at);
    if (next > b.size()) break;
    items.push_back(at);
    at = next;
  }
  return items;
}

// Words and symbols spliced into expression texts.
const char* const kWords[] = {
    " AND ",  " OR ",   " NOT ",  " LIKE ",   " BETWEEN ",  " IN ", " IS ",   " NULL ", " CASE ",
    " WHEN ", " THEN ", " ELSE ", " END ",    " CAST(",     " AS ", " FROM ", " FOR ",  "(SELECT ",
    "(",      ")",      ",",      "'",        "[",          "]",    "\"",     "?",      "*",
    "--",     "/*",     "*/",     "#",        ".",          "e",    "||",     "\n",     "UPPER(",
    "SUM(",   "COUNT(", "TRIM(",  "EXTRACT(", "SUBSTRING(", "T."};

// One to three random edits of Input: a byte changed, a 32-bit window set to
// an edge value, a cut, bytes inserted or removed, a stretch repeated, or
// (so that many mutants stay valid forms) one byte inside an item.
Bytes Mutate(Bytes Input, TSequence& Random) {
  const std::size_t edits = 1 + Random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t size = Input.size();
    switch (Random.Below(9)) {
      case 0:
        if (size > 0) Input[Random.Below(size)] = static_cast<std::uint8_t>(Random.Next());
        break;
      case 1:
        if (size >= 4) {
          const std::uint32_t v = kEdgeValues[Random.Below(std::size(kEdgeValues))];
          const std::size_t at = Random.Below(size - 3);
          for (int i = 0; i < 4; ++i) Input[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        break;
      case 2:
        Input.resize(Random.Below(size + 1));
        break;
      case 3: {
        const std::size_t at = Random.Below(size + 1);
        Input.insert(Input.begin() + static_cast<std::ptrdiff_t>(at), 1 + Random.Below(8),
                     static_cast<std::uint8_t>(Random.Next()));
        break;
      }
      case 4:
        if (size > 0) {
          const std::size_t at = Random.Below(size);
          const std::size_t n = std::min(size - at, 1 + Random.Below(16));
          Input.erase(Input.begin() + static_cast<std::ptrdiff_t>(at),
                      Input.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 5:
        if (size > 0) {
          const std::size_t at = Random.Below(size);
          const std::size_t n = std::min(size - at, 1 + Random.Below(200));
          const Bytes stretch(Input.begin() + static_cast<std::ptrdiff_t>(at),
                              Input.begin() + static_cast<std::ptrdiff_t>(at + n));
          Input.insert(Input.begin() + static_cast<std::ptrdiff_t>(Random.Below(size + 1)),
                       stretch.begin(), stretch.end());
        }
        break;
      case 6: {
        const std::string_view word = kWords[Random.Below(std::size(kWords))];
        Input.insert(Input.begin() + static_cast<std::ptrdiff_t>(Random.Below(size + 1)),
                     word.begin(), word.end());
        break;
      }
      default: {
        const std::vector<std::size_t> items = ItemPositions(Input);
        if (items.empty()) break;
        const std::size_t item = items[Random.Below(items.size())];
        const std::uint32_t n = Load32(Input, item);
        if (n == 0) break;
        // Fixed items mostly take small numbers.
        Input[item + 4 + Random.Below(n)] =
            static_cast<std::uint8_t>(Random.Below(2) == 0 ? Random.Below(16) : Random.Next());
        break;
      }
    }
  }
  return Input;
}

TEST(ExpFuzzSmoke, ExpressionText) {
  const std::vector<Bytes> seeds = ReadCorpus("exp_parse");
  ASSERT_FALSE(seeds.empty());
  Feed(FuzzExpressionText, {});
  RunEntry(FuzzExpressionText, seeds, 6000, 0x5EED0002, Mutate);
}

TEST(ExpFuzzSmoke, PackedTreeReader) {
  std::vector<Bytes> seeds = ReadCorpus("exp_pack");
  ASSERT_FALSE(seeds.empty());
  // Every kept seed but the crash reproducers is a valid form.
  std::size_t valid = 0;
  for (const Bytes& seed : seeds) {
    TExpToken* tree = nullptr;
    try {
      if (UnpackExpTokenTree(seed.data(), static_cast<std::int32_t>(seed.size()), tree) > 0)
        ++valid;
    } catch (const EVORTAQEngineError&) {
    }
    FreeExpTokenTree(tree);
  }
  EXPECT_GE(valid, 4u);
  // The trees of the parser's seeds, packed.
  for (const Bytes& text : ReadCorpus("exp_parse")) {
    if (text.empty()) continue;
    testing::TExpBench bench;
    testing::TEvalOptions options;
    if (text[0] % 2 != 0) {
      options.Owner = testing::TBenchOwner::Statement;
      options.ParseOptions = {pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                              pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
    }
    try {
      TExpTokenTreePtr tree = bench.Parse(
          std::string_view(reinterpret_cast<const char*>(text.data()) + 1, text.size() - 1),
          options);
      Bytes packed;
      PackExpTokenTree(tree.get(), packed);
      seeds.push_back(std::move(packed));
    } catch (const EVORTAQEngineError&) {
    }
  }
  Feed(FuzzPackedExpTree, {});
  RunEntry(FuzzPackedExpTree, seeds, 20000, 0x5EED0001, Mutate);
}

}  // namespace exp_fuzz_test
}  // namespace
}  // namespace vortaq
