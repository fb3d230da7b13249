// The stored stream of the full-text parameters: layout on pages, reading
// back, and the refusal of damaged chains.
#include "cursor/tables/text_index_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/values/stored_value.h"
#include "support/table_definition.h"

namespace vortaq {
namespace {
namespace text_index_params_test {

using testing::CatchEngineError;

// Comes to 1011 bytes for each page's data area; the offsets and page counts expected below depend
// on it.
constexpr std::int32_t kPageBufferSize = 1024 - 13;

// Pages in memory: number -> (data area, type, right link).
struct TFakeChain : TTextParamsChain {
  struct Page {
    std::vector<std::uint8_t> data;
    std::uint8_t type = kTextParamsPageType;
    std::int32_t right = 0;
  };
  // An unknown page number makes at() throw std::out_of_range, which CatchEngineError does not
  // catch. The reader must therefore refuse link 0 itself before asking for a page. The count goes
  // up before the lookup, so failed reads are included.
  void ReadPage(std::int32_t PageNumber, std::vector<std::uint8_t>& Data, std::uint8_t& PageType,
                std::int32_t& RightNumber) override {
    ++reads;
    const Page& page = pages.at(PageNumber);
    Data = page.data;
    PageType = page.type;
    RightNumber = page.right;
  }
  // The images as a chain 1, 2, 3, ...
  void Store(const std::vector<std::vector<std::uint8_t>>& images) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      Page& page = pages[static_cast<std::int32_t>(i + 1)];
      page.data = images[i];
      // Pages are numbered from 1, which leaves 0 free to mean the end: two images give links 2
      // and 0.
      page.right = i + 1 < images.size() ? static_cast<std::int32_t>(i + 2) : 0;
    }
  }
  std::map<std::int32_t, Page> pages;
  int reads = 0;
};

TErrorNames Names() {
  TErrorNames names;
  names.TableName = "clientes";
  names.DatabaseName = "Loja";
  return names;
}

// Both sets start empty, so a character found in one after reading back must have come from the
// stream.
struct Params {
  TLocaleStringList stopWords;
  TCharSet space{};
  TCharSet include{};
};

Params ReadBack(TFakeChain& chain, std::int32_t first = 1) {
  Params p;
  ReadTextIndexParams(chain, first, kPageBufferSize, p.stopWords, p.space, p.include, Names());
  return p;
}

TEST(TextIndexParams, DefaultsFitOnePageAndReadBack) {
  Params d;
  TDataEngine::GetDefaultTextIndexParams(d.stopWords, d.space, d.include);
  const auto images = LayOutTextIndexParams(kPageBufferSize, d.stopWords, d.space, d.include);
  // The image has the full 1011 bytes even though the words and sets leave some of it unused.
  ASSERT_EQ(images.size(), 1u);
  const std::vector<std::uint8_t>& page = images[0];
  ASSERT_EQ(page.size(), static_cast<std::size_t>(kPageBufferSize));
  // The stream opens with the word count, then each word as a 4-byte length and its characters;
  // the first word's text therefore starts at offset 8.
  EXPECT_EQ(LoadLE32(page.data()), 22u);
  EXPECT_EQ(LoadLE32(page.data() + 4), 1u);  // "A"
  EXPECT_EQ(page[8], 'A');

  TFakeChain chain;
  chain.Store(images);
  const Params p = ReadBack(chain);
  ASSERT_EQ(p.stopWords.Count(), 22);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(p.stopWords.Strings(i), d.stopWords.Strings(i));
  EXPECT_EQ(std::memcmp(&p.space, &d.space, 32), 0);
  EXPECT_EQ(std::memcmp(&p.include, &d.include, 32), 0);
}

TEST(TextIndexParams, PiecesNeverSpanPages) {
  // 4 + 9 * (4 + 100) = 940; the next length still fits (944), its 100
  // characters do not and start the second page at offset 0.
  Params d;
  for (char c = 'A'; c < 'A' + 12; ++c) d.stopWords.Add(std::string(100, c));
  d.space.Include(' ');
  d.include.Include('x');
  const auto images = LayOutTextIndexParams(kPageBufferSize, d.stopWords, d.space, d.include);
  ASSERT_EQ(images.size(), 2u);
  // The tenth length occupies 940 to 943. Its characters would end at 1044, past 1011, so the rest
  // of the page stays unused and the reader must move on at the same point.
  EXPECT_EQ(LoadLE32(images[0].data() + 940), 100u);
  EXPECT_EQ(images[0][944], 0);
  EXPECT_EQ(std::string(images[1].begin(), images[1].begin() + 100), std::string(100, 'J'));

  TFakeChain chain;
  chain.Store(images);
  const Params p = ReadBack(chain);
  ASSERT_EQ(p.stopWords.Count(), 12);
  // Words ten to twelve lie on the second page, so a correct last word, the L one, shows that
  // reading stayed in step across the break.
  EXPECT_EQ(p.stopWords.Strings(11), std::string(100, 'L'));
  EXPECT_TRUE(p.space.Contains(' '));
  EXPECT_FALSE(p.space.Contains('x'));
  EXPECT_TRUE(p.include.Contains('x'));
}

TEST(TextIndexParams, ManyPagesAndLongWordsAreCut) {
  Params d;
  // Each of these words has 11 characters and takes 15 bytes with its length, 6000 for all 400,
  // which is more than five pages of 1011 bytes can hold.
  for (int i = 0; i < 400; ++i) d.stopWords.Add("palavra" + std::to_string(1000 + i));
  d.stopWords.Add(std::string(300, 'Z'));
  const auto images = LayOutTextIndexParams(kPageBufferSize, d.stopWords, d.space, d.include);
  EXPECT_GE(images.size(), 5u);
  TFakeChain chain;
  chain.Store(images);
  const Params p = ReadBack(chain);
  ASSERT_EQ(p.stopWords.Count(), 401);
  // The 300-character word comes back as its first 255 characters; the count of 401 shows it is
  // neither dropped nor split.
  EXPECT_EQ(p.stopWords.Strings(400), std::string(255, 'Z'));
}

TEST(TextIndexParams, DamagedChainsAreRefused) {
  Params d;
  for (char c = 'A'; c < 'A' + 12; ++c) d.stopWords.Add(std::string(100, c));
  const auto images = LayOutTextIndexParams(kPageBufferSize, d.stopWords, d.space, d.include);
  // The damages below reach for page 2 through operator[], which would quietly create an empty
  // page if the layout had made just one.
  ASSERT_EQ(images.size(), 2u);

  struct Case {
    const char* what;
    void (*damage)(TFakeChain&);
  };
  // Read as signed 32-bit numbers, 0xFFFFFFFF is -1 and 0x80000000 the lowest value. Length 1012
  // is one more than a page holds. The page cut to 100 bytes still has the whole J word but not
  // the length after it.
  const Case cases[] = {
      {"negative count", [](TFakeChain& c) { StoreLE32(c.pages[1].data.data(), 0xFFFFFFFFu); }},
      {"count beyond the chain", [](TFakeChain& c) { StoreLE32(c.pages[1].data.data(), 1000000); }},
      {"word longer than a page",
       [](TFakeChain& c) { StoreLE32(c.pages[1].data.data() + 4, 1012); }},
      {"negative length",
       [](TFakeChain& c) { StoreLE32(c.pages[1].data.data() + 4, 0x80000000u); }},
      {"chain ends early", [](TFakeChain& c) { c.pages[1].right = 0; }},
      {"page of another type", [](TFakeChain& c) { c.pages[2].type = 2; }},
      {"page links to itself", [](TFakeChain& c) { c.pages[1].right = 1; }},
      {"short page", [](TFakeChain& c) { c.pages[2].data.resize(100); }},
  };
  for (const Case& c : cases) {
    // Each case damages its own chain, filled again from the intact images, so no damage carries
    // over to the next case and the read count starts at 0.
    TFakeChain chain;
    chain.Store(images);
    c.damage(chain);
    const EVORTAQEngineError e = CatchEngineError([&] { ReadBack(chain); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_INDEXCORRUPT) << c.what;
    EXPECT_EQ(e.TableName(), "clientes") << c.what;
    // The sound chain has two pages, so a limit of three reads shows that the self-link and the
    // huge count are stopped early instead of being followed round and round.
    EXPECT_LE(chain.reads, 3) << c.what;
  }
  TFakeChain chain;
  chain.Store(images);
  // Nothing is damaged here: a first page number of 0 must be refused by itself, as an index
  // without a parameter page.
  EXPECT_EQ(CatchEngineError([&] { ReadBack(chain, 0); }).ErrorCode(), VORTAQ_INDEXCORRUPT);
}

}  // namespace text_index_params_test
}  // namespace
}  // namespace vortaq
