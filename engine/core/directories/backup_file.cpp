// The backup file's fields: one writer and one reader of each.
#include "core/directories/backup_file.h"

#include <cstring>

#include "base/engine_error.h"
#include "base/short_string.h"
#include "core/engine/data_engine.h"

namespace vortaq {

namespace {

// Turns a backup's fields into bytes and back, for the file's header and for each table entry.
// Numbers are stored low byte first, text as a length byte followed by its characters. Nothing
// stored marks a field's type or place, so reads must come in the exact order of the writes. A
// header is refused when its digest or table count is not valid.
template <class T>
void StoreLittleEndian(T Value, std::uint8_t (&Bytes)[sizeof(T)]) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof(T));
  // Byte i takes bits 8*i to 8*i+7: the 32-bit value 258 is stored as 2, 1, 0, 0.
  for (std::size_t i = 0; i < sizeof(T); ++i) Bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <class T>
T LoadLittleEndian(const std::uint8_t (&Bytes)[sizeof(T)]) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{Bytes[i]} << (8 * i);
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

}  // namespace

void TBackupStream::WriteText(std::string_view Value) {
  // The length must fit the single byte in front, and length byte and text together the 256-byte
  // buffer, so the text is cut before it is copied.
  const std::string text = CutShortText(Value);
  std::uint8_t bytes[256];
  bytes[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(bytes + 1, text.data(), text.size());
  FFile.Write(bytes, static_cast<std::int32_t>(text.size() + 1));
}

void TBackupStream::WriteInt32(std::int32_t Value) {
  std::uint8_t bytes[4];
  StoreLittleEndian(Value, bytes);
  FFile.Write(bytes, sizeof bytes);
}

void TBackupStream::WriteInt64(std::int64_t Value) {
  std::uint8_t bytes[8];
  StoreLittleEndian(Value, bytes);
  FFile.Write(bytes, sizeof bytes);
}

void TBackupStream::WriteDouble(double Value) {
  std::uint8_t bytes[8];
  StoreLittleEndian(Value, bytes);
  FFile.Write(bytes, sizeof bytes);
}

void TBackupStream::WriteDigest(const TMD5Digest& Value) {
  // The digest's bytes in memory are the stored bytes (md5.h).
  FFile.Write(&Value, sizeof Value);
}

std::string TBackupStream::ReadText() {
  std::uint8_t length = 0;
  FFile.Read(&length, 1, false);
  std::string text(length, '\0');
  if (length > 0) FFile.Read(text.data(), length, false);
  return text;
}

std::int32_t TBackupStream::ReadInt32() {
  std::uint8_t bytes[4];
  FFile.Read(bytes, sizeof bytes, false);
  return LoadLittleEndian<std::int32_t>(bytes);
}

std::int64_t TBackupStream::ReadInt64() {
  std::uint8_t bytes[8];
  FFile.Read(bytes, sizeof bytes, false);
  return LoadLittleEndian<std::int64_t>(bytes);
}

double TBackupStream::ReadDouble() {
  std::uint8_t bytes[8];
  FFile.Read(bytes, sizeof bytes, false);
  return LoadLittleEndian<double>(bytes);
}

TMD5Digest TBackupStream::ReadDigest() {
  TMD5Digest digest{};
  FFile.Read(&digest, sizeof digest, false);
  return digest;
}

void TBackupStream::WriteHeader(const TBackupHeader& Header) {
  WriteDigest(Header.Signature);
  WriteInt64(Header.EngineVersion);
  WriteDouble(Header.DateTime);
  WriteText(Header.Description);
  WriteInt32(static_cast<std::int32_t>(Header.TableNames.size()));
  for (const std::string& name : Header.TableNames) WriteText(name);
}

void TBackupStream::ReadHeader(TBackupHeader& Header) {
  auto notValid = [&] {
    TErrorNames names;
    names.TableName = FFile.FileName();
    FFile.DataEngine()->RaiseError(VORTAQ_BADSIGNATURE, names);
  };
  Header.Signature = ReadDigest();
  // Checked before the other fields are read, so that a file of another kind is refused before its
  // bytes are taken for lengths and counts.
  if (!FFile.DataEngine()->IsValidSignatureDigest(Header.Signature)) notValid();
  Header.EngineVersion = ReadInt64();
  Header.DateTime = ReadDouble();
  Header.Description = ReadText();
  const std::int32_t count = ReadInt32();
  // A negative count would skip the loop below and pass as a backup without tables.
  if (count < 0) notValid();
  Header.TableNames.clear();
  for (std::int32_t i = 0; i < count; ++i) Header.TableNames.push_back(ReadText());
}

// Restore derives the target table's name from a stored file name, so separators, colons and NUL
// are refused. Two adjacent dots are refused at any position: a..b fails too, while a.b passes.
bool IsSafeBackupFileName(std::string_view FileName) {
  if (FileName.empty()) return false;
  for (const char c : FileName) {
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return FileName.find("..") == std::string_view::npos;
}

}  // namespace vortaq
