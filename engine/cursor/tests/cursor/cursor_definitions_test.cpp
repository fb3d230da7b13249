// The cursor's table definition checks, which name its table and database,
// and the four guards of maintenance operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace cursor_definitions_test {

using testing::CatchEngineError;
using testing::TTableDefinition;

class CursorDefinitions : public testing::CursorFixture {};

TEST_F(CursorDefinitions, ChecksNameTheCursorsTableAndDatabase) {
  TDataCursor& c = Cursor("pedidos");
  // No table is created or opened here, as the checks work on the definition lists alone. The name
  // set on this line must appear in the errors in place of "pedidos".
  c.SetErrorTableName("Resultado");
  TTableDefinition t;
  t.AddField("Codigo", ftInteger);
  t.AddField(" recordid ", ftInteger);
  EVORTAQEngineError e = CatchEngineError([&] {
    c.CheckTableDefinitions(0, false, "", t.FieldCount(), t.FieldList(), 0, t.IndexList(), 1024,
                            64);
  });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDFIELDNAME);
  // The blanks around the name do not get it past the check, and the error reports it trimmed.
  EXPECT_EQ(e.FieldName(), "recordid");
  EXPECT_EQ(e.TableName(), "Resultado");
  EXPECT_EQ(e.DatabaseName(), directory->ProperDataDirectoryName());

  TTableDefinition u;
  u.AddField("Texto", ftString, 336);
  // The field alone is acceptable, or this call would throw and fail the test. Only as an index
  // key is it too long for a page of 1024 bytes, and GetMaxPageSize then answers 8192 for the same
  // definitions.
  c.CheckFieldDefinitions(true, u.FieldCount(), u.FieldList(), false);
  u.SetIndex(1, "PorTexto", {1}, true);
  e = CatchEngineError(
      [&] { c.CheckIndexDefinitions(1024, 1, u.IndexList(), u.FieldCount(), u.FieldList()); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDKEY);
  EXPECT_EQ(e.IndexName(), "PorTexto");
  EXPECT_EQ(TDataCursor::GetMaxPageSize(u.FieldCount(), u.FieldList(), 1, u.IndexList()), 8192);
}

TEST_F(CursorDefinitions, Guards) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  struct Case {
    const char* what;
    std::function<void()> guard;
    std::uint16_t code;
  };
  // Code 0 marks a guard that must pass. It is called bare, so an exception from it fails the
  // test.
  const Case closed[] = {
      {"exclusive", [&] { c.CheckExclusive(); }, VORTAQ_NEEDEXCLACCESS},
      {"not open", [&] { c.CheckNotOpen(); }, 0},
      {"not read-only", [&] { c.CheckNotReadOnly(); }, 0},
  };
  for (const Case& k : closed) {
    if (k.code == 0) {
      k.guard();
    } else {
      const EVORTAQEngineError e = CatchEngineError(k.guard);
      EXPECT_EQ(e.ErrorCode(), k.code) << k.what;
      EXPECT_EQ(e.TableName(), "clientes") << k.what;
    }
  }
  // Exclusive, read-only and open turns each outcome around: the exclusive guard now passes and
  // the other two throw.
  c.SetExclusive(true);
  c.SetReadOnly(true);
  c.OpenCursor();
  c.CheckExclusive();
  EXPECT_EQ(CatchEngineError([&] { c.CheckNotOpen(); }).ErrorCode(), VORTAQ_TABLEOPEN);
  EXPECT_EQ(CatchEngineError([&] { c.CheckNotReadOnly(); }).ErrorCode(), VORTAQ_OSEACCES);
}

TEST_F(CursorDefinitions, TheTransactionGuardCommitsUnlessAResultOfItsOwn) {
  CreateCustomers("clientes");
  TDataCursor& table = Cursor("clientes");
  directory->StartTransaction(false);
  table.CheckTransaction();
  EXPECT_FALSE(directory->InTransaction());

  // The first guard ended its transaction, so the result cursor needs a new one. As a plain result
  // set it must leave that transaction running.
  directory->StartTransaction(false);
  TDataCursor& result = Cursor("resultado");
  result.SetResultSet(true);
  result.CheckTransaction();
  EXPECT_TRUE(directory->InTransaction());
  result.SetSourceTable(true);  // a result over a source table commits
  result.CheckTransaction();
  EXPECT_FALSE(directory->InTransaction());
}

}  // namespace cursor_definitions_test
}  // namespace
}  // namespace vortaq
