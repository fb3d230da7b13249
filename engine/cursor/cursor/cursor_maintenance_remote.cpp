// Table maintenance of a remote cursor: each operation is one request and
// the server runs it on its own cursor. Create, alter, delete and rename
// name the closed table in the request.
#include <string>
#include <vector>

#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// These codes are part of the protocol: the server picks the operation by them, so they must keep
// their values.
constexpr std::uint16_t kRequestUpgradeTable = 500;
constexpr std::uint16_t kRequestLoadFromStream = 580;
constexpr std::uint16_t kRequestSaveToStream = 590;
// Servers from this version take a stream mode (and the errors flag).
constexpr std::int32_t kVersionStreamModes = 41700;

// Writes the set as its member bytes in ascending order, so a set of 'b' and 'a' gives "ab". Byte
// 0 can be a member, so the text's length counts and not a terminator. CharSetOf turns it back.
std::string CharSetText(const TCharSet& Set) {
  std::string text;
  for (int c = 0; c < 256; ++c) {
    if (Set.Contains(static_cast<std::uint8_t>(c))) text += static_cast<char>(c);
  }
  return text;
}

TCharSet CharSetOf(const std::string& Text) {
  TCharSet set{};
  // The cast keeps bytes above 127 from turning negative where char is signed. Order and repeats
  // in the text make no difference to the set.
  for (char c : Text) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

// A nil entry of an import's list (a column to skip) travels as an
// all-zero definition, which the server skips in turn.
void PackFieldDefinitions(TCursorRequest& Request, std::uint16_t FieldCount, TFieldDefinitionList Fields) {
  // Definitions travel as raw struct bytes, so both ends must agree on the layout of
  // TFieldDefinition. Fields must have at least FieldCount entries.
  static const TFieldDefinition kSkipped{};
  Request.PackWord(FieldCount);
  for (std::size_t i = 0; i < FieldCount; ++i)
    Request.Pack(Fields[i] != nullptr ? Fields[i] : &kSkipped, sizeof(TFieldDefinition));
}

}  // namespace

// Builds both requests, which share most items. The server reads them by position, so an item
// added, dropped or moved here needs the same change on its side. The two differ after the table
// name, where only a create sends FTemporary, and before the field list, where a create sends
// Overwrite and an alter sends its three flags.
void TDataCursor::RemoteCreateOrAlter(std::uint16_t RequestCode, const TCreateTableParams& Params, bool Overwrite,
                                      bool SuppressBackups, bool SendProgress, bool SendDataLost,
                                      std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                                      std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions) {
  TCursorRequest request(*this, RequestCode);
  request.PackText(FTableName);
  if (RequestCode == REQUEST_CREATETABLE) request.PackBoolean(FTemporary);
  request.PackInt32(static_cast<std::int32_t>(Params.LocaleID));
  request.PackWord(Params.UserMajorVersion);
  request.PackWord(Params.UserMinorVersion);
  request.PackBoolean(Params.Encrypted);
  request.PackText(Params.Password);
  request.PackText(Params.Description);
  request.PackInt32(Params.IndexPageSize);
  request.PackInt32(Params.BlobBlockSize);
  request.PackInt32(Params.LastAutoIncID);
  const TLocaleStringList* words = Params.TextIndexStopWords;
  // A count of -1 says that no stop word list was given, which differs from 0, an empty list.
  request.PackInt32(words != nullptr ? words->Count() : -1);
  if (words != nullptr) {
    for (int i = 0; i < words->Count(); ++i) request.PackText(words->Strings(i));
  }
  request.PackText(CharSetText(Params.TextIndexSpaceChars));
  request.PackText(CharSetText(Params.TextIndexIncludeChars));
  if (RequestCode == REQUEST_CREATETABLE) {
    request.PackBoolean(Overwrite);
  } else {
    request.PackBoolean(SuppressBackups);
    request.PackBoolean(SendProgress);
    request.PackBoolean(SendDataLost);
  }
  PackFieldDefinitions(request, FieldCount, FieldDefinitions);
  request.PackByte(IndexCount);
  // The bound is inclusive: an IndexCount of 2 sends positions 0, 1 and 2. The last slot follows
  // separately whatever the count is, so IndexDefinitions must reach up to kIndexSlots - 1.
  for (std::size_t i = 0; i <= IndexCount; ++i) request.Pack(IndexDefinitions[i], sizeof(TIndexDefinition));
  request.Pack(IndexDefinitions[kIndexSlots - 1], sizeof(TIndexDefinition));
  request.Exchange();
}

// Only a rename sends NewTableName; for other codes the argument is ignored.
void TDataCursor::RemoteNamedTableRequest(std::uint16_t RequestCode, std::string_view NewTableName) {
  TCursorRequest request(*this, RequestCode);
  request.PackText(FTableName);
  if (RequestCode == REQUEST_RENAMETABLE) request.PackText(NewTableName);
  request.Exchange();
}

void TDataCursor::RemoteEmptyTable() {
  TCursorRequest request(*this, REQUEST_EMPTYTABLE);
  request.Exchange();
  request.UnpackCursorInfo();
}

// Serves both ImportTable and ExportTable, with Headers carrying ReadHeaders for the one and
// WriteHeaders for the other. The cursor state must be unpacked before the record count, which
// follows it in the reply.
std::int32_t TDataCursor::RemoteTransferRequest(std::uint16_t RequestCode, std::string_view FileName,
                                                char Delimiter, std::uint16_t FieldCount,
                                                TFieldDefinitionList FieldDefinitions, std::string_view DateFormat,
                                                std::string_view TimeFormat, char DecSeparator, bool Headers,
                                                bool SendProgress) {
  TCursorRequest request(*this, RequestCode);
  request.PackPosition();
  request.PackText(FileName);
  // Going through an unsigned byte avoids sign extension: a delimiter of byte 0xA7 is sent as
  // 0x00A7, not 0xFFA7.
  request.PackWord(static_cast<std::uint8_t>(Delimiter));
  PackFieldDefinitions(request, FieldCount, FieldDefinitions);
  request.PackText(DateFormat);
  request.PackText(TimeFormat);
  request.PackWord(static_cast<std::uint8_t>(DecSeparator));
  request.PackBoolean(Headers);
  request.PackBoolean(SendProgress);
  request.Exchange();
  request.UnpackCursorInfo();
  // The records read or written follow the state; a server that does not
  // send them leaves the count at 0.
  std::uint8_t records[4] = {};
  try {
    if (request.Unpack(records, 4) != 4) return 0;
  } catch (const EVORTAQEngineError&) {
    return 0;  // no item left
  }
  // The count arrives with its low byte first: bytes 5, 1, 0, 0 give 261.
  return static_cast<std::int32_t>(LoadLE32(records));
}

// The whole reply is read into locals before any member is assigned, so an exception while
// unpacking leaves the earlier parameters in place and FTextParamsRead unchanged.
void TDataCursor::RemoteGetTextIndexParams() {
  TCursorRequest request(*this, REQUEST_TEXTINDEXPARAMS);
  request.Exchange();
  TLocaleStringList words;
  words.SetLocaleID(FLocaleID);
  const std::int32_t count = request.UnpackInt32();
  for (std::int32_t i = 0; i < count; ++i) words.Add(request.UnpackText());
  const TCharSet space = CharSetOf(request.UnpackText());
  const TCharSet include = CharSetOf(request.UnpackText());
  FTextStopWords = words;
  // Whatever was worked out from the previous stop words' lengths no longer fits the new list.
  FStopWordLengthsValid = false;
  FTextSpaceChars = space;
  FTextIncludeChars = include;
  FTextParamsRead = true;
}

// An upgrade sends just the table name and the two progress and log flags. Its reply has no result
// to read, so it returns true whenever the exchange did not throw; a repair or verify returns the
// server's answer.
bool TDataCursor::RemoteRepairOrUpgrade(std::uint16_t RequestCode, bool VerifyOnly, bool FixBlobSignatures,
                                        bool SendProgress, bool SendLog, bool ForceIndexRebuild) {
  TCursorRequest request(*this, RequestCode);
  request.PackText(FTableName);
  const bool repair = RequestCode != kRequestUpgradeTable;
  if (repair) {
    request.PackBoolean(VerifyOnly);
    request.PackBoolean(FixBlobSignatures);
  }
  request.PackBoolean(SendProgress);
  request.PackBoolean(SendLog);
  if (repair) request.PackBoolean(ForceIndexRebuild);
  request.Exchange();
  return repair ? request.UnpackBoolean() : true;
}

void TDataCursor::RemoteOptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                                      bool SendProgress) {
  TCursorRequest request(*this, REQUEST_OPTIMIZETABLE);
  request.PackText(FTableName);
  request.PackText(OptimizeIndexName);
  request.PackBoolean(SuppressBackups);
  request.PackBoolean(SendProgress);
  request.Exchange();
}

void TDataCursor::RemoteCopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                                  bool CopyIndexes, bool SendProgress) {
  TCursorRequest request(*this, REQUEST_COPYTABLE);
  request.PackText(NewDataDirectoryName);
  request.PackText(NewTableName);
  request.PackBoolean(CopyIndexes);
  request.PackBoolean(SendProgress);
  request.Exchange();
  request.UnpackCursorInfo();
}

// Servers older than kVersionStreamModes do not expect a mode, and sending one would shift the
// items after it.
void TDataCursor::RemoteSaveToStream(std::vector<std::uint8_t>& DestBuffer, std::uint8_t Mode, bool SendProgress) {
  TCursorRequest request(*this, kRequestSaveToStream);
  request.PackPosition();
  if (RemoteEngineVersion() >= kVersionStreamModes) request.PackByte(Mode);
  request.PackBoolean(SendProgress);
  request.Exchange();
  const std::int32_t size = request.UnpackInt32();
  // Checked before the cast below, where a negative size would become a huge unsigned one.
  if (size < 0) RaiseError(VORTAQ_UNCOMPRESS);
  // The item that follows holds the bytes: its own length must agree.
  DestBuffer.resize(static_cast<std::size_t>(size));
  request.UnpackFixed(DestBuffer.data(), size);
  // The cursor state comes after the stream bytes in the reply, so it can be unpacked only once
  // they have been read.
  request.UnpackCursorInfo();
}

// SourceBuffer must hold at least SourceBufferSize bytes; the size is sent ahead of them as its
// own item. An older server gets neither Mode nor SendErrors, only SendProgress after the bytes.
void TDataCursor::RemoteLoadFromStream(const std::uint8_t* SourceBuffer, std::int32_t SourceBufferSize,
                                       std::uint8_t Mode, bool SendProgress, bool SendErrors) {
  TCursorRequest request(*this, kRequestLoadFromStream);
  request.PackPosition();
  request.PackInt32(SourceBufferSize);
  request.Pack(SourceBuffer, SourceBufferSize);
  if (RemoteEngineVersion() >= kVersionStreamModes) request.PackByte(Mode);
  request.PackBoolean(SendProgress);
  if (RemoteEngineVersion() >= kVersionStreamModes) request.PackBoolean(SendErrors);
  request.Exchange();
  request.UnpackCursorInfo();
}

}  // namespace vortaq
