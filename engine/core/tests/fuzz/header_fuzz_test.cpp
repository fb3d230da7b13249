// A short, deterministic run of the table header fuzzer's entry point: its
// seed corpus, then a few thousand inputs mutated from the seeds by a fixed
// pseudo-random sequence, most of them aimed at the header fields, sizes
// and counts the checks read. The real fuzzer runs long under clang; this
// keeps its properties and every crash it found checked in the normal
// build.
#include "header_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/fuzz_replay.h"

namespace vortaq {
namespace {
namespace header_fuzz_test {

using testing::Bytes;
using testing::Feed;
using testing::ReadCorpus;
using testing::RunEntry;
using testing::TSequence;

// Values on the edges of the counts, sizes, lengths and offsets.
constexpr std::uint32_t kEdgeValues[] = {
    0,    1,     2,     3,     4,     5,          13,         16,         17,        18,   19,
    27,   28,    60,    61,    255,   256,        257,        512,        513,       1024, 4106,
    4107, 65528, 65535, 65536, 65537, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

constexpr std::size_t kPrefix = 7;
constexpr std::size_t kHeader = 512;
constexpr std::size_t kDefinition = 768;

std::uint32_t Load(const Bytes& b, std::size_t At, std::size_t Width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < Width && At + i < b.size(); ++i)
    v |= static_cast<std::uint32_t>(b[At + i]) << (8 * i);
  return v;
}

struct TField {
  std::size_t at, width;
};

// The header and definition fields of an input that the checks read, as
// header_fuzz.h lays the input out.
std::vector<TField> CheckedFields(const Bytes& Input) {
  std::vector<TField> fields;
  const std::size_t data = kPrefix;
  for (const TField f : {TField{0, 2}, TField{2, 2}, TField{4, 2}}) fields.push_back(f);
  for (const TField f : {TField{25, 4}, TField{29, 4}, TField{45, 2}, TField{47, 2}, TField{49, 2},
                         TField{51, 4}, TField{59, 4}, TField{189, 4}})
    fields.push_back({data + f.at, f.width});
  const std::size_t fieldCount = Load(Input, data + 47, 2) % 33;
  for (std::size_t k = 0; k < fieldCount; ++k) {
    const std::size_t d = data + kHeader + k * kDefinition;
    for (const TField f :
         {TField{0, 2}, TField{2, 1}, TField{164, 1}, TField{165, 1}, TField{166, 2},
          TField{168, 1}, TField{172, 2}, TField{176, 1}, TField{277, 1}, TField{378, 1}})
      fields.push_back({d + f.at, f.width});
  }
  const std::size_t index = data + kHeader + fieldCount * kDefinition;
  for (const TField f : {TField{25, 4}, TField{29, 4}, TField{33, 1}, TField{34, 4}, TField{38, 4},
                         TField{42, 4}, TField{158, 4}, TField{162, 4}, TField{286, 4}})
    fields.push_back({index + f.at, f.width});
  const std::size_t slots = Load(Input, index + 33, 1) % 31 + 2;  // and slot 31
  for (std::size_t s = 0; s < slots; ++s) {
    const std::size_t d = index + kHeader + s * kDefinition;
    for (const TField f :
         {TField{0, 1}, TField{1, 1}, TField{61, 2}, TField{128, 1}, TField{129, 1}, TField{130, 1},
          TField{131, 1}, TField{259, 2}, TField{261, 2}, TField{263, 2}, TField{515, 1}})
      fields.push_back({d + f.at, f.width});
  }
  const std::size_t blob = index + kHeader + slots * kDefinition;
  fields.push_back({blob + 25, 4});
  fields.push_back({blob + 29, 4});
  std::erase_if(fields, [&](const TField& f) { return f.at + f.width > Input.size(); });
  return fields;
}

// One to three edits of Input: most set a checked field to an edge value
// or a small number; the others change a byte anywhere, cut the input or
// repeat a stretch of it.
Bytes Mutate(Bytes Input, TSequence& Random) {
  const std::size_t edits = 1 + Random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t size = Input.size();
    switch (Random.Below(8)) {
      case 0:
        if (size > 0) Input[Random.Below(size)] = static_cast<std::uint8_t>(Random.Next());
        break;
      case 1:
        Input.resize(Random.Below(size + 1));
        break;
      case 2:
        if (size > 0) {
          const std::size_t at = Random.Below(size);
          const std::size_t n = std::min(size - at, 1 + Random.Below(800));
          const Bytes stretch(Input.begin() + static_cast<std::ptrdiff_t>(at),
                              Input.begin() + static_cast<std::ptrdiff_t>(at + n));
          Input.insert(Input.begin() + static_cast<std::ptrdiff_t>(Random.Below(size + 1)),
                       stretch.begin(), stretch.end());
        }
        break;
      default: {
        const std::vector<TField> fields = CheckedFields(Input);
        if (fields.empty()) break;
        const TField f = fields[Random.Below(fields.size())];
        const std::uint32_t v = Random.Below(3) == 0
                                    ? static_cast<std::uint32_t>(Random.Below(40))
                                    : kEdgeValues[Random.Below(std::size(kEdgeValues))];
        for (std::size_t i = 0; i < f.width; ++i)
          Input[f.at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
    }
  }
  return Input;
}

TEST(HeaderFuzzSmoke, SeedsAndMutants) {
  const std::vector<Bytes> seeds = ReadCorpus("table_headers");
  ASSERT_FALSE(seeds.empty());
  Feed(FuzzTableHeaders, {});
  Feed(FuzzTableHeaders, Bytes(kPrefix, 0));
  RunEntry(FuzzTableHeaders, seeds, 3000, 0x5EED0C06, Mutate);
}

}  // namespace header_fuzz_test
}  // namespace
}  // namespace vortaq
