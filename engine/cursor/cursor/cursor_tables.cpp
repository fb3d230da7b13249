// Creating, deleting and renaming the cursor's table, its internal backups,
// and its headers.
#include <atomic>
#include "base/fast_paths.h"
#include <cstring>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/tables/closed_header.h"
#include "library/os/buffers.h"

namespace vortaq {

// Creates, deletes and renames a table by name, moves it or its index to and from a backup, and
// reads its headers for a cursor that may be open or closed. Public operations check the cursor's
// state first, then go one of two ways: a remote cursor sends a request, a local one works through
// FDataDirectory. Creation checks and copies the definitions, makes the table, settles its
// full-text parameters and ends with the cursor open or closed. Deleting and renaming need a
// closed cursor and, when local, read the header first, which is where an encrypted table's
// password is demanded.
void TDataCursor::SetUsedIndexSlotsOnly(bool On) {
  SetFastPath(TFastPath::UsedIndexSlotsOnly, On);
}

bool TDataCursor::UsedIndexSlotsOnly() {
  return FastPathOn(TFastPath::UsedIndexSlotsOnly);
}

// IndexDefinitions is addressed by slot: entries 0 to IndexCount and the one at kTextIndexSlot
// must be filled in, so IndexCount 2 means slots 0, 1 and 2 plus the text index.
void TDataCursor::CreateTable(const TCreateTableParams& Params, bool Overwrite,
                              std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                              std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions,
                              bool OpenAfterCreate) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  CheckNotOpen();
  // Rounded before the check, so the sizes checked are the ones stored: 1001 becomes 1008, while
  // 1000 stays.
  const auto indexPageSize = static_cast<std::int32_t>(RoundUpToMultiple(Params.IndexPageSize, 8));
  const auto blobBlockSize = static_cast<std::int32_t>(RoundUpToMultiple(Params.BlobBlockSize, 8));
  CheckTableDefinitions(Params.LocaleID, Params.Encrypted, Params.Password, FieldCount,
                        FieldDefinitions, IndexCount, IndexDefinitions, indexPageSize,
                        blobBlockSize);
  // Staging is a request, not a promise: unless every condition holds, the table is created the
  // ordinary way. The choice also decides which existence test runs next.
  const bool staged = Params.StagedInMemory && FTemporary && !IsRemote() &&
                     !FDataDirectory->InMemory() && TDataTable::StagedFileBytes() > 0;
  if (staged ? FDataDirectory->StagedTableExists(FTableName)
             : FDataDirectory->DataTableExists(FTableName, false, FTemporary)) {
    if (!Overwrite) RaiseError(VORTAQ_TABLEEXISTS);
    // The old files go first, so none of them (a BLOB file the new table
    // would not have) outlives the replacement.
    if (!IsRemote()) FDataDirectory->DeleteDataTable(FTableName);
  }

  if (IsRemote()) {
    RemoteCreateOrAlter(REQUEST_CREATETABLE, Params, Overwrite, false, false, false, FieldCount,
                        FieldDefinitions, IndexCount, IndexDefinitions);
    if (OpenAfterCreate) OpenCursor();
    return;
  }

  std::vector<TFieldDefinition> fields;
  fields.reserve(FieldCount);
  for (std::size_t i = 0; i < FieldCount; ++i) fields.push_back(*FieldDefinitions[i]);
  // Asked once, because the slots copied below and the separate text index pointer must follow the
  // same answer even if the switch changes meanwhile.
  const bool usedOnly = UsedIndexSlotsOnly();
  std::vector<TIndexDefinition> indexes;
  if (usedOnly) {
    indexes.reserve(IndexCount + 1u);
    for (std::size_t i = 0; i <= IndexCount; ++i) indexes.push_back(*IndexDefinitions[i]);
  } else {
    // Here the list covers every slot, so the text index sits at its own position and the unused
    // slots between hold default definitions.
    indexes.resize(kIndexSlots);
    for (std::size_t i = 0; i < kIndexSlots; ++i) {
      if (i <= IndexCount || i == kTextIndexSlot) indexes[i] = *IndexDefinitions[i];
    }
  }
  TTableCreateSettings settings;
  settings.LocaleID = Params.LocaleID;
  settings.UserMajorVersion = Params.UserMajorVersion;
  settings.UserMinorVersion = Params.UserMinorVersion;
  settings.Encrypted = Params.Encrypted;
  settings.Password = Params.Password;
  settings.Description = Params.Description;
  settings.IndexPageSize = indexPageSize;
  settings.BlobBlockSize = blobBlockSize;
  settings.LastAutoIncID = Params.LastAutoIncID;
  settings.FieldDefinitions = fields;
  settings.IndexCount = IndexCount;
  settings.IndexDefinitions = indexes;
  if (usedOnly) settings.TextIndexDefinition = IndexDefinitions[kTextIndexSlot];
  settings.StagedInMemory = staged;
  // The cursor counts as open from here although OpenCursor has not run. The paths through the try
  // block below end in OpenCursor or CloseCursor.
  FDataTable = FDataDirectory->CreateDataTable(FTableName, settings, FTemporary, true);
  FIsOpen = true;
  // An all-zero set means the caller gave none. An empty set therefore cannot be asked for: the
  // default characters take its place.
  const TCharSet none{};
  // A lean staged table given no settings of its own keeps the defaults
  // unwritten: a table without stored settings reads as having them, so
  // they are made only when something asks for them.
  const bool defaultsUnwritten =
      staged && TDataTable::LeanStagedTables() && Params.TextIndexStopWords == nullptr &&
      std::memcmp(&Params.TextIndexSpaceChars, &none, sizeof none) == 0 &&
      std::memcmp(&Params.TextIndexIncludeChars, &none, sizeof none) == 0;
  try {
    FLocaleID = Params.LocaleID;
    if (defaultsUnwritten) {
      // Not read makes GetTextIndexParams load the defaults on first use, as the table has no
      // parameter chain; not dirty makes WriteTextIndexParams return without allocating a page.
      FTextParamsRead = false;
      FTextParamsDirty = false;
    } else {
      TLocaleStringList stopWords;
      TCharSet spaceChars{};
      TCharSet includeChars{};
      TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
      if (Params.TextIndexStopWords != nullptr) stopWords = *Params.TextIndexStopWords;
      // The locale is set after the caller's list may have replaced the default one, and before
      // the sort, so that the words are sorted under the table's locale.
      stopWords.SetLocaleID(Params.LocaleID);
      stopWords.Sort();
      if (std::memcmp(&Params.TextIndexSpaceChars, &none, sizeof none) != 0) {
        spaceChars = Params.TextIndexSpaceChars;
      }
      if (std::memcmp(&Params.TextIndexIncludeChars, &none, sizeof none) != 0) {
        includeChars = Params.TextIndexIncludeChars;
      }
      SetTextIndexParams(&stopWords, spaceChars, includeChars);
      // SetTextIndexParams has only marked the values dirty. Without this flag the next getter
      // would read the table, find no chain and replace them with the defaults.
      FTextParamsRead = true;
    }
    if (OpenAfterCreate) {
      // OpenCursor starts from a cursor marked closed, though FDataTable already holds the new
      // table.
      FIsOpen = false;
      OpenCursor(false, true);
    } else {
      CloseCursor(false);
    }
  } catch (...) {
    // Only the cursor is closed on failure; the table just created is not deleted here.
    CloseCursor(false);
    throw;
  }
}

void TDataCursor::DeleteTable() {
  CheckTransaction();
  CheckNotOpen();
  if (IsRemote()) return RemoteNamedTableRequest(REQUEST_DELETETABLE, {});
  TDataHeader header;
  std::string password;
  // Read for its check, not its result: an encrypted table whose password the session cannot
  // supply raises an error here, before any file is touched.
  GetDataHeader(header, password);
  FDataDirectory->DeleteDataTable(FTableName);
}

void TDataCursor::RenameTable(std::string_view NewTableName) {
  CheckTransaction();
  CheckNotOpen();
  if (IsRemote()) return RemoteNamedTableRequest(REQUEST_RENAMETABLE, NewTableName);
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  FDataDirectory->RenameDataTable(FTableName, *FDataDirectory, NewTableName, false);
}

// Keeps directory and name the same; only the last argument tells this from a plain rename.
// RenameTable's state and password checks do not run here.
void TDataCursor::InternalBackupTable() {
  RequireLocal();
  FDataDirectory->RenameDataTable(FTableName, *FDataDirectory, FTableName, true);
}

void TDataCursor::InternalRestoreTable(TDataDirectory& ActualDataDirectory,
                                       std::string_view ActualTableName) {
  RequireLocal();
  FDataDirectory->RenameDataTable(FTableName, ActualDataDirectory, ActualTableName, false);
}

void TDataCursor::InternalBackupIndex(TDataDirectory& TempDataDirectory) {
  RequireLocal();
  Table().InternalBackupIndex(TempDataDirectory);
}

void TDataCursor::InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly,
                                       bool RemoveBackup) {
  RequireLocal();
  Table().InternalRestoreIndex(TempDataDirectory, RemoveOnly, RemoveBackup);
}

// --- Headers --------------------------------------------------------------------------

std::string TDataCursor::DataFileName() const {
  // The parts are joined without a separator, so Directory() has to end with its own.
  TDataEngine& engine = DataSession().Engine();
  return FDataDirectory->Directory() + FTableName +
         (FTemporary ? engine.DataTempExtension() : engine.DataExtension());
}

// Leaves Password untouched for an unencrypted table, so the caller clears it beforehand.
void TDataCursor::ReadClosedHeader(TDataHeader& Header, std::string& Password) {
  RecoverUnfinishedSwap();
  TDataSession& session = DataSession();
  const TClosedDataHeader closed =
      ReadClosedDataHeader(session.Engine(), DataFileName(), FDataDirectory->InMemory(), Names());
  Header = closed.Header;
  if (Header.Encrypted == 0) return;
  TMD5Digest digest;
  std::memcpy(&digest, Header.Digest, sizeof digest);
  // Each pass tries the passwords the session knows, then asks for another. The loop ends with a
  // match or, once AskForPassword returns false, with the error.
  for (;;) {
    if (closed.OldVersion) {
      if (session.CheckForPassword(closed.OldPassword)) {
        Password = closed.OldPassword;
        return;
      }
    } else if (const TDataPassword* password = session.GetPasswordForDigest(digest)) {
      Password = password->Password();
      return;
    }
    if (!session.AskForPassword()) RaiseError(VORTAQ_NOTSUFFTABLERIGHTS);
  }
}

// Only the closed local case raises an error for a missing password. For an open or remote table,
// Password just stays empty when the session has no match for the digest.
void TDataCursor::GetDataHeader(TDataHeader& Header, std::string& Password) {
  Password.clear();
  if (FIsOpen) {
    Table().GetDataHeader(Header);
    TMD5Digest digest;
    std::memcpy(&digest, Header.Digest, sizeof digest);
    if (const TDataPassword* password = DataSession().GetPasswordForDigest(digest)) {
      Password = password->Password();
    }
    return;
  }
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_GETDATAHEADER);
    request.PackText(FTableName);
    request.Exchange();
    std::uint8_t stored[kDataHeaderSize];
    request.UnpackFixed(stored, kDataHeaderSize);
    request.UnpackText();  // the description, which the header holds too
    ReadDataHeader(stored, Header);
  } else {
    ReadClosedHeader(Header, Password);
    return;
  }
  TMD5Digest digest;
  std::memcpy(&digest, Header.Digest, sizeof digest);
  if (const TDataPassword* password = DataSession().GetPasswordForDigest(digest)) {
    Password = password->Password();
  }
}

// Without an open table this leaves Header as the caller passed it and reports nothing;
// GetBlobHeader does the same.
void TDataCursor::GetIndexHeader(TIndexHeader& Header) {
  if (FIsOpen && FDataTable != nullptr) FDataTable->GetIndexHeader(Header);
}

void TDataCursor::GetBlobHeader(TBlobHeader& Header) {
  if (FIsOpen && FDataTable != nullptr) FDataTable->GetBlobHeader(Header);
}

}  // namespace vortaq
