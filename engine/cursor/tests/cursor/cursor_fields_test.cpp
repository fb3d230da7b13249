// The field definitions of an open cursor: look-ups, origins, addressing by
// number while a structure is altered, and expression fields.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "library/expression/exp_token.h"
#include "library/values/stored_value.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace cursor_fields_test {

using testing::CatchEngineError;
using testing::TTableDefinition;

class CursorFields : public testing::CursorFixture {};

TEST_F(CursorFields, LookUpsByPositionNumberAndName) {
  CreateCustomers("clientes", true, true);
  TDataCursor& c = *cursors.back();
  EXPECT_EQ(c.GetFieldDefinitionByPos(2)->FieldName.Str(), "Nome");
  EXPECT_EQ(c.GetFieldDefinitionByNumber(3)->FieldName.Str(), "Valor");
  // The unary plus hands EXPECT_EQ a promoted copy, so no reference is bound to the member itself
  // and a failure prints a number, not a character.
  EXPECT_EQ(+c.GetFieldDefinitionByName("NOME")->FieldNum, 2);
  EXPECT_EQ(+c.GetFieldDefinitionByName("obs")->DataType, ftBlob);
  EXPECT_TRUE(c.FieldExists("vAlOr"));
  EXPECT_FALSE(c.FieldExists("Preco"));
  EXPECT_EQ(c.GetPhysicalFieldNumber("valor"), 3);
  EXPECT_EQ(+c.GetPhysicalFieldDefinitionForFieldName("Obs")->FieldNum, 4);

  struct Case {
    std::function<void()> lookUp;
    const char* named;
  };
  // Positions start at 1 and the table has four fields, so 0 and 5 lie just outside at either end.
  // The error carries whatever was looked up as its field name, with positions and numbers written
  // in decimal.
  const Case cases[] = {
      {[&] { c.GetFieldDefinitionByPos(0); }, "0"},
      {[&] { c.GetFieldDefinitionByPos(5); }, "5"},
      {[&] { c.GetFieldDefinitionByNumber(9); }, "9"},
      {[&] { c.GetFieldDefinitionByName("Preco"); }, "Preco"},
      {[&] { c.GetPhysicalFieldDefinitionByPos(7); }, "7"},
      {[&] { c.GetPhysicalFieldDefinitionByName("Nada"); }, "Nada"},
  };
  for (const Case& t : cases) {
    const EVORTAQEngineError e = CatchEngineError(t.lookUp);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_OUTOFRANGE) << t.named;
    EXPECT_EQ(e.FieldName(), t.named);
    EXPECT_EQ(e.TableName(), "clientes");
  }
}

TEST_F(CursorFields, CopiesAreTheCursorsOwn) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  // The definition is copied, renamed and written back. Only the cursor's logical list takes the
  // new name, while the physical list keeps the one in the table.
  TFieldDefinition changed = *c.GetFieldDefinitionByPos(2);
  changed.FieldName.Assign("Apelido");
  c.UpdateFieldDefinitionByPos(2, changed);
  EXPECT_EQ(c.GetFieldDefinitionByPos(2)->FieldName.Str(), "Apelido");
  EXPECT_EQ(c.GetPhysicalFieldDefinitionByPos(2)->FieldName.Str(), "Nome");
}

TEST_F(CursorFields, OriginsOfTableAndResultCursors) {
  CreateCustomers("clientes", false);
  TDataCursor& table = Cursor("clientes");
  table.OpenCursor();
  const TFieldDefinition& field = *table.GetFieldDefinitionByPos(2);
  EXPECT_EQ(field.FieldOrigin.Str(), "clientes.Nome");
  EXPECT_EQ(+field.OriginFieldNum, 2);
  EXPECT_EQ(field.FieldDatabaseOrigin.Str(), directory->Directory());

  TDataCursor& result = Cursor("clientes");
  // A result set opens with the origin field number filled in but the origin name empty. The name
  // is stamped only when SetDefaultFieldMapping is called.
  result.SetResultSet(true);
  result.OpenCursor();
  EXPECT_TRUE(result.GetFieldDefinitionByPos(2)->FieldOrigin.Empty());
  EXPECT_EQ(+result.GetFieldDefinitionByPos(2)->OriginFieldNum, 2);
  result.SetDefaultFieldMapping();
  EXPECT_EQ(result.GetFieldDefinitionByPos(2)->FieldOrigin.Str(), "clientes.Nome");

  // Long names: "table.field" cut to the 100 characters of its room.
  struct TCase {
    std::size_t Table;
    std::size_t Field;
  };
  // The lengths sit around the limit: 60 + 1 + 39 and 39 + 1 + 60 are exactly 100 and fit whole,
  // 60 + 1 + 40 and 40 + 1 + 60 lose one character, 60 + 1 + 60 loses 21, and the last case is far
  // below.
  const TCase cases[] = {{60, 39}, {60, 40}, {60, 60}, {39, 60}, {40, 60}, {1, 1}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The case number as last character keeps the tables of equal name length apart. With length 1
    // the name is that digit alone.
    const std::string tableName = std::string(cases[i].Table - 1, 'a') + char('0' + i);
    const std::string fieldName(cases[i].Field, 'f');
    TTableDefinition t;
    t.AddField(fieldName, ftInteger);
    TDataCursor& maker = Cursor(tableName);
    maker.SetExclusive(true);
    maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
    TDataCursor& c = Cursor(tableName);
    c.OpenCursor();
    const TFieldDefinition& longField = *c.GetFieldDefinitionByPos(1);
    EXPECT_EQ(longField.FieldOrigin.Str(), (tableName + "." + fieldName).substr(0, 100)) << i;
    EXPECT_EQ(longField.FieldDatabaseOrigin.Str(), directory->Directory().substr(0, 100)) << i;
    c.SetDefaultFieldMapping();
    EXPECT_EQ(c.GetFieldDefinitionByPos(1)->FieldOrigin.Str(), longField.FieldOrigin.Str()) << i;
  }
}

TEST_F(CursorFields, AlteringStructureAddressesFieldsByNumber) {
  TTableDefinition t;
  t.AddField("Primeiro", ftInteger);
  t.AddField("Terceiro", ftString, 10).FieldNum = 3;  // a gap in the numbers
  TDataCursor& maker = Cursor("lacuna");
  maker.SetExclusive(true);
  maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);

  TDataCursor& c = Cursor("lacuna");
  // The mode is set before the cursor is opened. From then on the argument of GetFieldDefinition,
  // PutField and GetField is a field number, so 3 finds the second field and 2 falls into the gap.
  c.SetAlteringStructure(true);
  c.OpenCursor();
  EXPECT_EQ(c.GetFieldDefinition(3)->FieldName.Str(), "Terceiro");
  EXPECT_EQ(c.GetPhysicalFieldDefinition(3)->FieldName.Str(), "Terceiro");
  EXPECT_EQ(CatchEngineError([&] { c.GetFieldDefinition(2); }).ErrorCode(), VORTAQ_OUTOFRANGE);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.PutField(3, r.data(), "abc");
  // Ten characters and the terminating zero.
  char text[11] = {};
  bool blank = true;
  c.GetField(3, r.data(), text, blank);
  EXPECT_EQ(std::string(text), "abc");
  EXPECT_EQ(r[c.GetFieldDefinitionByPos(2)->Offset + 1u], 'a');  // the second slot

  TDataCursor& plain = Cursor("lacuna");
  plain.OpenCursor();
  // Without the altering mode the same call takes a position, and position 2 is the field numbered
  // 3.
  EXPECT_EQ(plain.GetFieldDefinition(2)->FieldName.Str(), "Terceiro");
}

// Codigo * 2 as the verifier would leave it: every node typed.
TExpTokenTreePtr Double() {
  // The tree has a product at the root with the field and the constant below it, linked in both
  // directions. All three nodes are four-byte integers, so the result fits the integer field that
  // it is calculated into.
  auto* field = new TExpToken;
  field->TokenType = etFIELD;
  field->TokenOperator = eoFIELD;
  field->FieldName.Assign("Codigo");
  field->FieldNumber = 1;
  field->DataType = ftInteger;
  field->SetDataSize(4);
  auto* two = new TExpToken;
  two->TokenType = etCONST;
  two->TokenOperator = eoCONST;
  two->DataType = ftInteger;
  two->SetDataSize(4);
  StoreLE32(two->Value(), 2);
  auto* times = new TExpToken;
  times->TokenType = etBINARY;
  times->TokenOperator = eoMUL;
  times->DataType = ftInteger;
  times->SetDataSize(4);
  times->LeftExpToken = field;
  times->RightExpToken = two;
  field->UpperExpToken = times;
  two->UpperExpToken = times;
  return TExpTokenTreePtr(times);
}

TEST_F(CursorFields, ExpressionFieldsAreCalculatedWhenTheirSourcesChange) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  // The size before any mapping is kept, because the calculated field must start exactly where the
  // physical record ends.
  const std::uint16_t physical = c.RecordSize();
  TTableDefinition mapping;
  mapping.fields.push_back(*c.GetFieldDefinitionByPos(1));
  mapping.fields.push_back(*c.GetFieldDefinitionByPos(2));
  TFieldDefinition calc{};
  calc.FieldNum = 10;
  calc.FieldName.Assign("Dobro");
  calc.DataType = ftInteger;
  calc.ExpressionField = 1;
  mapping.fields.push_back(calc);
  for (std::size_t i = 0; i < 3; ++i) mapping.fieldPointers[i] = &mapping.fields[i];
  TExpTokenTreePtr tree = Double();
  std::vector<TExpToken*> trees = {nullptr, nullptr, tree.get()};
  c.SetFieldMapping(3, mapping.FieldList(), trees);
  EXPECT_TRUE(c.HasExpressionFields());
  EXPECT_EQ(c.FieldCount(), 3);
  EXPECT_EQ(+c.GetFieldDefinitionByPos(3)->Offset, physical);
  // The calculated integer adds five bytes: one flag byte in front and four of value. The cursor's
  // own record buffer has to grow by the same amount.
  EXPECT_EQ(c.RecordSize(), physical + 5);
  EXPECT_EQ(c.CurrentRecord()->Size(), c.RecordSize());

  std::vector<std::uint8_t> r(c.RecordSize());
  c.InitRecord(r.data());
  const std::int32_t code = 21;
  c.PutField(1, r.data(), &code);
  std::uint8_t value[4] = {};
  bool blank = true;
  // Nothing is recalculated explicitly here: storing 21 in Codigo has already updated the
  // dependent field to 42.
  c.GetField(3, r.data(), value, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(LoadLE32(value), 42u);
  // An expression field is never written by a caller.
  const std::int32_t other = 5;
  c.PutField(3, r.data(), &other);
  c.GetField(3, r.data(), value, blank);
  EXPECT_EQ(LoadLE32(value), 42u);
  // A blank source makes the product null.
  c.PutField(1, r.data(), nullptr);
  c.GetField(3, r.data(), value, blank);
  EXPECT_TRUE(blank);

  // A second mapping starts again after the physical record, and so does
  // stamping the origins.
  c.SetFieldMapping(3, mapping.FieldList(), trees);
  EXPECT_EQ(c.RecordSize(), physical + 5);
  c.SetDefaultFieldMapping();
  c.SetDefaultFieldMapping();
  EXPECT_EQ(c.RecordSize(), physical + 5);
  EXPECT_EQ(+c.GetFieldDefinitionByPos(3)->Offset, physical);
}

TEST_F(CursorFields, ExpressionsReadMemosWhole) {
  CreateCustomers("clientes", true, true);
  TDataCursor& c = *cursors.back();
  TFieldDefinition* memo = c.GetPhysicalFieldDefinitionByPos(4);
  // A memo value written as the BLOB layer writes it.
  c.WriteLockTable();
  TBlobBuffer blob(&c);
  blob.SetFieldDefinition(memo);
  blob.SetSignature(c.NextBlobSignature());
  const std::string text = "observacao longa";
  blob.SetSize(static_cast<std::int32_t>(text.size()));
  std::memcpy(blob.Buffer(), text.data(), text.size());
  ASSERT_EQ(c.DataTable()->BlobFile().WriteBlobChain(&c, blob), TBlobFile::TChainResult::Done);
  c.FlushBuffers(false, false, true, true, true);
  c.WriteUnlockTable();

  TTableDefinition mapping;
  // The memo is at position 1 in this mapping, yet the expression below names it by number 4, its
  // number in the table.
  mapping.fields.push_back(*c.GetFieldDefinitionByPos(4));
  TFieldDefinition copy{};
  copy.FieldNum = 9;
  copy.FieldName.Assign("Copia");
  copy.DataType = ftString;
  // The text has 16 characters, so a length of 40 takes it uncut.
  copy.Length = 40;
  copy.ExpressionField = 1;
  mapping.fields.push_back(copy);
  for (std::size_t i = 0; i < 2; ++i) mapping.fieldPointers[i] = &mapping.fields[i];
  TExpTokenTreePtr field(new TExpToken);
  field->TokenType = etFIELD;
  field->TokenOperator = eoFIELD;
  field->FieldNumber = 4;
  field->DataType = ftBlob;
  field->SubType = fstMemo;
  std::vector<TExpToken*> trees = {nullptr, field.get()};
  c.SetFieldMapping(2, mapping.FieldList(), trees);

  std::vector<std::uint8_t> r(c.RecordSize());
  c.InitRecord(r.data());
  std::uint8_t slot[4];
  // The block number is read from the buffer after the chain has been written, and it goes into
  // the memo's slot as four little-endian bytes.
  StoreLE32(slot, static_cast<std::uint32_t>(blob.BlockNumber()));
  c.PutField(1, r.data(), slot);
  // The signature lies behind the flag byte and the four bytes of the block number, hence offset
  // 5.
  StoreLE32(r.data() + memo->Offset + 5, static_cast<std::uint32_t>(blob.Signature()));
  r[memo->Offset] = 1;
  // The signature and the flag were put into the record directly, past PutField, so the
  // calculation has to be asked for.
  c.CalculateFields(r.data());
  EXPECT_EQ(Text(c, r, 2), text);
  // A blank memo reads as an empty text.
  r[memo->Offset] = 0;
  c.CalculateFields(r.data());
  // This starts as false so that the true expected below can only come from GetField.
  bool blank = false;
  char value[41];
  c.GetField(2, r.data(), value, blank);
  EXPECT_TRUE(blank);
}

TEST_F(CursorFields, LogicalRecordsBeyond65535BytesAreRefused) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  TTableDefinition mapping;
  // The text alone makes 128 * 512 = 65536 bytes, one more than the limit, before the flag bytes
  // and the physical record in front are counted.
  for (int i = 0; i < 128; ++i) {
    TFieldDefinition& f = mapping.AddField("E" + std::to_string(i), ftString, 512);
    f.ExpressionField = 1;
  }
  const EVORTAQEngineError e =
      CatchEngineError([&] { c.SetFieldMapping(mapping.FieldCount(), mapping.FieldList(), {}); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_RECTOOBIG);
  EXPECT_LE(c.RecordSize(), 65535);
}

}  // namespace cursor_fields_test
}  // namespace
}  // namespace vortaq
