// Preparation of trees for evaluation: folding, partial comparisons from
// "*" and LIKE prefixes, case pairing, the given tree left as it was, and
// prepared filters agreeing with the unprepared ones.
#include "library/expression/exp_prepare.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "exp_nodes.h"
#include "exp_text_eval.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_tree.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {
namespace exp_prepare_test {

using namespace testing_nodes;

// An escape of 0 is how the rows for the filter's "*" say that there is no escape character. The
// wildcard counts as trailing only when no unescaped wildcard stands earlier: "S*m*" gives false,
// while "a\%b%" gives true because its first "%" is escaped.
TEST(IsTrailingWildcardPattern, FollowsTheFilterRules) {
  struct Case {
    const char* text;
    char wildcard;
    char escape;
    bool expected;
  };
  // The last characters decide in pairs when an escape exists: "ab\%" ends in an escaped "%" and
  // gives false, "ab\%%" has one more "%" after the pair and gives true. With "%" as its own
  // escape, "a%%" is one escaped character and gives false. A lone "\%" gives true, yet the LIKE
  // table further down expects the same shape to stay a LIKE, so a true result alone does not
  // justify a prefix comparison.
  const Case cases[] = {
      {"", '*', 0, false},         {"*", '*', 0, true},         {"**", '*', 0, true},
      {"*a", '*', 0, false},       {"Smi*", '*', 0, true},      {"Smi**", '*', 0, true},
      {"Smith", '*', 0, false},    {"S*m", '*', 0, false},      {"S*m*", '*', 0, false},
      {"a*", '*', 0, true},        {"ab%", '%', '\\', true},    {"ab%%", '%', '\\', true},
      {"ab\\%%", '%', '\\', true}, {"ab\\%", '%', '\\', false}, {"\\%", '%', '\\', true},
      {"%ab", '%', '\\', false},   {"a%b", '%', '\\', false},   {"a%b%", '%', '\\', false},
      {"%", '%', '%', true},       {"a%%", '%', '%', false},    {"a\\%b%", '%', '\\', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsTrailingWildcardPattern(c.text, c.wildcard, c.escape), c.expected);
  }
}

// Trees are built by hand here, without parsing, so each test controls node types, sizes and
// operators exactly. The record and locale are members because preparation and evaluation must
// both see the same ones.
class Prepare : public ::testing::Test {
 protected:
  // Each call asks for another field node. A node has one UpperExpToken, so one node cannot serve
  // as a child in two trees at once.
  TExpToken* Name() { return nodes_.Field("Name", ftString, 31); }
  // Arguments are attached in list order from index 0, which is the order the tests later read
  // back with GetArgumentExpToken. Result type and size are taken as given, not derived from the
  // arguments, so the caller must pass a size that fits the result.
  TExpToken* Func(TExpOperator op, std::initializer_list<TExpToken*> args, std::uint8_t type,
                  std::int32_t size) {
    TExpToken* t = nodes_.Make(etFUNC, op, type, size);
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  }
  // The record travels as an integer handle that ServeTestColumn receives back, so its address
  // must stay valid for the call. The returned tree is owned by the smart pointer, while the given
  // tree is only read.
  TExpTokenTreePtr Prepared(const TExpToken* tree, TPrepareOptions options = {}) {
    return TExpTokenTreePtr(PrepareExpTokenTree(tree, reinterpret_cast<std::intptr_t>(&record_),
                                                &ServeTestColumn, locale_, options));
  }
  // The Boolean result of a tree for a Name, or -1 for a null result.
  int Holds(TExpToken* tree, const std::string& name, bool isNull = false) {
    // The column is written before evaluation because the field node reads it from the record. The
    // result is left in the root node itself, so calling this changes the given tree's stored
    // values and overwrites the previous result.
    record_.SetText("Name", name, isNull);
    EvaluateExpToken(tree, ContextFor(record_, locale_));
    return BoolBits(*tree) != 0 ? 1 : 0;
  }

  TestNodes nodes_;
  TestRecord record_;
  // Read at the moment of each Prepared or Holds call. A test that changes it must do so before
  // preparing, or the tree would be prepared for one locale and evaluated in another.
  TLocaleID locale_ = 0;
};

TEST_F(Prepare, ATrailingStarIsAPrefixTest) {
  TExpToken* filter = nodes_.Compare(eoEQ, Name(), nodes_.Str("Smi*"));
  TExpTokenTreePtr p = Prepared(filter);
  ASSERT_EQ(p->TokenType, etCOMPARE);
  // Only the first three characters are compared, as the star is cut from the constant. "Smirnov"
  // therefore matches, "Sm" is too short to match, and the text "Smi*" itself still matches
  // because it begins with "Smi".
  EXPECT_EQ(p->PartialLength, 3);
  EXPECT_FALSE(p->CaseInsensitive);
  EXPECT_EQ(TextOf(*p->RightExpToken), "Smi");
  // The size shrinks with the text: three characters and one byte more, not the size of the
  // original "Smi*".
  EXPECT_EQ(p->RightExpToken->DataSize(), 4);
  EXPECT_EQ(Holds(p.get(), "Smith"), 1);
  EXPECT_EQ(Holds(p.get(), "Smirnov"), 1);
  EXPECT_EQ(Holds(p.get(), "Sm"), 0);
  EXPECT_EQ(Holds(p.get(), "Smi*"), 1);

  // Both stars are dropped, so the prefix is again "Smi" with length 3. The operator stays "not
  // equal", which turns the prefix test round: "Smith" fails and "Jones" passes.
  TExpTokenTreePtr ne = Prepared(nodes_.Compare(eoNE, Name(), nodes_.Str("Smi**")));
  EXPECT_EQ(ne->PartialLength, 3);
  EXPECT_EQ(Holds(ne.get(), "Smith"), 0);
  EXPECT_EQ(Holds(ne.get(), "Jones"), 1);

  // Kept literal: a whole-text comparison in which "*" is a character.
  TExpTokenTreePtr literal = Prepared(filter, {.NoPartialCompare = true});
  // The node is still etCOMPARE although nothing is partial. The length 0 is what marks a
  // comparison of the whole text, so code that looks at the token type alone cannot tell the two
  // apart.
  EXPECT_EQ(literal->TokenType, etCOMPARE);
  EXPECT_EQ(literal->PartialLength, 0);
  EXPECT_EQ(TextOf(*literal->RightExpToken), "Smi*");
  EXPECT_EQ(Holds(literal.get(), "Smith"), 0);
  EXPECT_EQ(Holds(literal.get(), "Smi*"), 1);

  // A star in the middle is a character.
  TExpTokenTreePtr middle = Prepared(nodes_.Compare(eoEQ, Name(), nodes_.Str("S*h")));
  // With no trailing star and no option set, nothing needs the special comparison node, so the
  // ordinary binary node is kept.
  EXPECT_EQ(middle->TokenType, etBINARY);
  EXPECT_EQ(Holds(middle.get(), "S*h"), 1);
}

// Cutting the star leaves an empty prefix, which would have length 0 and so read as a whole-text
// comparison. The preparation instead replaces the operands by constants, giving a fixed true for
// "=" and a fixed false for "<>".
TEST_F(Prepare, AStarAloneAlwaysOrNeverHolds) {
  TExpTokenTreePtr eq = Prepared(nodes_.Compare(eoEQ, Name(), nodes_.Str("*")));
  TExpTokenTreePtr ne = Prepared(nodes_.Compare(eoNE, Name(), nodes_.Str("**")));
  for (TExpToken* t : {eq.get(), ne.get()}) {
    EXPECT_EQ(t->TokenType, etBINARY);
    EXPECT_EQ(t->LeftExpToken->TokenType, etCONST);
    EXPECT_EQ(t->RightExpToken->DataType, ftBoolean);
    // Replaced operands must point back to the root that now holds them, just as copied ones do.
    EXPECT_EQ(t->LeftExpToken->UpperExpToken, t);
  }
  // The empty name is included on purpose: the column is no longer in the tree, so even a value
  // that other tests treat as null does not change the result.
  for (const char* name : {"", "x", "Smith"}) {
    EXPECT_EQ(Holds(eq.get(), name), 1);
    EXPECT_EQ(Holds(ne.get(), name), 0);
  }
}

TEST_F(Prepare, CaseInsensitiveEqualityWhenAskedFor) {
  TExpTokenTreePtr p =
      Prepared(nodes_.Compare(eoEQ, Name(), nodes_.Str("abc")), {.CaseInsensitive = true});
  // The flag needs the etCOMPARE form, so the option converts even a constant without a star.
  // Length 0 keeps it a whole-text test, which is why "ABCD" does not equal "abc".
  ASSERT_EQ(p->TokenType, etCOMPARE);
  EXPECT_TRUE(p->CaseInsensitive);
  EXPECT_EQ(p->PartialLength, 0);
  EXPECT_EQ(Holds(p.get(), "ABC"), 1);
  EXPECT_EQ(Holds(p.get(), "ABCD"), 0);
  TExpTokenTreePtr both =
      Prepared(nodes_.Compare(eoEQ, Name(), nodes_.Str("ab*")), {.CaseInsensitive = true});
  // Both features combine in one node: two characters are compared and case is ignored, so "ABx"
  // matches the prefix "ab".
  EXPECT_EQ(both->PartialLength, 2);
  EXPECT_EQ(Holds(both.get(), "ABx"), 1);
  // Without the option a plain comparison stays as it is.
  TExpTokenTreePtr plain = Prepared(nodes_.Compare(eoEQ, Name(), nodes_.Str("abc")));
  EXPECT_EQ(plain->TokenType, etBINARY);
  EXPECT_EQ(Holds(plain.get(), "ABC"), 0);
}

TEST_F(Prepare, CasePairsAreFlaggedAndFolded) {
  TExpToken* filter = nodes_.Compare(eoEQ, Func(eoUPPER, {Name()}, ftString, 31),
                                     Func(eoUPPER, {nodes_.Str("abc")}, ftString, 4));
  TExpTokenTreePtr p = Prepared(filter);
  // A pair of equal case functions only sets the flag. The node stays etBINARY and the function
  // over the column stays in place, since its value depends on the record; only the constant side
  // is folded.
  EXPECT_EQ(p->TokenType, etBINARY);
  EXPECT_TRUE(p->CaseInsensitive);
  EXPECT_EQ(p->LeftExpToken->TokenType, etFUNC);
  // The argument's parent link must lead to the copied function node. A link left pointing into
  // the given tree would break once that tree is gone.
  EXPECT_EQ(p->LeftExpToken->GetArgumentExpToken(0)->UpperExpToken, p->LeftExpToken);
  ASSERT_EQ(p->RightExpToken->TokenType, etCONST);
  EXPECT_EQ(TextOf(*p->RightExpToken), "ABC");
  // The column side still runs UPPER at evaluation: "aBc" becomes "ABC", which equals the folded
  // constant.
  EXPECT_EQ(Holds(p.get(), "aBc"), 1);

  // UPPER against LOWER is no pair.
  TExpTokenTreePtr mixed = Prepared(nodes_.Compare(eoEQ, Func(eoUPPER, {Name()}, ftString, 31),
                                                   Func(eoLOWER, {nodes_.Str("A")}, ftString, 2)));
  EXPECT_FALSE(mixed->CaseInsensitive);
  // IN and BETWEEN: every other argument must be of the same function.
  TExpTokenTreePtr in = Prepared(nodes_.Ext(
      eoIN, {Func(eoLOWER, {Name()}, ftString, 31), Func(eoLOWER, {nodes_.Str("A")}, ftString, 2),
             Func(eoLOWER, {nodes_.Str("B")}, ftString, 2)}));
  EXPECT_TRUE(in->CaseInsensitive);
  // The flag does not stop folding: LOWER('B') in the third position is computed to "b" as the
  // second constant is.
  EXPECT_EQ(TextOf(*in->GetArgumentExpToken(2)), "b");
  // The bare 'a' has no LOWER round it. It is lower case already, but the rule looks at the
  // functions and not at the text, so no flag is set.
  TExpTokenTreePtr inMixed =
      Prepared(nodes_.Ext(eoIN, {Func(eoLOWER, {Name()}, ftString, 31), nodes_.Str("a")}));
  EXPECT_FALSE(inMixed->CaseInsensitive);
}

TEST_F(Prepare, ConstantsTakeTheComparedColumnsType) {
  TExpToken* small = nodes_.Field("S", ftSmallInt, 2);
  TExpTokenTreePtr p = Prepared(nodes_.Compare(eoEQ, small, nodes_.Int(100000)));
  TExpToken* c = p->RightExpToken;
  EXPECT_EQ(c->TokenType, etCONST);
  EXPECT_EQ(c->DataType, ftSmallInt);
  EXPECT_EQ(c->DataSize(), 2);
  // A value beyond the column's range is held as the nearest limit: 100000 becomes 32767, the
  // largest 16-bit signed value. InvalidValue records the change, because without it a row holding
  // 32767 would seem equal to 100000.
  EXPECT_EQ(ValueAs<std::int16_t>(*c), 32767);
  EXPECT_TRUE(c->InvalidValue);

  TExpToken* word = nodes_.Field("W", ftWord, 2);
  TExpTokenTreePtr w = Prepared(nodes_.Compare(eoGT, word, nodes_.Int(-1)));
  // The lower limit works the same way: an unsigned 16-bit column cannot hold -1, so the constant
  // becomes 0 and is flagged.
  EXPECT_EQ(ValueAs<std::uint16_t>(*w->RightExpToken), 0);
  EXPECT_TRUE(w->RightExpToken->InvalidValue);

  TExpToken* fits = nodes_.Field("S", ftSmallInt, 2);
  TExpTokenTreePtr f = Prepared(nodes_.Compare(eoEQ, fits, nodes_.Int(-7)));
  // A value in range is only narrowed to the column's type, keeping its sign and leaving the flag
  // clear.
  EXPECT_EQ(ValueAs<std::int16_t>(*f->RightExpToken), -7);
  EXPECT_FALSE(f->RightExpToken->InvalidValue);

  // -5 < IntCol: the left side is computed into the constant -5.
  TExpToken* col = nodes_.Field("I", ftInteger, 4);
  TExpTokenTreePtr m =
      Prepared(nodes_.Compare(eoLT, nodes_.Unary(eoMINUS, nodes_.Int(5), ftInteger, 4), col));
  ASSERT_EQ(m->LeftExpToken->TokenType, etCONST);
  EXPECT_EQ(IntOf(*m->LeftExpToken), -5);
  // The column keeps its side, so the operator need not be mirrored. With the column at -4 the
  // test is -5 < -4, which holds.
  EXPECT_EQ(m->RightExpToken->TokenType, etFIELD);
  record_.Set("I", ftInteger, std::int32_t{-4});
  EvaluateExpToken(m.get(), ContextFor(record_));
  EXPECT_EQ(BoolBits(*m), 1);
}

TEST_F(Prepare, CurrentTimestampIsComputedOnceAtPreparation) {
  TExpToken* stamp = nodes_.Field("T", ftTimeStamp, 8);
  TExpToken* now = Func(eoCURTIMESTAMP, {}, ftTimeStamp, 8);
  TExpTokenTreePtr p = Prepared(nodes_.Compare(eoLE, stamp, now));
  ASSERT_EQ(p->RightExpToken->TokenType, etCONST);
  const double moment = DoubleOf(*p->RightExpToken);
  EXPECT_GT(moment, 0);
  // The column gets exactly the folded moment, the boundary at which "<=" still holds; one more
  // than that must fail.
  record_.Set("T", ftTimeStamp, moment);
  EvaluateExpToken(p.get(), ContextFor(record_));
  EXPECT_EQ(BoolBits(*p), 1);
  record_.Set("T", ftTimeStamp, moment + 1);
  EvaluateExpToken(p.get(), ContextFor(record_));
  EXPECT_EQ(BoolBits(*p), 0);
  // The constant is the same number after two evaluations, so the clock was not read again and
  // every record of a scan is measured against one moment.
  EXPECT_EQ(DoubleOf(*p->RightExpToken), moment);
}

TEST_F(Prepare, LikePrefixesBecomePartialComparisons) {
  struct Case {
    const char* pattern;
    const char* escape;  // nullptr: none
    bool becomesCompare;
    std::int32_t partialLength;
    const char* prefix;
  };
  // The length counts the characters of the unescaped prefix, not those of the pattern: "a!%b%"
  // with "!" has five characters but compares three, "a%b". A "_" or an earlier unescaped "%"
  // leaves no plain prefix, and "abc" has no wildcard at the end.
  const Case cases[] = {
      {"ab%", nullptr, true, 2, "ab"},
      {"ab%%", nullptr, true, 2, "ab"},
      {"a_c%", nullptr, false, 0, ""},
      {"%ab", nullptr, false, 0, ""},
      {"a%b", nullptr, false, 0, ""},
      {"abc", nullptr, false, 0, ""},
      {"ab\\%%", "\\", true, 3, "ab%"},
      // The prefix is compared unescaped.
      {"a!%b%", "!", true, 3, "a%b"},
      // An escaped escape before the "%" fails the filter test: it stays
      // LIKE, which is right too.
      {"a!!%", "!", false, 0, ""},
      // Escape then "%" alone means the character "%": it stays LIKE.
      {"!%", "!", false, 0, ""},
      {"ab\\%", "\\", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TExpToken* like =
        c.escape == nullptr
            ? nodes_.Ext(eoLIKE, {Name(), nodes_.Str(c.pattern)})
            : nodes_.Ext(eoLIKE, {Name(), nodes_.Str(c.pattern), nodes_.Str(c.escape)});
    TExpTokenTreePtr p = Prepared(like);
    // In rows that stay LIKE the length and prefix columns are only fillers and are not checked.
    if (!c.becomesCompare) {
      EXPECT_EQ(p->TokenType, etEXTBINARY);
      continue;
    }
    ASSERT_EQ(p->TokenType, etCOMPARE);
    EXPECT_EQ(p->TokenOperator, eoEQ);
    // The operands move from the argument list to the left and right links. The list has to end up
    // empty, or the same operand would be reachable twice in one tree.
    EXPECT_EQ(p->ArgumentCount(), 0u);
    EXPECT_EQ(p->PartialLength, c.partialLength);
    EXPECT_EQ(TextOf(*p->RightExpToken), c.prefix);
    EXPECT_EQ(p->LeftExpToken->UpperExpToken, p.get());
  }
  TExpTokenTreePtr notLike = Prepared(nodes_.Ext(eoNOTLIKE, {Name(), nodes_.Str("ab%")}));
  ASSERT_EQ(notLike->TokenType, etCOMPARE);
  // Negation moves into the operator, as a comparison node has no separate negated form here: NOT
  // LIKE 'ab%' becomes "not equal" over the first two characters.
  EXPECT_EQ(notLike->TokenOperator, eoNE);
  EXPECT_EQ(Holds(notLike.get(), "abc"), 0);
  EXPECT_EQ(Holds(notLike.get(), "xbc"), 1);

  // A lone "%" is handled like a lone "*" and becomes a comparison that holds whatever the name
  // is.
  TExpTokenTreePtr all = Prepared(nodes_.Ext(eoLIKE, {Name(), nodes_.Str("%")}));
  EXPECT_EQ(all->TokenType, etBINARY);
  EXPECT_EQ(Holds(all.get(), "anything"), 1);

  TExpTokenTreePtr escaped =
      Prepared(nodes_.Ext(eoLIKE, {Name(), nodes_.Str("a!%b%"), nodes_.Str("!")}));
  // The prefix is "a%b" with the escape removed, so "a%bc" matches. In "a!%bc" the second
  // character is "!", which differs from "%".
  EXPECT_EQ(Holds(escaped.get(), "a%bc"), 1);
  EXPECT_EQ(Holds(escaped.get(), "a!%bc"), 0);

  // An escape that only a record can tell keeps the predicate.
  record_.SetText("E", "!");
  // Column E holds "!" at this moment, but the next record may hold another character. Preparation
  // must not read it and build that one value into the tree.
  TExpTokenTreePtr computed =
      Prepared(nodes_.Ext(eoLIKE, {Name(), nodes_.Str("ab%"), nodes_.Field("E", ftString, 2)}));
  EXPECT_EQ(computed->TokenType, etEXTBINARY);
}

TEST_F(Prepare, TheGivenTreeIsLeftAsItWas) {
  TExpToken* filter = nodes_.Binary(
      eoAND, nodes_.Ext(eoLIKE, {Name(), nodes_.Str("ab%")}),
      nodes_.Compare(eoGT, nodes_.Field("I", ftInteger, 4),
                     nodes_.Binary(eoADD, nodes_.Int(1), nodes_.Int(2), ftInteger, 4)),
      ftBoolean, 2);
  // The copy has to be taken before preparation, as it is the reference for finding changes in the
  // given tree.
  TExpTokenTreePtr before(CopyExpTokenTree(filter));
  // This points at the original 1 + 2 node, so its stored value can be checked after the prepared
  // copy has computed 3.
  const TExpToken* sum = filter->RightExpToken->RightExpToken;
  TExpTokenTreePtr p = Prepared(filter);
  EXPECT_TRUE(SameExpTokenTree(filter, before.get()));
  // Folding computed copies: the given nodes hold no new values.
  EXPECT_EQ(IntOf(*sum), 0);
  EXPECT_EQ(p->LeftExpToken->TokenType, etCOMPARE);
  EXPECT_EQ(IntOf(*p->RightExpToken->RightExpToken), 3);
  // The prepared root has no parent of its own, and its children point to it rather than to the
  // given root.
  EXPECT_EQ(p->UpperExpToken, nullptr);
  EXPECT_EQ(p->RightExpToken->UpperExpToken, p.get());
}

TEST_F(Prepare, CaseListsAreNeverFoldedWhole) {
  // CASE WHEN I > 1 THEN 'big' ELSE 'small' END = 'big'
  TExpToken* option =
      Func(eoCASEOPTION, {nodes_.Compare(eoGT, nodes_.Field("I", ftInteger, 4), nodes_.Int(1))},
           ftBoolean, 2);
  // Both arguments are constants, so the usual rule of computing a function with constant
  // arguments would reach this node. It is a list to choose from and not a value; computing it
  // would lose the choice that depends on I.
  TExpToken* results = Func(eoCASERESULT, {nodes_.Str("big"), nodes_.Str("small")}, ftString, 6);
  TExpToken* filter =
      nodes_.Compare(eoEQ, Func(eoCASE, {option, results}, ftString, 6), nodes_.Str("big"));
  TExpTokenTreePtr p = Prepared(filter);
  // The order matters for the last check. I = 5 chooses 'big' and gives true, then I = 0 chooses
  // 'small' and gives false, so the result must change between two runs of the same prepared tree.
  for (std::int32_t i : {5, 0}) {
    record_.Set("I", ftInteger, i);
    EvaluateExpToken(filter, ContextFor(record_));
    const std::uint16_t expected = BoolBits(*filter);
    EvaluateExpToken(p.get(), ContextFor(record_));
    EXPECT_EQ(BoolBits(*p), expected) << i;
  }
  // Agreement alone could also come from two trees that both stay true; the false result for I = 0
  // rules that out.
  EXPECT_EQ(BoolBits(*p), 0);
}

TEST_F(Prepare, AFailureWhileFoldingLeavesNothingBehind) {
  // The left side needs a conversion that replaces nodes, while the right side fails because
  // SQRT(-1) has no value. The exception leaves the preparation before a tree reaches the smart
  // pointer, so releasing the partial copy falls to the preparation itself.
  TExpToken* filter = nodes_.Binary(eoAND, nodes_.Compare(eoEQ, Name(), nodes_.Str("a*")),
                                    nodes_.Compare(eoGT, nodes_.Field("F", ftFloat, 8),
                                                   Func(eoSQRT, {nodes_.Float(-1)}, ftFloat, 8)),
                                    ftBoolean, 2);
  EXPECT_THROW(Prepared(filter), EInvalidOp);
}

// Random values against random LIKE patterns: the prepared filter and the
// predicate as written agree for every non-null value, with and without a
// locale, with and without an escape character.
TEST_F(Prepare, PreparedLikeAgreesWithLike) {
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, the "e" would become part of the escape. The small alphabet makes matches frequent
  // and mixes wildcards, the escape "!", both cases and a byte above 127.
  const std::string alphabet =
      "abA%_!\xE9"
      "e";
  // A fixed seed repeats the same patterns and values on each run, so a failure can be reproduced.
  std::mt19937 random(20240107);
  // The length runs from 0 to maxLength inclusive, so the empty text can occur and callers have to
  // deal with it.
  auto pick = [&](std::size_t maxLength) {
    std::string s;
    const std::size_t n = random() % (maxLength + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  int compared = 0;
  for (TLocaleID locale : {TLocaleID{0}, TLocaleID{1046}}) {
    locale_ = locale;
    for (int i = 0; i < 3000; ++i) {
      std::string pattern = pick(5);
      // Half of the patterns get one or two more "%" at the end, since random text alone would
      // seldom end in the form that preparation converts.
      if (random() % 2 == 0) pattern += std::string(1 + random() % 2, '%');
      const bool withEscape = random() % 2 == 0;
      const bool negated = random() % 4 == 0;
      TExpToken* like =
          withEscape ? nodes_.Ext(negated ? eoNOTLIKE : eoLIKE,
                                  {Name(), nodes_.Str(pattern), nodes_.Str("!")})
                     : nodes_.Ext(negated ? eoNOTLIKE : eoLIKE, {Name(), nodes_.Str(pattern)});
      TExpTokenTreePtr p = Prepared(like);
      if (p->TokenType == etCOMPARE) ++compared;
      for (int v = 0; v < 8; ++v) {
        const std::string value = pick(7);
        if (value.empty()) continue;  // the empty text is null
        SCOPED_TRACE("'" + value + "' LIKE '" + pattern + "'" + (withEscape ? " ESCAPE '!'" : "") +
                     " locale " + std::to_string(locale));
        // Both trees are evaluated for the same value and locale, and the test stops at the first
        // difference, with the trace naming value, pattern and locale.
        ASSERT_EQ(Holds(p.get(), value), Holds(like, value));
      }
    }
  }
  // Patterns that stay LIKE agree trivially. Of the 6000 patterns tried, more than 500 must have
  // been converted, or the test would show little about the conversion.
  EXPECT_GT(compared, 500);
}

// The documented preparations, from filter text as a client sends it.
TEST(PrepareFromText, FiltersAsClientsWriteThem) {
  testing::TExpBench bench;
  // The verified tree is released when the lambda returns, while the prepared one lives on. This
  // works only because the prepared tree refers to no node of the tree it was made from.
  auto prepared = [&bench](const char* text, TPrepareOptions options = {}) {
    TExpTokenTreePtr tree = testing::VerifiedTree(bench, text);
    return testing::PreparedTree(bench, tree.get(), 0, options);
  };
  auto holds = [&bench](TExpToken* tree) { return testing::EvaluateTree(bench, tree).Shown(); };

  TExpTokenTreePtr smi = prepared("Name = 'Smi*'");
  EXPECT_EQ(smi->TokenType, etCOMPARE);
  EXPECT_EQ(smi->PartialLength, 3);
  for (const char* name : {"Smith", "Smirnov", "Sm"}) {
    bench.Table().SetString("Name", name);
    // "Sm" is shorter than the three compared characters, so it is the one name expected to fail.
    EXPECT_EQ(holds(smi.get()), std::string(name) == "Sm" ? "FALSE" : "TRUE") << name;
  }
  TExpTokenTreePtr literal = prepared("Name = 'Smi*'", {.NoPartialCompare = true});
  bench.Table().SetString("Name", "Smith");
  EXPECT_EQ(holds(literal.get()), "FALSE");
  bench.Table().SetString("Name", "Smi*");
  EXPECT_EQ(holds(literal.get()), "TRUE");

  TExpTokenTreePtr small = prepared("Small = 100000");
  EXPECT_EQ(small->RightExpToken->DataType, ftSmallInt);
  EXPECT_EQ(ValueAs<std::int16_t>(*small->RightExpToken), 32767);
  EXPECT_TRUE(small->RightExpToken->InvalidValue);

  TExpTokenTreePtr minus = prepared("-5 < Qty");
  EXPECT_EQ(minus->LeftExpToken->TokenType, etCONST);
  EXPECT_EQ(IntOf(*minus->LeftExpToken), -5);

  TExpTokenTreePtr upper = prepared("UPPER(Name) = UPPER('abc')");
  EXPECT_TRUE(upper->CaseInsensitive);
  EXPECT_EQ(TextOf(*upper->RightExpToken), "ABC");

  TExpTokenTreePtr like = prepared("Name LIKE 'Sm%'");
  EXPECT_EQ(like->TokenType, etCOMPARE);
  EXPECT_EQ(like->PartialLength, 2);
  // The "_" stands inside the would-be prefix, and a plain comparison cannot express "any one
  // character", so the predicate stays.
  EXPECT_EQ(prepared("Name LIKE 'S_i%'")->TokenType, etEXTBINARY);
  // After C++ unescaping the pattern is ab\%% with "\" as escape: the first "%" is a character,
  // the second the wildcard, which leaves the prefix "ab%" of length 3.
  EXPECT_EQ(prepared("Name LIKE 'ab\\%%' ESCAPE '\\'")->PartialLength, 3);

  TExpTokenTreePtr now = prepared("Stamp <= CURRENT_TIMESTAMP");
  ASSERT_EQ(now->RightExpToken->TokenType, etCONST);
  const double moment = DoubleOf(*now->RightExpToken);
  // Nothing here sets Stamp, so this relies on the bench's own value being no later than the
  // current clock.
  EXPECT_EQ(holds(now.get()), "TRUE");
  EXPECT_EQ(DoubleOf(*now->RightExpToken), moment);
}

// Random LIKE filters through text: prepared and as written agree for
// every non-null value.
TEST(PrepareFromText, PreparedLikeFiltersAgreeWithLike) {
  testing::TExpBench bench;
  const std::string alphabet =
      "abA%_!\xE9"
      "e";
  std::mt19937 random(7);
  auto pick = [&](std::size_t maxLength) {
    std::string s;
    const std::size_t n = random() % (maxLength + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 600; ++i) {
    // Up to two "%" are added to a random start of up to four characters, which makes trailing
    // wildcards common without excluding other patterns.
    std::string pattern = pick(4) + std::string(random() % 3, '%');
    if (pattern.empty()) continue;  // the empty text is NULL
    const std::string text = "Name " + std::string(random() % 4 == 0 ? "NOT " : "") + "LIKE '" +
                             pattern + "'" + (random() % 2 == 0 ? " ESCAPE '!'" : "");
    const TLocaleID locale = random() % 2 == 0 ? 0 : 1046;
    TExpTokenTreePtr tree = testing::VerifiedTree(bench, text);
    // The locale given to preparation must be the one used for both evaluations below, as text
    // comparison may depend on it.
    TExpTokenTreePtr p = testing::PreparedTree(bench, tree.get(), locale);
    for (int v = 0; v < 6; ++v) {
      const std::string value = pick(6);
      if (value.empty()) continue;
      bench.Table().SetString("Name", value);
      SCOPED_TRACE("'" + value + "' " + text + " locale " + std::to_string(locale));
      ASSERT_EQ(testing::EvaluateTree(bench, p.get(), locale).Shown(),
                testing::EvaluateTree(bench, tree.get(), locale).Shown());
    }
  }
}

// Constants that a column's type cannot hold exactly are flagged with the
// side where their value lies.
TEST(PrepareFromText, FoldedConstantsKnowWhereTheirValueLies) {
  testing::TExpBench bench;
  // The side says where the written value lies from the held one: 1 above, -1 below, 0 for exact.
  // For Qty > 1.5 the held constant is 1; a row with 1 looks equal to it, and side 1 tells that
  // the true constant is larger, so the row fails.
  struct Case {
    const char* text;
    std::int64_t held;
    bool invalid;
    int side;
  };
  // Fractions are cut towards zero, so 1.5 is held as 1 and -1.5 as -1, and both 0.5 and -0.5 are
  // held as 0 with only the side to tell them apart. 2.0 loses nothing and is not flagged.
  const Case cases[] = {
      {"Small = 100000", 32767, true, 1},
      {"Small = -100000", -32768, true, -1},
      {"Small = 7", 7, false, 0},
      {"Qty = 1.5", 1, true, 1},
      {"Qty = -1.5", -1, true, -1},
      {"Qty = 0.5", 0, true, 1},
      {"Qty = -0.5", 0, true, -1},
      {"Qty = 2.0", 2, false, 0},
      {"W = -1", 0, true, -1},
      {"W = 70000", 65535, true, 1},
      {"Big = 2.25", 2, true, 1},
      {"Qty = 3000000000", 2147483647, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TExpTokenTreePtr tree = testing::VerifiedTree(bench, c.text);
    TExpTokenTreePtr p = testing::PreparedTree(bench, tree.get(), 0);
    const TExpToken& constant = *p->RightExpToken;
    ASSERT_EQ(constant.TokenType, etCONST);
    EXPECT_EQ(constant.DataType, p->LeftExpToken->DataType);
    std::int64_t held = 0;
    // The value has to be read in the width of the column's type, which the constant has taken
    // over. The default branch serves the 64-bit column.
    switch (constant.DataType) {
      case ftSmallInt:
        held = ValueAs<std::int16_t>(constant);
        break;
      case ftWord:
        held = ValueAs<std::uint16_t>(constant);
        break;
      case ftInteger:
        held = IntOf(constant);
        break;
      default:
        held = LargeOf(constant);
        break;
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(constant.InvalidValue, c.invalid);
    EXPECT_EQ(constant.InvalidSide, c.side);
    // Evaluation leaves the side, so a second run compares the same.
    testing::EvaluateTree(bench, p.get());
    // One prepared tree serves many records, so a side cleared by the first evaluation would
    // change the answers for the following ones.
    EXPECT_EQ(constant.InvalidSide, c.side);
  }
}

// Comparisons of integer columns with constants out of the column's range,
// with a fraction, and in range: prepared and as written agree for every
// value, with the constant on either side, in IN and BETWEEN too.
TEST(PrepareFromText, PreparedNumericComparisonsAgreeWithComparisons) {
  testing::TExpBench bench;
  struct Column {
    const char* name;
    std::int64_t lo, hi;
  };
  const Column columns[] = {{"Small", -32768, 32767},
                            {"Qty", INT32_MIN, INT32_MAX},
                            {"W", 0, 65535},
                            {"Big", INT64_MIN, INT64_MAX}};
  // These include each limit of the smaller types, values beyond them and values half a step past
  // them, such as 32767.5, which a column would hold as its own limit.
  const char* constants[] = {
      "100000",         "-100000",     "32767",        "-32768",        "32767.5",
      "-32768.5",       "70000",       "-1",           "65535.5",       "1.5",
      "-1.5",           "0.5",         "-0.5",         "2.0",           "7",
      "3000000000",     "-3000000000", "2147483647.5", "-2147483648.5", "9223372036854775807",
      "1000000000000.5"};
  const char* operators[] = {"=", "<>", ">", "<", ">=", "<="};
  // Limits and their neighbours are where a constant held as a limit or cut to a whole number
  // could give a wrong answer. 1000000000000 and the next number lie on either side of the
  // constant 1000000000000.5.
  const std::int64_t edges[] = {0,
                                1,
                                -1,
                                2,
                                -2,
                                7,
                                32767,
                                32766,
                                -32768,
                                -32767,
                                65535,
                                65534,
                                INT32_MAX,
                                INT32_MAX - 1,
                                INT32_MIN,
                                INT32_MIN + 1,
                                1000000000000,
                                1000000000001,
                                INT64_MAX,
                                INT64_MIN};
  // The 64-bit generator is needed because one draw must be able to cover the whole range of the
  // Big column.
  std::mt19937_64 random(11);
  for (const Column& column : columns) {
    std::vector<std::int64_t> values;
    for (std::int64_t e : edges) {
      if (e >= column.lo && e <= column.hi) values.push_back(e);
    }
    for (int i = 0; i < 40; ++i) {
      // The subtraction is unsigned because INT64_MAX - INT64_MIN overflows a signed type;
      // unsigned it gives exactly UINT64_MAX.
      const std::uint64_t span =
          static_cast<std::uint64_t>(column.hi) - static_cast<std::uint64_t>(column.lo);
      // For the full 64-bit range span + 1 would wrap to 0 and the remainder would divide by zero,
      // so the draw is used as it is. For Small the span is 65535 and offsets run from 0 to 65535.
      const std::uint64_t offset = span == UINT64_MAX ? random() : random() % (span + 1);
      // Adding in unsigned wraps round to the intended value: for Small, -32768 plus an offset of
      // 40000 gives 7232.
      values.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(column.lo) + offset));
    }
    std::vector<std::string> filters;
    for (const char* k : constants) {
      for (const char* op : operators) {
        filters.push_back(std::string(column.name) + " " + op + " " + k);
        filters.push_back(std::string(k) + " " + op + " " + column.name);
      }
      filters.push_back(std::string(column.name) + " IN (" + k + ", 2)");
      // The fixed bounds 100000 and -100000 lie outside the ranges of Small and W, so for those
      // columns both ends of a BETWEEN can be out of range at once. Each constant adds 15 filters,
      // 315 for a column.
      filters.push_back(std::string(column.name) + " BETWEEN " + k + " AND 100000");
      filters.push_back(std::string(column.name) + " BETWEEN -100000 AND " + k);
    }
    for (const std::string& text : filters) {
      TExpTokenTreePtr tree = testing::VerifiedTree(bench, text);
      TExpTokenTreePtr p = testing::PreparedTree(bench, tree.get(), 0);
      for (const std::int64_t v : values) {
        bench.Table().SetInteger(column.name, v);
        SCOPED_TRACE(text + " for " + std::to_string(v));
        ASSERT_EQ(testing::EvaluateTree(bench, p.get()).Shown(),
                  testing::EvaluateTree(bench, tree.get()).Shown());
      }
    }
  }
}

// Fixed-decimal and date/time columns against constants their type cannot
// hold exactly (more decimals, a time of day against a date, values beyond
// every value of the column, which integer columns meet too): prepared and as written agree for
// every value, with the constant on either side, in IN and BETWEEN too.
TEST(PrepareFromText, PreparedDecimalAndDateComparisonsAgreeWithComparisons) {
  testing::TExpBench bench;
  struct Column {
    const char* name;
    std::vector<const char*> constants;
    // The functions capture the bench and the value tables by reference, so those locals must be
    // declared before the columns and outlive them.
    std::function<void(int)> set;  // the column's value number i
    int values;
  };
  const std::int64_t prices[] = {10000, 10100, 9900, 10050, -10000, -10100, 0, 123400, 123500};
  // The first day is the one in most of the constants, followed by the day before and the day
  // after, so each comparison meets equal, smaller and larger values.
  const int days[][3] = {{1980, 5, 17}, {1980, 5, 16}, {1980, 5, 18}, {2024, 1, 7}};
  // One millisecond on either side of 07:30 shows whether the time is compared to its full
  // precision.
  const int times[][4] = {{7, 30, 0, 0}, {7, 29, 59, 999}, {7, 30, 0, 1}, {0, 0, 0, 0}};
  // The first stamp lies 250 milliseconds after the constant with 13:45:10. The others are
  // midnight of the date constant, the last millisecond before it and the following midnight.
  const int stamps[][7] = {{2024, 1, 7, 13, 45, 10, 250},
                           {2024, 1, 7, 0, 0, 0, 0},
                           {2024, 1, 6, 23, 59, 59, 999},
                           {2024, 1, 8, 0, 0, 0, 0}};
  const Column columns[] = {
      {"Price",
       {"1.005",
        "1.004",
        "1.006",
        "1.01",
        "1",
        "-1.005",
        "-1.004",
        "12.345",
        "12.344",
        "0.001",
        "-0.001",
        "0.5",
        "CAST(1.005 AS NUMERIC(10, 3))",
        "CAST(1 AS NUMERIC(10, 0))",
        "1E20",
        "-1E20",
        "1E300",
        "9223372036854775807",
        "-9223372036854775807",
        "922337203685477.58",
        "-922337203685477.58"},
       [&](int i) { bench.Table().SetCurrency("Price", prices[i]); },
       static_cast<int>(std::size(prices))},
      {"Born",
       {"CAST('1980-05-17 13:45:00' AS TIMESTAMP)", "CAST('1980-05-17 00:00:00' AS TIMESTAMP)",
        "CAST('1980-05-16 23:59:59' AS TIMESTAMP)", "CAST('1980-05-17' AS DATE)",
        "CAST('9999-12-31 23:59:59' AS TIMESTAMP)", "CAST('0001-01-01 00:00:01' AS TIMESTAMP)",
        "CAST('1980-05-17 13:45:00' AS TIMESTAMP) + 9223372036854775807",
        "CAST('1980-05-17 13:45:00' AS TIMESTAMP) - 9223372036854775807"},
       [&](int i) { bench.Table().SetDate("Born", days[i][0], days[i][1], days[i][2]); },
       static_cast<int>(std::size(days))},
      {"Alarm",
       {"CAST('07:30:00' AS TIME)"},
       [&](int i) {
         bench.Table().SetTime("Alarm", times[i][0], times[i][1], times[i][2], times[i][3]);
       },
       static_cast<int>(std::size(times))},
      {"Stamp",
       {"CAST('2024-01-07' AS DATE)", "CAST('2024-01-07 13:45:10' AS TIMESTAMP)",
        "CAST('0001-01-01' AS DATE)"},
       [&](int i) {
         bench.Table().SetTimeStamp("Stamp", stamps[i][0], stamps[i][1], stamps[i][2], stamps[i][3],
                                    stamps[i][4], stamps[i][5], stamps[i][6]);
       },
       static_cast<int>(std::size(stamps))},
  };
  // Constants such as 1E20 exceed every 64-bit integer. Held at the limit they would look equal to
  // a row with INT64_MAX, so the extreme values are the ones that need testing.
  const std::int64_t bigs[] = {INT64_MAX, INT64_MIN, 0};
  const Column wide[] = {
      {"Big",
       {"1E20", "-1E20", "1E300", "-1E300"},
       [&](int i) { bench.Table().SetInteger("Big", bigs[i]); },
       static_cast<int>(std::size(bigs))},
      {"Qty",
       {"1E20", "-1E20"},
       [&](int i) { bench.Table().SetInteger("Qty", i == 0 ? INT32_MAX : INT32_MIN); },
       2},
  };
  const char* operators[] = {"=", "<>", ">", "<", ">=", "<="};
  // Pointers let one loop run over two arrays of different lengths without copying their constant
  // lists and functions.
  std::vector<const Column*> all;
  for (const Column& column : columns) all.push_back(&column);
  for (const Column& column : wide) all.push_back(&column);
  for (const Column* each : all) {
    const Column& column = *each;
    std::vector<std::string> filters;
    const std::string name = column.name;
    for (const char* k : column.constants) {
      for (const char* op : operators) {
        filters.push_back(name + " " + op + " " + k);
        filters.push_back(std::string(k) + " " + op + " " + name);
      }
      filters.push_back(name + " IN (" + k + ")");
      filters.push_back(name + " NOT IN (" + k + ", " + k + ")");
      // Using one constant for both ends makes a match need equality at each. A date column on 17
      // May 1980 compared with 13:45 of that day would match wrongly if the constant were cut to
      // the date and its side forgotten.
      filters.push_back(name + " BETWEEN " + k + " AND " + k);
      filters.push_back(name + " NOT BETWEEN " + k + " AND " + k);
    }
    for (const std::string& text : filters) {
      SCOPED_TRACE(text);
      TExpTokenTreePtr tree;
      ASSERT_NO_THROW(tree = testing::VerifiedTree(bench, text));
      // A preparation that fails gives its failure for every value.
      TExpTokenTreePtr p;
      std::string failure;
      try {
        p = testing::PreparedTree(bench, tree.get(), 0);
      } catch (const std::exception& e) {
        // The message is kept instead of ending the test here, so the comparison below can show it
        // beside the result of the tree as written.
        failure = std::string("<preparation failed: ") + e.what() + ">";
      }
      for (int v = 0; v < column.values; ++v) {
        column.set(v);
        SCOPED_TRACE(v);
        ASSERT_EQ(p != nullptr ? testing::EvaluateTree(bench, p.get()).Shown() : failure,
                  testing::EvaluateTree(bench, tree.get()).Shown());
      }
    }
  }
}

// A constant branch that fails when computed fails only when evaluation
// takes it: prepared and as written give the same value or the same error
// for every record, in IF, IFNULL, COALESCE and CASE, nested too.
TEST(PrepareFromText, UntakenBranchesFailOnlyWhenTaken) {
  testing::TExpBench bench;
  const char* expressions[] = {
      "IF(Qty > 0 THEN SQRT(-1) ELSE 1) = 1",
      "IF(Qty > 0 THEN 1 ELSE SQRT(-1)) = 1",
      "IF(Qty > 0 THEN 1 ELSE SQRT(-1) + Qty) = 1",
      "IF(Qty > 0 THEN 1 ELSE 1 / 0) = 1",
      "IF(Qty > 0 THEN 1 ELSE CAST('x' AS INTEGER)) = 1",
      "IF(Qty > 0 THEN 1 ELSE IF(Qty < 0 THEN 2 ELSE SQRT(-1))) = 1",
      "IF(Qty > 0 THEN IF(Qty > 100 THEN SQRT(-4) ELSE 3) ELSE 1) = 3",
      "IFNULL(City THEN SQRT(-1) ELSE 1) = 1",
      "IFNULL(Qty THEN SQRT(-1) ELSE 1) = 1",
      "COALESCE(Qty, SQRT(-1)) > 0",
      "CASE WHEN Qty > 0 THEN 1 ELSE SQRT(-1) END = 1",
      "CASE WHEN Qty > 0 THEN SQRT(-1) ELSE 1 END = 1",
      "CASE WHEN Qty > 100 THEN 1 WHEN SQRT(-1) > 0 THEN 2 ELSE 3 END = 1",
      "CASE Qty WHEN 0 THEN SQRT(-1) WHEN 5 THEN 2 ELSE 3 END = 3",
      "CASE WHEN Qty > 0 THEN CASE WHEN Qty > 100 THEN 1 ELSE SQRT(-1) END ELSE 2 END = 1",
  };
  // The four values lead through different branches: 150 passes the "> 100" tests, 5 is merely
  // positive and meets WHEN 5, 0 meets WHEN 0 and the innermost ELSE, and -3 is negative. In the
  // first nested IF, only 0 reaches SQRT(-1).
  const std::int64_t quantities[] = {150, 5, 0, -3};
  for (const char* text : expressions) {
    SCOPED_TRACE(text);
    TExpTokenTreePtr tree;
    ASSERT_NO_THROW(tree = testing::VerifiedTree(bench, text));
    TExpTokenTreePtr p;
    // Preparation must survive a branch that cannot be computed and leave the failure to
    // evaluation, because a record may never take that branch.
    ASSERT_NO_THROW(p = testing::PreparedTree(bench, tree.get(), 0));
    for (const std::int64_t q : quantities) {
      bench.Table().SetInteger("Qty", q);
      SCOPED_TRACE(q);
      EXPECT_EQ(testing::EvaluateTree(bench, p.get()).Shown(),
                testing::EvaluateTree(bench, tree.get()).Shown());
    }
  }
  // Outside a branch a failing constant still fails at preparation.
  TExpTokenTreePtr plain = testing::VerifiedTree(bench, "Qty > SQRT(-1)");
  // No condition stands before this SQRT(-1), so each evaluation would need it. Verification
  // accepts the text; the error comes from computing the constant.
  EXPECT_THROW(testing::PreparedTree(bench, plain.get(), 0), EInvalidOp);
}

}  // namespace exp_prepare_test
}  // namespace
}  // namespace vortaq
