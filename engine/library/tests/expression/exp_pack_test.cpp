/*
 * Checks the byte form in which expression trees are stored: what is written, what comes back, and
 * which damaged forms are refused. Trees are built from plain tokens by the helpers or parsed from
 * text, packed by Pack, and then either unpacked again or inspected in place. A record is nineteen
 * items, each a 32-bit count with the lowest byte first, followed by that many bytes; ItemAt finds
 * an item by walking the counts. Packing also leaves the offsets of the subtrees in the tokens, so
 * tests read those only after calling Pack. UnpackError turns the reader's exception into an error
 * code that the damage tests can compare.
 */
#include "library/expression/exp_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "expression/support/exp_bench.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_tree.h"

namespace vortaq {
namespace {
namespace exp_pack_test {

using Bytes = std::vector<std::uint8_t>;

// Makes a column token whose literal and name are the same text. The caller owns it and passes it
// to a parent node or to a TExpTokenTreePtr. With the default size of 0 the token has no value
// bytes.
TExpToken* Field(const char* name, std::uint8_t type = 0, std::int32_t size = 0) {
  auto* t = new TExpToken;
  t->TokenType = etFIELD;
  t->TokenLiteral = name;
  t->FieldName.Assign(name);
  t->DataType = type;
  t->SetDataSize(size);
  return t;
}

// The size is set before the copy so that the value has room for the four bytes.
TExpToken* IntConst(std::int32_t v) {
  auto* t = new TExpToken;
  t->TokenType = etCONST;
  t->TokenLiteral = std::to_string(v);
  t->DataType = ftInteger;
  t->SetDataSize(4);
  std::memcpy(t->Value(), &v, 4);
  return t;
}

// The size counts the terminating zero, which the reader insists on for strings: "abc" takes 4
// bytes and "" takes 1. The literal gets quotes, so it is two characters longer than the text.
TExpToken* StrConst(const std::string& s) {
  auto* t = new TExpToken;
  t->TokenType = etCONST;
  t->TokenLiteral = "'" + s + "'";
  t->DataType = ftString;
  t->SetDataSize(static_cast<std::int32_t>(s.size() + 1));
  std::memcpy(t->Value(), s.c_str(), s.size() + 1);
  return t;
}

// Links the children into the new node, so they are freed together with the tree and must not be
// freed separately.
TExpToken* Node(TExpTokenType kind, TExpOperator op, const char* literal, TExpToken* left,
                TExpToken* right = nullptr) {
  auto* t = new TExpToken;
  t->TokenType = kind;
  t->TokenOperator = op;
  t->TokenLiteral = literal;
  t->LeftExpToken = left;
  t->RightExpToken = right;
  return t;
}

// Keeps the arguments in slot order. A null pointer is stored as an empty slot, which
// EmptyArgumentSlotIsRefused depends on.
TExpToken* Call(TExpTokenType kind, TExpOperator op, const char* literal,
                std::vector<TExpToken*> arguments) {
  auto* t = new TExpToken;
  t->TokenType = kind;
  t->TokenOperator = op;
  t->TokenLiteral = literal;
  t->ArgumentExpTokens = std::move(arguments);
  return t;
}

// Builds the number from its lowest byte up, so the result does not depend on the machine's byte
// order: 2A 00 00 00 is 42. The four bytes must lie inside the buffer.
std::uint32_t Load32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}
// The reverse of Load32. It overwrites four existing bytes and does not grow the buffer.
void Store32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The position of the count of item `item` (1 to 19) of the record at `record`.
std::size_t ItemAt(const Bytes& b, std::size_t record, int item) {
  // Each step passes the 4 bytes of a count and the bytes it announces. For the literal "Qty" item
  // 2 starts at 4 + 3 = 7. Asking for item 20 passes all nineteen items and gives the end of the
  // record, where the next one begins.
  std::size_t at = record;
  for (int i = 1; i < item; ++i) at += 4 + Load32(b, at);
  return at;
}

// Packs a tree and checks that the reported length is the size of the buffer. The tree remains the
// caller's, but its offset fields are updated.
Bytes Pack(TExpToken* tree) {
  Bytes out;
  const std::int32_t n = PackExpTokenTree(tree, out);
  EXPECT_EQ(static_cast<std::size_t>(n), out.size());
  return out;
}

// The engine error code of unpacking b; 0 when it is accepted. Reason gets
// the error's message.
int UnpackError(const Bytes& b, std::string* Reason = nullptr) {
  // A failed read has to leave the pointer null. Starting from the address of a local token makes
  // a reader that leaves it alone visible in the check below.
  TExpToken sentinel;
  TExpToken* tree = &sentinel;  // must be reset
  try {
    UnpackExpTokenTree(b.data(), static_cast<std::int32_t>(b.size()), tree);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(tree, nullptr);
    if (Reason != nullptr) *Reason = e.ErrorMessage();
    return e.ErrorCode();
  }
  FreeExpTokenTree(tree);
  return 0;
}

TEST(ExpPackLayout, ColumnTokenByteForByte) {
  TExpTokenTreePtr qty(Field("Qty", ftInteger, 4));
  const std::int32_t v = 42;
  std::memcpy(qty->Value(), &v, 4);
  // Nineteen counts take 76 bytes. The values take 45, of which the literal and the name are 3
  // each and the column's value is 4.
  EXPECT_EQ(GetTotalPackSize(*qty), 121);

  // clang-format off
  const Bytes expected = {
    3, 0, 0, 0, 'Q', 't', 'y',  // TokenLiteral
    1, 0, 0, 0, 5,              // TokenType etFIELD
    1, 0, 0, 0, 0,              // TokenOperator
    1, 0, 0, 0, 0,              // OptimizeLevel
    3, 0, 0, 0, 'Q', 't', 'y',  // FieldName
    2, 0, 0, 0, 0, 0,           // FieldNumber
    4, 0, 0, 0, 4, 0, 0, 0,     // DataSize
    4, 0, 0, 0, 42, 0, 0, 0,    // value
    1, 0, 0, 0, 0,              // IsNull
    4, 0, 0, 0, 0, 0, 0, 0,     // PartialLength
    1, 0, 0, 0, 0,              // CaseInsensitive
    1, 0, 0, 0, 0,              // Descending
    1, 0, 0, 0, 6,              // DataType
    1, 0, 0, 0, 0,              // SubType
    1, 0, 0, 0, 0,              // DataDecimals
    4, 0, 0, 0, 0, 0, 0, 0,     // LeftPackOffset
    4, 0, 0, 0, 0, 0, 0, 0,     // RightPackOffset
    4, 0, 0, 0, 0, 0, 0, 0,     // argument count
    4, 0, 0, 0, 0, 0, 0, 0,     // ArgumentsPackOffset
  };
  // clang-format on
  ASSERT_EQ(expected.size(), 121u);
  EXPECT_EQ(Pack(qty.get()), expected);

  // The older numbering changes the kind byte only.
  EncodeExpTokenTypes(qty.get());
  Bytes old = expected;
  // The literal's item takes bytes 0 to 6 and the count of the next item bytes 7 to 10, so the
  // kind is byte 11. etFIELD is 5 in the current numbering and 4 in the older one.
  old[11] = 4;
  EXPECT_EQ(Pack(qty.get()), old);

  TExpToken* back = nullptr;
  // The reader keeps the kind byte as it finds it. Turning 4 back into etFIELD is a separate step
  // for the caller.
  EXPECT_EQ(UnpackExpTokenTree(old.data(), 121, back), 121);
  // Takes over the tree before the ASSERT below can leave the test early and leak it.
  TExpTokenTreePtr owner(back);
  DecodeExpTokenTypes(back);
  EXPECT_EQ(back->TokenType, etFIELD);
  EXPECT_EQ(back->FieldName.Str(), "Qty");
  EXPECT_EQ(back->DataType, ftInteger);
  ASSERT_EQ(back->DataSize(), 4);
  EXPECT_EQ(std::memcmp(back->Value(), &v, 4), 0);
}

TEST(ExpPackLayout, EveryFieldInItsItem) {
  TExpTokenTreePtr t(StrConst("abc"));
  t->OptimizeLevel = olPartial;
  t->FieldName.Assign("Nm");
  t->FieldNumber = 0x1234;
  t->PartialLength = -2;
  t->CaseInsensitive = true;
  t->Descending = true;
  t->SubType = fstFixedChar;
  t->DataDecimals = 7;
  t->IsNull = true;
  const Bytes b = Pack(t.get());
  // 111 bytes are the same for every record: 76 for the counts and 35 for the values of fixed
  // width. The literal with its quotes adds 5, the name 2 and the value with its terminator 4,
  // which makes 122.
  ASSERT_EQ(b.size(), 111u + 5 + 2 + 4);
  // Gives the position of the item's count; the value starts 4 bytes further on.
  const auto item = [&](int i) { return ItemAt(b, 0, i); };
  EXPECT_EQ(b[item(2) + 4], etCONST);
  EXPECT_EQ(b[item(4) + 4], olPartial);
  EXPECT_EQ(Load32(b, item(5)), 2u);
  // The number is written with its low byte first, so 0x1234 appears as 34 12.
  EXPECT_EQ(b[item(6) + 4], 0x34);
  EXPECT_EQ(b[item(6) + 5], 0x12);
  EXPECT_EQ(Load32(b, item(7) + 4), 4u);
  EXPECT_EQ(std::memcmp(&b[item(8) + 4], "abc", 4), 0);
  EXPECT_EQ(b[item(9) + 4], 1);
  // A negative length travels as its two's complement bit pattern: -2 is 0xFFFFFFFE.
  EXPECT_EQ(Load32(b, item(10) + 4), 0xFFFFFFFEu);
  EXPECT_EQ(b[item(11) + 4], 1);
  EXPECT_EQ(b[item(12) + 4], 1);
  EXPECT_EQ(b[item(13) + 4], ftString);
  EXPECT_EQ(b[item(14) + 4], fstFixedChar);
  EXPECT_EQ(b[item(15) + 4], 7);
}

TEST(ExpPackLayout, BinaryNodeLeftLeafAtItsOwnSize) {
  TExpTokenTreePtr t(Node(etBINARY, eoEQ, "=", Field("a"), IntConst(5)));
  // The root record with its one-character literal takes 111 + 1 = 112 bytes, and the left leaf
  // with a literal and a name of one character takes 113. The left offset is therefore 112 and the
  // right one 225, both counted from the start of the buffer.
  const std::int64_t rootSize = GetTotalPackSize(*t);
  const std::int64_t leftSize = GetTotalPackSize(*t->LeftExpToken);
  const Bytes b = Pack(t.get());
  EXPECT_EQ(t->LeftPackOffset, rootSize);
  EXPECT_EQ(t->RightPackOffset, rootSize + leftSize);
  EXPECT_EQ(static_cast<std::int64_t>(b.size()),
            rootSize + leftSize + GetTotalPackSize(*t->RightExpToken));
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 16) + 4), rootSize);
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 17) + 4), rootSize + leftSize);
  // The left leaf's record begins with its literal "a".
  EXPECT_EQ(Load32(b, static_cast<std::size_t>(rootSize)), 1u);
  EXPECT_EQ(b[static_cast<std::size_t>(rootSize) + 4], 'a');
}

TEST(ExpPackLayout, FunctionArgumentsAfterItsRecord) {
  TExpTokenTreePtr t(
      Call(etFUNC, eoSUBSTRING, "SUBSTRING", {Field("s"), IntConst(1), IntConst(3)}));
  const Bytes b = Pack(t.get());
  const std::int64_t size = GetTotalPackSize(*t);
  // Zero stands for an absent subtree. It cannot be mistaken for a position, because the root's
  // own record is at 0.
  EXPECT_EQ(t->LeftPackOffset, 0);
  EXPECT_EQ(t->RightPackOffset, 0);
  EXPECT_EQ(t->ArgumentsPackOffset, size);
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 16) + 4), 0u);
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 17) + 4), 0u);
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 18) + 4), 3u);
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 19) + 4), size);
  // The arguments follow one another in slot order.
  std::size_t at = static_cast<std::size_t>(size);
  // Only the first argument has a recorded offset. The next ones are found by walking to the end
  // of each record, which item 20 gives, and the last one has to end exactly where the buffer
  // does.
  for (const char* literal : {"s", "1", "3"}) {
    ASSERT_LT(at, b.size());
    EXPECT_EQ(b[at + 4], literal[0]);
    at = ItemAt(b, at, 20);
  }
  EXPECT_EQ(at, b.size());
}

TEST(ExpPackLayout, RecordGrowsTheBufferOnly) {
  TExpTokenTreePtr t(Field("Qty", ftInteger, 4));
  // The filler shows whether bytes outside the record are touched.
  Bytes b(500, 0xEE);
  // The return value is the position after the record: 10 + 121 = 131. The buffer is already long
  // enough, so its size stays the same.
  EXPECT_EQ(CopyToBuffer(*t, b, 10), 131);
  EXPECT_EQ(b.size(), 500u);
  EXPECT_EQ(b[9], 0xEE);
  EXPECT_EQ(b[131], 0xEE);
  // 450 + 121 = 571 goes past the 500 bytes, so the buffer grows to exactly that size.
  EXPECT_EQ(CopyToBuffer(*t, b, 450), 571);
  EXPECT_EQ(b.size(), 571u);

  TExpToken back;
  // Reading takes the same start position and also returns the end of the record, which is how
  // consecutive records can be followed.
  EXPECT_EQ(CopyFromBuffer(back, b.data(), static_cast<std::int32_t>(b.size()), 450), 571);
  EXPECT_TRUE(back.Compare(*t));
}

TEST(ExpPack, EmptyTreeIsNoBytesAndNoBuffer) {
  // Begins with content, so an empty result proves that the old bytes were dropped. The capacity
  // check goes further: the memory must be released too, which clear() alone does not do.
  Bytes b{1, 2, 3};
  EXPECT_EQ(PackExpTokenTree(nullptr, b), 0);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.capacity(), 0u);

  TExpToken* tree = nullptr;
  EXPECT_EQ(UnpackExpTokenTree(nullptr, 0, tree), 0);
  EXPECT_EQ(tree, nullptr);
  // A valid pointer with a length of zero means an empty tree as well; the byte behind it is not
  // to be read as a record.
  const std::uint8_t one = 0;
  EXPECT_EQ(UnpackExpTokenTree(&one, 0, tree), 0);
  EXPECT_EQ(tree, nullptr);
}

TEST(ExpPack, RoundTripGivesTheSameTree) {
  // Functions instead of finished trees, so that each tree is built on its turn and has an owner
  // at once.
  const std::vector<std::function<TExpToken*()>> trees = {
      [] { return Field("Qty", ftInteger, 4); },
      [] { return Node(etUNARY, eoNOT, "NOT", Field("b", ftBoolean, 2)); },
      [] {
        return Node(etBINARY, eoAND, "AND", Node(etBINARY, eoGT, ">", Field("a"), IntConst(-7)),
                    Call(etEXTBINARY, eoIN, "IN", {Field("c"), StrConst("x"), StrConst("")}));
      },
      [] {
        auto* sum = Call(etFUNC, eoSUM, "SUM", {Field("q")});
        return Node(etBINARY, eoMUL, "*", sum, Call(etFUNC, eoPI, "PI", {}));
      },
      [] {
        auto* big = StrConst(std::string(3000, 'z'));  // value beyond the minimum buffer
        return Call(etFUNC, eoUPPER, "UPPER", {big});
      },
      [] {
        auto* null = new TExpToken;  // a NULL constant has no value bytes
        null->TokenType = etCONST;
        null->TokenLiteral = "NULL";
        null->IsNull = true;
        return Call(etFUNC, eoCOALESCE, "COALESCE", {null, Field("x")});
      },
  };
  for (std::size_t i = 0; i < trees.size(); ++i) {
    SCOPED_TRACE(i);
    TExpTokenTreePtr tree(trees[i]());
    const Bytes b = Pack(tree.get());
    TExpToken* back = nullptr;
    EXPECT_EQ(UnpackExpTokenTree(b.data(), static_cast<std::int32_t>(b.size()), back),
              static_cast<std::int32_t>(b.size()));
    TExpTokenTreePtr owner(back);
    EXPECT_TRUE(SameExpTokenTree(tree.get(), back));
    // Packing the copy again compares every written byte, so it would show a difference that the
    // tree comparison passes over.
    EXPECT_EQ(Pack(back), b);
  }
}

TEST(ExpPack, ParsedTreesRoundTrip) {
  // Used for the rows marked as SQL, which contain aggregates, sub-selects, parameters and table
  // qualifiers.
  const testing::TEvalOptions sql{{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                   pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier},
                                  testing::TBenchOwner::Statement};
  const struct {
    const char* text;
    bool isSql;
  } cases[] = {
      {"Qty = 1 AND Name <> 'abc' OR NOT Active", false},
      {"Name NOT LIKE 'a!%' ESCAPE '!' AND Qty NOT BETWEEN 1 AND 5", false},
      {"Code IN (1, 2, 3) AND Price IS NOT NULL", false},
      {"-(-5) + Qty * 2 / (Price - 1) MOD 3", false},
      {"SUBSTRING(Name FROM 2 FOR 3) || UPPER(Name) = TRIM(LEADING 'x' FROM Name)", false},
      {"CASE Qty WHEN 1 THEN 'a' ELSE 'c' END = CAST(Qty AS VARCHAR(10))", false},
      {"EXTRACT(YEAR FROM Due) = 2024 AND #65 = 'A' AND 3000000000 > 1e-3", false},
      {"'' IS NULL AND IF(Qty > 1, 'y', 'n') = COALESCE(Name, NULLIF('a', 'b'))", false},
      {"SUM(Qty) + COUNT(*) > AVG(Price)", true},
      {"Qty IN (SELECT Qty FROM t) AND Code NOT IN (SELECT c FROM u)", true},
      {"T.Qty = ? AND customers.Name LIKE ?", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Declared before the tree, so it is destroyed after it.
    testing::TExpBench bench;
    TExpTokenTreePtr tree = bench.Parse(c.text, c.isSql ? sql : testing::TEvalOptions{});
    const Bytes b = Pack(tree.get());
    TExpToken* back = nullptr;
    ASSERT_EQ(UnpackExpTokenTree(b.data(), static_cast<std::int32_t>(b.size()), back),
              static_cast<std::int32_t>(b.size()));
    TExpTokenTreePtr owner(back);
    EXPECT_EQ(Pack(back), b);
    // Equal but for the qualifiers, which stay behind.
    std::string expected = testing::DumpExpTree(tree.get());
    // Removes each occurrence of the qualifier from the dump of the source tree, so that "T.Qty"
    // is compared as "Qty".
    for (const std::string alias : {"T.", "customers."})
      for (std::size_t at; (at = expected.find(alias)) != std::string::npos;)
        expected.erase(at, alias.size());
    EXPECT_EQ(testing::DumpExpTree(back), expected);
    // The tree comparison takes qualifiers into account, so it is made only for texts without a
    // dot.
    if (std::string(c.text).find('.') == std::string::npos) {
      EXPECT_TRUE(SameExpTokenTree(tree.get(), back));
    }
  }
}

TEST(ExpPack, DeepestParsedTreeIsRead) {
  // A chain of additions is as deep as it has terms.
  std::string text = "1";
  // The first "1" is already one level, so the loop adds one term less than the limit: n terms
  // give n - 1 additions above the innermost leaf.
  for (int i = 1; i < kMaxExpTokenTreeDepth; ++i) text += "+1";
  testing::TExpBench bench;
  TExpTokenTreePtr tree = bench.Parse(text);
  EXPECT_EQ(UnpackError(Pack(tree.get())), 0);
  // The parser refuses one term more, so its limit and the reader's fall on the same depth.
  EXPECT_THROW(bench.Parse(text + "+1"), EVORTAQEngineError);
}

TEST(ExpPack, WhatDoesNotTravel) {
  TExpTokenTreePtr t(Field("Name", ftString, 31));
  // All of these get values other than their defaults, so the zeros in the copy show that they
  // were not written.
  t->SourceAlias.Assign("T");
  t->Level = 3;
  t->OptimizeCount = 9;
  t->OptimizeCost = 99;
  t->InvalidValue = true;
  t->Line = 4;
  t->Column = 5;
  t->ExtraPackOffset = 77;
  const Bytes b = Pack(t.get());
  TExpToken* back = nullptr;
  UnpackExpTokenTree(b.data(), static_cast<std::int32_t>(b.size()), back);
  TExpTokenTreePtr owner(back);
  EXPECT_TRUE(back->SourceAlias.Empty());
  EXPECT_FALSE(SameExpTokenTree(t.get(), back));  // the qualifier is lost
  // Clearing the qualifier is enough to make the trees equal although level, costs and text
  // position still differ. The comparison leaves those out as well.
  t->SourceAlias.Assign("");
  EXPECT_TRUE(SameExpTokenTree(t.get(), back));
  EXPECT_EQ(back->Level, 0);
  EXPECT_EQ(back->OptimizeCount, 0);
  EXPECT_EQ(back->OptimizeCost, 0);
  EXPECT_FALSE(back->InvalidValue);
  EXPECT_EQ(back->Line, 0);
  EXPECT_EQ(back->Column, 0);
  EXPECT_EQ(back->ExtraPackOffset, 0);
  EXPECT_EQ(back->DataSource, nullptr);
  EXPECT_EQ(back->UpperExpToken, nullptr);
}

TEST(ExpPack, NoValueKeepsABuffer) {
  TExpTokenTreePtr t(Field("x"));
  const Bytes b = Pack(t.get());
  TExpToken back;
  // The target already has an 8-byte value. Reading a record without a value must set the size to
  // 0 but keep a buffer of the minimum size, so that Value() is not null afterwards.
  back.SetDataSize(8);
  CopyFromBuffer(back, b.data(), static_cast<std::int32_t>(b.size()), 0);
  EXPECT_EQ(back.DataSize(), 0);
  ASSERT_NE(back.Value(), nullptr);
  EXPECT_EQ(back.ValueBufferSize(), kMinValueBufferSize);
}

TEST(ExpPack, OldPeerNumbering) {
  TExpTokenTreePtr t(Node(etBINARY, eoAND, "AND", Call(etFUNC, eoUPPER, "UPPER", {Field("a")}),
                          Call(etEXTBINARY, eoLIKE, "LIKE", {Field("b"), StrConst("x%")})));
  // The kinds are changed in the tokens themselves, so from here on this tree carries the older
  // numbers.
  EncodeExpTokenTypes(t.get());
  const Bytes b = Pack(t.get());
  // The offsets are known only once the tree has been packed.
  const std::size_t func = static_cast<std::size_t>(t->LeftPackOffset);
  const std::size_t like = static_cast<std::size_t>(t->RightPackOffset);
  EXPECT_EQ(b[ItemAt(b, 0, 2) + 4], 2);  // binary keeps its number
  EXPECT_EQ(b[ItemAt(b, func, 2) + 4], 10);
  EXPECT_EQ(b[ItemAt(b, like, 2) + 4], 12);
  EXPECT_EQ(b[ItemAt(b, static_cast<std::size_t>(t->LeftExpToken->ArgumentsPackOffset), 2) + 4],
            4);  // field

  TExpToken* back = nullptr;
  UnpackExpTokenTree(b.data(), static_cast<std::int32_t>(b.size()), back);
  TExpTokenTreePtr owner(back);
  DecodeExpTokenTypes(back);
  EXPECT_EQ(back->LeftExpToken->TokenType, etFUNC);
  EXPECT_EQ(back->RightExpToken->TokenType, etEXTBINARY);
  EXPECT_EQ(back->RightExpToken->GetArgumentExpToken(0)->TokenType, etFIELD);
  EXPECT_EQ(back->RightExpToken->GetArgumentExpToken(1)->TokenType, etCONST);
}

TEST(ExpPack, RenumberingTable) {
  // The index is the current kind and the entry its older number: 5 becomes 4, 4 becomes 12 and 8
  // becomes 10. No entry occurs twice, so decoding has one answer. But 4, 5 and 6 occur in both
  // numberings with different meanings, so a tree must be decoded exactly once, and only if it was
  // encoded.
  const std::uint8_t encoded[] = {0, 1, 2, 3, 12, 4, 5, 6, 10};
  for (std::uint8_t kind = 0; kind <= etFUNC; ++kind) {
    TExpToken t;
    t.TokenType = static_cast<TExpTokenType>(kind);
    TExpToken* p = &t;
    EncodeExpTokenTypes(p);
    EXPECT_EQ(t.TokenType, encoded[kind]) << int{kind};
    DecodeExpTokenTypes(p);
    EXPECT_EQ(t.TokenType, kind);
  }
  // An empty tree is accepted by both directions.
  EncodeExpTokenTypes(nullptr);
  DecodeExpTokenTypes(nullptr);
}

TEST(ExpPack, EmptyArgumentSlotIsRefused) {
  // A CAST read for a data type alone: its value slot stays empty.
  testing::TExpBench bench;
  TExpressionParser& parser = bench.ParserFor(testing::TBenchOwner::Statement);
  parser.SetExpression("VARCHAR(10)", 1, 1);
  parser.NextToken();
  TExpTokenTreePtr cast(new TExpToken);
  cast->TokenType = etFUNC;
  cast->TokenOperator = eoCAST;
  ASSERT_TRUE(parser.ParseDataTypeExpression(cast.get(), {}, false));
  ASSERT_EQ(cast->ArgumentCount(), 2u);
  ASSERT_EQ(cast->GetArgumentExpToken(0), nullptr);
  // Holds a byte beforehand, so the empty buffer after the exception shows that a failed packing
  // leaves neither old nor partial output.
  Bytes b{1};
  try {
    PackExpTokenTree(cast.get(), b);
    // Reached only when packing did not throw; without it the test would pass in that case.
    ADD_FAILURE() << "packed";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_REMOTEINVREQUEST);
  }
  EXPECT_TRUE(b.empty());

  // Deeper down, and in a middle slot.
  TExpTokenTreePtr t(Node(etBINARY, eoEQ, "=", Field("a"),
                          Call(etFUNC, eoIF, "IF", {Field("c"), nullptr, IntConst(1)})));
  EXPECT_THROW(PackExpTokenTree(t.get(), b), EVORTAQEngineError);
}

TEST(ExpPack, AbsentSubtreeOffsetsAreWrittenAsZero) {
  TExpTokenTreePtr t(Node(etUNARY, eoMINUS, "-", IntConst(5)));
  // The first packing leaves a non-zero offset in the token, which is the stale value the second
  // one has to clear.
  Pack(t.get());
  ASSERT_NE(t->LeftPackOffset, 0);
  // Folded into a constant in place: the old offset must not travel.
  TExpToken* operand = t->LeftExpToken;
  // The link is cleared right after the operand is freed, or the owner of the tree would free it a
  // second time.
  FreeExpTokenTree(operand);
  t->LeftExpToken = nullptr;
  t->TokenType = etCONST;
  t->DataType = ftInteger;
  t->SetDataSize(4);
  const Bytes b = Pack(t.get());
  EXPECT_EQ(t->LeftPackOffset, 0);
  EXPECT_EQ(Load32(b, ItemAt(b, 0, 16) + 4), 0u);
  EXPECT_EQ(UnpackError(b), 0);
}

TEST(ExpPack, DeepTreesAcrossTheLimit) {
  // The column counts as a level, so depth - 1 NOT nodes are put above it and a depth of 1 is the
  // column alone.
  const auto chain = [](int depth) {
    TExpToken* t = Field("x");
    for (int i = 1; i < depth; ++i) t = Node(etUNARY, eoNOT, "NOT", t);
    return TExpTokenTreePtr(t);
  };
  // Packing has no depth limit of its own, as all three chains are written. It is the reader that
  // refuses a tree one level too deep, and the chain of 10000 shows that it does so with a normal
  // error far beyond the limit too.
  EXPECT_EQ(UnpackError(Pack(chain(kMaxExpTokenTreeDepth).get())), 0);
  EXPECT_EQ(UnpackError(Pack(chain(kMaxExpTokenTreeDepth + 1).get())), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(UnpackError(Pack(chain(10000).get())), VORTAQ_REMOTEINVREQUEST);
}

TEST(ExpPackReader, EveryCutShortFormIsRefused) {
  TExpTokenTreePtr t(Node(etBINARY, eoOR, "OR", Field("a", ftString, 11),
                          Call(etFUNC, eoLEFT, "LEFT", {StrConst("abc"), IntConst(2)})));
  const Bytes b = Pack(t.get());
  // Starts at 1, because zero bytes are a valid empty tree. The last cut lacks just one byte of
  // the final record.
  for (std::size_t n = 1; n < b.size(); ++n) {
    const Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(UnpackError(cut), VORTAQ_REMOTEINVREQUEST) << n;
  }
  // Bytes after the tree are not read.
  Bytes longer = b;
  longer.resize(b.size() + 50, 0xFF);
  TExpToken* back = nullptr;
  // The result is the length of the tree and not of the buffer, so a caller can tell where the
  // tree ended.
  EXPECT_EQ(UnpackExpTokenTree(longer.data(), static_cast<std::int32_t>(longer.size()), back),
            static_cast<std::int32_t>(b.size()));
  FreeExpTokenTree(back);
}

// One damage to a valid form: at item `item` of the record at `record`
// ("root", "left", "right" of a binary tree), either the 32-bit count or the
// item's first value byte or 32-bit value is replaced.
struct Damage {
  const char* reason;  // part of the error's message
  const char* record;
  int item;
  enum { kCount, kByte, kInt } part;
  std::uint32_t value;
};

TEST(ExpPackReader, DamagedItemsAreRefused) {
  // Several values sit on a boundary. 0xFFFFFFFF and 0x80000000 are negative when read as signed
  // numbers. The right offset 112 is the start of the left leaf, since the root record is 112
  // bytes long, and the left offset 5 points into the root itself. A value size of 12 is just one
  // more than the 11 bytes present, and the left leaf's arguments offset of 111 contradicts its
  // argument count of zero.
  const Damage cases[] = {
      {"runs past the buffer", "root", 1, Damage::kCount, 0x7FFFFFF0},
      {"runs past the buffer", "root", 1, Damage::kCount, 0xFFFFFFFF},
      {"runs past the buffer", "root", 2, Damage::kCount, 4000},
      {"wrong width", "root", 2, Damage::kCount, 8},
      {"wrong width", "root", 2, Damage::kCount, 0},
      {"unknown token kind", "root", 2, Damage::kByte, 9},
      {"unknown token kind", "left", 2, Damage::kByte, 11},
      {"unknown token kind", "right", 2, Damage::kByte, 200},
      {"unknown operator", "root", 3, Damage::kByte, 110},
      {"unknown operator", "left", 3, Damage::kByte, 255},
      {"unknown optimize level", "root", 4, Damage::kByte, 3},
      {"wrong width", "left", 6, Damage::kCount, 4},
      {"negative data size", "left", 7, Damage::kInt, 0xFFFFFFFF},
      {"value size differs", "left", 7, Damage::kInt, 0x7FFFFFFF},
      {"value size differs", "left", 7, Damage::kInt, 12},
      {"value size differs", "left", 8, Damage::kCount, 12},
      {"neither 0 nor 1", "right", 9, Damage::kByte, 2},
      {"neither 0 nor 1", "root", 11, Damage::kByte, 255},
      {"neither 0 nor 1", "left", 12, Damage::kByte, 7},
      {"left offset out of place", "root", 16, Damage::kInt, 5},
      {"right offset out of place", "root", 17, Damage::kInt, 112},
      {"binary node without both", "root", 17, Damage::kInt, 0},
      {"binary node without both", "root", 16, Damage::kInt, 0},
      {"left offset out of place", "right", 16, Damage::kInt, 1},
      {"argument count beyond", "root", 18, Damage::kInt, 0x7FFFFFFF},
      {"argument count beyond", "root", 18, Damage::kInt, 0x80000000},
      {"count and offset disagree", "root", 18, Damage::kInt, 1},
      {"count and offset disagree", "left", 19, Damage::kInt, 111},
      {"without its terminator", "left", 8, Damage::kByte, 'x'},
  };
  // The left leaf is a string "x" with a value of 11 bytes whose last is
  // its only zero.
  TExpTokenTreePtr t(Node(etBINARY, eoEQ, "=", Field("Nm", ftString, 11), IntConst(3)));
  std::memset(t->LeftExpToken->Value(), 'n', 10);
  const Bytes good = Pack(t.get());
  // The undamaged form has to be accepted first, otherwise the refusals below would prove nothing.
  ASSERT_EQ(UnpackError(good), 0);
  const std::size_t left = static_cast<std::size_t>(t->LeftPackOffset);
  const std::size_t right = static_cast<std::size_t>(t->RightPackOffset);
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.reason);
    // Each case damages a fresh copy, so the damages do not add up.
    Bytes b = good;
    const std::string record = d.record;
    const std::size_t at = ItemAt(b,
                                  record == "root"   ? 0
                                  : record == "left" ? left
                                                     : right,
                                  d.item);
    // The count is at the start of the item and the value 4 bytes later. For item 8 the byte to
    // replace is the last of the eleven, at index 10, because changing the first would leave a
    // valid string.
    if (d.part == Damage::kCount) {
      Store32(b, at, d.value);
    } else if (d.part == Damage::kInt) {
      Store32(b, at + 4, d.value);
    } else if (d.item == 8) {
      b[at + 4 + 10] = static_cast<std::uint8_t>(d.value);  // over the terminator
    } else {
      b[at + 4] = static_cast<std::uint8_t>(d.value);
    }
    std::string reason;
    EXPECT_EQ(UnpackError(b, &reason), VORTAQ_REMOTEINVREQUEST);
    // All refusals share one error code. The message tells whether the intended check caught the
    // damage or some other one did.
    EXPECT_NE(reason.find(d.reason), std::string::npos) << reason;
  }
}

TEST(ExpPackReader, UnaryShape) {
  TExpTokenTreePtr t(Node(etUNARY, eoNOT, "NOT", Field("b")));
  Bytes b = Pack(t.get());
  Store32(b, ItemAt(b, 0, 16) + 4, 0);  // no operand: the leaf after it is left over
  EXPECT_EQ(UnpackError(b), VORTAQ_REMOTEINVREQUEST);

  // Packing writes a unary node with two children as it stands; the shape is checked when it is
  // read.
  TExpTokenTreePtr two(Node(etUNARY, eoNOT, "NOT", Field("b"), Field("c")));
  EXPECT_EQ(UnpackError(Pack(two.get())), VORTAQ_REMOTEINVREQUEST);
}

TEST(ExpPackReader, NameOfAtMost255) {
  TExpTokenTreePtr t(Field("x"));
  t->FieldName.Assign(std::string(255, 'n'));
  Bytes b = Pack(t.get());
  EXPECT_EQ(UnpackError(b), 0);
  // A 256-byte name: one more byte in the name and in the record.
  const std::size_t name = ItemAt(b, 0, 5);
  Store32(b, name, 256);
  // The extra byte goes in right after the count and moves the rest along, so every item stays
  // well formed and only the length of the name is over the limit. A single record has no subtree
  // offsets to correct.
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(name + 4), 'n');
  EXPECT_EQ(UnpackError(b), VORTAQ_REMOTEINVREQUEST);
}

}  // namespace exp_pack_test
}  // namespace
}  // namespace vortaq
