// The file of an in-memory dataset: its field and index definitions and
// every record, in a format of our own. One writer (WriteDataFile) and one
// reader (ReadDataFile); nothing else touches the bytes.
//
// Byte layout, all integers little-endian:
//   offset 0   8 bytes  magic "VQMEMDS1"
//          8   u32      format version, 1
//         12   u32      F, the number of fields (1 .. 4096)
//         16   F field definitions, each:
//                u16 n, n bytes   name (UTF-8, 1 .. 1024 bytes)
//                u8               data type (TFieldType ordinal)
//                i32              size
//                i32              precision
//                u8               attributes: bit 0 required, 1 read-only,
//                                 2 fixed
//              u32      I, the number of index definitions (0 .. 4096)
//              I index definitions, each:
//                u16 n, n bytes   name
//                u16 n, n bytes   fields ("a;b")
//                u16 n, n bytes   descending fields
//                u16 n, n bytes   case-insensitive fields
//                u8               options (bit per TIndexOption)
//              u32      R, the number of records
//              R records, each: per field in definition order
//                u8               0 null, 1 value
//                u32 n, n bytes   the value (when 1): the field's native
//                                 buffer (the engine's encoding) or the
//                                 BLOB's bytes
//   end - 4    u32      CRC-32 (IEEE) of every byte before it
// A file that is too short, has bytes left over, carries another magic,
// version or checksum, or holds a definition or length out of range is
// refused with the reason; nothing is read past the end. So is one whose
// definitions the dataset could not keep: two fields or two indexes of the
// same name (ignoring case), an index without fields, naming (in any of
// its three lists) a field the file does not define, ordering by a BLOB,
// or made of an expression.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/fields/field_types.h"

namespace vortaq::db {

struct TDataFileField {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Precision = 0;
  TFieldAttributes Attributes;
};

struct TDataFileIndex {
  std::string Name;
  std::string Fields;
  std::string DescFields;
  std::string CaseInsFields;
  TIndexOptions Options;
};

using TDataFileRow = std::vector<std::optional<std::string>>;

struct TDataFileContents {
  std::vector<TDataFileField> Fields;
  std::vector<TDataFileIndex> Indexes;
  std::vector<TDataFileRow> Rows;
};

// Why a file was refused (the dataset adds the file name).
class EDataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string WriteDataFile(const TDataFileContents& contents);
// Raises EDataFileError.
TDataFileContents ReadDataFile(std::string_view bytes);

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
std::uint32_t DataFileCrc32(std::string_view bytes);

}  // namespace vortaq::db
