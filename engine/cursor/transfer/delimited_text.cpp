// The chunked reader of delimited import files and the buffered writer of
// export files; the rules are in delimited_text.h.
#include "cursor/transfer/delimited_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vortaq {

// --- Import ----------------------------------------------------------------------------

TDelimitedImport::TDelimitedImport(TImportParser& Parser, TEngineFile& File)
    : FParser(Parser), FFile(File) {}

bool TDelimitedImport::ReadChunk(std::size_t Kept) {
  const std::size_t room = kImportChunkSize - Kept;
  std::int32_t count = 0;
  if (room > 0 && FBytesRead < FFileSize) {
    const std::int64_t left = FFileSize - FBytesRead;
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(left, room));
    count = FFile.Read(FBuffer.data() + Kept, wanted, true);
    FBytesRead += count;
  }
  FLength = Kept + static_cast<std::size_t>(count);
  std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(FLength), FBuffer.end(), '\0');
  // A file that shrank while it was read ends where its reads end.
  return FBytesRead >= FFileSize || (room > 0 && count == 0);
}

bool TDelimitedImport::HoldsCompleteLine(const char* Position) const {
  const char* end = FBuffer.data() + FLength;
  if (Position >= end) return false;
  const std::string_view rest(Position, static_cast<std::size_t>(end - Position));
  return rest.find("\r\n") != std::string_view::npos;
}

void TDelimitedImport::Run(TDelimitedImportSink& Sink) {
  FFileSize = FFile.GetSize();
  FBytesRead = 0;
  FBuffer.assign(kImportChunkSize + 1, '\0');
  bool last = ReadChunk(0);
  Sink.ImportProgress(FBytesRead, FFileSize);
  std::int32_t line = 1;
  std::int32_t column = 0;
  bool heldValues = false;
  for (;;) {
    FParser.SetExpression(FBuffer.data());
    FParser.SetLine(line);
    bool afterValue = false;
    bool nextChunk = false;
    FParser.NextToken();
    while (!nextChunk) {
      const std::uint8_t token = FParser.Token();
      if (token == kImportTokenCarriageReturn) {
        if (FParser.NextToken() != kImportTokenLineFeed) FParser.ExpectedTokenError('\n');
        // The sink's errors name the line that ended.
        Sink.ImportLine(FParser, heldValues);
        FParser.IncLine();
        if (line < std::numeric_limits<std::int32_t>::max()) ++line;
        heldValues = false;
        afterValue = false;
        column = 0;
        const char* rest = FParser.TokenPtr() + 1;
        if (!last && !HoldsCompleteLine(rest)) {
          const auto kept = static_cast<std::size_t>(FBuffer.data() + FLength - rest);
          std::memmove(FBuffer.data(), rest, kept);
          last = ReadChunk(kept);
          Sink.ImportProgress(FBytesRead, FFileSize);
          nextChunk = true;
          continue;
        }
      } else if (token == kImportTokenEnd) {
        // A zero byte inside the text would otherwise end the import early
        // and silently drop the rest of the file.
        if (!last || FParser.TokenPtr() != FBuffer.data() + FLength) {
          FParser.InvalidExpressionError();
        }
        if (heldValues) Sink.ImportLine(FParser, true);
        return;
      } else if (token == kImportTokenLineFeed) {
        FParser.InvalidExpressionError();
      } else if (token == static_cast<std::uint8_t>(FParser.FieldDelimiter())) {
        if (column < std::numeric_limits<std::int32_t>::max()) ++column;
        afterValue = false;
      } else {
        // Two values with no delimiter between ("ab"c) would put both into
        // one column.
        if (afterValue) FParser.InvalidExpressionError();
        std::string text = FParser.TokenAsString();
        if (text.size() > kMaxDelimitedValueLength) text.resize(kMaxDelimitedValueLength);
        Sink.ImportValue(FParser, column, text);
        heldValues = true;
        afterValue = true;
      }
      FParser.NextToken();
    }
  }
}

// --- Export ----------------------------------------------------------------------------

std::string QuoteDelimitedText(std::string_view Text) {
  std::string quoted;
  quoted.reserve(Text.size() + 2);
  quoted += '"';
  for (const char c : Text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

TDelimitedExport::TDelimitedExport(TEngineFile& File) : FFile(File) {
  FBuffer.reserve(kExportBufferSize);
}

void TDelimitedExport::Put(std::string_view Text) {
  if (FBuffer.size() + Text.size() > kExportBufferSize - 1) Finish();
  if (Text.size() > kExportBufferSize - 1) {
    FFile.Write(Text.data(), static_cast<std::int32_t>(Text.size()));
    return;
  }
  FBuffer.append(Text);
}

void TDelimitedExport::Finish() {
  // A write of no bytes would end the file here.
  if (FBuffer.empty()) return;
  FFile.Write(FBuffer.data(), static_cast<std::int32_t>(FBuffer.size()));
  FBuffer.clear();
}

}  // namespace vortaq
