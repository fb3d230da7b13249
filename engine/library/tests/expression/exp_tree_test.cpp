/*
 * Checks the functions that question, rewrite, compare, search and print expression token trees,
 * with no parser involved. Small builders allocate nodes and link them downwards through the left,
 * right and argument pointers, and a test then hands the root to a Tree, which owns everything
 * beneath it. The builders leave UpperExpToken alone, so a test that depends on parent links has
 * to set them itself. Most tests run a table of small trees, and several keep raw pointers to the
 * nodes to prove that a rewrite moves nodes instead of copying them.
 */
#include "library/expression/exp_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "base/data_types.h"

namespace vortaq {
namespace {
namespace exp_tree_test {

// Hand-built nodes, the way the parser shapes them.
TExpToken* Node(TExpTokenType type, TExpOperator op, const char* literal, int line = 0,
                int column = 0) {
  // The token has to keep its own copy of the literal, because Int passes characters of a
  // temporary string that is gone once the call ends.
  auto* t = new TExpToken;
  t->TokenType = type;
  t->TokenOperator = op;
  t->TokenLiteral = literal;
  t->Line = line;
  t->Column = column;
  return t;
}

// The name serves as both literal and field name. The text tests use this to plant ready-made
// fragments such as 'a%' or a whole SELECT as a leaf.
TExpToken* Fld(const char* name, int line = 0, int column = 0) {
  TExpToken* t = Node(etFIELD, eoNOTDEFINED, name, line, column);
  t->FieldName.Assign(name);
  return t;
}

TExpToken* Int(std::int32_t v, int line = 0, int column = 0) {
  TExpToken* t = Node(etCONST, eoNOTDEFINED, std::to_string(v).c_str(), line, column);
  t->DataType = ftInteger;
  // The size is set before Value() is written, so that the buffer has room for the four bytes.
  t->SetDataSize(4);
  std::memcpy(t->Value(), &v, 4);
  return t;
}

TExpToken* Bin(TExpOperator op, const char* literal, TExpToken* l, TExpToken* r) {
  TExpToken* t = Node(etBINARY, op, literal);
  t->LeftExpToken = l;
  t->RightExpToken = r;
  return t;
}

// A unary operator keeps its operand on the left. The operand may be null, which the comparison
// test uses to build an incomplete node.
TExpToken* Un(TExpOperator op, const char* literal, TExpToken* operand) {
  TExpToken* t = Node(etUNARY, op, literal);
  t->LeftExpToken = operand;
  return t;
}

TExpToken* List(TExpTokenType type, TExpOperator op, const char* literal,
                std::initializer_list<TExpToken*> args) {
  TExpToken* t = Node(type, op, literal);
  // Null entries are pushed like the others, so an empty slot keeps its index and counts as an
  // argument.
  for (TExpToken* a : args) t->ArgumentExpTokens.push_back(a);
  return t;
}

TExpToken* Fn(TExpOperator op, const char* literal, std::initializer_list<TExpToken*> args) {
  return List(etFUNC, op, literal, args);
}

using Tree = TExpTokenTreePtr;

TEST(ExpTreeQuestions, Table) {
  struct Case {
    const char* what;
    TExpToken* tree;
    // The six expected answers. In COUNT(x) the field counts for fields but not for fieldsOutside,
    // while COUNT(x) + y sets both because of y. NOT is found as the root or as a list member, but
    // not as the operand of a unary minus.
    bool fields, fieldsOutside, constants, hasNot, textSearch, aggregates;
  };
  const Case cases[] = {
      {"constants and functions", Bin(eoADD, "+", Int(1), Fn(eoPI, "PI", {})), false, false, true,
       false, false, false},
      {"COUNT(x)", Fn(eoCOUNT, "COUNT", {Fld("x")}), true, false, false, false, false, true},
      {"COUNT(x) + y", Bin(eoADD, "+", Fn(eoCOUNT, "COUNT", {Fld("x")}), Fld("y")), true, true,
       false, false, false, true},
      {"-(NOT a)", Un(eoMINUS, "-", Un(eoNOT, "NOT", Fld("a"))), true, true, false, false, false,
       false},
      {"NOT a", Un(eoNOT, "NOT", Fld("a")), true, true, false, true, false, false},
      {"x IN (1, NOT y)",
       List(etEXTBINARY, eoIN, "IN", {Fld("x"), Int(1), Un(eoNOT, "NOT", Fld("y"))}), true, true,
       true, true, false, false},
      {"UPPER(TEXTSEARCH('a' IN t))",
       Fn(eoUPPER, "UPPER", {Fn(eoTEXTSEARCH, "TEXTSEARCH", {Int(0), Fld("t")})}), true, true, true,
       false, true, false},
      {"compare node hides aggregates",
       [] {
         // Bin tags its node etBINARY, so the tag is changed afterwards. With etCOMPARE at the
         // root the SUM is not reported as an aggregate, yet the field inside it still does not
         // count as outside one.
         TExpToken* t = Bin(eoEQ, "=", Fn(eoSUM, "SUM", {Fld("a")}), Int(1));
         t->TokenType = etCOMPARE;
         return t;
       }(),
       true, false, true, false, false, false},
      {"empty argument slot", Fn(eoCOALESCE, "COALESCE", {nullptr, Fld("a")}), true, true, false,
       false, false, false},
      {"column alone", Fld("a"), true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    // The table holds raw pointers, so the row's tree gets its owner here and is freed at the end
    // of the pass. A row can therefore be used just once.
    Tree t(c.tree);
    EXPECT_EQ(ExpTokenHasFields(t.get()), c.fields) << c.what;
    EXPECT_EQ(ExpTokenHasFieldsOutsideAggregates(t.get()), c.fieldsOutside) << c.what;
    EXPECT_EQ(ExpTokenHasConstants(t.get()), c.constants) << c.what;
    EXPECT_EQ(ExpTokenHasNot(t.get()), c.hasNot) << c.what;
    EXPECT_EQ(ExpTokenHasTextSearch(t.get()), c.textSearch) << c.what;
    EXPECT_EQ(ExpTokenHasAggregates(t.get()), c.aggregates) << c.what;
  }
  EXPECT_FALSE(ExpTokenHasFields(nullptr));
  EXPECT_FALSE(ExpTokenHasAggregates(nullptr));
}

// Swapping the operands has to mirror the operator to keep the meaning: 5 <= x becomes x >= 5.
// Equality and inequality read the same both ways and stay as they are.
TEST(ExpTreeRewrites, ReverseComparison) {
  struct Case {
    TExpOperator op, reversed;
  };
  const Case cases[] = {{eoLE, eoGE}, {eoGE, eoLE}, {eoLT, eoGT},
                        {eoGT, eoLT}, {eoEQ, eoEQ}, {eoNE, eoNE}};
  for (const Case& c : cases) {
    TExpToken* five = Int(5);
    TExpToken* x = Fld("x");
    Tree t(Bin(c.op, "op", five, x));
    ReverseComparison(t.get());
    EXPECT_EQ(t->TokenOperator, c.reversed);
    EXPECT_EQ(t->LeftExpToken, x);
    EXPECT_EQ(t->RightExpToken, five);
  }
  Tree t(Bin(eoADD, "+", Int(1), Int(2)));
  // An operator that is no comparison is left alone, and the operand swap returns the node it was
  // given.
  ReverseCompareOperator(t.get());
  EXPECT_EQ(t->TokenOperator, eoADD);
  EXPECT_EQ(SwapExpTokenOperands(t.get()), t.get());
}

TEST(ExpTreeRewrites, ExchangeExpTokens) {
  // (a AND b) OR c: exchange b and c.
  TExpToken* a = Fld("a");
  TExpToken* b = Fld("b");
  TExpToken* c = Fld("c");
  TExpToken* andNode = Bin(eoAND, "AND", a, b);
  Tree orNode(Bin(eoOR, "OR", andNode, c));
  // Bin sets no parents, so they are linked by hand before the exchange, which has to correct
  // links in both directions.
  a->UpperExpToken = b->UpperExpToken = andNode;
  andNode->UpperExpToken = c->UpperExpToken = orNode.get();
  ExchangeExpTokens(b, c);
  // The tree is now (a AND c) OR b, with each moved node pointing up to its new parent.
  EXPECT_EQ(andNode->RightExpToken, c);
  EXPECT_EQ(orNode->RightExpToken, b);
  EXPECT_EQ(c->UpperExpToken, andNode);
  EXPECT_EQ(b->UpperExpToken, orNode.get());

  // Siblings trade places.
  ExchangeExpTokens(a, c);
  // Both nodes hang from the same parent here, so a slot filled first must not be mistaken for the
  // other node's slot when the second one is filled.
  EXPECT_EQ(andNode->LeftExpToken, c);
  EXPECT_EQ(andNode->RightExpToken, a);
}

TEST(ExpTreeRewrites, AddAndCondition) {
  TExpToken* tree = nullptr;
  TExpToken* a = Fld("a");
  // The tree pointer is passed by reference: an empty tree simply becomes the condition, without
  // an AND node around it.
  AddAndCondition(tree, a);
  EXPECT_EQ(tree, a);
  TExpToken* cond = Fld("b");
  AddAndCondition(tree, cond);
  ASSERT_NE(tree, a);
  EXPECT_EQ(tree->TokenType, etBINARY);
  EXPECT_EQ(tree->TokenOperator, eoAND);
  EXPECT_EQ(tree->TokenLiteral, "AND");
  EXPECT_EQ(tree->DataType, ftBoolean);
  EXPECT_EQ(tree->LeftExpToken, a);
  EXPECT_EQ(tree->RightExpToken, cond);
  // No Tree owns this root, so it is freed by hand, together with both conditions beneath it.
  FreeExpTokenTree(tree);
}

TEST(ExpTreeCompare, SameExpTokenTree) {
  auto make = [](int k) {
    return Bin(eoAND, "AND", Bin(eoEQ, "=", Fld("x"), Int(k)),
               Fn(eoCOALESCE, "COALESCE", {nullptr, Fld("y")}));
  };
  Tree a(make(1)), b(make(1)), c(make(2));
  EXPECT_TRUE(SameExpTokenTree(a.get(), b.get()));
  EXPECT_FALSE(SameExpTokenTree(a.get(), c.get()));  // a constant's value differs
  EXPECT_TRUE(SameExpTokenTree(nullptr, nullptr));
  EXPECT_FALSE(SameExpTokenTree(a.get(), nullptr));
  EXPECT_FALSE(SameExpTokenTree(nullptr, a.get()));

  // An argument present on one side only.
  b->RightExpToken->ArgumentExpTokens[0] = Int(0);
  EXPECT_FALSE(SameExpTokenTree(a.get(), b.get()));
  // An operand missing on one side only.
  Tree u1(Un(eoNOT, "NOT", Fld("a"))), u2(Un(eoNOT, "NOT", nullptr));
  EXPECT_FALSE(SameExpTokenTree(u1.get(), u2.get()));
  // Argument counts differ.
  Tree f1(Fn(eoCOALESCE, "COALESCE", {Fld("a")})),
      f2(Fn(eoCOALESCE, "COALESCE", {Fld("a"), nullptr}));
  // A trailing empty slot still counts, so one argument and one argument plus a null are different
  // lists.
  EXPECT_FALSE(SameExpTokenTree(f1.get(), f2.get()));
  // A copy is the same tree.
  Tree copy(CopyExpTokenTree(a.get()));
  EXPECT_TRUE(SameExpTokenTree(a.get(), copy.get()));
}

TEST(ExpTreeSearch, FindFirstFieldToken) {
  TExpToken* y = Fld("y");
  TExpToken* z = Fld("z");
  Tree t(Bin(eoADD, "+", Un(eoMINUS, "-1", Int(1)), Fn(eoCOALESCE, "COALESCE", {nullptr, y, z})));
  // The left operand is searched first and holds just a constant. The search then goes through the
  // arguments in order, passes over the null slot and stops at y before reaching z.
  EXPECT_EQ(FindFirstFieldToken(t.get()), y);
  Tree c(Int(3));
  EXPECT_EQ(FindFirstFieldToken(c.get()), nullptr);
  EXPECT_EQ(FindFirstFieldToken(nullptr), nullptr);
}

TEST(ExpTreeSearch, LastExpTokenInText) {
  TExpToken* a = Fld("a", 1, 1);
  TExpToken* b = Fld("b", 1, 5);
  TExpToken* c = Fld("c", 2, 1);
  Tree t(Bin(eoAND, "AND", Bin(eoEQ, "=", a, c), b));
  EXPECT_EQ(LastExpTokenInText(t.get()), c);  // a later line wins over a later column
  TExpToken* d = Fld("d", 3, 3);
  TExpToken* e = Fld("e", 3, 3);
  Tree tie(Bin(eoEQ, "=", d, e));
  EXPECT_EQ(LastExpTokenInText(tie.get()), e);  // the right one on a tie
  TExpToken* f = Fn(eoUPPER, "UPPER", {Fld("z", 9, 9)});
  Tree u(Un(eoNOT, "NOT", f));
  // The argument z stands at 9:9 and the function at 0:0, yet the function is returned, so its
  // arguments are not searched.
  EXPECT_EQ(LastExpTokenInText(u.get()), f);  // a function node is itself the answer
}

TEST(ExpTreeNames, AggregateOperatorFromName) {
  // Case does not matter, but the whole name has to match: SUMX is refused although it begins with
  // SUM, and UPPER is a function but no aggregate.
  const std::pair<const char*, TExpOperator> cases[] = {
      {"sum", eoSUM},         {"RunSum", eoRUNSUM}, {"AVG", eoAVG},          {"stddev", eoSTDDEV},
      {"min", eoMIN},         {"MAX", eoMAX},       {"Count", eoCOUNT},      {"list", eoLIST},
      {"SUMX", eoNOTDEFINED}, {"", eoNOTDEFINED},   {"UPPER", eoNOTDEFINED},
  };
  for (const auto& [name, op] : cases) EXPECT_EQ(AggregateOperatorFromName(name), op) << name;
}

TEST(ExpTreeText, Table) {
  struct Case {
    TExpToken* tree;
    const char* text;
  };
  TExpToken* cast = Fn(eoCAST, "CAST", {Fld("x")});
  cast->DataType = ftString;
  // A string's size includes its terminator, so 11 bytes print as VARCHAR(10).
  cast->SetDataSize(11);
  const Case cases[] = {
      {Bin(eoMUL, "*", Bin(eoADD, "+", Fld("a"), Fld("b")), Fld("c")), "a + b * c"},
      {List(etEXTBINARY, eoIN, "IN", {Fld("x"), Int(1), Int(2)}), "x IN (1 , 2)"},
      {List(etEXTBINARY, eoNOTIN, "NOT IN", {Fld("x"), Int(1)}), "x NOT IN (1)"},
      {Fn(eoEXTRACTYEAR, "EXTRACT", {Fld("d")}), "EXTRACT(YEAR,d)"},
      {Fn(eoEXTRACTDAYOFWEEK, "extract", {Fld("d")}), "extract(DAYOFWEEK,d)"},
      {List(etEXTBINARY, eoBETWEEN, "BETWEEN", {Fld("x"), Int(1), Int(5)}), "x BETWEEN 1 AND 5"},
      {List(etEXTBINARY, eoLIKE, "LIKE", {Fld("n"), Fld("'a%'"), Fld("'\\'")}), "n LIKE 'a%' '\\'"},
      {List(etEXTBINARY, eoSUBIN, "IN", {Fld("x"), Fld("SELECT a FROM t")}),
       "x IN SELECT a FROM t"},
      {Un(eoMINUS, "-5", Int(5)), "-5"},
      {Un(eoNOT, "NOT", Bin(eoEQ, "=", Fld("a"), Int(1))), "NOT a = 1"},
      {Fn(eoTRIMLEADING, "TRIM", {Fld("' '"), Fld("s")}), "TRIM(LEADING ' ',s)"},
      {cast, "CAST(x,VARCHAR(10))"},
      {Fn(eoCOALESCE, "COALESCE", {Fld("a"), nullptr, Int(3)}), "COALESCE(a,,3)"},
      {Fn(eoPI, "PI", {}), "PI()"},
      {Fld("T.Name"), "T.Name"},
  };
  for (const Case& c : cases) {
    Tree t(c.tree);
    // The old content shows that the text is replaced, not appended to. A null tree must likewise
    // leave it empty.
    std::string text = "old";
    ExpTokenToText(t.get(), text);
    EXPECT_EQ(text, c.text);
  }
  std::string text = "old";
  ExpTokenToText(nullptr, text);
  EXPECT_EQ(text, "");
}

}  // namespace exp_tree_test
}  // namespace
}  // namespace vortaq
