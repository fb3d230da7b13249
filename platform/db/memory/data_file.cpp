// The in-memory dataset's file: writer and bounds-checked reader of the
// layout in data_file.h.
#include "db/memory/data_file.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "db/fields/field_list.h"

namespace vortaq::db {
namespace {

constexpr std::string_view kMagic = "VQMEMDS1";
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxFields = 4096;
constexpr std::uint32_t kMaxIndexes = 4096;
constexpr std::size_t kMaxName = 1024;

void PutU8(std::string& out, std::uint8_t v) {
  out.push_back(static_cast<char>(v));
}
void PutU16(std::string& out, std::uint16_t v) {
  PutU8(out, static_cast<std::uint8_t>(v));
  PutU8(out, static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) PutU8(out, static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutText(std::string& out, const std::string& s) {
  if (s.size() > 0xFFFF) throw EDataFileError("a name or field list is too long");
  PutU16(out, static_cast<std::uint16_t>(s.size()));
  out += s;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Left() const { return bytes_.size() - pos_; }
  std::string_view Take(std::size_t n) {
    if (n > Left()) throw EDataFileError("the file is truncated");
    const std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint16_t U16() {
    const std::string_view s = Take(2);
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[0]) |
                                      (static_cast<std::uint8_t>(s[1]) << 8));
  }
  std::uint32_t U32() {
    const std::string_view s = Take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | static_cast<std::uint8_t>(s[static_cast<std::size_t>(i)]);
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::string Text(std::size_t max) {
    const std::uint16_t n = U16();
    if (n > max) throw EDataFileError("a name is too long");
    return std::string(Take(n));
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// What the dataset needs of the definitions to keep them: names that
// differ ignoring case, and indexes over the file's own fields that it can
// order by. Names are looked up by key, so a hostile file costs no more
// than its length.
void CheckDefinitions(const TDataFileContents& c) {
  std::unordered_map<std::string, const TDataFileField*> fields;
  for (const TDataFileField& f : c.Fields)
    if (!fields.emplace(FieldNameKey(f.Name), &f).second)
      throw EDataFileError("duplicate field name '" + f.Name + "'");
  std::unordered_set<std::string> indexes;
  for (const TDataFileIndex& x : c.Indexes) {
    if (!x.Name.empty() && !indexes.insert(FieldNameKey(x.Name)).second)
      throw EDataFileError("duplicate index name '" + x.Name + "'");
    const std::string what = "index '" + x.Name + "'";
    if (x.Options.Contains(ixExpression))
      throw EDataFileError(what +
                           " is an expression index, which an in-memory dataset cannot keep");
    if (SplitFieldNames(x.Fields).empty()) throw EDataFileError(what + " has no fields");
    for (const std::string* list : {&x.Fields, &x.DescFields, &x.CaseInsFields}) {
      for (const std::string& name : SplitFieldNames(*list)) {
        const auto f = fields.find(FieldNameKey(name));
        if (f == fields.end())
          throw EDataFileError(what + " names the unknown field '" + name + "'");
        if (list == &x.Fields && IsBlobType(f->second->DataType))
          throw EDataFileError(what + " cannot order by the BLOB field '" + name + "'");
      }
    }
  }
}

}  // namespace

std::uint32_t DataFileCrc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string WriteDataFile(const TDataFileContents& c) {
  std::string out(kMagic);
  PutU32(out, kVersion);
  PutU32(out, static_cast<std::uint32_t>(c.Fields.size()));
  for (const TDataFileField& f : c.Fields) {
    PutText(out, f.Name);
    PutU8(out, static_cast<std::uint8_t>(f.DataType));
    PutU32(out, static_cast<std::uint32_t>(f.Size));
    PutU32(out, static_cast<std::uint32_t>(f.Precision));
    std::uint8_t attributes = 0;
    if (f.Attributes.Contains(faRequired)) attributes |= 1;
    if (f.Attributes.Contains(faReadonly)) attributes |= 2;
    if (f.Attributes.Contains(faFixed)) attributes |= 4;
    PutU8(out, attributes);
  }
  PutU32(out, static_cast<std::uint32_t>(c.Indexes.size()));
  for (const TDataFileIndex& x : c.Indexes) {
    PutText(out, x.Name);
    PutText(out, x.Fields);
    PutText(out, x.DescFields);
    PutText(out, x.CaseInsFields);
    PutU8(out, static_cast<std::uint8_t>(x.Options.Bits()));
  }
  PutU32(out, static_cast<std::uint32_t>(c.Rows.size()));
  for (const TDataFileRow& row : c.Rows) {
    for (std::size_t i = 0; i < c.Fields.size(); ++i) {
      const bool has = i < row.size() && row[i].has_value();
      PutU8(out, has ? 1 : 0);
      if (!has) continue;
      if (row[i]->size() > 0xFFFFFFFFu) throw EDataFileError("a value is too long");
      PutU32(out, static_cast<std::uint32_t>(row[i]->size()));
      out += *row[i];
    }
  }
  PutU32(out, DataFileCrc32(out));
  return out;
}

TDataFileContents ReadDataFile(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 12) throw EDataFileError("the file is truncated");
  if (bytes.substr(0, kMagic.size()) != kMagic) throw EDataFileError("unknown format");
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  Reader tail(bytes.substr(bytes.size() - 4));
  Reader r(body);
  r.Take(kMagic.size());
  if (r.U32() != kVersion) throw EDataFileError("unsupported version");
  if (tail.U32() != DataFileCrc32(body))
    throw EDataFileError("the checksum does not match (the file is damaged or truncated)");

  TDataFileContents c;
  const std::uint32_t fieldCount = r.U32();
  if (fieldCount == 0 || fieldCount > kMaxFields) throw EDataFileError("bad number of fields");
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    TDataFileField f;
    f.Name = r.Text(kMaxName);
    if (f.Name.empty()) throw EDataFileError("a field has no name");
    const std::uint8_t type = r.U8();
    if (type == ftUnknown || type > ftFMTBcd) throw EDataFileError("bad field type");
    f.DataType = static_cast<TFieldType>(type);
    f.Size = r.I32();
    f.Precision = r.I32();
    if (f.Size < 0 || f.Size > 0xFFFF || f.Precision < 0 || f.Precision > 0xFFFF)
      throw EDataFileError("bad field size");
    const std::uint8_t attributes = r.U8();
    if (attributes & 1) f.Attributes.Include(faRequired);
    if (attributes & 2) f.Attributes.Include(faReadonly);
    if (attributes & 4) f.Attributes.Include(faFixed);
    c.Fields.push_back(std::move(f));
  }
  const std::uint32_t indexCount = r.U32();
  if (indexCount > kMaxIndexes) throw EDataFileError("bad number of indexes");
  for (std::uint32_t i = 0; i < indexCount; ++i) {
    TDataFileIndex x;
    x.Name = r.Text(kMaxName);
    x.Fields = r.Text(0xFFFF);
    x.DescFields = r.Text(0xFFFF);
    x.CaseInsFields = r.Text(0xFFFF);
    x.Options = TIndexOptions::FromBits(r.U8() & 0x3F);
    c.Indexes.push_back(std::move(x));
  }
  CheckDefinitions(c);
  const std::uint32_t rowCount = r.U32();
  // Every value takes at least its flag byte.
  if (rowCount > r.Left() / fieldCount) throw EDataFileError("the file is truncated");
  c.Rows.reserve(rowCount);
  for (std::uint32_t i = 0; i < rowCount; ++i) {
    TDataFileRow row(fieldCount);
    for (std::uint32_t k = 0; k < fieldCount; ++k) {
      const std::uint8_t flag = r.U8();
      if (flag > 1) throw EDataFileError("bad null flag");
      if (flag == 1) {
        const std::uint32_t n = r.U32();
        row[k] = std::string(r.Take(n));
      }
    }
    c.Rows.push_back(std::move(row));
  }
  if (r.Left() != 0) throw EDataFileError("bytes are left over after the records");
  return c;
}

}  // namespace vortaq::db
