// The statement tests' tables, rows and statements: everything of the
// fixture but its session, so that it works on whichever session and
// database SetUp opened.
#include "support/sql_database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "core/tables/data_header.h"
#include "cursor/definitions/table_definitions.h"
#include "library/values/bcd.h"
#include "library/values/number_text.h"

namespace vortaq::testing {

// Builds the statement tests' tables, fills them and reads them back as text. CreateTable turns
// column and index descriptions into engine definitions, Insert pushes cells through PutCell, and
// Prepare, Run and PrepareError drive SQL text. On the way back, FieldText renders one field and
// Rows or AllColumns gather whole records, so that tests compare plain strings. Cursors and
// statements here are opened on the shared *directory, which therefore has to be set before any of
// them runs.
void SqlDatabase::CreateTable(const std::string& Name, const std::vector<TColumn>& Columns,
                              const std::vector<TIndex>& Indexes) {
  // Sized once, up front: fieldPointers takes the address of each element, and a later
  // reallocation would leave those pointers dangling.
  std::vector<TFieldDefinition> fields(Columns.size());
  std::vector<TFieldDefinition*> fieldPointers;
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    TFieldDefinition& f = fields[i];
    f = TFieldDefinition{};
    f.FieldNum = static_cast<std::uint16_t>(i + 1);
    f.FieldName.Assign(Columns[i].Name);
    f.DataType = Columns[i].DataType;
    f.SubType = Columns[i].SubType;
    f.Length = Columns[i].Length;
    f.Decimals = Columns[i].Decimals;
    f.Default.Assign(Columns[i].Default);
    fieldPointers.push_back(&f);
  }
  // Each slot gets a blank definition and a pointer, used or not, because the whole array is
  // handed over; the count in secondary tells how many named indexes are real.
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
  for (std::size_t i = 0; i < kIndexSlots; ++i) {
    indexes[i] = TIndexDefinition{};
    indexPointers[i] = &indexes[i];
  }
  std::uint8_t secondary = 0;
  bool primary = false;
  for (const TIndex& index : Indexes) {
    // An unnamed index is the primary and takes slot 0; named ones take 1, 2 and so on in order.
    // For the names "", "a", "b" the slots are 0, 1, 2 and secondary ends at 2. At most
    // kIndexSlots - 1 named indexes fit.
    const std::size_t slot = index.Name.empty() ? 0 : ++secondary;
    if (slot == 0) primary = true;
    TIndexDefinition& d = indexes[slot];
    d.IndexName.Assign(index.Name);
    d.KeyUnique = index.Unique ? 1 : 0;
    d.KeyCaseInsensitive = index.CaseInsensitive ? 1 : 0;
    d.KeyFieldCount = static_cast<std::uint8_t>(index.Fields.size());
    for (std::size_t k = 0; k < index.Fields.size(); ++k) {
      SetKeyField(d.KeyFields, k, index.Fields[k]);
      // Descending may be shorter than Fields; a field without a flag is ascending.
      const bool descending = k < index.Descending.size() && index.Descending[k];
      d.KeyDescendingFields.Descending[k] = descending ? 1 : 0;
      // One descending field is enough to mark the whole key.
      if (descending) d.KeyDescending = 1;
    }
  }
  // Slot 0 is filled even when no unnamed index was given, with a unique key of one field.
  if (!primary) {
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, 65535);
  }
  TDataCursor cursor(*directory);
  cursor.SetTableName(Name);
  cursor.SetExclusive(true);
  cursor.CreateTable(TCreateTableParams{}, false, static_cast<std::uint16_t>(fields.size()),
                     TFieldDefinitionList(fieldPointers.data(), fieldPointers.size()), secondary,
                     TIndexDefinitionList(indexPointers), false);
}

namespace {

// Writes one test cell in the binary form of its column. PutField takes an untyped pointer, so
// each case first builds a local of exactly the width the field type needs.
void PutCell(TDataCursor& Cursor, std::uint16_t Pos, std::uint8_t* Record, const TCell& Cell) {
  if (Cell.kind == TCell::Kind::Null) {
    Cursor.PutField(Pos, Record, nullptr);
    return;
  }
  const TFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(Pos);
  // Lets an integer cell fill a float, timestamp or BCD column: 5 becomes 5.0. The reverse doesn't
  // hold, as the integer cases read Cell.i alone.
  const double number = Cell.kind == TCell::Kind::Float ? Cell.f : static_cast<double>(Cell.i);
  switch (field.DataType) {
    case ftString:
      Cursor.PutField(Pos, Record, Cell.s.c_str());
      break;
    case ftSmallInt: {
      const auto v = static_cast<std::int16_t>(Cell.i);
      Cursor.PutField(Pos, Record, &v);
      break;
    }
    case ftWord: {
      const auto v = static_cast<std::uint16_t>(Cell.i);
      Cursor.PutField(Pos, Record, &v);
      break;
    }
    // A boolean travels as a 16-bit 0 or 1, the same width FieldText loads for it.
    case ftBoolean: {
      const auto v = static_cast<std::uint16_t>(Cell.i != 0 ? 1 : 0);
      Cursor.PutField(Pos, Record, &v);
      break;
    }
    case ftInteger:
    case ftDate:
    case ftTime: {
      const auto v = static_cast<std::int32_t>(Cell.i);
      Cursor.PutField(Pos, Record, &v);
      break;
    }
    case ftLargeInt: {
      const std::int64_t v = Cell.i;
      Cursor.PutField(Pos, Record, &v);
      break;
    }
    case ftFloat:
    case ftTimeStamp: {
      Cursor.PutField(Pos, Record, &number);
      break;
    }
    case ftBCD: {
      TBcd bcd;
      // Currency counts ten-thousandths, so 1.25 becomes 12500. Rounding rather than truncating
      // absorbs the binary error of the product.
      const auto c = static_cast<Currency>(std::llround(number * 10000.0));
      CurrToBCDWithDecimals(field.Decimals, bcd, c);
      Cursor.PutField(Pos, Record, &bcd);
      break;
    }
    case ftBlob: {
      // A text into the record's BLOB, written with the record.
      std::int32_t size = 0;
      Cursor.OpenBlob(Pos, Record, TDataCursor::kBlobReadWrite, false, false, size);
      Cursor.PutBlob(Pos, Record, 0, Cell.s.data(), static_cast<std::int32_t>(Cell.s.size()),
                     false);
      break;
    }
    default:
      // FAIL returns from PutCell only, so Insert carries on with the next cell while the test is
      // marked as failed.
      FAIL() << "no test form for data type " << int(field.DataType);
  }
}

}  // namespace

// Cells go to the fields by position, the first cell to field 1. A row shorter than the table
// leaves the remaining fields as InitRecord set them.
void SqlDatabase::Insert(const std::string& Name, const std::vector<std::vector<TCell>>& Rows) {
  TDataCursor cursor(*directory);
  cursor.SetTableName(Name);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  for (const auto& row : Rows) {
    cursor.InitRecord(record.data());
    for (std::size_t i = 0; i < row.size(); ++i)
      PutCell(cursor, static_cast<std::uint16_t>(i + 1), record.data(), row[i]);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    // Frees the row's BLOBs after the append that writes them and before the same buffer is
    // initialised for the next row.
    cursor.FreeAllBlobs(true, false);
  }
  cursor.CloseCursor(false);
}

// Fills two tables with the same rows, t in id order and s scattered, so that a test can compare
// plans or results that depend on physical order.
void SqlDatabase::MakeOrderedAndScatteredTables(int Count) {
  for (const char* name : {"t", "s"}) {
    for (const std::string& sql :
         {std::string("CREATE TABLE ") + name +
              " (id INTEGER NOT NULL, name CHAR(30), amount DECIMAL(10,2), PRIMARY KEY (id))",
          std::string("CREATE INDEX ") + name + "_name ON " + name + " (name)"}) {
      TDataCursor* result = nullptr;
      // The statement is a temporary and is destroyed at the end of this line, so the result
      // pointer is not used afterwards.
      Prepare(sql)->ExecuteStatement(result);
    }
  }
  std::vector<std::vector<TCell>> rows;
  for (int id = 0; id < Count; ++id) rows.push_back(SampleRow(id));
  Insert("t", rows);
  rows.clear();
  // 1117 is prime, so the step visits each id once unless Count is a multiple of it. For Count 10
  // the ids run 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. The product n * 1117 must fit an int.
  for (int n = 0; n < Count; ++n) rows.push_back(SampleRow((n * 1117) % Count));
  Insert("s", rows);
}

// Derives a row from its id alone, so both tables agree. Ids 0, 11, 22 have null name and amount;
// id 1 gives "bolo 1" and 1.25. Names repeat after 291 ids (3 * 97), which gives the name index
// duplicates once Count is large enough.
std::vector<TCell> SqlDatabase::SampleRow(int Id) {
  if (Id % 11 == 0) return {Id, nullptr, nullptr};
  return {Id, std::string(Id % 3 == 0 ? "a\xE7\xE3o " : "bolo ") + std::to_string(Id % 97),
          Id * 1.25};
}

// The live-result and row-limit settings go in before the text is prepared. The caller owns the
// statement, and engine errors pass straight through to it.
std::unique_ptr<TQueryStatement> SqlDatabase::Prepare(const std::string& Text, bool WantLive,
                                                      std::int32_t MaxRows) {
  auto statement = std::make_unique<TQueryStatement>(*directory);
  statement->SetWantLiveResult(WantLive);
  statement->SetMaxNumOfRows(MaxRows);
  statement->PrepareStatement(Text);
  return statement;
}

EVORTAQEngineError SqlDatabase::PrepareError(const std::string& Text) {
  return ErrorOf([&] {
    TQueryStatement statement(*directory);
    statement.PrepareStatement(Text);
  });
}

// Meant for statements judged by their row count; a result cursor, if there is one, is not handed
// on.
std::int32_t SqlDatabase::Run(const std::string& Text) {
  auto statement = Prepare(Text);
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  return statement->RowsAffected();
}

// Returns the engine error that Step throws, or one built from zeros when Step succeeds, so a test
// can check for success and failure alike. Other exception types are not caught.
EVORTAQEngineError SqlDatabase::ErrorOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EVORTAQEngineError& e) {
    return e;
  }
  return EVORTAQEngineError(0, {}, 0, 0);
}

// Sorting makes the outcome independent of storage order. The order is that of text, so "10" comes
// before "9".
std::vector<std::vector<std::string>> SqlDatabase::SortedTable(const std::string& Name) {
  TDataCursor cursor(*directory);
  cursor.SetTableName(Name);
  cursor.OpenCursor();
  std::vector<std::vector<std::string>> rows = Rows(cursor);
  cursor.CloseCursor(false);
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string FieldText(TDataCursor& Cursor, std::uint16_t FieldPos, const std::uint8_t* Record) {
  const TFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(FieldPos);
  // At least 65 zeroed bytes, enough for the fixed-size types below. The extra byte keeps a string
  // that fills its DataSize terminated.
  std::vector<std::uint8_t> value(std::max<std::size_t>(field.DataSize, 64) + 1, 0);
  bool blank = false;
  Cursor.GetField(FieldPos, Record, value.data(), blank);
  if (blank) return "NULL";
  // The argument only names the type to load. memcpy is used because the bytes are a plain buffer,
  // not an object of that type.
  auto load = [&value](auto v) {
    std::memcpy(&v, value.data(), sizeof v);
    return v;
  };
  switch (field.DataType) {
    case ftString:
      return std::string(reinterpret_cast<const char*>(value.data()));
    case ftSmallInt:
      return std::to_string(load(std::int16_t{}));
    case ftWord:
    case ftBoolean:
      return std::to_string(load(std::uint16_t{}));
    case ftInteger:
    case ftDate:
    case ftTime:
      return std::to_string(load(std::int32_t{}));
    case ftLargeInt:
      return std::to_string(load(std::int64_t{}));
    case ftFloat:
    case ftTimeStamp: {
      char text[64];
      // Twelve significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
      std::snprintf(text, sizeof text, "%.12g", load(double{}));
      return text;
    }
    case ftBCD: {
      TBcd bcd;
      std::memcpy(&bcd, value.data(), sizeof bcd);
      return CurrToStr(BCDToCurrOrZero(bcd), '.');
    }
    default:
      // Types without a text form, such as a BLOB that isn't null, all read as this mark.
      return "?";
  }
}

std::vector<std::vector<std::string>> SqlDatabase::Rows(TDataCursor& Cursor) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  // Any nonzero result ends the loop, an error just as much as the end of the table.
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
      if (Cursor.GetFieldDefinitionByPos(i)->Hidden != 0) continue;
      row.push_back(FieldText(Cursor, i, record.data()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Skips hidden fields by the same test as Rows, so names and cells line up by position.
std::vector<std::string> SqlDatabase::FieldNames(TDataCursor& Cursor) {
  std::vector<std::string> names;
  for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
    const TFieldDefinition* field = Cursor.GetFieldDefinitionByPos(i);
    if (field->Hidden == 0) names.push_back(field->FieldName.Str());
  }
  return names;
}

// Like Rows, but hidden fields stay in, so positions match the cursor's own field numbers.
std::vector<std::vector<std::string>> AllColumns(TDataCursor& Cursor) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
      row.push_back(FieldText(Cursor, i, record.data()));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vortaq::testing
