// Byte and BLOB fields.
//
// TBytesField and TVarBytesField hold Size raw bytes in the record (a
// var-bytes value has no length prefix: the engine stores exactly Size
// bytes); their value is a byte array, shorter values padded with zeros.
//
// BLOB fields (TBlobField, TMemoField, TGraphicField) keep nothing in the
// record that the field reads: their value moves through the dataset's BLOB
// streams (CreateBlobStream). A memo's bytes are text in the engine's code
// page, read and written as UTF-8 through AsString; other BLOBs are raw
// bytes (AsString gives them unchanged). A field changed through a stream
// is Modified until the record is posted or cancelled; while Modified, an
// empty BLOB reads as null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/fields/field.h"

namespace vortaq::db {

class TStream;

class TBinaryField : public TField {
 public:
  explicit TBinaryField(TComponent* owner);
  std::string ClassName() const override { return "TBinaryField"; }
  int DataSize() const override { return Size(); }

  std::vector<std::uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<std::uint8_t>& bytes);

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;

 protected:
  std::string GetText(bool displayText) const override;
  void SetVarValue(const Variant& value) override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* owner);
  std::string ClassName() const override { return "TBytesField"; }
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* owner);
  std::string ClassName() const override { return "TVarBytesField"; }
};

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner);
  std::string ClassName() const override { return "TBlobField"; }
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }

  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType type);
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  std::int64_t BlobSize() const;

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  // The BLOB's bytes as they are stored.
  std::string AsBytes() const;
  void SetAsBytes(const std::string& bytes);

  bool IsNull() const override;
  void Clear() override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  // An 8-bit text Variant of the stored bytes; Null when null.
  Variant AsVariant() const override;
  // Another BLOB field: its bytes; a string list: its text; else a field.
  void Assign(const TPersistent* source) override;

 protected:
  std::string GetText(bool displayText) const override;
  void SetVarValue(const Variant& value) override;
  int DefaultWidth() const override { return 10; }

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner);
  std::string ClassName() const override { return "TMemoField"; }
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner);
  std::string ClassName() const override { return "TGraphicField"; }
};

}  // namespace vortaq::db
