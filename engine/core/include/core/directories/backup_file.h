// The backup file: chosen tables of a database copied into one file.
//
// Layout (integers little-endian, no padding, no trailer):
//
//   offset   size  field
//   0        16    signature: the engine's signature digest
//   16       8     engine version, signed, scaled by 10000: always 42900
//   24       8     local date-time of the backup (IEEE double, days since
//                  1899-12-30, the time of day as the fraction)
//   32       1     description length d
//   33       d     description
//   33 + d   4     table count n, signed
//   37 + d   ...   n table names, each a length byte and its characters:
//                  the name as the caller gave it, reduced to its file-name
//                  part without the data extension
//
// then one entry per table, in the order of the names:
//
//   1 + k    data file name: a length byte and the file-name part of the
//            table's data file, extension included
//   4        BLOB field count of the table, 32-bit
//   8        data file size in bytes, signed
//   ...      the data file as a copy stream (core/files/copy_stream.h)
//   1 + k    index file name;  8  its size;  ...  its copy stream
//   1 + k    BLOB file name;   8  its size;  ...  its copy stream
//            (the BLOB part only when the BLOB field count is above 0)
//
// A copy stream holds exactly the file's bytes at level 0 and begins with
// the compression marker otherwise; its reader stops at the recorded size.
// A file is a backup when its signature is the engine's current digest or
// the digest of the default signature text; the version is written, never
// checked.
//
// Stored file names are checked before they are used (IsSafeBackupFileName):
// a backup names files inside the database's folder only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/engine_file.h"
#include "library/digest/md5.h"

namespace vortaq {

inline constexpr std::int64_t kBackupEngineVersion = 42900;

struct TBackupHeader {
  TMD5Digest Signature{};
  std::int64_t EngineVersion = kBackupEngineVersion;
  double DateTime = 0;
  std::string Description;
  std::vector<std::string> TableNames;
};

// The fields of the layout at a file's current position. A text keeps at
// most 255 characters (what its length byte can count). Reads past the end
// of the file raise the file's short-read error (9217).
class TBackupStream {
 public:
  explicit TBackupStream(TEngineFile& File) : FFile(File) {}

  void WriteText(std::string_view Value);
  void WriteInt32(std::int32_t Value);
  void WriteInt64(std::int64_t Value);
  void WriteDouble(double Value);
  void WriteDigest(const TMD5Digest& Value);

  std::string ReadText();
  std::int32_t ReadInt32();
  std::int64_t ReadInt64();
  double ReadDouble();
  TMD5Digest ReadDigest();

  // The header, signature first.
  void WriteHeader(const TBackupHeader& Header);
  // The header; 12036 naming the file when the signature is not one the
  // engine accepts or the table count is negative.
  void ReadHeader(TBackupHeader& Header);

  TEngineFile& File() const { return FFile; }

 private:
  TEngineFile& FFile;
};

// True when a stored file name names a file inside the folder it is
// restored into: not empty, no folder or drive delimiter, no "..".
bool IsSafeBackupFileName(std::string_view FileName);

}  // namespace vortaq
