// Key ranges walked into record bitmaps (ScanRangeIntoBitmap and its leaf
// walk SetKeyBitsUpTo) with the walk taking leaves by the page and key by
// key (SetRangeBitsByPage), against a model that tests each live record's
// key: ranges placed on the leaf boundaries (one key, a whole leaf, ending
// at a leaf's last or first key, across many leaves, equal keys across
// leaves, past every key) over a unique integer index, text keys with and
// without a locale, a descending index and a composite one.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace range_bits_test {

using TKey = std::array<std::uint8_t, kKeyBufferSize>;

struct TRangeCase {
  std::string Name;
  TKey Begin;
  TKey End;
};

// Restores the default when a test ends, also on failure.
struct TByPage {
  explicit TByPage(bool On) { SetRangeBitsByPage(On); }
  ~TByPage() { SetRangeBitsByPage(true); }
};

class RangeBitsTest : public OptimizerFixture, public ::testing::WithParamInterface<TLocaleID> {
 protected:
  void SetUp() override {
    OptimizerFixture::SetUp();
    c = &OpenTable(GetParam());
    std::mt19937 random(20261216);
    std::vector<std::int32_t> numbers;
    // Eleven values of Qtd over 2,000 rows: each value's keys fill more
    // than a leaf.
    for (int i = 0; i < 2000; ++i) numbers.push_back(AddRow(*c, RandomRow(random)));
    for (std::size_t i = 5; i < numbers.size(); i += 13) {
      DeleteRow(*c, numbers[i]);
      deleted.insert(numbers[i]);
    }
  }

  TPage* Fetch(std::int32_t Number) {
    TPage* page = nullptr;
    while (!c->DataTable()->GetPage(c, c->IndexPos(), Number, page)) {
    }
    return page;
  }

  // The keys of the current index, leaf by leaf along the chain.
  std::vector<std::vector<TKey>> Leaves() {
    TKey lowest{};
    c->SetLowestKey(lowest.data());
    c->SearchKey(lowest.data(), true, false);
    std::vector<std::vector<TKey>> leaves;
    for (std::int32_t number = c->CurrentPage()->Number(); number != 0;) {
      TPage* page = Fetch(number);
      leaves.emplace_back();
      for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
        TKey key{};
        std::memcpy(key.data(), page->GetKey(k), c->KeySize());
        leaves.back().push_back(key);
      }
      number = page->RightNumber();
      c->DataTable()->PutPage(page);
    }
    return leaves;
  }

  // The live records whose keys lie in [Begin, End].
  std::vector<std::int32_t> Model(const TKey& Begin, const TKey& End) {
    std::vector<std::int32_t> inside;
    TKey key{};
    for (std::int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
      if (deleted.count(n) != 0) continue;
      c->GetKeyValues(Read(*c, n).data(), key.data());
      if (c->CompareKeys(Begin.data(), key.data(), c->KeySize()) <= 0 &&
          c->CompareKeys(key.data(), End.data(), c->KeySize()) <= 0) {
        inside.push_back(n);
      }
    }
    return inside;
  }

  std::vector<TRangeCase> Cases(const std::vector<std::vector<TKey>>& Leaves) {
    const std::size_t n = Leaves.size();
    EXPECT_GE(n, 6u);
    TKey lowest{};
    TKey highest{};
    c->SetLowestKey(lowest.data());
    c->SetHighestKey(highest.data());
    std::vector<TRangeCase> cases = {
        {"one key", Leaves[2][3], Leaves[2][3]},
        {"first key of a leaf", Leaves[3][0], Leaves[3][0]},
        {"last key of a leaf", Leaves[3].back(), Leaves[3].back()},
        {"whole leaf", Leaves[1].front(), Leaves[1].back()},
        {"to a leaf's last key", lowest, Leaves[2].back()},
        {"to a leaf's first key", Leaves[1][2], Leaves[3].front()},
        {"from a leaf's last key", Leaves[2].back(), Leaves[4][1]},
        {"across many leaves", Leaves[0][1], Leaves[n - 2][1]},
        {"to the last key", Leaves[n / 2][0], Leaves[n - 1].back()},
        {"everything", lowest, highest},
        {"past every key", highest, highest},
        {"begin above end", Leaves[3][0], Leaves[2][0]},
    };
    // Between two neighbours of one leaf, most often no key: the last byte
    // of each raised or lowered as far as it goes.
    TKey above = Leaves[2][1];
    TKey below = Leaves[2][2];
    c->FillKeyHigh(above.data(), c->KeySize() - 1);
    c->FillKeyLow(below.data(), c->KeySize() - 1);
    cases.push_back({"between two keys", above, below});
    if (!c->KeyUnique()) {
      // The keys equal over their value, told apart only by the record
      // number, that run across a leaf boundary.
      const std::int32_t value = c->KeySize() - kKeySuffixSize;
      for (std::size_t i = 0; i + 1 < n; ++i) {
        TKey low = Leaves[i].back();
        TKey next = Leaves[i + 1].front();
        c->FillKeyLow(low.data(), value);
        c->FillKeyLow(next.data(), value);
        if (c->CompareKeys(low.data(), next.data(), c->KeySize()) != 0) continue;
        TKey high = low;
        c->FillKeyHigh(high.data(), value);
        cases.push_back({"equal keys across leaves", low, high});
        break;
      }
    }
    return cases;
  }

  // Both walks of each case give the model's records, and the walk itself
  // stops on the same leaf and key either way.
  void CheckIndex(std::uint8_t Index, const std::string& Label) {
    c->SelectIndex(Index);
    const std::vector<std::vector<TKey>> leaves = Leaves();
    const std::vector<TRangeCase> cases = Cases(leaves);
    if (!c->KeyUnique()) {
      EXPECT_EQ(cases.back().Name, "equal keys across leaves") << Label;
    }
    for (const TRangeCase& range : cases) {
      const std::string label = Label + ": " + range.Name;
      const std::vector<std::int32_t> model =
          c->CompareKeys(range.Begin.data(), range.End.data(), c->KeySize()) > 0
              ? std::vector<std::int32_t>{}
              : Model(range.Begin, range.End);
      if (range.Name != "past every key" && range.Name != "begin above end" &&
          range.Name != "between two keys") {
        EXPECT_FALSE(model.empty()) << label;
      }
      std::array<std::int32_t, 2> page{};
      std::array<std::int32_t, 2> key{};
      for (bool byPage : {false, true}) {
        const TByPage mode(byPage);
        TRecordsBitmap bitmap;
        Seed(*c, bitmap);
        c->ScanRangeIntoBitmap(range.Begin.data(), range.End.data(), bitmap);
        EXPECT_EQ(Bits(bitmap), model) << label << (byPage ? " by page" : " by key");
        // The leaf walk alone, from the first key not below the begin.
        bitmap.ClearBits();
        if (c->CompareKeys(range.Begin.data(), range.End.data(), c->KeySize()) > 0) continue;
        c->SearchKey(range.Begin.data(), true, false);
        TPage* walk = Fetch(c->CurrentPage()->Number());
        std::int32_t k = c->CurKeyCounter();
        if (c->CompareKeys(walk->GetKey(k), range.Begin.data(), c->KeySize()) < 0) ++k;
        bool restart = true;
        c->SetKeyBitsUpTo(walk, bitmap, restart, k, range.End.data());
        EXPECT_FALSE(restart) << label;
        ASSERT_NE(walk, nullptr) << label;
        page[byPage] = walk->Number();
        key[byPage] = k;
        c->DataTable()->PutPage(walk);
        EXPECT_EQ(Bits(bitmap), model)
            << label << (byPage ? " by page, leaf walk" : " by key, leaf walk");
      }
      EXPECT_EQ(page[0], page[1]) << label;
      EXPECT_EQ(key[0], key[1]) << label;
    }
  }

  TDataCursor* c = nullptr;
  std::set<std::int32_t> deleted;
};

TEST_P(RangeBitsTest, UniqueIntegerKeys) {
  CheckIndex(kPorId, "PorId");
}
TEST_P(RangeBitsTest, TextKeys) {
  CheckIndex(kPorNome, "PorNome");
}
TEST_P(RangeBitsTest, TextKeysIgnoringCase) {
  CheckIndex(kPorNomeCI, "PorNomeCI");
}
TEST_P(RangeBitsTest, DescendingKeys) {
  CheckIndex(kPorQtd, "PorQtd");
}
TEST_P(RangeBitsTest, CompositeKeys) {
  CheckIndex(kPorNomeQtd, "PorNomeQtd");
}

INSTANTIATE_TEST_SUITE_P(Locales, RangeBitsTest, ::testing::Values(TLocaleID{0}, TLocaleID{1046}),
                         [](const auto& Info) { return Info.param == 0 ? "ANSI" : "ptBR"; });

}  // namespace range_bits_test
}  // namespace
}  // namespace vortaq::testing
