// Preparation of the table statements: the field and index definitions
// CREATE TABLE, CREATE INDEX and ALTER TABLE hand to the cursor, and the
// target of the maintenance statements.
//
// Definitions are built in local lists and become the statement's slots
// only once the whole statement has been checked: a statement that would
// pass 1024 columns (9492), 31 indexes besides the full-text one or 128
// columns in one index (9487) is refused before any slot is written.
// Field numbers stay with their columns and are never reused; key fields
// name field numbers, 65535 the record ID and 65534 the record hash.
#include <algorithm>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_verifier.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

constexpr std::size_t kMaxFields = 1024;
// The primary index and 30 secondary ones; slot 31 is the full-text index.
constexpr std::size_t kMaxIndexes = 31;
// The same number serves twice: as a count, kMaxIndexes lets ordinary indexes fill slots 0 to 30,
// and as a slot number 31 is the first one past them.
constexpr std::size_t kTextSlot = 31;
constexpr std::uint16_t kRecordIDKey = 65535;
// The lower of the two reserved numbers, so it also bounds column numbers: ALTER TABLE refuses to
// give a new column this number or a higher one.
constexpr std::uint16_t kRecordHashKey = 65534;

bool SameName(std::string_view A, std::string_view B) {
  return AnsiCompareText(A, B) == 0;
}

// The default primary index: the record ID alone.
TIndexDefinition AutoPrimaryIndex() {
  // Everything except the one key field stays at its zero default. The count has to agree with the
  // key fields set.
  TIndexDefinition index{};
  SetKeyField(index.KeyFields, 0, kRecordIDKey);
  index.KeyFieldCount = 1;
  return index;
}

// The stored attributes of a column definition, as CREATE TABLE and ADD
// give them.
void FillFieldDefinition(const TCreateField& Source, TFieldDefinition& Field) {
  // Names are cut at 60 characters; the description, default, minimum and maximum below are cut at
  // 100. Longer text is shortened without an error.
  Field.FieldName.Assign(Source.FFieldName.View().substr(0, 60));
  Field.DataType = Source.FDataType;
  Field.SubType = Source.FSubType;
  // Length and decimals start at zero, so only the types tested below carry them. A length given
  // with an integer column, for instance, is dropped here.
  Field.Length = 0;
  Field.Decimals = 0;
  if (Source.FDataType == ftString || Source.FDataType == ftBytes || Source.FDataType == ftVarBytes)
    Field.Length = Source.FLength;
  if (Source.FDataType == ftBCD) Field.Decimals = Source.FDecimals;
  Field.Description.Assign(Source.FDescription.View().substr(0, 100));
  Field.Required = Source.FRequired ? 1 : 0;
  Field.CharCase = Source.FCharCase;
  Field.Default.Assign(Source.FDefaultValue.View().substr(0, 100));
  Field.Minimum.Assign(Source.FMinimumValue.View().substr(0, 100));
  Field.Maximum.Assign(Source.FMaximumValue.View().substr(0, 100));
  Field.Compression = Source.FCompression;
  // These two have no counterpart in the clause. ALTER TABLE clears ExpressionTokens in the same
  // way in the definitions it copies from the table.
  Field.ExpressionField = 0;
  Field.ExpressionTokens = 0;
}

}  // namespace

// Callers put no return after this call and go on as if the limit held, so they depend on it not
// coming back.
void TDataQuery::RaiseLimitError(std::uint16_t ErrorCode) const {
  TErrorNames names;
  names.DatabaseName = FQueryStatement->ProperDataDirectoryName();
  names.TableName = FResultTableName.Str();
  GetDataEngine()->RaiseError(ErrorCode, names);
}

// The counts drop to zero before the slots go, so neither count claims a slot that is already
// removed. The three definition builders call this first, which leaves a failed preparation with
// no definitions from an earlier one.
void TDataQuery::FreeDefinitions() {
  FFieldCount = 0;
  while (!FFieldDefinitions.empty()) FFieldDefinitions.pop_back();
  FIndexCount = 0;
  while (!FIndexDefinitions.empty()) FIndexDefinitions.pop_back();
}

// Copies the finished local lists into slots of their own, so the caller's vectors may go
// afterwards. IndexCount leaves out the primary index and the full-text one.
void TDataQuery::StoreDefinitions(std::vector<TFieldDefinition>& Fields,
                                  std::vector<TIndexDefinition>& Indexes, std::uint8_t IndexCount) {
  FreeDefinitions();
  for (const TFieldDefinition& field : Fields)
    FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>(field));
  FFieldCount = static_cast<std::uint16_t>(Fields.size());
  // Every index slot gets an object, blank where the list has none, so slot 31 can be reached
  // whatever IndexCount says. With three ordinary indexes IndexCount is 2, slots 0 to 2 are filled
  // and slots 3 to 30 are blank.
  for (std::size_t slot = 0; slot < kIndexDefinitionSlots; ++slot) {
    FIndexDefinitions.push_back(std::make_unique<TIndexDefinition>(
        slot < Indexes.size() ? Indexes[slot] : TIndexDefinition{}));
  }
  FIndexCount = IndexCount;
}

// CREATE TABLE and CREATE INDEX call this ahead of any building, and BuildIndexDefinition calls it
// again for ALTER TABLE, which has no earlier check.
void TDataQuery::CheckIndexColumnCount(const TCreateIndex& Source) const {
  if (Source.FFieldsList.size() > kMaxKeyFields) RaiseLimitError(VORTAQ_INDEXLIMIT);
}

// Turns one index clause into a definition by looking its column names up in Fields. Fields must
// therefore already be in the state the index is meant for: ALTER TABLE passes the list after its
// column clauses have been applied.
void TDataQuery::BuildIndexDefinition(const TCreateIndex& Source,
                                      const std::vector<TFieldDefinition>& Fields,
                                      TIndexDefinition& Index) {
  CheckIndexColumnCount(Source);
  // Starts from a blank definition because the caller may pass one in use: ALTER TABLE hands over
  // the copy of the table's own text index, and its old descending flags would otherwise survive.
  Index = TIndexDefinition{};
  Index.IndexName.Assign(Source.FIndexName.View().substr(0, 60));
  Index.KeyUnique = Source.FUnique ? 1 : 0;
  Index.KeyCaseInsensitive = Source.FCaseInsensitive ? 1 : 0;
  Index.KeyCompressionType = Source.FCompressionLevel;
  Index.NoKeyStatistics = Source.FNoKeyStats ? 1 : 0;
  // Fits a byte only because the column count was checked above.
  Index.KeyFieldCount = static_cast<std::uint8_t>(Source.FFieldsList.size());
  ClearKeyFields(Index.KeyFields);
  for (std::size_t k = 0; k < Source.FFieldsList.size(); ++k) {
    const TCreateIndexField& column = *Source.FFieldsList[k];
    // Zero stands for "not found". It cannot be stored as a key field, because a zero also ends
    // the list when the key fields are read back.
    std::uint16_t number = 0;
    // The two system names are tried before the table's columns, so they resolve to the reserved
    // numbers even if a column has the same name.
    if (SameName(column.FFieldName.View(), "RecordID")) {
      number = kRecordIDKey;
    } else if (SameName(column.FFieldName.View(), "RecordHash")) {
      number = kRecordHashKey;
    } else {
      for (const TFieldDefinition& field : Fields) {
        if (SameName(field.FieldName.View(), column.FFieldName.View())) {
          // The field's number is taken, not its place in the list. The two differ once ALTER
          // TABLE has moved or dropped columns: in a list numbered 1, 3, 2 the second column gives
          // 3.
          number = field.FieldNum;
          break;
        }
      }
      if (number == 0)
        Verifier().ExpectedExpressionError(column.FExpressionTokens.get(), "column name");
    }
    SetKeyField(Index.KeyFields, k, number);
    if (column.FDescending) {
      // The flag shares its index with the key field, and KeyDescending records that at least one
      // is set. For the columns A, B DESC, Descending[1] and KeyDescending become 1 while
      // Descending[0] stays 0.
      Index.KeyDescendingFields.Descending[k] = 1;
      Index.KeyDescending = 1;
    }
  }
}

// Writes the fixed settings of the text index into the clause itself and then builds it like an
// ordinary index, so a name, option or descending order given there has no effect. The clause must
// exist; callers test FCreateTextIndex first.
void TDataQuery::BuildTextIndexDefinition(const std::vector<TFieldDefinition>& Fields,
                                          TIndexDefinition& Index) {
  TCreateIndex& text = *FCreateTextIndex;
  text.FIndexName.Assign("Sys Text");
  text.FUnique = false;
  text.FCaseInsensitive = false;
  text.FCompressionLevel = 3;
  text.FNoKeyStats = true;
  for (const auto& column : text.FFieldsList) column->FDescending = false;
  BuildIndexDefinition(text, Fields, Index);
}

// For statements that need a target but no definitions: the field and index slots are left as they
// are.
void TDataQuery::PrepareTableTarget() {
  OpenResultTable();
}

void TDataQuery::PrepareCreateTable() {
  FreeDefinitions();
  OpenResultTable();

  // The limits first: nothing is built for a statement that passes them.
  if (FCreateFields.size() > kMaxFields) RaiseLimitError(VORTAQ_FLDLIMIT);
  // Entry i goes to slot i, so 31 entries end at slot 30. A 32nd would land in the slot of the
  // text index.
  if (FCreateIndexes.size() > kMaxIndexes) RaiseLimitError(VORTAQ_INDEXLIMIT);
  for (const auto& index : FCreateIndexes) CheckIndexColumnCount(*index);
  if (FCreateTextIndex != nullptr) CheckIndexColumnCount(*FCreateTextIndex);

  std::vector<TFieldDefinition> fields;
  fields.reserve(FCreateFields.size());
  std::uint16_t n = 0;
  for (const auto& pointer : FCreateFields) {
    TCreateField& column = *pointer;
    // Numbers run from 1 in clause order, so position and number agree in a new table. The number
    // is also written back to the clause.
    column.FFieldNum = ++n;
    TFieldDefinition field{};
    field.FieldNum = n;
    FillFieldDefinition(column, field);
    fields.push_back(field);
  }

  std::vector<TIndexDefinition> indexes(kIndexDefinitionSlots);
  // The first entry takes slot 0, the place of the primary index. The fields must be complete by
  // now, since the keys look up their numbers.
  for (std::size_t i = 0; i < FCreateIndexes.size(); ++i)
    BuildIndexDefinition(*FCreateIndexes[i], fields, indexes[i]);
  // Without an index clause slot 0 still needs a definition, so it gets the record ID key.
  if (FCreateIndexes.empty()) indexes[0] = AutoPrimaryIndex();
  if (FCreateTextIndex != nullptr) BuildTextIndexDefinition(fields, indexes[kTextSlot]);

  // Counts the secondary indexes only: no clause and one clause both give 0, four clauses give 3.
  // The test for an empty list keeps the subtraction from wrapping.
  const auto indexCount =
      static_cast<std::uint8_t>(FCreateIndexes.empty() ? 0 : FCreateIndexes.size() - 1);
  StoreDefinitions(fields, indexes, indexCount);
}

// Opens the table just long enough to read its columns, resolves the index against them and keeps
// a single index definition, in slot 0.
void TDataQuery::PrepareCreateIndex() {
  FreeDefinitions();
  OpenResultTable();
  if (FCreateIndexes.empty()) ExecuteError("Internal error: no index definition");
  // Needs nothing from the table, so an index that is too wide is refused before the cursor is
  // opened.
  CheckIndexColumnCount(*FCreateIndexes.front());
  TDataCursor& cursor = *FResultTable;
  // These settings are made before OpenCursor, here and in ALTER TABLE.
  cursor.SetSystemOpen(true);
  cursor.SetExclusive(true);
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
  std::vector<TFieldDefinition> fields;
  std::vector<TIndexDefinition> indexes(kIndexDefinitionSlots);
  cursor.OpenCursor(false, false);
  // From here the cursor is open, and an unknown column name raises an error. Both ways out close
  // it, and the error goes on to the caller.
  try {
    for (std::uint16_t i = 1; i <= cursor.FieldCount(); ++i)
      fields.push_back(*cursor.GetFieldDefinitionByPos(i));
    // Slot 0 here only means the one index this statement carries, not that it is the table's
    // primary index.
    BuildIndexDefinition(*FCreateIndexes.front(), fields, indexes[0]);
  } catch (...) {
    cursor.CloseCursor(true);
    throw;
  }
  cursor.CloseCursor(true);
  StoreDefinitions(fields, indexes, 0);
  // Only the index is handed on; the fields served the names.
  FFieldCount = 0;
  // With the fields gone, FIndexDefinitions alone describes the statement, and FFieldCount of 0
  // agrees with the empty list.
  FFieldDefinitions.clear();
}

// Does the opening and closing around PrepareAlterDefinitions, which reads the table through the
// open cursor and may raise an error at almost any step.
void TDataQuery::PrepareAlterTable() {
  FreeDefinitions();
  OpenResultTable();
  TDataCursor& cursor = *FResultTable;
  cursor.SetSystemOpen(true);
  cursor.SetExclusive(true);
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
  // Leaves before the open, with the definition lists still empty from FreeDefinitions.
  if (FOnlyIfExists && !TargetTableExists()) return;

  cursor.OpenCursor(false, false);
  try {
    PrepareAlterDefinitions(cursor);
  } catch (...) {
    cursor.CloseCursor(true);
    throw;
  }
  cursor.CloseCursor(true);
}

// Works on copies of the table's columns and indexes in a fixed order: columns first, then keys,
// which need the final column numbers, then the check of dropped columns, which needs the final
// keys. FStructureAltered is set by whichever clause changes something.
void TDataQuery::PrepareAlterDefinitions(TDataCursor& Cursor) {
  TExpressionVerifier& verifier = Verifier();

  // Table options: given ones alter the structure, the others come from
  // the table.
  if (FEncryptedSet) {
    FStructureAltered = true;
  } else {
    // One flag covers both values: if the statement says anything about encryption, neither the
    // table's setting nor its password is taken over.
    FEncrypted = Cursor.Encrypted();
    FEncryptionPassword.Assign(Cursor.Password());
  }
  if (FLocaleIDSet) {
    FStructureAltered = true;
  } else {
    FLocaleID = Cursor.LocaleID();
  }
  if (FIndexPageSizeSet) {
    FStructureAltered = true;
  } else {
    FIndexPageSize = Cursor.IndexPageSize();
  }
  if (FBlobBlockSizeSet) {
    FStructureAltered = true;
  } else {
    FBlobBlockSize = Cursor.BlobBlockSize();
  }
  if (FDescriptionSet) {
    FStructureAltered = true;
  } else {
    FDescription.Assign(Cursor.Description());
  }
  if (FUserMajorVersionSet) {
    FStructureAltered = true;
  } else {
    FUserMajorVersion = Cursor.UserMajorVersion();
  }
  if (FUserMinorVersionSet) {
    FStructureAltered = true;
  } else {
    FUserMinorVersion = Cursor.UserMinorVersion();
  }
  // Unlike the options above, these have no branch that reads the table's values; only the change
  // is noted.
  if (FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet) FStructureAltered = true;

  // The columns as they stand, and the highest number in use.
  std::vector<TFieldDefinition> fields;
  std::uint16_t highest = 0;
  for (std::uint16_t i = 1; i <= Cursor.PhysicalFieldCount(); ++i) {
    fields.push_back(*Cursor.GetPhysicalFieldDefinitionByPos(i));
    fields.back().ExpressionTokens = 0;
    highest = std::max(highest, fields.back().FieldNum);
  }
  // The columns dropped, by number, with their clauses.
  struct TDropped {
    // The number is kept because the definition itself is erased from the list. Column points into
    // FCreateFields, which still owns the clause.
    std::uint16_t FieldNum;
    TCreateField* Column;
  };
  std::vector<TDropped> dropped;
  // Gives a position in the list or -1. It looks at the list as it stands at the call, so each
  // clause sees the work of those before it: after A is renamed to B, a later ADD of A finds no
  // duplicate.
  auto find = [&fields](std::string_view Name) -> std::ptrdiff_t {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (SameName(fields[i].FieldName.View(), Name)) return static_cast<std::ptrdiff_t>(i);
    return -1;
  };

  for (const auto& pointer : FCreateFields) {
    TCreateField& column = *pointer;
    TExpToken* token = column.FExpressionTokens.get();
    const std::ptrdiff_t found = find(column.FFieldName.View());
    if (column.FAddField) {
      if (found >= 0) {
        // The clause is passed over whole: no number is given and this clause does not mark the
        // structure as altered.
        if (column.FOnlyIfNotExists) continue;
        verifier.GeneralError(token,
                              "Duplicate " + column.FFieldName.Str() + " column not allowed");
      }
      // Checked before the column takes a slot.
      if (fields.size() >= kMaxFields) RaiseLimitError(VORTAQ_FLDLIMIT);
      FStructureAltered = true;
      TFieldDefinition field{};
      // The last number a column can get is 65533: with a highest of 65532 the sum is 65533 and
      // passes, while 65533 is refused because the next number is the record hash.
      if (highest == 0xFFFF || highest + 1u >= kRecordHashKey) RaiseLimitError(VORTAQ_FLDLIMIT);
      // A DROP in the same statement does not lower highest, so a column dropped and added again
      // under its old name gets a new number.
      field.FieldNum = ++highest;
      column.FFieldNum = field.FieldNum;
      FillFieldDefinition(column, field);
      const std::size_t count = fields.size() + 1;
      // Positions count from 1, and the new column's own place is included. With three columns, 1
      // to 4 are accepted, 4 being the end; 0 or 5 also goes to the end.
      if (column.FAtPos >= 1 && column.FAtPos <= count) {
        fields.insert(fields.begin() + (column.FAtPos - 1), field);
      } else {
        fields.push_back(field);
      }
    } else if (column.FRedefineField) {
      if (found < 0) {
        if (column.FOnlyIfExists) continue;
        verifier.ExpectedExpressionError(token, "column name");
      }
      std::size_t position = static_cast<std::size_t>(found);
      if (column.FAtPos >= 1) {
        const std::size_t target =
            std::min<std::size_t>(column.FAtPos, fields.size()) - 1;  // beyond: the last
        // The target is a place in the finished list, so the column is taken out before it is put
        // back. Moving A to position 3 in A, B, C, D leaves B, C, D and then gives B, C, A, D.
        TFieldDefinition moved = fields[position];
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(position));
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(target), moved);
        position = target;
        FStructureAltered = true;
      }
      // Taken only after the move, since erasing and inserting would leave an earlier reference
      // pointing at another column or at freed memory.
      TFieldDefinition& field = fields[position];
      column.FFieldNum = field.FieldNum;
      // A type of 0 means the clause gave none. A new type replaces subtype, length and decimals
      // together, so a string length does not stay behind on a column turned into an integer.
      if (column.FDataType != 0) {
        field.DataType = column.FDataType;
        field.SubType = column.FSubType;
        field.Length = 0;
        field.Decimals = 0;
        if (column.FDataType == ftString || column.FDataType == ftBytes ||
            column.FDataType == ftVarBytes)
          field.Length = column.FLength;
        if (column.FDataType == ftBCD) field.Decimals = column.FDecimals;
        FStructureAltered = true;
      }
      if (!column.FNewFieldName.Empty()) {
        field.FieldName.Assign(column.FNewFieldName.View().substr(0, 60));
        FStructureAltered = true;
      }
      // From here on separate flags tell "not given" from "given as empty", so a description or
      // default can be cleared by an empty one.
      if (column.FDescriptionSet) {
        field.Description.Assign(column.FDescription.View().substr(0, 100));
        FStructureAltered = true;
      }
      if (column.FCharCaseSet) {
        field.CharCase = column.FCharCase;
        FStructureAltered = true;
      }
      if (column.FRequiredSet) {
        field.Required = column.FRequired ? 1 : 0;
        FStructureAltered = true;
      }
      if (column.FDefaultValueSet) {
        field.Default.Assign(column.FDefaultValue.View().substr(0, 100));
        FStructureAltered = true;
      }
      if (column.FMinimumValueSet) {
        field.Minimum.Assign(column.FMinimumValue.View().substr(0, 100));
        FStructureAltered = true;
      }
      if (column.FMaximumValueSet) {
        field.Maximum.Assign(column.FMaximumValue.View().substr(0, 100));
        FStructureAltered = true;
      }
      if (column.FCompressionSet) {
        field.Compression = column.FCompression;
        FStructureAltered = true;
      }
    } else if (column.FDropField) {
      if (found < 0) {
        if (column.FOnlyIfExists) continue;
        verifier.ExpectedExpressionError(token, "column name");
      }
      FStructureAltered = true;
      dropped.push_back({fields[static_cast<std::size_t>(found)].FieldNum, &column});
      fields.erase(fields.begin() + found);
    }
  }

  // The indexes as they stand.
  std::vector<TIndexDefinition> indexes(kIndexDefinitionSlots);
  const std::uint8_t indexCount = Cursor.GetIndexCount();
  // The count leaves out the primary index in slot 0, hence the "less than or equal": a count of 2
  // reads slots 0, 1 and 2.
  for (std::size_t slot = 0; slot <= indexCount; ++slot)
    indexes[slot] = *Cursor.GetIndexDefinition(static_cast<std::uint8_t>(slot));
  bool primaryDropped = false;
  for (const auto& pointer : FCreateIndexes) {
    TCreateIndex& index = *pointer;
    FStructureAltered = true;
    // Dropping the primary index puts the record ID key in its place, so slot 0 does not stay
    // blank. The note in primaryDropped lets a later ADD in the same statement pass the test
    // below.
    if (index.FDropIndex) {
      indexes[0] = AutoPrimaryIndex();
      primaryDropped = true;
      continue;
    }
    if (index.FAddIndex && !Cursor.GetAutoPrimaryIndex() && !primaryDropped) {
      verifier.GeneralError(index.FLine, index.FColumn,
                            "Cannot REDEFINE an existing primary index using the ADD keyword");
    }
    TIndexDefinition primary{};
    BuildIndexDefinition(index, fields, primary);
    // The clause may carry a name or lack UNIQUE; a primary index is nameless and unique in either
    // case.
    primary.IndexName.Assign("");
    primary.KeyUnique = 1;
    indexes[0] = primary;
  }

  if (const TIndexDefinition* text =
          Cursor.GetIndexDefinition(static_cast<std::uint8_t>(kTextSlot)))
    indexes[kTextSlot] = *text;
  if (FCreateTextIndex != nullptr) {
    // Replaces the table's own text index, copied just above, if there was one.
    BuildTextIndexDefinition(fields, indexes[kTextSlot]);
    FStructureAltered = true;
  }
  // A dropped column that an index still holds: the index goes first, by
  // its own statement (or the primary key's DROP); named here, instead of
  // an index found later naming a field number that no longer exists.
  for (const TDropped& gone : dropped) {
    for (std::size_t slot = 0; slot < kIndexDefinitionSlots; ++slot) {
      // Slots between the last index and the text slot are blank and are skipped. The text slot
      // lies outside the count and has to be let through by name.
      if (slot > indexCount && slot != kTextSlot) continue;
      // These are the indexes after the clauses above, so a column of the old primary key can be
      // dropped if the same statement gives a key without it.
      const TIndexDefinition& index = indexes[slot];
      bool holds = false;
      for (std::size_t k = 0; k < kKeyFieldSlots && !holds; ++k) {
        const std::uint16_t field = GetKeyField(index.KeyFields, k);
        // A zero ends the key, since no column has that number.
        if (field == 0) break;
        holds = field == gone.FieldNum;
      }
      if (!holds) continue;
      const std::string which = slot == 0            ? std::string("the primary key")
                                : slot == kTextSlot ? std::string("the text index")
                                                    : "the index " + index.IndexName.Str();
      verifier.GeneralError(gone.Column->FExpressionTokens.get(),
                            "Cannot drop the column " + gone.Column->FFieldName.Str() + ", " +
                                which + " uses it");
    }
  }
  // Reached only when no clause raised an error. The index count is the table's own, because ALTER
  // TABLE replaces only the primary and the text index.
  StoreDefinitions(fields, indexes, indexCount);
}

// A table that exists as files counts, open or not: the open list alone
// would take a closed table for a missing one.
bool TDataQuery::TargetTableExists() const {
  if (FResultDataDirectory == nullptr || FResultTable == nullptr) return false;
  return FResultDataDirectory->DataTableExists(FResultTable->TableName(), false, false);
}

}  // namespace vortaq
