// Key comparison and the descent of a search allocate nothing: they run in
// every page search of every look-up, range and filter.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

// The library's counting replacement of the allocation functions.
#include "cursor/indexes/indexes.h"
#include "library/keys/index_keys.h"
#include "support/cursor_fixture.h"
#include "testing/counting_allocator.h"

namespace vortaq::testing {
namespace {
namespace allocation_test {

class IndexAllocationTest : public CursorFixture,
                            public ::testing::WithParamInterface<TLocaleID> {};

TEST_P(IndexAllocationTest, CompareAndSearchAllocateNothing) {
  TTableDefinition t;
  t.AddField("Texto", ftString, 40);
  t.AddField("Id", ftInteger);
  t.SetIndex(0, "", {2}, true);
  t.SetIndex(1, "PorTexto", {1});
  TCreateTableParams params;
  params.LocaleID = GetParam();
  params.IndexPageSize = 1024;
  TDataCursor& c = Cursor("alocar");
  c.SetExclusive(true);
  c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), true);
  c.SelectIndex(1);
  const std::size_t size = c.KeySize();
  std::array<std::uint8_t, kKeyBufferSize> key{};
  auto make = [&](int I) {
    key.fill(0);
    key[0] = 1;
    std::snprintf(reinterpret_cast<char*>(key.data() + 1), 41, "texto %06d", (I * 7919) % 1000);
    IntegerToKey(I, key.data() + size - 4);
  };
  for (int i = 0; i < 1000; ++i) {
    make(i);
    c.AddKey(key.data(), i + 1);
  }
  make(500);
  std::array<std::uint8_t, kKeyBufferSize> other = key;
  other[3] ^= 1;
  // The cache and the cursor's page copy are warm.
  ASSERT_TRUE(c.KeyExists(key.data()));
  ASSERT_TRUE(c.SearchKey(key.data(), true, false));

  allocations = 0;
  counting = true;
  int sum = 0;
  for (int i = 0; i < 100; ++i)
    sum += c.CompareKeys(key.data(), other.data(), static_cast<int>(size));
  const bool exists = c.KeyExists(key.data());
  const bool found = c.SearchKey(key.data(), true, false);
  counting = false;
  EXPECT_NE(sum, 0);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(found);
  EXPECT_EQ(allocations.load(), 0);

  // The counter does see allocations here.
  counting = true;
  auto probe = std::make_unique<int>(1);
  counting = false;
  EXPECT_GE(allocations.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Locales, IndexAllocationTest, ::testing::Values(0, 1046));

}  // namespace allocation_test
}  // namespace
}  // namespace vortaq::testing
