// Source tables and joins as statements build them: names resolved from
// paths, database names and the statement's database; joins added, merged,
// flipped and ordered.
#include "sql/sources/source_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_bench.h"

namespace vortaq {
namespace {
namespace source_table_test {

// Drives source tables and joins directly, without running any SQL. Tables are built on the data
// query of one statement, and that statement sits on a fake directory whose flags steer how a bare
// name finds its folder. The join tests build condition trees by hand with Compare, give them to
// AddJoin or to a TJoin, and then read join types, operators and positions back. Where a test
// keeps raw pointers to nodes, it does so to see the same nodes changed in place.
class SourceTable : public ::testing::Test {
 protected:
  std::unique_ptr<TSourceTable> Table() {
    return std::make_unique<TSourceTable>(FStatement->DataQuery());
  }
  // The new statement is built before the old one is destroyed. A table from Table() was made on
  // the old statement's data query, so call this before making the table, as the loop below does
  // on each pass.
  void Reopen() { FStatement = std::make_unique<TQueryStatement>(FDirectory); }

  // Declared before FStatement: members are destroyed in reverse order, so the directory outlives
  // the statement that refers to it.
  testing::TFakeDirectory FDirectory;
  std::unique_ptr<TQueryStatement> FStatement = std::make_unique<TQueryStatement>(FDirectory);
};

// A folder written in the name is used in place of the default, with forward slashes turned round
// and a leading or doubled backslash dropped: "\\shop\\items" gives "shop" and "items". The
// extension goes too. A bare name falls back on the directory: its path, "Memory" or, on a server,
// the database name.
TEST_F(SourceTable, NamesTakeTheirFolderFromThePathOrTheDatabase) {
  struct {
    const char* Name;
    bool Server;
    bool Memory;
    const char* Table;
    const char* Folder;
  } const cases[] = {
      {"customers", false, false, "customers", "c:\\data\\"},
      {"customers.dat", false, false, "customers", "c:\\data\\"},
      {"c:\\other\\orders.dat", false, false, "orders", "c:\\other"},
      {"c:/other/orders", false, false, "orders", "c:\\other"},
      {"Memory\\scratch", false, false, "scratch", "Memory"},
      {"\\memory\\\\scratch", false, false, "scratch", "Memory"},
      {"db\\items", false, false, "items", "db"},
      {"items", false, true, "items", "Memory"},
      {"items", true, false, "items", "Data"},
      {"\\shop\\items", true, false, "items", "shop"},
  };
  for (const auto& c : cases) {
    // Both flags are set before the statement and the table exist, so whichever of them reads the
    // flags gets this row's values.
    FDirectory.Server = c.Server;
    FDirectory.Memory = c.Memory;
    Reopen();
    auto table = Table();
    table->SetTableName(c.Name);
    EXPECT_EQ(table->TableName().View(), c.Table) << c.Name;
    EXPECT_EQ(table->DirectoryName().View(), c.Folder) << c.Name;
    EXPECT_EQ(table->AliasName().View(), c.Table) << c.Name;
    EXPECT_EQ(table->SourceTableName(), c.Table) << c.Name;
  }
}

TEST_F(SourceTable, AnAliasIsKeptAndNamesAreFixedOnceTheCursorIsOpen) {
  auto table = Table();
  // Setting the alias first matters: a table without one takes its table name as alias, as the
  // cases above show, and the later name must not replace "c".
  table->SetAliasName("c");
  table->SetTableName("customers");
  EXPECT_EQ(table->AliasName().View(), "c");

  // An open cursor fixes both names.
  int cursor = 0;
  // This points at an int and must not be used as a cursor; it serves to make the field non-null.
  table->FDataCursor = reinterpret_cast<TDataCursor*>(&cursor);
  table->SetTableName("orders");
  table->SetAliasName("o");
  EXPECT_EQ(table->TableName().View(), "customers");
  EXPECT_EQ(table->AliasName().View(), "c");
  // Cleared before the table is destroyed, so that its destructor does not meet a pointer to an
  // int.
  table->FDataCursor = nullptr;
}

// A comparison of two columns of the given tables.
TExpToken* Compare(TExpOperator op, TSourceTable* left, const char* leftName, TSourceTable* right,
                   const char* rightName) {
  auto column = [](TSourceTable* table, const char* name) {
    auto* t = new TExpToken;
    t->TokenType = etFIELD;
    t->FieldName.Assign(name);
    t->DataSource = table;
    return t;
  };
  // The three nodes are returned raw and no test deletes them; they go with the join or table that
  // receives the tree.
  auto* node = new TExpToken;
  node->TokenType = etBINARY;
  node->TokenOperator = op;
  node->LeftExpToken = column(left, leftName);
  node->RightExpToken = column(right, rightName);
  return node;
}

TEST_F(SourceTable, JoinsToOneTargetMergeWhenTheTypesAgree) {
  auto a = Table(), b = Table(), c = Table();
  a->AddJoin(jtNone, nullptr, b.get());
  a->AddJoin(jtInner, Compare(eoEQ, a.get(), "k", b.get(), "k"), b.get());
  ASSERT_EQ(a->Joins().size(), 1u);  // the cartesian join takes the condition
  EXPECT_EQ(a->Joins()[0]->FJoinType, jtInner);
  a->AddJoin(jtInner, Compare(eoLT, a.get(), "x", b.get(), "y"), b.get());
  ASSERT_EQ(a->Joins().size(), 1u);
  EXPECT_EQ(a->Joins()[0]->GetJoinTokens()->TokenOperator, eoAND);

  // The same target with another type is not merged: the inner join to b stays at 0, this one goes
  // to 1 and the join to c to 2.
  a->AddJoin(jtLeftOuter, Compare(eoEQ, a.get(), "k", b.get(), "k"), b.get());
  a->AddJoin(jtInner, Compare(eoEQ, a.get(), "k", c.get(), "k"), c.get());
  ASSERT_EQ(a->Joins().size(), 3u);
  EXPECT_TRUE(a->IsJoinedTo(jtLeftOuter, b.get()));
  EXPECT_FALSE(a->IsJoinedTo(jtLeftOuter, c.get()));
  EXPECT_EQ(a->GetJoin(jtInner, c.get()), a->Joins()[2].get());
  EXPECT_EQ(a->GetJoin(jtRightOuter, b.get()), nullptr);

  // A join without a condition changes nothing of an existing one.
  a->Joins()[0]->AddJoinTokens(jtLeftOuter, nullptr);
  EXPECT_EQ(a->Joins()[0]->FJoinType, jtInner);
}

// Flipping mirrors a comparison, it does not negate it: a.x < b.y becomes b.y > a.x, and >=
// becomes <=. The walk has to go down through AND and NOT to reach the comparisons.
TEST_F(SourceTable, FlippingReversesOnlyColumnToColumnComparisons) {
  auto a = Table(), b = Table();
  // a.x < b.y AND NOT (a.z >= b.w) AND a.v = 5
  TExpToken* less = Compare(eoLT, a.get(), "x", b.get(), "y");
  TExpToken* ge = Compare(eoGE, a.get(), "z", b.get(), "w");
  auto* notNode = new TExpToken;
  notNode->TokenType = etUNARY;
  notNode->TokenOperator = eoNOT;
  notNode->LeftExpToken = ge;
  TExpToken* constant = Compare(eoEQ, a.get(), "v", b.get(), "five");
  // Compare makes two column nodes, so the right one is retagged; its token type is what now marks
  // it as a constant.
  constant->RightExpToken->TokenType = etCONST;
  TExpToken* tree = nullptr;
  AddAndCondition(tree, less);
  AddAndCondition(tree, notNode);
  AddAndCondition(tree, constant);

  TJoin join(a.get(), jtInner, tree, b.get());
  join.FlipJoinTokens();
  EXPECT_EQ(less->TokenOperator, eoGT);
  EXPECT_EQ(less->LeftExpToken->FieldName.View(), "y");
  EXPECT_EQ(ge->TokenOperator, eoLE);
  EXPECT_EQ(ge->LeftExpToken->FieldName.View(), "w");
  EXPECT_EQ(constant->LeftExpToken->FieldName.View(), "v");  // column to constant stays
}

TEST_F(SourceTable, JoinOrdersAndDependencies) {
  auto a = Table(), b = Table(), c = Table(), d = Table();
  a->FJoinOrder = 1;
  a->AddJoin(jtInner, Compare(eoEQ, a.get(), "k", b.get(), "k"), b.get());
  b->AddJoin(jtLeftOuter, Compare(eoEQ, b.get(), "k", c.get(), "k"), c.get());
  a->AddJoin(jtNone, nullptr, d.get());
  // Orders spread from a: b gets 1 + 1 = 2, and c, reached through b, gets 3.
  a->BumpJoinOrders();
  EXPECT_EQ(b->FJoinOrder, 2);
  EXPECT_EQ(c->FJoinOrder, 3);
  EXPECT_EQ(d->FJoinOrder, 0);  // cartesian joins do not order

  const TJoin* ab = a->Joins()[0].get();
  EXPECT_TRUE(ab->DependsUpon(a.get()));
  EXPECT_TRUE(ab->DependsUpon(c.get()));  // through b's join
  EXPECT_FALSE(ab->DependsUpon(d.get()));

  // A join from a to c that reads b must come after the join to b.
  TJoin ac(a.get(), jtInner, Compare(eoEQ, b.get(), "x", c.get(), "x"), c.get());
  // The joins are ab at 0 and the cartesian one to d at 1. Reading b asks for a place after ab,
  // hence 1; reading d asks for a place after both, hence 2.
  EXPECT_EQ(a->GetJoinPosition(&ac), 1u);
  TJoin ad(a.get(), jtInner, Compare(eoEQ, d.get(), "x", d.get(), "y"), d.get());
  EXPECT_EQ(a->GetJoinPosition(&ad), 2u);

  a->AddJoinScanTokens(Compare(eoEQ, a.get(), "p", a.get(), "q"));
  a->AddJoinScanTokens(Compare(eoEQ, a.get(), "r", a.get(), "s"));
  EXPECT_EQ(a->FJoinScanTokens->TokenOperator, eoAND);
  a->ClearJoins();
  EXPECT_TRUE(a->Joins().empty());
}

TEST_F(SourceTable, ListOrders) {
  auto a = Table(), b = Table();
  a->FOutputOrder = 2;
  b->FOutputOrder = 1;
  a->FJoinOrder = 1;
  b->FJoinOrder = 1;
  EXPECT_EQ(CompareSourceTablesByOutputOrder(a.get(), b.get()), 1);
  EXPECT_EQ(CompareSourceTablesByOutputOrder(b.get(), a.get()), -1);
  EXPECT_EQ(CompareSourceTablesByJoinOrder(a.get(), b.get()), 0);
  // The largest 16-bit order must sort last; read as signed it would be -1 and turn the result
  // round.
  b->FJoinOrder = 65535;
  EXPECT_EQ(CompareSourceTablesByJoinOrder(a.get(), b.get()), -1);
}

}  // namespace source_table_test
}  // namespace
}  // namespace vortaq
