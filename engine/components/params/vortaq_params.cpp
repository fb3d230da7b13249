// Parameters: shared values, typed access, the engine encodings and the
// parameter buffer.
#include "components/params/vortaq_params.h"

#include <cmath>
#include <cstring>

#include "components/errors/component_messages.h"
#include "components/params/sql_scanner.h"
#include "components/types/field_type_maps.h"
#include "core/sessions/parameter_list.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/classes/streams.h"
#include "db/classes/strings.h"
#include "db/fields/field_list.h"
#include "db/fields/string_fields.h"
#include "db/values/currency_bcd.h"
#include "db/values/engine_text.h"
#include "db/values/time_stamp.h"

namespace vortaq::components {
namespace {

// The engine's side of a framework type: data type, sub-type and the size
// of the value bytes (0: the value's own length). Data type 0: unsupported.
struct TParamEncoding {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
};

// A blob's slot holds two 32-bit numbers, the length and then the 1-based number of the blob in
// the buffer's blob list; the bytes themselves stay outside the value area.
constexpr std::uint16_t kBlobSlotSize = 8;

// A size of 0 tells CreateParamBuffer to measure the value with GetDataSize. A type that falls
// through to the default gets data type 0, which CreateParamBuffer turns into an error.
TParamEncoding EncodingOf(db::TFieldType Type) {
  switch (Type) {
    case db::ftString:
      return {vortaq::ftString, fstNone, 0};
    case db::ftFixedChar:
      return {vortaq::ftString, fstFixedChar, 0};
    case db::ftWideString:
      return {vortaq::ftString, fstWideString, 0};
    case db::ftGuid:
      return {vortaq::ftString, fstGUID, 0};
    case db::ftSmallint:
      return {vortaq::ftSmallInt, fstNone, 2};
    case db::ftWord:
      return {vortaq::ftWord, fstNone, 2};
    case db::ftInteger:
      return {vortaq::ftInteger, fstNone, 4};
    case db::ftAutoInc:
      return {vortaq::ftInteger, fstAutoInc, 4};
    case db::ftLargeint:
      return {vortaq::ftLargeInt, fstNone, 8};
    case db::ftBoolean:
      return {vortaq::ftBoolean, fstNone, 2};
    case db::ftFloat:
      return {vortaq::ftFloat, fstNone, 8};
    // A currency travels as an 8-byte double and only the sub-type marks it as money; ftBCD is the
    // type that carries the same amount as a decimal.
    case db::ftCurrency:
      return {vortaq::ftFloat, fstMoney, 8};
    case db::ftBCD:
      return {vortaq::ftBCD, fstNone, sizeof(TBcd)};
    case db::ftDate:
      return {vortaq::ftDate, fstNone, 4};
    case db::ftTime:
      return {vortaq::ftTime, fstNone, 4};
    case db::ftDateTime:
      return {vortaq::ftTimeStamp, fstNone, 8};
    case db::ftBytes:
      return {vortaq::ftBytes, fstNone, 0};
    case db::ftVarBytes:
      return {vortaq::ftVarBytes, fstNone, 0};
    case db::ftBlob:
    case db::ftParadoxOle:
    case db::ftDBaseOle:
    case db::ftTypedBinary:
      return {vortaq::ftBlob, fstNone, kBlobSlotSize};
    case db::ftMemo:
    case db::ftFmtMemo:
      return {vortaq::ftBlob, fstMemo, kBlobSlotSize};
    case db::ftGraphic:
      return {vortaq::ftBlob, fstGraphic, kBlobSlotSize};
    default:
      return {};
  }
}

bool IsStringType(db::TFieldType Type) {
  return Type == db::ftString || Type == db::ftFixedChar || Type == db::ftWideString ||
         Type == db::ftGuid;
}

bool IsParamBlobType(db::TFieldType Type) {
  // A range test that relies on the order of the framework's enumeration: memo, graphic and OLE
  // types count as blobs because they lie between these two.
  return (Type >= db::ftBlob && Type <= db::ftTypedBinary);
}

// SetValue uses this to give a type to a parameter that has none yet. A type already set is not
// touched by the value's kind.
db::TFieldType TypeOfVariant(db::TVarType Type) {
  switch (Type) {
    case db::varSmallint:
    case db::varShortInt:
      return db::ftSmallint;
    case db::varInteger:
    case db::varLongWord:
      return db::ftInteger;
    case db::varSingle:
    case db::varDouble:
      return db::ftFloat;
    case db::varCurrency:
      // Currency maps to ftBCD and not to ftCurrency, so an untyped parameter sends the amount as
      // a decimal with four places instead of a double.
      return db::ftBCD;
    case db::varDate:
      return db::ftDateTime;
    case db::varOleStr:
    case db::varString:
    case db::varUString:
      return db::ftString;
    case db::varBoolean:
      return db::ftBoolean;
    case db::varByte:
      return db::ftWord;
    case db::varInt64:
      return db::ftLargeint;
    default:
      // Empty and null Variants end here as well, so such a value leaves the parameter's type
      // unknown, and CreateParamBuffer refuses an unknown type.
      return db::ftUnknown;
  }
}

// The kind of Variant a field type holds; varEmpty for none.
db::TVarType VarTypeOf(db::TFieldType Type) {
  switch (Type) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftAutoInc:
      return db::varInteger;
    case db::ftLargeint:
      return db::varInt64;
    case db::ftBoolean:
      return db::varBoolean;
    case db::ftFloat:
      return db::varDouble;
    case db::ftCurrency:
    case db::ftBCD:
      return db::varCurrency;
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
      return db::varDate;
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
    case db::ftGuid:
    case db::ftMemo:
    case db::ftFmtMemo:
      return db::varString;
    default:
      // For blobs and byte arrays there is no kind to convert to, so SetDataType clears the value
      // instead of converting it.
      return db::varEmpty;
  }
}

// The framework type of an engine definition, refined by its sub-type.
db::TFieldType TypeOfDefinition(const TFieldDefinition& Def) {
  // Used when parameters are loaded from engine definitions. It is not a full inverse of
  // EncodingOf: several framework types share one engine type and sub-type, so ftFmtMemo, sent as
  // a memo, does not come back as ftFmtMemo.
  switch (Def.DataType) {
    case vortaq::ftString:
      if (Def.SubType == fstFixedChar) return db::ftFixedChar;
      if (Def.SubType == fstWideString) return db::ftWideString;
      if (Def.SubType == fstGUID) return db::ftGuid;
      return db::ftString;
    case vortaq::ftInteger:
      return Def.SubType == fstAutoInc ? db::ftAutoInc : db::ftInteger;
    case vortaq::ftFloat:
      return Def.SubType == fstMoney ? db::ftCurrency : db::ftFloat;
    case vortaq::ftBlob:
      switch (Def.SubType) {
        case 22:
        case 24:
        case 33:
          return db::ftMemo;
        case 26:
          return db::ftGraphic;
        default:
          return db::ftBlob;
      }
    default:
      return EngineDataTypeToFieldType(Def.DataType);
  }
}

template <class T>
void Put(std::uint8_t* Buffer, T Value) {
  // Copied bytewise because a value follows a one-byte flag and may start at any address. The
  // buffer must have room for sizeof(T) bytes.
  std::memcpy(Buffer, &Value, sizeof Value);
}

template <class T>
T Get(const std::uint8_t* Buffer, std::size_t Size) {
  T value{};
  // A buffer shorter than the type gives zero instead of a partial value: a 4-byte integer read
  // from 2 bytes is 0.
  if (Size >= sizeof value) std::memcpy(&value, Buffer, sizeof value);
  return value;
}

std::string ZeroTerminated(const std::uint8_t* Buffer, std::size_t Size) {
  const auto* text = reinterpret_cast<const char*>(Buffer);
  // Stops at the first zero byte or at Size, whichever comes first, so text without a terminator
  // is not read past its end.
  std::size_t n = 0;
  while (n < Size && text[n] != '\0') ++n;
  return std::string(text, n);
}

}  // namespace

// --- TVORTAQParam ------------------------------------------------------------------

TVORTAQParam& TVORTAQParam::Ref() const {
  // Parameters of the same name share one value, held by the first of them in the collection; the
  // others reach it through this reference. The result is cached, so anything that changes names
  // or items must reset FParamRef, as TVORTAQParams::Update does.
  if (FParamRef == nullptr) {
    auto* params = dynamic_cast<TVORTAQParams*>(Collection());
    TVORTAQParam* first = params != nullptr && !FName.empty() ? params->FindParam(FName) : nullptr;
    // A parameter without a name, outside a TVORTAQParams or first of its name holds its own
    // value. The cast is needed because const readers share this lookup with the setters.
    FParamRef = first != nullptr ? first : const_cast<TVORTAQParam*>(this);
  }
  return *FParamRef;
}

void TVORTAQParam::SetName(const std::string& Value) {
  if (Value == FName) return;
  FName = Value;
  // A new name can lead to another holder, for this item and for others that had the old or have
  // the new name, so the whole collection is told and drops its cached references.
  Changed(true);
}

std::string TVORTAQParam::DisplayName() const {
  return FName.empty() ? db::TCollectionItem::DisplayName() : FName;
}

void TVORTAQParam::SetDataType(db::TFieldType Value) {
  // Setting the type discards the value, even if the type stays the same, so the type must be set
  // before the value. Only in the designer is a value already entered converted to the new type
  // where possible.
  TVORTAQParam& ref = Ref();
  ref.FDataType = Value;
  const auto* params = dynamic_cast<const TVORTAQParams*>(Collection());
  const db::TComponent* owner = params != nullptr ? params->OwnerComponent() : nullptr;
  const db::TVarType kind = VarTypeOf(Value);
  if (owner != nullptr && owner->ComponentState().Contains(db::csDesigning) &&
      !ref.FData.IsEmptyOrNull() && kind != db::varEmpty) {
    try {
      ref.FData = ref.FData.AsType(kind);
      // The converted value stays. If AsType throws, control passes on to Clear below, so a text
      // such as "abc" given an integer type ends as null and not as an error.
      return;
    } catch (const Exception&) {
    }
  }
  ref.Clear();
}

bool TVORTAQParam::IsNull() const {
  const TVORTAQParam& ref = Ref();
  return ref.FNull || ref.FData.IsEmptyOrNull();
}

void TVORTAQParam::Clear() {
  TVORTAQParam& ref = Ref();
  // The data type and the bound mark stay as they are; callers that need another bound state set
  // FBound afterwards.
  ref.FNull = true;
  ref.FData = db::Variant();
}

void TVORTAQParam::SetValue(const db::Variant& Value) {
  TVORTAQParam& ref = Ref();
  // An empty Variant means no value was given and leaves the parameter unbound, while Null is a
  // value and binds it. Both count as null.
  ref.FBound = !Value.IsEmpty();
  ref.FNull = Value.IsEmptyOrNull();
  // Only a missing type is taken from the value, so callers that want a certain type write
  // FDataType before they call here.
  if (ref.FDataType == db::ftUnknown) ref.FDataType = TypeOfVariant(Value.VarType());
  ref.FData = Value;
}

void TVORTAQParam::SetTyped(db::TFieldType Type, const db::Variant& Value) {
  // Writes the field directly, as SetDataType would first clear or convert the old value. SetValue
  // then finds a known type and keeps it.
  Ref().FDataType = Type;
  SetValue(Value);
}

std::string TVORTAQParam::AsString() const {
  // Null reads as an empty text here, and as zero or false in the typed getters below, so a caller
  // that must tell null apart asks IsNull first.
  return IsNull() ? "" : Value().AsString();
}
void TVORTAQParam::SetAsString(const std::string& Value) {
  SetTyped(db::ftString, db::Variant::FromAnsiString(db::ToEngineText(Value)));
}
void TVORTAQParam::SetText(const std::string& Value) {
  // Unlike SetAsString this keeps the declared type, so text given to an integer parameter is
  // stored as text and converted only when the value is read.
  SetValue(db::Variant::FromAnsiString(db::ToEngineText(Value)));
}
void TVORTAQParam::SetAsMemo(const std::string& Value) {
  SetTyped(db::ftMemo, db::Variant::FromAnsiString(db::ToEngineText(Value)));
}
std::string TVORTAQParam::AsBlob() const {
  // Returns the stored bytes unconverted, whereas text setters have already turned their argument
  // into the engine's 8-bit text.
  return IsNull() ? "" : Value().AsAnsiString();
}
void TVORTAQParam::SetAsBlob(const std::string& Bytes) {
  SetTyped(db::ftBlob, db::Variant::FromAnsiString(Bytes));
}
bool TVORTAQParam::AsBoolean() const {
  return IsNull() ? false : Value().AsBoolean();
}
void TVORTAQParam::SetAsBoolean(bool Value) {
  SetTyped(db::ftBoolean, db::Variant(Value));
}
double TVORTAQParam::AsFloat() const {
  return IsNull() ? 0 : Value().AsDouble();
}
void TVORTAQParam::SetAsFloat(double Value) {
  SetTyped(db::ftFloat, db::Variant(Value));
}
Currency TVORTAQParam::AsCurrency() const {
  return IsNull() ? 0 : Value().AsCurrency();
}
void TVORTAQParam::SetAsCurrency(Currency Value) {
  SetTyped(db::ftCurrency, db::Variant::FromCurrency(Value));
}
void TVORTAQParam::SetAsBCD(Currency Value) {
  SetTyped(db::ftBCD, db::Variant::FromCurrency(Value));
}
std::int32_t TVORTAQParam::AsInteger() const {
  return IsNull() ? 0 : Value().AsInteger();
}
void TVORTAQParam::SetAsInteger(std::int32_t Value) {
  SetTyped(db::ftInteger, db::Variant(static_cast<int>(Value)));
}
void TVORTAQParam::SetAsSmallInt(std::int32_t Value) {
  SetTyped(db::ftSmallint, db::Variant(static_cast<int>(Value)));
}
void TVORTAQParam::SetAsWord(std::int32_t Value) {
  SetTyped(db::ftWord, db::Variant(static_cast<int>(Value)));
}
std::int64_t TVORTAQParam::AsLargeInt() const {
  return IsNull() ? 0 : Value().AsInt64();
}
void TVORTAQParam::SetAsLargeInt(std::int64_t Value) {
  SetTyped(db::ftLargeint, db::Variant(static_cast<long long>(Value)));
}
TDateTime TVORTAQParam::AsDateTime() const {
  return IsNull() ? 0 : Value().AsDate();
}
void TVORTAQParam::SetAsDateTime(TDateTime Value) {
  SetTyped(db::ftDateTime, db::Variant::FromDate(Value));
}
void TVORTAQParam::SetAsDate(TDateTime Value) {
  // The whole date and time is kept; only GetData reduces it to the day for ftDate, or to the time
  // of day for ftTime.
  SetTyped(db::ftDate, db::Variant::FromDate(Value));
}
void TVORTAQParam::SetAsTime(TDateTime Value) {
  SetTyped(db::ftTime, db::Variant::FromDate(Value));
}

std::string TVORTAQParam::EngineString() const {
  std::string text = IsNull() ? std::string() : Value().AsAnsiString();
  // Trailing blanks are dropped except for fixed-length text: "ab  " becomes "ab", and a text of
  // blanks becomes empty, which CreateParamBuffer then sends as null.
  if (DataType() != db::ftFixedChar) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::int32_t TVORTAQParam::GetDataSize() const {
  const db::TFieldType type = DataType();
  // One byte more for the terminator: "abc" needs 4 bytes and a null text 1.
  if (IsStringType(type)) return static_cast<std::int32_t>(EngineString().size() + 1);
  if (type == db::ftBytes || type == db::ftVarBytes)
    return Value().IsArray() ? Value().ArrayCount() : 0;
  // This is the length of the content, not of the 8-byte slot; CreateParamBuffer takes the slot's
  // size from the encoding and does not ask here for blob types.
  if (IsParamBlobType(type)) return static_cast<std::int32_t>(AsBlob().size());
  return EncodingOf(type).Size;
}

void TVORTAQParam::GetData(std::uint8_t* Buffer) const {
  const db::TFieldType type = DataType();
  const bool null = IsNull();
  // The caller provides at least GetDataSize bytes. Texts and blobs come before the null test
  // because a null one is simply empty: a lone terminator for a text, nothing for a blob.
  if (IsStringType(type)) {
    const std::string text = EngineString();
    std::memcpy(Buffer, text.c_str(), text.size() + 1);
    return;
  }
  if (IsParamBlobType(type)) {
    const std::string bytes = AsBlob();
    std::memcpy(Buffer, bytes.data(), bytes.size());
    return;
  }
  if (null) {
    std::memset(Buffer, 0, static_cast<std::size_t>(GetDataSize()));
    return;
  }
  switch (type) {
    case db::ftSmallint:
      // The value is held as a wider integer and cut to 16 bits only here, so 70000 goes out as
      // 4464.
      Put(Buffer, static_cast<std::int16_t>(AsInteger()));
      break;
    case db::ftWord:
      Put(Buffer, static_cast<std::uint16_t>(AsInteger()));
      break;
    case db::ftBoolean:
      Put(Buffer, static_cast<std::int16_t>(AsBoolean() ? 1 : 0));
      break;
    case db::ftInteger:
    case db::ftAutoInc:
      Put(Buffer, AsInteger());
      break;
    case db::ftLargeint:
      Put(Buffer, AsLargeInt());
      break;
    case db::ftFloat:
    case db::ftCurrency:
      Put(Buffer, AsFloat());
      break;
    case db::ftBCD: {
      TBcd bcd{};
      // Four decimals are the full precision of Currency and match the DataDecimals that
      // CreateParamBuffer writes for this type.
      db::CurrToBCD(AsCurrency(), bcd, 4);
      std::memcpy(Buffer, &bcd, sizeof bcd);
      break;
    }
    case db::ftDate:
      Put(Buffer, db::DateTimeToTimeStamp(AsDateTime()).Date);
      break;
    case db::ftTime:
      Put(Buffer, db::DateTimeToTimeStamp(AsDateTime()).Time);
      break;
    case db::ftDateTime:
      // Date and time go out as one 8-byte double of milliseconds, the form SetData reads back
      // with MSecsToTimeStamp.
      Put(Buffer, db::TimeStampToMSecs(db::DateTimeToTimeStamp(AsDateTime())));
      break;
    case db::ftBytes:
    case db::ftVarBytes: {
      const std::vector<std::uint8_t> bytes = Value().AsBytes();
      if (!bytes.empty()) std::memcpy(Buffer, bytes.data(), bytes.size());
      break;
    }
    default:
      break;
  }
}

void TVORTAQParam::SetData(const std::uint8_t* Buffer, std::size_t Size) {
  // The bytes are read according to the type already set, so the type must be known before this
  // call. With an unknown type the value stays empty and the parameter ends null and unbound.
  const db::TFieldType type = DataType();
  db::Variant value;
  switch (type) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
    case db::ftGuid:
    case db::ftMemo:
    case db::ftFmtMemo:
      value = db::Variant::FromAnsiString(ZeroTerminated(Buffer, Size));
      break;
    case db::ftSmallint:
      value = db::Variant(Get<std::int16_t>(Buffer, Size));
      break;
    case db::ftWord:
      value = db::Variant(Get<std::uint16_t>(Buffer, Size));
      break;
    case db::ftBoolean:
      value = db::Variant(Get<std::int16_t>(Buffer, Size) != 0);
      break;
    case db::ftInteger:
    case db::ftAutoInc:
      value = db::Variant(static_cast<int>(Get<std::int32_t>(Buffer, Size)));
      break;
    case db::ftLargeint:
      value = db::Variant(static_cast<long long>(Get<std::int64_t>(Buffer, Size)));
      break;
    case db::ftFloat:
      value = db::Variant(Get<double>(Buffer, Size));
      break;
    case db::ftCurrency:
      value = db::Variant::FromCurrency(db::DoubleToCurr(Get<double>(Buffer, Size)));
      break;
    case db::ftBCD: {
      const TBcd bcd = Get<TBcd>(Buffer, Size);
      value = db::Variant::FromCurrency(BCDToCurrOrZero(bcd));
      break;
    }
    case db::ftDate:
      value = db::Variant::FromDate(
          db::TimeStampToDateTime({0, Get<std::int32_t>(Buffer, Size)}));
      break;
    case db::ftTime:
      // A stamp needs a day as well as a time, so a fixed one is filled in. GetData takes only the
      // Time part of an ftTime value, so this day does not travel back.
      value = db::Variant::FromDate(
          db::TimeStampToDateTime({Get<std::int32_t>(Buffer, Size), 693594}));
      break;
    case db::ftDateTime:
      value = db::Variant::FromDate(
          db::TimeStampToDateTime(db::MSecsToTimeStamp(Get<double>(Buffer, Size))));
      break;
    case db::ftBytes:
    case db::ftVarBytes:
      value = db::Variant::ByteArray(std::vector<std::uint8_t>(Buffer, Buffer + Size));
      break;
    default:
      // Like text, the bytes end at the first zero here. Binary content has to go through
      // SetBlobData, as ReadData and LoadParamBuffer do for blobs.
      if (IsParamBlobType(type)) value = db::Variant::FromAnsiString(ZeroTerminated(Buffer, Size));
      break;
  }
  SetValue(value);
}

void TVORTAQParam::SetBlobData(const std::uint8_t* Buffer, std::size_t Size) {
  // Keeps all Size bytes, zeros included, and leaves the type as it was set before.
  SetValue(db::Variant::FromAnsiString(
      std::string(reinterpret_cast<const char*>(Buffer), Size)));
}

void TVORTAQParam::AssignFieldValue(const db::TField& Field, const db::Variant& Value) {
  db::TFieldType type = Field.DataType();
  if (const auto* s = dynamic_cast<const db::TStringField*>(&Field); s != nullptr && s->FixedChar)
    type = db::ftFixedChar;
  if (type == db::ftMemo && Field.Size() > 512) type = db::ftString;
  // The type is set first and directly, so that SetValue does not guess one and a null value still
  // leaves the field's type behind.
  Ref().FDataType = type;
  if (Value.IsNull())
    Clear();
  else
    SetValue(Value);
  // Clear does not touch the bound mark, so it is set here: a null field is still a value given on
  // purpose.
  Ref().FBound = true;
}

void TVORTAQParam::AssignField(const db::TField& Field) {
  AssignFieldValue(Field, Field.AsVariant());
  SetName(Field.FieldName());
}

void TVORTAQParam::Assign(const db::TPersistent* Source) {
  if (const auto* p = dynamic_cast<const TVORTAQParam*>(Source)) {
    if (p == this) return;
    Ref().FDataType = p->DataType();
    if (p->IsNull())
      Clear();
    else
      SetValue(p->Value());
    // Comes after the value because SetValue sets the mark by its own rule and Clear leaves the
    // old one; the source's state has to win over both.
    Ref().FBound = p->Bound();
    SetName(p->Name());
    return;
  }
  if (const auto* p = dynamic_cast<const db::TParam*>(Source)) {
    Ref().FDataType = p->DataType();
    if (p->IsNull())
      Clear();
    else
      SetValue(p->Value());
    Ref().FBound = p->Bound();
    SetName(p->Name());
    return;
  }
  if (const auto* f = dynamic_cast<const db::TField*>(Source)) {
    AssignField(*f);
    return;
  }
  if (const auto* lines = dynamic_cast<const db::TStrings*>(Source)) {
    SetAsMemo(lines->Text());
    return;
  }
  db::TCollectionItem::Assign(Source);
}

void TVORTAQParam::AssignTo(db::TPersistent* Dest) const {
  if (auto* f = dynamic_cast<db::TField*>(Dest)) {
    f->SetAsVariant(IsNull() ? db::Null() : Value());
    return;
  }
  if (auto* p = dynamic_cast<db::TParam*>(Dest)) {
    p->SetDataType(DataType());
    if (IsNull())
      p->Clear();
    else
      p->SetValue(Value());
    p->SetBound(Bound());
    p->SetName(Name());
    return;
  }
  db::TCollectionItem::AssignTo(Dest);
}

void TVORTAQParam::LoadFromStream(db::TStream& Stream, db::TFieldType BlobType) {
  db::TMemoryStream m;
  // The content is taken from the beginning of the stream, wherever its position was.
  Stream.SetPosition(0);
  m.LoadFromStream(Stream);
  Ref().FDataType = BlobType;
  SetValue(db::Variant::FromAnsiString(m.DataString()));
}

void TVORTAQParam::LoadFromFile(const std::string& FileName, db::TFieldType BlobType) {
  // Other programs may read the file meanwhile but not write to it.
  db::TFileStream file(FileName, db::fmOpenRead | db::fmShareDenyWrite);
  LoadFromStream(file, BlobType);
}

void TVORTAQParam::SaveToStream(db::TStream& Stream) const {
  const std::string bytes = AsBlob();
  Stream.SetPosition(0);
  Stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TVORTAQParam::SaveToFile(const std::string& FileName) const {
  // An existing file is replaced, and a null parameter leaves an empty file, as AsBlob then has no
  // bytes.
  db::TFileStream file(FileName, db::fmCreate);
  SaveToStream(file);
}

// --- TVORTAQParams -----------------------------------------------------------------

TVORTAQParams::TVORTAQParams(db::TPersistent* Owner)
    : db::TOwnedCollection(Owner, [](db::TCollection* c) { return new TVORTAQParam(c); }) {}

db::TComponent* TVORTAQParams::OwnerComponent() const {
  // Null if the owner is not a component; SetDataType tests for that before it looks at the
  // designing state.
  return dynamic_cast<db::TComponent*>(Owner());
}

void TVORTAQParams::Update(db::TCollectionItem* Item) {
  // A rename or an added or removed item can change which parameter holds a shared value, so all
  // cached holders are dropped, not just that of Item. A reference kept past a deletion would
  // point to a freed item.
  for (int i = 0; i < Count(); ++i) Items(i)->FParamRef = nullptr;
  db::TOwnedCollection::Update(Item);
}

TVORTAQParam* TVORTAQParams::Items(int Index) const {
  return static_cast<TVORTAQParam*>(db::TCollection::Items(Index));
}

TVORTAQParam* TVORTAQParams::CreateParam(db::TFieldType FldType, const std::string& ParamName) {
  auto* p = static_cast<TVORTAQParam*>(Add());
  p->SetName(ParamName);
  // The holder must be looked up again under the new name before the type is set.
  p->FParamRef = nullptr;
  // If the collection already has a parameter of this name, the type goes to that first one and
  // its value is cleared.
  p->SetDataType(FldType);
  return p;
}

TVORTAQParam* TVORTAQParams::FindParam(const std::string& Value) const {
  // The search runs from the front and so finds the lowest index among equal names; Ref relies on
  // that to give all of them the same holder.
  for (int i = 0; i < Count(); ++i)
    if (db::SameFieldName(Items(i)->FName, Value)) return Items(i);
  return nullptr;
}

TVORTAQParam* TVORTAQParams::ParamByName(const std::string& Value) const {
  TVORTAQParam* p = FindParam(Value);
  if (p == nullptr) db::DatabaseErrorFmt(db::msg::kParameterNotFound, {Value}, OwnerComponent());
  return p;
}

void TVORTAQParams::AssignValues(const TVORTAQParams& Value) {
  // Values are matched by name, so the two lists may differ in order and length. Names found only
  // in the source are skipped, and parameters found only here keep their values.
  for (int i = 0; i < Value.Count(); ++i)
    if (TVORTAQParam* p = FindParam(Value.Items(i)->Name())) p->Assign(Value.Items(i));
}

void TVORTAQParams::AssignValues(const db::TParams& Value) {
  for (int i = 0; i < Value.Count(); ++i)
    if (TVORTAQParam* p = FindParam(Value.Items(i)->Name())) p->Assign(Value.Items(i));
}

bool TVORTAQParams::IsEqual(const TVORTAQParams& Value) const {
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TVORTAQParam* a = Items(i);
    const TVORTAQParam* b = Value.Items(i);
    // The kinds must match before the values are compared, so an integer 1 and a 64-bit 1 make the
    // lists differ. Names are compared as plain strings, not with SameFieldName.
    if (a->Value().VarType() != b->Value().VarType()) return false;
    if (!a->Value().IsEmpty() && !(a->Value() == b->Value())) return false;
    if (a->Name() != b->Name() || a->DataType() != b->DataType() ||
        a->IsNull() != b->IsNull() || a->Bound() != b->Bound())
      return false;
  }
  return true;
}

void TVORTAQParams::AssignTo(db::TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TVORTAQParams*>(Dest)) {
    d->Assign(this);
    return;
  }
  db::TOwnedCollection::AssignTo(Dest);
}

void TVORTAQParams::ParseSQL(const std::string& SQL, std::int32_t& Position,
                             std::string& StatementText, bool DoCreate,
                             std::int32_t& StartColumn, std::int32_t& StartLine,
                             std::int32_t& Column, std::int32_t& Line) {
  // Without DoCreate the existing parameters and their values stay, but the text still gets its
  // question marks in place of the names.
  if (DoCreate) Clear();
  TSQLScanPosition pos{Position, Line, Column};
  // The scan writes into the old text's room: a script reads statement
  // after statement into the same string.
  TScannedStatement statement;
  statement.Text.swap(StatementText);
  ScanStatement(SQL, pos, statement, DoCreate);
  StartLine = statement.StartLine;
  StartColumn = statement.StartColumn;
  // The position moves past the statement and the blanks after it, so the next call goes on from
  // there: for "SELECT 1; SELECT 2" read from position 1 it becomes 11.
  Position = pos.Position;
  Line = pos.Line;
  Column = pos.Column;
  StatementText.swap(statement.Text);
  if (!DoCreate) return;
  BeginUpdate();
  try {
    for (const std::string& name : statement.ParamNames) {
      auto* p = static_cast<TVORTAQParam*>(Add());
      // Each named marker gets its own item, in the order of the question marks. For ":a, :b, :a"
      // there are three items, and the third shares the value of the first. Writing FName directly
      // avoids a change notice for every name.
      p->FName = db::FromEngineText(name);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TVORTAQParams::ReadData(db::TStream& Stream) {
  const auto read32 = [&] {
    std::int32_t v = 0;
    Stream.ReadBuffer(&v, 4);
    return v;
  };
  const auto read8 = [&] {
    std::uint8_t v = 0;
    Stream.ReadBuffer(&v, 1);
    return v;
  };
  BeginUpdate();
  try {
    Clear();
    // The stream holds the count and then for each parameter: name length, name, type byte, for a
    // known type also value size and value, and last a null byte and a bound byte.
    const std::int32_t count = read32();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t nameLength = read32();
      // The length is checked before memory is reserved for it, as is the value size below.
      if (nameLength < 0 || nameLength > 0xFFFF) throw db::EReadError(std::string(db::msg::kReadError));
      std::string name(static_cast<std::size_t>(nameLength), '\0');
      if (nameLength > 0) Stream.ReadBuffer(name.data(), nameLength);
      auto* p = static_cast<TVORTAQParam*>(Add());
      // Each item is its own holder while loading, so the value lands beside the type written
      // directly to this item, even if an earlier item has the same name.
      p->FParamRef = p;
      p->FName = db::FromEngineText(name);
      p->FDataType = static_cast<db::TFieldType>(read8());
      if (p->FDataType != db::ftUnknown) {
        const std::int32_t size = read32();
        if (size < 0 || size > (1 << 30)) throw db::EReadError(std::string(db::msg::kReadError));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (size > 0) Stream.ReadBuffer(bytes.data(), size);
        // Blobs bypass SetData because that would end them at the first zero byte.
        if (p->FDataType >= db::ftBlob && p->FDataType <= db::ftTypedBinary)
          p->SetBlobData(bytes.data(), bytes.size());
        else
          p->SetData(bytes.data(), bytes.size());
      }
      // The null byte follows the value, so a null parameter first receives the stored bytes and
      // is then cleared. The bound mark is read last, as setting the value has already changed it.
      if (read8() != 0) p->Clear();
      p->FBound = read8() != 0;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TParamBuffer TVORTAQParams::CreateParamBuffer() const {
  TParamBuffer buffer;
  if (Count() == 0) return buffer;
  if (Count() > kMaxStatementParams)
    db::DatabaseErrorFmt(msg::kTooManyStatementParams, {std::to_string(kMaxStatementParams)},
                         OwnerComponent());
  // First pass: every type is known and supported, and the slots fit the
  // definitions' 16-bit offsets.
  struct TSlot {
    TParamEncoding Encoding;
    std::uint16_t Size;
  };
  std::vector<TSlot> slots;
  slots.reserve(static_cast<std::size_t>(Count()));
  std::size_t area = 0;
  for (int i = 0; i < Count(); ++i) {
    const TVORTAQParam* p = Items(i);
    const db::TFieldType type = p->DataType();
    if (type == db::ftUnknown)
      db::DatabaseErrorFmt(db::msg::kUnknownFieldType, {p->Name()}, OwnerComponent());
    TParamEncoding encoding = EncodingOf(type);
    if (encoding.DataType == 0)
      db::DatabaseErrorFmt(msg::kUnsupportedFieldType, {p->Name()}, OwnerComponent());
    std::size_t size = encoding.Size;
    if (encoding.Size == 0) {
      size = static_cast<std::size_t>(p->GetDataSize());
      // The size includes the terminator, hence the 1. A longer text is sent as a memo blob and
      // takes only the 8-byte slot in the value area.
      if (IsStringType(type) && size > kMaxParamStringLength + 1) {
        encoding = {vortaq::ftBlob, fstMemo, kBlobSlotSize};
        size = kBlobSlotSize;
      }
    }
    // Each slot is a flag byte followed by the value. An integer, a boolean and the text "abc"
    // take 5, 3 and 5 bytes, 13 in all, with offsets 0, 5 and 8.
    area += size + 1;
    // Checked after every parameter, which also ensures that the casts of size and offset to 16
    // bits lose nothing.
    if (area > 0xFFFF)
      db::DatabaseErrorFmt(msg::kParamValuesTooLarge, {"65535"}, OwnerComponent());
    slots.push_back({encoding, static_cast<std::uint16_t>(size)});
  }
  // Second pass: definitions and values.
  buffer.ParamData.assign(area, 0);
  buffer.Definitions.resize(static_cast<std::size_t>(Count()));
  std::size_t offset = 0;
  for (int i = 0; i < Count(); ++i) {
    const TVORTAQParam* p = Items(i);
    const TSlot& slot = slots[static_cast<std::size_t>(i)];
    TFieldDefinition& def = buffer.Definitions[static_cast<std::size_t>(i)];
    def.FieldNum = static_cast<std::uint16_t>(i + 1);
    def.FieldName.Assign(db::ToEngineText(p->Name()));
    def.DataType = slot.Encoding.DataType;
    def.SubType = slot.Encoding.SubType;
    def.DataSize = slot.Size;
    def.DataDecimals = def.DataType == vortaq::ftBCD ? 4 : 0;
    // The offset is that of the flag byte, not of the value one byte further on; LoadParamBuffer
    // counts the same way.
    def.Offset = static_cast<std::uint16_t>(offset);
    std::uint8_t* flag = &buffer.ParamData[offset];
    std::uint8_t* value = flag + 1;
    bool present = !p->IsNull();
    if (def.DataType == vortaq::ftBlob) {
      std::string bytes = IsStringType(p->DataType()) ? p->EngineString() : p->AsBlob();
      if (IsStringType(p->DataType())) present = !bytes.empty();
      const auto length = static_cast<std::uint32_t>(bytes.size());
      buffer.BlobCopies.push_back(std::move(bytes));
      Put(value, length);
      // The number is taken after the copy was added, so the first blob is 1, and 0 remains free
      // to mean no blob.
      Put(value + 4, static_cast<std::uint32_t>(buffer.BlobCopies.size()));
    } else {
      p->GetData(value);
      // An empty text is sent as null: its first byte is already the terminator.
      if (def.DataType == vortaq::ftString) present = value[0] != '\0';
    }
    *flag = present ? 1 : 0;
    offset += slot.Size + 1u;
  }
  // Pointers are taken only once all copies are in place, since a growing vector moves its
  // strings, and short strings keep their characters inside themselves. BlobCopies must stay
  // unchanged as long as Blobs is used.
  for (const std::string& copy : buffer.BlobCopies)
    buffer.Blobs.push_back({reinterpret_cast<const std::uint8_t*>(copy.data()),
                            static_cast<std::uint32_t>(copy.size())});
  for (const TFieldDefinition& def : buffer.Definitions) buffer.ParamDefs.push_back(&def);
  return buffer;
}

void TVORTAQParams::LoadParamBuffer(const TStatementParams& Buffer) {
  BeginUpdate();
  try {
    Clear();
    for (const TFieldDefinition* def : Buffer.ParamDefs) {
      auto* p = static_cast<TVORTAQParam*>(Add());
      p->FName = db::FromEngineText(def->FieldName.View());
      p->FDataType = TypeOfDefinition(*def);
      const std::size_t offset = def->Offset;
      // For a blob the slot size is fixed, whatever DataSize the definition states.
      const std::size_t size = def->DataType == vortaq::ftBlob ? kBlobSlotSize : def->DataSize;
      // A slot that does not lie wholly inside the value area is loaded as null, like one whose
      // flag is 0. The range is tested first so that the flag is read only if it exists.
      if (offset + 1 + size > Buffer.ParamData.size() || Buffer.ParamData[offset] == 0) {
        p->FParamRef = p;
        p->Clear();
        continue;
      }
      const std::uint8_t* slot = Buffer.ParamData.data() + offset + 1;
      p->FParamRef = p;
      if (def->DataType == vortaq::ftBlob) {
        const auto length = Get<std::uint32_t>(slot, 4);
        const auto id = Get<std::uint32_t>(slot + 4, 4);
        // A blob number that is 0 or beyond the list, or a length greater than that of the blob,
        // also gives null.
        if (id == 0 || id > Buffer.Blobs.size() || Buffer.Blobs[id - 1].Length < length) {
          p->Clear();
          continue;
        }
        p->SetBlobData(Buffer.Blobs[id - 1].Data, length);
      } else {
        p->SetData(slot, size);
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TParameterList TVORTAQParams::CreateParameterList() const {
  const TParamBuffer buffer = CreateParamBuffer();
  TParameterList list;
  list.Definitions = buffer.Definitions;
  list.Data = buffer.ParamData;
  // The bytes are copied because the blobs point into the local buffer, which ends with this
  // method; the list then owns all it holds.
  for (const TParamBlob& blob : buffer.Blobs)
    list.Blobs.emplace_back(blob.Data, blob.Data + blob.Length);
  return list;
}

void TVORTAQParams::LoadParameterList(const TParameterList& List) {
  // Only views into List are built here. They need to last just for the call, as SetData and
  // SetBlobData build their own values from the bytes.
  std::vector<const TFieldDefinition*> definitions;
  for (const TFieldDefinition& def : List.Definitions) definitions.push_back(&def);
  std::vector<TParamBlob> blobs;
  for (const std::vector<std::uint8_t>& blob : List.Blobs)
    blobs.push_back({blob.data(), static_cast<std::uint32_t>(blob.size())});
  LoadParamBuffer({definitions, List.Data, blobs});
}

}  // namespace vortaq::components
