/*
 * Checks the expression token on its own and in small trees, without parsing or evaluating text.
 * The helpers build field and constant tokens on the heap; a test hands them to a TExpTokenTreePtr
 * or frees them with FreeExpTokenTree, while tokens on the stack are linked only by plain
 * pointers. The value buffer comes first, since comparing, copying and passing function arguments
 * all read the data size and bytes it sets. Later tests cover shallow and deep copies, the form in
 * which a value reaches a function, and the operator numbers, option sets and host defaults.
 */
#include "library/expression/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/data_types.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_tree.h"

namespace vortaq {
namespace {
namespace exp_token_test {

// The caller owns the token. No data type or value is set, so a comparison of two such tokens
// turns on their names and on whatever a case adds.
TExpToken* Field(const char* name) {
  auto* t = new TExpToken;
  t->TokenType = etFIELD;
  t->FieldName.Assign(name);
  t->TokenLiteral = name;
  return t;
}

// The value is stored as the four raw bytes of the integer, so the data size must be set first to
// have a buffer of the right size to copy into.
TExpToken* IntConst(std::int32_t v) {
  auto* t = new TExpToken;
  t->TokenType = etCONST;
  t->DataType = ftInteger;
  t->SetDataSize(4);
  std::memcpy(t->Value(), &v, 4);
  t->TokenLiteral = std::to_string(v);
  return t;
}

// The data size counts the closing zero byte: "abc" takes 4 bytes and "hello" takes 6. The length
// tests further down depend on this.
TExpToken* StrConst(const std::string& s) {
  auto* t = new TExpToken;
  t->TokenType = etCONST;
  t->DataType = ftString;
  t->SetDataSize(static_cast<std::int32_t>(s.size() + 1));
  std::memcpy(t->Value(), s.c_str(), s.size() + 1);
  return t;
}

// One token is taken through growing, shrinking, freeing and allocating again. The order matters,
// as each step starts from the buffer and bytes the last one left.
TEST(ExpTokenBuffer, FollowsTheBufferRule) {
  TExpToken t;
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  EXPECT_EQ(t.DataSize(), 0);
  ASSERT_NE(t.Value(), nullptr);
  t.Value()[0] = 'x';
  t.Value()[1023] = 'y';

  // 2000 is above the 1024 minimum, so the buffer grows to exactly that size. The marks at bytes 0
  // and 1023, both ends of the old buffer, show that all of it was carried over.
  t.SetDataSize(2000);
  EXPECT_EQ(t.ValueBufferSize(), 2000);
  EXPECT_EQ(t.Value()[0], 'x');  // kept
  EXPECT_EQ(t.Value()[1023], 'y');
  EXPECT_EQ(t.Value()[1024], 0);  // new bytes zeroed
  EXPECT_EQ(t.Value()[1999], 0);

  t.SetDataSize(1500);  // above the minimum: never shrinks
  EXPECT_EQ(t.ValueBufferSize(), 2000);

  // A size within the minimum does shrink the buffer, from 2000 back to 1024, and the leading
  // bytes survive the move.
  t.SetDataSize(10);
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  EXPECT_EQ(t.DataSize(), 10);
  EXPECT_EQ(t.Value()[0], 'x');

  t.SetDataSize(0);
  EXPECT_EQ(t.ValueBufferSize(), 0);
  EXPECT_EQ(t.Value(), nullptr);

  // The 'x' written at the start must not reappear: once the buffer has been freed, the next one
  // begins with zeros.
  t.SetDataSize(1);
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  EXPECT_EQ(t.Value()[0], 0);  // allocated zero-filled
}

TEST(ExpTokenBuffer, SameSizeDoesNothing) {
  TExpToken t;
  t.SetDataSize(10);
  // This changes the allocation alone and leaves the data size at 10. Setting 10 again is then no
  // change, so the 3000 bytes stay, although a real change to a small size would cut them to 1024.
  t.SetValueBufferSize(3000);
  t.SetDataSize(10);
  EXPECT_EQ(t.ValueBufferSize(), 3000);
  t.SetDataSize(11);  // a different small size shrinks it back to the minimum
  EXPECT_EQ(t.ValueBufferSize(), 1024);
}

// A size of -5 is taken as 0 and so frees the buffer as well, rather than leaving a negative size
// for later copies to use.
TEST(ExpTokenBuffer, NegativeSizeCountsAsZero) {
  TExpToken t;
  t.SetDataSize(50);
  t.SetDataSize(-5);
  EXPECT_EQ(t.DataSize(), 0);
  EXPECT_EQ(t.ValueBufferSize(), 0);
}

// Writing slot 5 of a three-slot list makes it six long, with slots 3 and 4 null. Reading past the
// end returns null and must not grow the list, hence the count of 3 checked after the read.
TEST(ExpTokenArguments, ReadBeyondCountIsNothingWriteGrows) {
  TExpToken t;
  TExpToken a, b, c, d;
  t.SetArgumentExpToken(0, &a);
  t.SetArgumentExpToken(1, &b);
  t.SetArgumentExpToken(2, &c);
  EXPECT_EQ(t.GetArgumentExpToken(5), nullptr);
  EXPECT_EQ(t.ArgumentCount(), 3u);
  t.SetArgumentExpToken(5, &d);
  ASSERT_EQ(t.ArgumentCount(), 6u);
  EXPECT_EQ(t.GetArgumentExpToken(3), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(4), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(5), &d);
  EXPECT_EQ(t.GetArgumentExpToken(1), &b);
  t.ArgumentExpTokens.clear();  // the tokens are on the stack
}

// Compare looks at one node, not at the tree below it. Each pair is compared both ways round, so a
// rule that held in only one direction would fail.
TEST(ExpTokenCompare, Cases) {
  struct Case {
    const char* what;
    TExpToken* a;
    TExpToken* b;
    bool equal;
  };
  // These helpers change the token they are given and return the same pointer, so they can wrap a
  // builder inside the table without a change of owner.
  auto withDecimals = [](TExpToken* t, int d) {
    t->DataDecimals = static_cast<std::uint8_t>(d);
    return t;
  };
  auto nullConst = [] {
    auto* t = new TExpToken;
    t->TokenType = etCONST;
    t->IsNull = true;
    return t;
  };
  // Sets three fields at once, so the single case with 1 against 2 shows that field number, level
  // and optimize count are all left out of the comparison.
  auto withNumber = [](TExpToken* t, int n) {
    t->FieldNumber = static_cast<std::uint16_t>(n);
    t->Level = n;
    t->OptimizeCount = n;
    return t;
  };
  auto withAlias = [](TExpToken* t, const char* alias) {
    t->SourceAlias.Assign(alias);
    return t;
  };
  auto withPartial = [](TExpToken* t, int n) {
    t->PartialLength = n;
    return t;
  };
  // The added operand belongs to the token and is released with it when the loop frees the tree.
  auto withLeft = [](TExpToken* t) {
    t->LeftExpToken = IntConst(1);
    return t;
  };
  const Case cases[] = {
      {"names ignore case", Field("Name"), Field("NAME"), true},
      {"different names", Field("Name"), Field("Named"), false},
      {"aliases ignore case", withAlias(Field("a"), "Cust"), withAlias(Field("a"), "CUST"), true},
      {"different aliases", withAlias(Field("a"), "Cust"), Field("a"), false},
      {"field number and optimizer ignored", withNumber(Field("a"), 1), withNumber(Field("a"), 2),
       true},
      {"same constants", IntConst(5), IntConst(5), true},
      {"different constant values", IntConst(5), IntConst(6), false},
      {"decimals count", withDecimals(IntConst(5), 2), IntConst(5), false},
      {"parser NULL constants", nullConst(), nullConst(), true},
      {"NULL against a value", nullConst(),
       [] {
         // Same type as the NULL constant and no value set, so the two differ only in the IsNull
         // flag.
         auto* t = new TExpToken;
         t->TokenType = etCONST;
         return t;
       }(),
       false},
      {"strings", StrConst("abc"), StrConst("abc"), true},
      {"strings differ", StrConst("abc"), StrConst("abd"), false},
      {"field and constant", Field("a"), IntConst(1), false},
      {"partial length counts", withPartial(Field("a"), 3), Field("a"), false},
      {"operands ignored", withLeft(Field("a")), Field("a"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->Compare(*c.b), c.equal) << c.what;
    EXPECT_EQ(c.b->Compare(*c.a), c.equal) << c.what;
    // FreeExpTokenTree sets the pointer it is given to null, so it needs a variable it can change;
    // the table's own pointers are const here.
    TExpToken* a = c.a;
    TExpToken* b = c.b;
    FreeExpTokenTree(a);
    FreeExpTokenTree(b);
  }
}

// "ab" has a data size of 3, so byte 5 lies inside the 1024-byte buffer but outside the value.
// Leftover bytes there must not make equal constants differ.
TEST(ExpTokenCompare, ValueBytesBeyondDataSizeIgnored) {
  TExpTokenTreePtr a(StrConst("ab"));
  TExpTokenTreePtr b(StrConst("ab"));
  b->Value()[5] = 'z';
  EXPECT_TRUE(a->Compare(*b));
  // A non-constant compares no value at all.
  a->TokenType = b->TokenType = etFIELD;
  // This byte is inside the value and would make two constants unequal; as both tokens are now
  // fields, it is not looked at.
  b->Value()[0] = 'q';
  EXPECT_TRUE(a->Compare(*b));
}

// The copy is shallow: the links are taken as pointers, so both tokens refer to the same
// neighbours. The source gets a value other than the default in nearly every field, so that a
// field the copy missed would show.
TEST(ExpTokenCopy, TakesAllButPositionsAndPackState) {
  TExpToken other;
  TExpToken source;
  source.TokenLiteral = "x";
  source.TokenType = etFIELD;
  source.TokenOperator = eoNOTDEFINED;
  source.OptimizeLevel = olFull;
  source.OptimizeCount = 7;
  // A cost above the 32-bit range, so a copy that narrowed it would lose the value.
  source.OptimizeCost = 1LL << 40;
  source.Level = 3;
  source.FieldName.Assign("Qty");
  source.FieldNumber = 4;
  source.SourceAlias.Assign("T");
  source.PartialLength = 2;
  source.CaseInsensitive = true;
  source.Descending = true;
  source.DataType = ftString;
  source.SubType = fstFixedChar;
  // Above the minimum, so the copy must take the larger allocation too; the mark in the last byte
  // shows that the whole value came across.
  source.SetDataSize(3000);
  source.Value()[2999] = 'e';
  source.DataDecimals = 1;
  source.IsNull = true;
  source.InvalidValue = true;
  source.InvalidSide = -1;
  source.Line = 9;
  source.Column = 8;
  source.UpperExpToken = &other;
  source.LeftExpToken = &other;
  source.RightExpToken = &other;
  source.ParamExpToken = &other;
  source.ArgumentExpTokens = {nullptr, &other};
  source.LeftPackOffset = 11;

  TExpToken copy;
  // Set to values that differ from both the defaults and the source's 9, 8 and 11, so the checks
  // can tell a field left alone from one that was copied or reset.
  copy.Line = 1;
  copy.Column = 2;
  copy.LeftPackOffset = 5;
  copy.Copy(source);
  EXPECT_EQ(copy.TokenLiteral, "x");
  EXPECT_EQ(copy.TokenType, etFIELD);
  EXPECT_EQ(copy.OptimizeLevel, olFull);
  EXPECT_EQ(copy.OptimizeCount, 7);
  EXPECT_EQ(copy.OptimizeCost, 1LL << 40);
  EXPECT_EQ(copy.Level, 3);
  EXPECT_EQ(copy.FieldName.View(), "Qty");
  EXPECT_EQ(copy.FieldNumber, 4);
  EXPECT_EQ(copy.SourceAlias.View(), "T");
  EXPECT_EQ(copy.PartialLength, 2);
  EXPECT_TRUE(copy.CaseInsensitive);
  EXPECT_TRUE(copy.Descending);
  EXPECT_EQ(copy.SubType, fstFixedChar);
  EXPECT_EQ(copy.DataSize(), 3000);
  EXPECT_EQ(copy.ValueBufferSize(), 3000);
  EXPECT_EQ(copy.Value()[2999], 'e');
  EXPECT_EQ(copy.DataDecimals, 1);
  EXPECT_TRUE(copy.IsNull);
  EXPECT_TRUE(copy.InvalidValue);
  EXPECT_EQ(copy.InvalidSide, -1);
  EXPECT_EQ(copy.UpperExpToken, &other);
  EXPECT_EQ(copy.LeftExpToken, &other);
  EXPECT_EQ(copy.RightExpToken, &other);
  EXPECT_EQ(copy.ArgumentExpTokens, source.ArgumentExpTokens);
  // Left as they were:
  EXPECT_EQ(copy.Line, 1);
  EXPECT_EQ(copy.Column, 2);
  EXPECT_EQ(copy.ParamExpToken, nullptr);
  EXPECT_EQ(copy.LeftPackOffset, 5);
  EXPECT_TRUE(copy.Compare(source));
}

TEST(ExpTokenCopy, CopyValueTakesTheValueOnly) {
  TExpTokenTreePtr source(StrConst("hello"));
  source->DataDecimals = 2;
  TExpToken dest;
  dest.TokenLiteral = "keep";
  // The destination starts with a larger buffer than the source, to show that it ends with the
  // source's 1024 bytes and does not keep its own 5000.
  dest.SetDataSize(5000);
  dest.CopyValue(*source);
  EXPECT_EQ(dest.TokenLiteral, "keep");
  EXPECT_EQ(dest.DataType, ftString);
  EXPECT_EQ(dest.DataSize(), 6);
  EXPECT_EQ(dest.DataDecimals, 2);
  EXPECT_EQ(dest.ValueBufferSize(), 1024);  // the source's allocation, by the rule
  EXPECT_STREQ(dest.ValueText(), "hello");

  // A source whose buffer was freed frees the destination's.
  TExpToken empty;
  empty.SetValueBufferSize(0);
  dest.CopyValue(empty);
  EXPECT_EQ(dest.ValueBufferSize(), 0);
  EXPECT_EQ(dest.DataSize(), 0);
}

// The empty middle argument must stay a null slot, because closing the gap would turn the third
// argument into the second.
TEST(ExpTokenTree, DeepCopyKeepsEmptySlotsAndSharesNothing) {
  // f(a, <empty>, 3 - b)
  TExpToken* f = new TExpToken;
  f->TokenType = etFUNC;
  f->TokenOperator = eoCOALESCE;
  f->SetArgumentExpToken(0, Field("a"));
  TExpToken* sub = new TExpToken;
  sub->TokenType = etBINARY;
  sub->TokenOperator = eoSUB;
  sub->LeftExpToken = IntConst(3);
  sub->RightExpToken = Field("b");
  // Only this node gets an upper link, which lets the test see what a deep copy does with it: the
  // copied node still points to the source's root, not to the copy's, so the link must not be
  // followed once the source is freed.
  sub->UpperExpToken = f;
  sub->Line = 4;
  f->SetArgumentExpToken(2, sub);
  TExpTokenTreePtr source(f);

  TExpTokenTreePtr copy(CopyExpTokenTree(source.get()));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->ArgumentCount(), 3u);
  EXPECT_EQ(copy->GetArgumentExpToken(1), nullptr);
  TExpToken* a = copy->GetArgumentExpToken(0);
  TExpToken* s = copy->GetArgumentExpToken(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(a, source->GetArgumentExpToken(0));
  EXPECT_NE(s, sub);
  EXPECT_NE(s->LeftExpToken, sub->LeftExpToken);
  EXPECT_NE(s->RightExpToken, sub->RightExpToken);
  EXPECT_EQ(a->FieldName.View(), "a");
  EXPECT_TRUE(s->LeftExpToken->Compare(*sub->LeftExpToken));
  EXPECT_EQ(s->RightExpToken->FieldName.View(), "b");
  EXPECT_EQ(s->Line, 0);
  EXPECT_EQ(s->UpperExpToken, f);  // still the source's until verified
  EXPECT_EQ(CopyExpTokenTree(nullptr), nullptr);

  // The positioned copy keeps every node's place, empty slots included.
  sub->Column = 7;
  sub->RightExpToken->Line = 5;
  TExpTokenTreePtr placed(CopyExpTokenTreeWithPositions(source.get()));
  ASSERT_EQ(placed->ArgumentCount(), 3u);
  EXPECT_EQ(placed->GetArgumentExpToken(1), nullptr);
  EXPECT_EQ(placed->GetArgumentExpToken(2)->Line, 4);
  EXPECT_EQ(placed->GetArgumentExpToken(2)->Column, 7);
  EXPECT_EQ(placed->GetArgumentExpToken(2)->RightExpToken->Line, 5);
  EXPECT_TRUE(SameExpTokenTree(placed.get(), source.get()));
  EXPECT_EQ(CopyExpTokenTreeWithPositions(nullptr), nullptr);
}

// A chain of 200000 nodes, each the left operand of the next, is deep enough that one call per
// level could exhaust the stack.
TEST(ExpTokenTree, FreeAndCopyAnyDepthWithoutRecursion) {
  TExpToken* root = nullptr;
  for (int i = 0; i < 200000; ++i) {
    auto* node = new TExpToken;
    node->TokenType = etUNARY;
    node->TokenOperator = eoMINUS;
    // At the minimum of 1024 bytes a node, the buffers would take about 205 MB for this chain and
    // as much again for its copy.
    node->SetValueBufferSize(0);  // keep the test's memory small
    node->LeftExpToken = root;
    root = node;
  }
  TExpToken* copy = CopyExpTokenTree(root);
  EXPECT_NE(copy, nullptr);
  FreeExpTokenTree(root);
  EXPECT_EQ(root, nullptr);
  FreeExpTokenTree(copy);
  EXPECT_EQ(copy, nullptr);
  FreeExpTokenTree(copy);  // nothing for nothing
}

// The limit counts the closing zero: 512 characters make 513 bytes and are still passed by value,
// while 513 characters make 514 bytes and are passed as an 8-byte memo reference.
TEST(ExpTokenFunctionArgs, LongTextsAndBlobsGoByReference) {
  TExpTokenTreePtr s512(StrConst(std::string(512, 'a')));
  EXPECT_FALSE(s512->IsFunctionArgBlobView());
  EXPECT_EQ(s512->GetFunctionArgDataType(), ftString);
  EXPECT_EQ(s512->GetFunctionArgDataSize(), 513);

  TExpTokenTreePtr s513(StrConst(std::string(513, 'a')));
  EXPECT_TRUE(s513->IsFunctionArgBlobView());
  EXPECT_EQ(s513->GetFunctionArgDataType(), ftBlob);
  EXPECT_EQ(s513->GetFunctionArgSubType(), fstMemo);
  EXPECT_EQ(s513->GetFunctionArgDataSize(), 8);
  std::uint8_t view[8] = {};
  s513->CopyFunctionArgValue(view, 0x01020304u);
  // The length comes first and then the id, both with the low byte first: 513 is 0x0201, giving 01
  // 02 00 00.
  const std::uint8_t expected[8] = {0x01, 0x02, 0, 0, 0x04, 0x03, 0x02, 0x01};  // 513, id
  EXPECT_EQ(std::memcmp(view, expected, 8), 0);

  // A blob goes by reference however short it is, so 3 bytes of data still become an 8-byte
  // argument, and its subtype is given as memo whatever its own is.
  TExpToken blob;
  blob.DataType = ftBlob;
  blob.SubType = fstGraphic;
  blob.SetDataSize(3);
  EXPECT_EQ(blob.GetFunctionArgSubType(), fstMemo);
  EXPECT_EQ(blob.GetFunctionArgDataSize(), 8);

  TExpTokenTreePtr i(IntConst(-2));
  i->SubType = fstAutoInc;
  EXPECT_EQ(i->GetFunctionArgDataType(), ftInteger);
  EXPECT_EQ(i->GetFunctionArgSubType(), fstAutoInc);
  EXPECT_EQ(i->GetFunctionArgDataSize(), 4);
  std::uint8_t bytes[4] = {};
  // The id is used only for references. A value passed directly ignores the 99 and copies its own
  // four bytes.
  i->CopyFunctionArgValue(bytes, 99);
  std::int32_t v = 0;
  std::memcpy(&v, bytes, 4);
  EXPECT_EQ(v, -2);
}

TEST(ExpTokenFunctionArgs, ReferenceLengthsCountOnlyTheData) {
  struct Case {
    std::uint8_t type, subType;
    std::int32_t dataSize;
    std::uint32_t length;
  };
  // Strings and memos lose their closing zero, so 514 gives 513 and 5 gives 4, while other blobs
  // count every byte. An empty memo must stay at 0, since taking one from it would wrap to a huge
  // unsigned length.
  const Case cases[] = {
      {ftString, fstNone, 514, 513}, {ftBlob, fstMemo, 5, 4}, {ftBlob, fstMemo, 0, 0},
      {ftBlob, fstGraphic, 3, 3},    {ftBlob, fstNone, 1, 1}, {ftBlob, fstGraphic, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.subType) + " " + std::to_string(c.dataSize));
    TExpToken t;
    t.DataType = c.type;
    t.SubType = c.subType;
    t.SetDataSize(c.dataSize);
    ASSERT_TRUE(t.IsFunctionArgBlobView());
    EXPECT_EQ(t.GetFunctionArgBlobLength(), c.length);
    std::uint8_t view[8] = {};
    t.CopyFunctionArgValue(view, 1);
    std::uint32_t length = 0;
    std::memcpy(&length, view, 4);
    EXPECT_EQ(length, c.length);
  }
}

// A case function of a field needs exactly one argument, and that a field: none fails, one passes,
// and a second one fails again even though it is the same field.
TEST(ExpTokenPredicates, CaseAndTextSearchFunctions) {
  TExpToken upper;
  upper.TokenType = etFUNC;
  upper.TokenOperator = eoUPPER;
  EXPECT_TRUE(IsCaseFunctionToken(&upper));
  EXPECT_FALSE(IsCaseFunctionOfField(&upper));
  TExpToken field;
  field.TokenType = etFIELD;
  upper.SetArgumentExpToken(0, &field);
  EXPECT_TRUE(IsCaseFunctionOfField(&upper));
  upper.SetArgumentExpToken(1, &field);
  EXPECT_FALSE(IsCaseFunctionOfField(&upper));
  upper.ArgumentExpTokens.clear();
  // The operator still says eoUPPER; without the function token type it does not count.
  upper.TokenType = etBINARY;
  EXPECT_FALSE(IsCaseFunctionToken(&upper));
  EXPECT_FALSE(IsCaseFunctionToken(nullptr));

  TExpToken search;
  search.TokenType = etFUNC;
  search.TokenOperator = eoTEXTSEARCH;
  EXPECT_TRUE(IsTextSearchToken(&search));
  search.TokenOperator = eoTEXTOCCURS;
  EXPECT_FALSE(IsTextSearchToken(&search));
}

// Fixes the numeric values of a few operators and one token type, so a change in the enumerations
// that shifts them fails here.
TEST(ExpVocabulary, NumberingAndSets) {
  EXPECT_EQ(eoLIST, 109);
  EXPECT_EQ(eoCUSTOMFUNC, 98);
  EXPECT_EQ(eoNULLIF, 105);
  EXPECT_EQ(etFUNC, 8);
  // Asks about every operator number in turn, so one wrongly added to or dropped from the
  // aggregates changes the total.
  int aggregates = 0;
  for (std::size_t op = 0; op < kExpOperatorCount; ++op)
    aggregates += IsAggregateOperator(static_cast<TExpOperator>(op)) ? 1 : 0;
  EXPECT_EQ(aggregates, 8);

  TParseOptions options{pmAllowExtPredicates, pmAllowAllFields};
  EXPECT_TRUE(options.Contains(pmAllowAllFields));
  EXPECT_FALSE(options.Without(pmAllowAllFields).Contains(pmAllowAllFields));
  EXPECT_TRUE(options.Without(pmAllowAllFields).Contains(pmAllowExtPredicates));
  EXPECT_FALSE(options.Contains(pmAllowParameters));
  EXPECT_TRUE(TParseOptions{}.Empty());

  TDataTypeSet types{ftString, ftLargeInt};
  // The set takes plain numbers as well as the named types, and 200 must be found again without
  // disturbing the members already there.
  types.Include(200);
  EXPECT_TRUE(types.Contains(200));
  EXPECT_TRUE(types.Contains(ftLargeInt));
  EXPECT_FALSE(types.Contains(ftDate));
}

// The size is checked when compiling, so a changed layout stops the build. The rest sees the
// defaults, as the test installs no services first: none are returned, and a function lookup gives
// null.
TEST(ExpHost, FunctionDefinitionLayoutAndDefaults) {
  static_assert(sizeof(TFunctionDefinition) == 260);
  EXPECT_EQ(GetExpEngineServices(), nullptr);
  EXPECT_EQ(ExpDataExtension(), ".dat");
  EXPECT_EQ(FindFunctionDefinition("ANY"), nullptr);
}

}  // namespace exp_token_test
}  // namespace
}  // namespace vortaq
