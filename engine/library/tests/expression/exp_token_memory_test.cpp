// The memory of freed tokens and value buffers a thread keeps for its next
// ones: a token made in a kept block starts as a new one whatever the last
// one there held, a kept value buffer comes back zeroed, the kept blocks
// are few and go with their thread, and a kept block is out of reach of a
// pointer to the freed token. Each runs with the keeping on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/data_types.h"
#include "base/fast_paths.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vortaq {
namespace {
namespace exp_token_memory_test {

// A token that leaves every part of it set, its value buffer full of
// bytes.
std::unique_ptr<TExpToken> UsedToken() {
  auto t = std::make_unique<TExpToken>();
  t->TokenLiteral = std::string(100, 'L');
  t->TokenType = etCONST;
  t->TokenOperator = eoCONCAT;
  t->FieldName.Assign("Nome");
  t->SourceAlias.Assign("c");
  t->DataType = ftString;
  t->IsNull = true;
  t->SetDataSize(600);
  std::memset(t->Value(), 'x', 600);
  t->SetArgumentExpToken(3, nullptr);
  t->OptimizeCount = 7;
  return t;
}

class ExpTokenMemory : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetFastPath(TFastPath::ExpTokenMemoryKept, GetParam()); }
  void TearDown() override { SetFastPath(TFastPath::ExpTokenMemoryKept, true); }
  void ATokenInAKeptBlockStartsAsANewOne();
};

TEST_P(ExpTokenMemory, ATokenInAKeptBlockStartsAsANewOne) {
  // On a thread of its own, which starts keeping nothing.
  std::thread([&] { ATokenInAKeptBlockStartsAsANewOne(); }).join();
}

void ExpTokenMemory::ATokenInAKeptBlockStartsAsANewOne() {
  std::unique_ptr<TExpToken> used = UsedToken();
  const void* block = used.get();
  const std::size_t keptBefore = TExpToken::KeptMemoryBlocks();
  used.reset();
  // The token and its value buffer.
  EXPECT_EQ(TExpToken::KeptMemoryBlocks(), keptBefore + (GetParam() ? 2 : 0));

  auto fresh = std::make_unique<TExpToken>();
  if (GetParam()) {
    EXPECT_EQ(static_cast<const void*>(fresh.get()), block);
  }
  EXPECT_TRUE(fresh->TokenLiteral.empty());
  EXPECT_EQ(fresh->TokenType, etNULL);
  EXPECT_EQ(fresh->TokenOperator, eoNOTDEFINED);
  EXPECT_TRUE(fresh->FieldName.Empty());
  EXPECT_TRUE(fresh->SourceAlias.Empty());
  EXPECT_FALSE(fresh->IsNull);
  EXPECT_EQ(fresh->DataType, 0);
  EXPECT_EQ(fresh->OptimizeCount, 0);
  EXPECT_EQ(fresh->ArgumentCount(), 0u);
  EXPECT_EQ(fresh->DataSize(), 0);
  ASSERT_EQ(fresh->ValueBufferSize(), kMinValueBufferSize);
  const std::uint8_t* value = fresh->Value();
  EXPECT_TRUE(std::all_of(value, value + kMinValueBufferSize, [](std::uint8_t b) { return b == 0; }));
}

TEST_P(ExpTokenMemory, ABufferGrownAndFreedComesBackZeroed) {
  TExpToken t;
  std::memset(t.Value(), 'y', kMinValueBufferSize);
  // A larger buffer takes the old bytes and frees the minimum one...
  t.SetDataSize(5000);
  EXPECT_EQ(t.Value()[kMinValueBufferSize - 1], 'y');
  EXPECT_EQ(t.Value()[4999], 0);
  // ... and the next minimum buffer, kept or not, is zeros.
  TExpToken other;
  const std::uint8_t* value = other.Value();
  EXPECT_TRUE(std::all_of(value, value + kMinValueBufferSize, [](std::uint8_t b) { return b == 0; }));
  // Freeing the buffer and asking again gives zeros too.
  std::memset(other.Value(), 'z', kMinValueBufferSize);
  other.SetValueBufferSize(0);
  EXPECT_EQ(other.Value(), nullptr);
  other.SetDataSize(10);
  value = other.Value();
  EXPECT_TRUE(std::all_of(value, value + kMinValueBufferSize, [](std::uint8_t b) { return b == 0; }));
}

TEST_P(ExpTokenMemory, TreesCopiedAndFreedAgainAndAgainStayWhole) {
  // A tree freed whole, its nodes kept, then copies made and freed: each
  // copy holds its original's values.
  for (int round = 0; round < 20; ++round) {
    auto* root = new TExpToken;
    root->TokenType = etBINARY;
    root->TokenOperator = eoADD;
    root->LeftExpToken = new TExpToken;
    root->LeftExpToken->TokenType = etFIELD;
    root->LeftExpToken->FieldName.Assign("qty" + std::to_string(round));
    root->RightExpToken = new TExpToken;
    root->RightExpToken->TokenType = etCONST;
    root->RightExpToken->DataType = ftInteger;
    root->RightExpToken->SetDataSize(4);
    std::memcpy(root->RightExpToken->Value(), &round, 4);
    TExpToken* copy = CopyExpTokenTree(root);
    FreeExpTokenTree(root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->TokenOperator, eoADD);
    EXPECT_EQ(copy->LeftExpToken->FieldName.View(), "qty" + std::to_string(round));
    std::int32_t value = -1;
    std::memcpy(&value, copy->RightExpToken->Value(), 4);
    EXPECT_EQ(value, round);
    FreeExpTokenTree(copy);
  }
}

TEST_P(ExpTokenMemory, AThreadKeepsAFewBlocksAndFreesThemAtItsEnd) {
  std::size_t keptInThread = 0;
  std::size_t mostKept = 0;
  const std::size_t keptHere = TExpToken::KeptMemoryBlocks();
  const std::size_t keptInProcess = TExpToken::KeptMemoryBlocksInProcess();
  std::thread worker([&] {
    for (int round = 0; round < 3; ++round) {
      std::vector<std::unique_ptr<TExpToken>> many;
      for (int i = 0; i < 500; ++i) many.push_back(std::make_unique<TExpToken>());
      many.clear();
      mostKept = std::max(mostKept, TExpToken::KeptMemoryBlocks());
    }
    keptInThread = TExpToken::KeptMemoryBlocks();
  });
  worker.join();
  EXPECT_EQ(TExpToken::KeptMemoryBlocks(), keptHere);
  EXPECT_EQ(TExpToken::KeptMemoryBlocksInProcess(), keptInProcess);
  if (GetParam()) {
    EXPECT_GT(keptInThread, 0u);
  } else {
    EXPECT_EQ(keptInThread, 0u);
  }
  // Far fewer than the tokens freed.
  EXPECT_LE(mostKept, 200u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_P(ExpTokenMemory, AKeptBlockIsOutOfReachOfTheFreedToken) {
  auto* t = new TExpToken;
  auto* bytes = reinterpret_cast<volatile char*>(t);
  auto* value = reinterpret_cast<volatile char*>(t->Value());
  delete t;
  EXPECT_TRUE(__asan_address_is_poisoned(const_cast<char*>(bytes)));
  EXPECT_TRUE(__asan_address_is_poisoned(const_cast<char*>(bytes) + sizeof(TExpToken) - 1));
  EXPECT_TRUE(__asan_address_is_poisoned(const_cast<char*>(value)));
  EXPECT_TRUE(__asan_address_is_poisoned(const_cast<char*>(value) + kMinValueBufferSize - 1));
  auto again = std::make_unique<TExpToken>();
  EXPECT_FALSE(__asan_address_is_poisoned(reinterpret_cast<char*>(again.get())));
  EXPECT_FALSE(__asan_address_is_poisoned(reinterpret_cast<char*>(again->Value())));
}
#endif

INSTANTIATE_TEST_SUITE_P(KeptAndNot, ExpTokenMemory, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Kept") : std::string("NotKept");
                         });

}  // namespace exp_token_memory_test
}  // namespace
}  // namespace vortaq
