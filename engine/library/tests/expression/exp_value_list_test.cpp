#include "library/expression/exp_value_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/data_types.h"

namespace vortaq {
namespace {
namespace exp_value_list_test {

using TInt = std::optional<std::int32_t>;

void SetInt(TExpToken& Token, TInt Value) {
  Token.TokenType = etCONST;
  Token.DataType = ftInteger;
  Token.SetDataSize(4);
  Token.IsNull = !Value;
  const std::int32_t v = Value.value_or(0);
  std::memcpy(Token.Value(), &v, 4);
}

// A text constant of Size bytes: Text, its terminator, then Tail's bytes
// (what a buffer may still hold after a text).
void SetText(TExpToken& Token, std::optional<std::string> Text, std::int32_t Size,
             const std::string& Tail = "") {
  Token.TokenType = etCONST;
  Token.DataType = ftString;
  Token.SetDataSize(Size);
  Token.IsNull = !Text;
  std::memset(Token.Value(), 0, static_cast<std::size_t>(Size));
  const std::string bytes = Text.value_or("") + std::string(1, '\0') + Tail;
  std::memcpy(Token.Value(), bytes.data(), std::min<std::size_t>(bytes.size(), Size));
}

struct TIntCase {
  const char* Name;
  std::vector<TInt> Values;
};

// Whole numbers in any order, repeated, with and without nulls, against a
// set of the same values: each kept once, and every probe found exactly
// when the set holds it (a null only where a null was added; a zero is
// not a null).
TEST(ExpValueList, KeepsEachWholeNumberOnceAndFindsExactlyThoseAdded) {
  std::mt19937 random(5);
  std::vector<TIntCase> cases = {
      {"none", {}},
      {"a null alone", {std::nullopt}},
      {"a zero, no null", {0}},
      {"repeated, nulls among them", {7, std::nullopt, 7, -1, std::nullopt, 7, 0}},
      // As an index's keys give them, a leaf at a time: in order, a value
      // repeated where it spans two leaves.
      {"in order, repeated", {std::nullopt, std::nullopt, 1, 1, 2, 2, 2, 5, 300, 300}},
      {"descending", {}},
      {"random with nulls", {}},
      {"extremes", {INT32_MIN, INT32_MAX, -1, 1, 256, 255, 65536}},
  };
  for (TIntCase& c : cases) {
    if (std::string(c.Name) == "descending") {
      for (int i = 3000; i > 0; i -= 3) c.Values.push_back(i);
    } else if (std::string(c.Name) == "random with nulls") {
      for (int i = 0; i < 2000; ++i)
        c.Values.push_back(i % 97 == 0 ? TInt()
                                       : TInt(static_cast<std::int32_t>(random() % 900) - 450));
    }
  }
  for (const TIntCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExpValueList list;
    list.Reset(ftInteger, 0, 4, 0);
    TExpToken token;
    for (const TInt& value : c.Values) {
      SetInt(token, value);
      list.Add(token);
    }
    list.Settle();
    const std::set<TInt> model(c.Values.begin(), c.Values.end());
    ASSERT_EQ(list.Count(), model.size());
    EXPECT_EQ(list.HasValues(), model.size() > model.count(std::nullopt));
    // A null first, then strictly ascending (4 bytes: as unsigned numbers).
    for (std::size_t i = 1; i < list.Count(); ++i) {
      EXPECT_FALSE(list.IsNull(i));
      if (list.IsNull(i - 1)) continue;
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      std::memcpy(&a, list.Value(i - 1), 4);
      std::memcpy(&b, list.Value(i), 4);
      EXPECT_LT(a, b);
    }
    std::vector<TInt> probes = {std::nullopt, 0, INT32_MIN, INT32_MAX, 255, 256};
    for (int i = -460; i <= 3010; ++i) probes.push_back(i);
    for (const TInt& probe : probes) {
      SetInt(token, probe);
      EXPECT_EQ(list.Contains(token), model.count(probe) != 0)
          << (probe ? std::to_string(*probe) : "null");
    }
    // Each kept value loads back as it was added.
    TExpToken loaded;
    list.PrepareToken(loaded);
    EXPECT_EQ(loaded.TokenType, etCONST);
    EXPECT_EQ(loaded.DataType, ftInteger);
    EXPECT_EQ(loaded.DataSize(), 4);
    std::set<TInt> seen;
    for (std::size_t i = 0; i < list.Count(); ++i) {
      list.Load(i, loaded);
      std::int32_t v = 0;
      std::memcpy(&v, loaded.Value(), 4);
      seen.insert(loaded.IsNull ? TInt() : TInt(v));
    }
    EXPECT_EQ(seen, model);
  }
}

// Values of other sizes (each compared in its own way) against a set of
// their bytes: few distinct bytes, so that many repeat, in random order
// and in order.
TEST(ExpValueList, ValuesOfEverySizeAreFoundExactlyWhenAdded) {
  const struct {
    std::uint8_t Type;
    std::int32_t Size;
  } kinds[] = {{ftSmallInt, 2}, {ftLargeInt, 8}, {ftFloat, 8}, {ftBCD, 17}, {ftBoolean, 2}};
  for (const auto& kind : kinds) {
    for (const bool sorted : {false, true}) {
      SCOPED_TRACE("size " + std::to_string(kind.Size) + (sorted ? ", in order" : ""));
      std::mt19937 random(static_cast<std::uint32_t>(kind.Size));
      const auto value = [&] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kind.Size));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random() % 3);
        return bytes;
      };
      std::vector<std::vector<std::uint8_t>> added;
      for (int i = 0; i < 600; ++i) added.push_back(value());
      if (sorted) std::sort(added.begin(), added.end());
      TExpValueList list;
      list.Reset(kind.Type, 0, kind.Size, 0);
      for (const auto& bytes : added) list.Add(false, bytes.data());
      list.Settle();
      const std::set<std::vector<std::uint8_t>> model(added.begin(), added.end());
      EXPECT_EQ(list.Count(), model.size());
      EXPECT_TRUE(list.HasValues());
      TExpToken probe;
      list.PrepareToken(probe);
      probe.IsNull = false;
      for (int i = 0; i < 2000; ++i) {
        const std::vector<std::uint8_t> bytes = value();
        std::memcpy(probe.Value(), bytes.data(), bytes.size());
        ASSERT_EQ(list.Contains(probe), model.count(bytes) != 0) << i;
      }
      // A null was never added.
      probe.IsNull = true;
      EXPECT_FALSE(list.Contains(probe));
    }
  }
}

struct TTextProbe {
  std::optional<std::string> Text;
  std::int32_t Size;
  std::string Tail;
  bool Found;
};

// Texts are their bytes up to the terminator: what a buffer holds after
// it neither makes two values of one nor keeps a probe from matching; a
// probe sized shorter than the column (an outer column of fewer
// characters) still matches; a prefix, an extension or another case is
// another value.
TEST(ExpValueList, TextsAreTheirBytesUpToTheirTerminator) {
  constexpr std::int32_t kSize = 9;
  TExpValueList list;
  list.Reset(ftString, 0, kSize, 0);
  TExpToken token;
  const struct {
    const char* Text;
    std::string Tail;
  } added[] = {{"SP", ""}, {"SP", "xyz"}, {"RJ", "SP"}, {"", "a"}, {"", ""},
               {"12345678", ""}, {"Recife", "\x01\x02"}};
  for (const auto& a : added) {
    SetText(token, a.Text, kSize, a.Tail);
    list.Add(token);
  }
  list.Settle();
  EXPECT_EQ(list.Count(), 5u);
  // Kept with zeros after the terminator.
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const auto* bytes = reinterpret_cast<const char*>(list.Value(i));
    const std::size_t length = strnlen(bytes, kSize);
    for (std::size_t at = length; at < kSize; ++at) EXPECT_EQ(bytes[at], 0) << i;
  }
  const std::vector<TTextProbe> probes = {
      {"SP", kSize, "", true},          {"SP", kSize, "junk", true},
      {"SP", 3, "", true},              {"S", kSize, "", false},
      {"SPX", kSize, "", false},        {"sp", kSize, "", false},
      {"", kSize, "", true},            {"", 1, "", true},
      {std::nullopt, kSize, "", false}, {"12345678", kSize, "", true},
      {"1234567", kSize, "", false},    {"Recife", 7, "", true},
      {"RJ", kSize, "", true},          {"Natal", kSize, "", false},
  };
  for (const TTextProbe& p : probes) {
    SCOPED_TRACE((p.Text ? "'" + *p.Text + "'" : std::string("null")) + " of " +
                 std::to_string(p.Size));
    SetText(token, p.Text, p.Size, p.Tail);
    EXPECT_EQ(list.Contains(token), p.Found);
  }
  // A null added is found as a null, and only a null matches it.
  SetText(token, std::nullopt, kSize);
  list.Add(token);
  list.Settle();
  EXPECT_EQ(list.Count(), 6u);
  EXPECT_TRUE(list.IsNull(0));
  EXPECT_TRUE(list.Contains(token));
  SetText(token, "Natal", kSize);
  EXPECT_FALSE(list.Contains(token));
}

// A text given longer than the column (a constant of more characters) is
// cut to the column's bytes, as a value read from the column would be.
TEST(ExpValueList, ATextLongerThanTheColumnIsCutToIt) {
  TExpValueList list;
  list.Reset(ftString, 0, 4, 0);
  TExpToken token;
  SetText(token, "abcdefgh", 9);
  list.Add(token);
  list.Settle();
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.Value(0)), 4), "abcd");
  SetText(token, "abcd", 5);
  EXPECT_TRUE(list.Contains(token));
}

}  // namespace exp_value_list_test
}  // namespace
}  // namespace vortaq
