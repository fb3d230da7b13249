// Delimited text files as the table import reads them and the table export
// writes them: 8-bit text, lines ending in carriage return and line feed,
// values separated by one delimiter character, string values enclosed in
// double quotes with inner double quotes doubled.
//
// Import (TDelimitedImport): the file is read in chunks into a buffer of
// 64 KB and a terminating zero. The first chunk fills the buffer; after a
// line end, when no further complete line (carriage return and line feed)
// is left in the buffer and the file goes on, the unread rest moves to the
// front and the next chunk fills the buffer behind it, so a line that
// straddles a chunk boundary is read whole. The tokenizer (TImportParser)
// cuts each chunk; line numbers of its errors count from the file's start.
// What the tokens mean is the sink's: the reader hands over each value with
// its column, each line end, and its progress. Errors, all with the
// tokenizer's error code, line and column:
//   - a carriage return not followed by a line feed: the expected-token
//     error; a line feed alone, or a zero byte inside the file: the
//     invalid-expression error;
//   - the end of a chunk that is not the file's last (a line longer than
//     the buffer): the invalid-expression error.
// A last line without a line end still counts as a line.
//
// Export (TDelimitedExport): pieces of text are gathered in a buffer of
// 64 KB that goes to the file whenever the next piece would pass 65535
// bytes, and at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/engine_file.h"
#include "library/import/import_parser.h"

namespace vortaq {

inline constexpr std::size_t kImportChunkSize = 65536;
inline constexpr std::size_t kExportBufferSize = 65536;
// Longest value text an import takes (the rest is cut) or an export writes.
inline constexpr std::size_t kMaxDelimitedValueLength = 512;

// What an import does with the tokens of its file.
class TDelimitedImportSink {
 public:
  virtual ~TDelimitedImportSink() = default;
  // A value on the current line, its column counted from 0 by delimiters,
  // its text without quotes (doubled quotes reduced), cut to 512
  // characters. The parser stands on the value's token (for errors).
  virtual void ImportValue(TImportParser& Parser, std::int32_t Column, std::string_view Text) = 0;
  // The current line ended; HeldValues tells whether any value was on it.
  virtual void ImportLine(TImportParser& Parser, bool HeldValues) = 0;
  // After each chunk read.
  virtual void ImportProgress(std::int64_t BytesRead, std::int64_t FileSize) = 0;
};

class TDelimitedImport {
 public:
  // Parser is set up by the caller (delimiter, error code, names,
  // context); File is open for reading at its start.
  TDelimitedImport(TImportParser& Parser, TEngineFile& File);

  // Reads the whole file through Sink.
  void Run(TDelimitedImportSink& Sink);

 private:
  // Fills the buffer behind Kept bytes; true when the file is read to its
  // end.
  bool ReadChunk(std::size_t Kept);
  // Whether the text from Position holds a carriage return and line feed.
  bool HoldsCompleteLine(const char* Position) const;

  TImportParser& FParser;
  TEngineFile& FFile;
  std::int64_t FFileSize = 0;
  std::int64_t FBytesRead = 0;
  std::vector<char> FBuffer;
  // Bytes of file text in the buffer; the zero after them ends the text.
  std::size_t FLength = 0;
};

// The export form of a string value: in double quotes, inner ones doubled.
std::string QuoteDelimitedText(std::string_view Text);

class TDelimitedExport {
 public:
  // File is open for writing.
  explicit TDelimitedExport(TEngineFile& File);

  void Put(std::string_view Text);
  // Writes what the buffer holds.
  void Finish();

 private:
  TEngineFile& FFile;
  std::string FBuffer;
};

}  // namespace vortaq
