// Byte fields and BLOB fields over the dataset's BLOB streams.
#include "db/fields/binary_fields.h"

#include <algorithm>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/classes/streams.h"
#include "db/classes/strings.h"
#include "db/values/engine_text.h"
#include "library/text/code_page.h"

namespace vortaq::db {
namespace {

std::string TypeText(TFieldType type, bool upper) {
  std::string name = FieldTypeName(type);
  if (upper) AnsiUpperInPlace(name);
  return "(" + name + ")";
}

}  // namespace

TBinaryField::TBinaryField(TComponent* owner) : TField(owner) {}

std::vector<std::uint8_t> TBinaryField::AsBytes() const {
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf)) buf.clear();
  return buf;
}

void TBinaryField::SetAsBytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(DataSize(), 0)), 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), buf.size()), buf.begin());
  SetData(buf.data());
}

std::string TBinaryField::AsString() const {
  const std::vector<std::uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBinaryField::SetAsString(const std::string& value) {
  SetAsBytes(std::vector<std::uint8_t>(value.begin(), value.end()));
}

Variant TBinaryField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant::ByteArray(AsBytes());
}

void TBinaryField::SetVarValue(const Variant& value) {
  SetAsBytes(value.AsBytes());
}

std::string TBinaryField::GetText(bool) const {
  return TypeText(DataType(), false);
}

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  SetSize(16);
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

TBlobField::TBlobField(TComponent* owner) : TField(owner) {
  SetDataType(ftBlob);
}

void TBlobField::SetBlobType(TFieldType type) {
  if (IsBlobType(type)) SetDataType(type);
}

std::int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream ? stream->Size() : 0;
}

void TBlobField::LoadFromStream(TStream& stream) {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  auto blob = DataSet()->CreateBlobStream(this, bmWrite);
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  auto blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (blob && blob->Size() > 0) stream.CopyFrom(*blob, 0);
}

void TBlobField::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

std::string TBlobField::AsBytes() const {
  TMemoryStream m;
  SaveToStream(m);
  return m.DataString();
}

void TBlobField::SetAsBytes(const std::string& bytes) {
  TMemoryStream m;
  if (!bytes.empty()) m.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  LoadFromStream(m);
}

bool TBlobField::IsNull() const {
  if (modified_) return BlobSize() == 0;
  return TField::IsNull();
}

void TBlobField::Clear() {
  if (DataSet() == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  DataSet()->CreateBlobStream(this, bmWrite);
}

std::string TBlobField::AsString() const {
  const std::string bytes = AsBytes();
  return DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob
             ? FromEngineText(bytes)
             : bytes;
}

void TBlobField::SetAsString(const std::string& value) {
  SetAsBytes(DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob
                 ? ToEngineText(value)
                 : value);
}

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant::FromAnsiString(AsBytes());
}

void TBlobField::SetVarValue(const Variant& value) {
  if (value.VarType() == (varArray | varByte)) {
    const std::vector<std::uint8_t> b = value.AsBytes();
    SetAsBytes(std::string(b.begin(), b.end()));
  } else {
    SetAsBytes(value.AsAnsiString());
  }
}

void TBlobField::Assign(const TPersistent* source) {
  if (const auto* blob = dynamic_cast<const TBlobField*>(source)) {
    if (blob->IsNull())
      Clear();
    else
      SetAsBytes(blob->AsBytes());
    return;
  }
  if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    SetAsString(strings->Text());
    return;
  }
  TField::Assign(source);
}

std::string TBlobField::GetText(bool) const {
  return TypeText(DataType(), !IsNull());
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) {
  SetDataType(ftMemo);
}

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) {
  SetDataType(ftGraphic);
}

}  // namespace vortaq::db
