// TVORTAQParams and TVORTAQParam: the named parameters of the query
// component, of remote procedure calls and of the datasets' provider
// support, and their conversion into the engine's parameter buffer.
//
// SHARED VALUES. Parameters of one collection that share a name (ignoring
// case) share one value and one data type: every getter and setter acts on
// the first parameter of that name (ParamRef). A name written twice in SQL
// text therefore gives two parameters, two "?" and one value. The cached
// reference is dropped on every change of the collection.
//
// VALUES. Setting Value marks the parameter Bound unless the value is
// unassigned, and gives a parameter of unknown type the type of the
// Variant's kind. The typed setters set their type first; the string ones
// store 8-bit text in the engine's code page. At run time a new DataType
// drops the value. Getters of a NULL parameter give 0, false or "".
//
// THE PARAMETER BUFFER (CreateParamBuffer, LoadParamBuffer): per parameter
// one 768-byte field definition (FieldNum i + 1, FieldName cut to 60, data
// type, sub-type, DataSize, DataDecimals 4 for BCD, Offset) and one slot
// of the value area: a flag byte (1 a value, 0 NULL) and DataSize bytes of
// the value in the engine's record encoding, the slots back to back from
// offset 0. Encodings by type:
//   strings (ftString, ftWideString, ftGuid)  engine text, zero-terminated,
//       trailing blanks cut (ftFixedChar keeps them); a text left empty is
//       NULL; more than 512 characters travel as a memo BLOB
//   ftSmallint, ftWord, ftBoolean  16 bits; ftInteger, ftAutoInc 32 bits;
//   ftLargeint 64 bits; ftFloat, ftCurrency a double; ftBCD 34 bytes of
//   BCD with 4 places; ftDate the day number (0001-01-01 is 1); ftTime the
//   milliseconds of the day; ftDateTime the timestamp's milliseconds as a
//   double; ftBytes, ftVarBytes the bytes of a byte array
//   BLOBs (ftBlob .. ftTypedBinary, ftMemo, ftFmtMemo, ftGraphic)  8 bytes:
//       the 32-bit length and the 32-bit 1-based index of the bytes in the
//       buffer's BLOB list (the engine's slot for a 32-bit pointer)
// ftUnknown is refused ("Field '%s' is of an unknown type"), every other
// type ("Field '%s' is of an unsupported type"); more than 1024 parameters
// and a value area above 65535 bytes (the definitions' 16-bit offsets) are
// refused before anything is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "db/classes/collections.h"
#include "db/classes/component.h"
#include "db/fields/field.h"
#include "db/fields/field_types.h"
#include "db/fields/params.h"
#include "db/values/variant.h"
#include "sql/statements/query_statement.h"

namespace vortaq {
struct TParameterList;
}

namespace vortaq::components {

class TVORTAQParams;

// The most parameters one statement may carry.
inline constexpr int kMaxStatementParams = 1024;
// Strings longer than this travel as memo BLOBs.
inline constexpr std::size_t kMaxParamStringLength = 512;

// What CreateParamBuffer builds, owned: the definitions, the value area and
// the copies of the BLOB values the slots name.
struct TParamBuffer {
  std::vector<TFieldDefinition> Definitions;
  std::vector<const TFieldDefinition*> ParamDefs;
  std::vector<std::uint8_t> ParamData;
  std::vector<std::string> BlobCopies;
  std::vector<TParamBlob> Blobs;

  std::uint16_t Count() const { return static_cast<std::uint16_t>(ParamDefs.size()); }
  // The view the statement handle takes.
  TStatementParams Params() const { return {ParamDefs, ParamData, Blobs}; }
};

class TVORTAQParam : public db::TCollectionItem {
 public:
  explicit TVORTAQParam(db::TCollection* Collection) : db::TCollectionItem(Collection) {}
  std::string ClassName() const override { return "TVORTAQParam"; }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  std::string DisplayName() const override;

  db::TFieldType DataType() const { return Ref().FDataType; }
  // At run time the value is dropped; at design time it is converted to
  // the new type's kind of value (dropped when it does not convert).
  void SetDataType(db::TFieldType Value);
  const db::Variant& Value() const { return Ref().FData; }
  void SetValue(const db::Variant& Value);
  bool Bound() const { return Ref().FBound; }
  void SetBound(bool Value) { Ref().FBound = Value; }
  bool IsNull() const;
  // NULL and unassigned.
  void Clear();

  // Typed access. Texts of getters are UTF-8; the setters take UTF-8 and
  // store engine text.
  std::string AsString() const;
  void SetAsString(const std::string& Value);
  std::string Text() const { return AsString(); }
  // Stores the text without changing the type.
  void SetText(const std::string& Value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& Value);
  // The bytes (engine text).
  std::string AsBlob() const;
  void SetAsBlob(const std::string& Bytes);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value);
  Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(Currency Value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t Value);
  std::int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(std::int32_t Value);
  std::int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(std::int32_t Value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime Value);
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime Value);

  // The engine encoding (see the header): the size of the value bytes of
  // a non-BLOB type (the text's length for BLOB types), and the bytes.
  // Strings come without their trailing blanks unless fixed.
  std::int32_t GetDataSize() const;
  void GetData(std::uint8_t* Buffer) const;
  // Reads the value back from its encoding (Size bytes at most).
  void SetData(const std::uint8_t* Buffer, std::size_t Size);
  void SetBlobData(const std::uint8_t* Buffer, std::size_t Size);

  // The field's type (ftFixedChar for a fixed string, ftString for a memo
  // of more than 512 characters) and Value; Null clears. Bound after.
  void AssignFieldValue(const db::TField& Field, const db::Variant& Value);
  void AssignField(const db::TField& Field);
  // Another parameter (of either kind), a field, or string lists (as a
  // memo).
  void Assign(const db::TPersistent* Source) override;
  // Into a field or a platform parameter.
  void AssignTo(db::TPersistent* Dest) const override;

  void LoadFromStream(db::TStream& Stream, db::TFieldType BlobType);
  void LoadFromFile(const std::string& FileName, db::TFieldType BlobType);
  void SaveToStream(db::TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

 private:
  friend class TVORTAQParams;
  TVORTAQParam& Ref() const;
  void SetTyped(db::TFieldType Type, const db::Variant& Value);
  // The engine text of a string value, blanks cut unless fixed.
  std::string EngineString() const;

  mutable TVORTAQParam* FParamRef = nullptr;
  db::Variant FData;
  bool FNull = true;
  std::string FName;
  db::TFieldType FDataType = db::ftUnknown;
  bool FBound = false;
};

class TVORTAQParams : public db::TOwnedCollection {
 public:
  explicit TVORTAQParams(db::TPersistent* Owner = nullptr);
  std::string ClassName() const override { return "TVORTAQParams"; }

  TVORTAQParam* Items(int Index) const;
  TVORTAQParam* operator[](int Index) const { return Items(Index); }
  TVORTAQParam* CreateParam(db::TFieldType FldType, const std::string& ParamName);
  // The first parameter of that name ignoring case, or nullptr.
  TVORTAQParam* FindParam(const std::string& Value) const;
  // Raises "Parameter '%s' not found".
  TVORTAQParam* ParamByName(const std::string& Value) const;
  // For each parameter of Value, the same-named one here takes it.
  void AssignValues(const TVORTAQParams& Value);
  void AssignValues(const db::TParams& Value);
  // Same count and pairwise the same kind of value, value, name (case
  // counts), type, null-ness and Bound.
  bool IsEqual(const TVORTAQParams& Value) const;
  void AssignTo(db::TPersistent* Dest) const override;

  // Reads one statement of SQL (engine text) from Position (see
  // sql_scanner.h); with DoCreate the collection is emptied and takes one
  // parameter per name found, duplicates included.
  void ParseSQL(const std::string& SQL, std::int32_t& Position, std::string& StatementText,
                bool DoCreate, std::int32_t& StartColumn, std::int32_t& StartLine,
                std::int32_t& Column, std::int32_t& Line);

  // Reads the legacy binary form "Data" (never written): a 32-bit count,
  // then per parameter a 32-bit name length and the name's 8-bit
  // characters, the TFieldType as one byte, for a known type a 32-bit size
  // and that many bytes of value in the engine encoding, a byte that makes
  // the value NULL when not 0 and a byte Bound. The collection is emptied
  // first. A stream that ends early raises the stream's read error.
  void ReadData(db::TStream& Stream);

  // The buffer of the parameters' values (see the header).
  TParamBuffer CreateParamBuffer() const;
  // Empties the collection and adds one parameter per definition, with
  // the value of its slot.
  void LoadParamBuffer(const TStatementParams& Buffer);
  // The same, in the form a server procedure's parameters travel in (each
  // BLOB slot's 1-based index names its entry of the list's Blobs).
  TParameterList CreateParameterList() const;
  void LoadParameterList(const TParameterList& List);

 protected:
  void Update(db::TCollectionItem* Item) override;

 private:
  friend class TVORTAQParam;
  db::TComponent* OwnerComponent() const;
};

}  // namespace vortaq::components
