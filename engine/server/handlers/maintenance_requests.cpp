// Table maintenance and indexes for a remote cursor: create, alter,
// repair, upgrade, empty, delete, rename, optimize and copy tables, import
// and export delimited text, load and save streams, add and delete indexes,
// and the full-text parameters.
//
// Create, alter, repair, upgrade, delete, rename and optimize name their
// table in the request and work on a closed cursor made exclusive and
// writable. The right each needs is checked right after the handle, before
// any other item is read. Files named for import and export lie on the
// server's disk and follow the same confinement as backup files: a user
// who is not an administrator names them inside the database's folder
// (for a statement's result, the statement's database).
// Progress, log, data-lost and cached-update error callbacks are relayed
// only when asked for, and cleared again however the request ends.
#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/transfer/table_stream.h"
#include "cursor_items.h"
#include "server/handlers/server_thread.h"
#include "server/server/database_server.h"
#include "server/sessions/server_session.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_REPAIRTABLE = 490;
constexpr std::uint16_t REQUEST_UPGRADETABLE = 500;
constexpr std::uint16_t REQUEST_IMPORTTABLE = 560;
constexpr std::uint16_t REQUEST_EXPORTTABLE = 570;
constexpr std::uint16_t REQUEST_LOADFROMSTREAM = 580;
constexpr std::uint16_t REQUEST_SAVETOSTREAM = 590;
constexpr std::uint16_t REQUEST_ADDPRIMARYINDEX = 600;
constexpr std::uint16_t REQUEST_ADDSECONDARYINDEX = 610;
constexpr std::uint16_t REQUEST_DELETEINDEX = 620;
constexpr std::uint16_t REQUEST_DELETEALLINDEXES = 630;

constexpr std::int64_t kVersionStreamModes = 41700;
constexpr std::int64_t kVersionIndexDataLost = 42500;

// The header items of create and alter, up to the request's own flags.
void UnpackHeaderItems(TCursorItems& Items, TCreateTableParams& Params, TTextIndexItems& Text) {
  TMessageReader& r = Items.Request();
  Params.LocaleID = static_cast<TLocaleID>(r.UnpackInt32());
  Params.UserMajorVersion = r.UnpackWord();
  Params.UserMinorVersion = r.UnpackWord();
  Params.Encrypted = r.UnpackBoolean();
  Params.Password = r.UnpackText();
  Params.Description = r.UnpackText();
  Params.IndexPageSize = r.UnpackInt32();
  Params.BlobBlockSize = r.UnpackInt32();
  Params.LastAutoIncID = r.UnpackInt32();
  Items.UnpackTextIndexParams(Text);
  Params.TextIndexStopWords = Text.HasStopWords ? &Text.StopWords : nullptr;
  Params.TextIndexSpaceChars = Text.SpaceChars;
  Params.TextIndexIncludeChars = Text.IncludeChars;
}

// A closed cursor on the named table, exclusive and writable.
void NameClosedTable(TDataCursor& Cursor, const std::string& TableName) {
  Cursor.SetTableName(TableName);
  Cursor.SetExclusive(true);
  Cursor.SetReadOnly(false);
}

// The delimiter and decimal separator travel as 2 bytes, the character first.
char UnpackCharItem(TMessageReader& R) { return static_cast<char>(R.UnpackWord() & 0xFF); }

}  // namespace

bool TServerThread::HandleMaintenanceRequest(TConnectionExchange& X, std::uint16_t Code) {
  if (!((Code >= REQUEST_CREATETABLE && Code <= REQUEST_DELETEALLINDEXES && Code % 10 == 0) ||
        Code == REQUEST_TEXTINDEXPARAMS)) {
    return false;
  }
  TCursorItems items(*this, X);
  TMessageReader& r = X.Request();
  TDataCursor& cursor = items.UnpackCursor();
  TDataDirectory& directory = cursor.DataDirectory();
  TCursorRelays relays(cursor, X);
  const auto RequireOpen = [&](TDataCursor& C) {
    if (!C.IsOpen() || C.DataTable() == nullptr) FServer.Engine().RaiseError(VORTAQ_OSEBADF);
  };
  bool sendInfo = true;
  X.BeginPack(0);
  switch (Code) {
    case REQUEST_CREATETABLE: {
      CheckRight(directory, drCreate);
      const std::string name = r.UnpackText();
      const bool temporary = r.UnpackBoolean();
      TCreateTableParams params;
      TTextIndexItems text;
      UnpackHeaderItems(items, params, text);
      const bool overwrite = r.UnpackBoolean();
      TTableLayout layout;
      items.UnpackTableLayout(layout);
      NameClosedTable(cursor, name);
      cursor.SetTemporary(temporary);
      cursor.CreateTable(params, overwrite, static_cast<std::uint16_t>(layout.Fields.size()), layout.FieldList,
                         layout.IndexCount, layout.IndexList, false);
      sendInfo = false;
      break;
    }
    case TDataCursor::REQUEST_ALTERTABLE: {
      CheckRight(directory, drAlter);
      const std::string name = r.UnpackText();
      TCreateTableParams params;
      TTextIndexItems text;
      UnpackHeaderItems(items, params, text);
      const bool suppressBackups = r.UnpackBoolean();
      const bool progress = r.UnpackBoolean();
      const bool dataLost = r.UnpackBoolean();
      TTableLayout layout;
      items.UnpackTableLayout(layout);
      NameClosedTable(cursor, name);
      relays.Progress(progress);
      relays.DataLost(dataLost);
      cursor.AlterTable(params, suppressBackups, progress, dataLost, static_cast<std::uint16_t>(layout.Fields.size()),
                        layout.FieldList, layout.IndexCount, layout.IndexList);
      sendInfo = false;
      break;
    }
    case REQUEST_REPAIRTABLE: {
      CheckRight(directory, drMaintain);
      const std::string name = r.UnpackText();
      const bool verifyOnly = r.UnpackBoolean();
      const bool fixSignatures = r.UnpackBoolean();
      const bool progress = r.UnpackBoolean();
      const bool log = r.UnpackBoolean();
      const bool forceRebuild = r.UnpackBoolean();
      NameClosedTable(cursor, name);
      relays.SteppedProgress(progress);
      relays.Log(log);
      // Deleted records are never recovered for a remote client.
      const bool sound = cursor.RepairTable(verifyOnly, fixSignatures, progress, log, forceRebuild, false);
      X.Reply().PackBoolean(sound);
      sendInfo = false;
      break;
    }
    case REQUEST_UPGRADETABLE: {
      CheckRight(directory, drMaintain);
      const std::string name = r.UnpackText();
      const bool progress = r.UnpackBoolean();
      const bool log = r.UnpackBoolean();
      NameClosedTable(cursor, name);
      relays.SteppedProgress(progress);
      relays.Log(log);
      cursor.UpgradeTable(progress, log);
      sendInfo = false;
      break;
    }
    case TDataCursor::REQUEST_EMPTYTABLE:
      CheckRight(directory, drDelete);
      RequireOpen(cursor);
      cursor.EmptyTable();
      break;
    case REQUEST_DELETETABLE:
      CheckRight(directory, drDrop);
      NameClosedTable(cursor, r.UnpackText());
      cursor.DeleteTable();
      sendInfo = false;
      break;
    case REQUEST_RENAMETABLE: {
      CheckRight(directory, drRename);
      const std::string name = r.UnpackText();
      const std::string newName = r.UnpackText();
      NameClosedTable(cursor, name);
      cursor.RenameTable(newName);
      sendInfo = false;
      break;
    }
    case TDataCursor::REQUEST_OPTIMIZETABLE: {
      CheckRight(directory, drMaintain);
      const std::string name = r.UnpackText();
      const std::string indexName = r.UnpackText();
      const bool suppressBackups = r.UnpackBoolean();
      const bool progress = r.UnpackBoolean();
      NameClosedTable(cursor, name);
      relays.Progress(progress);
      cursor.OptimizeTable(indexName, suppressBackups, progress);
      sendInfo = false;
      break;
    }
    case TDataCursor::REQUEST_COPYTABLE: {
      CheckRight(directory, drCreate);
      RequireOpen(cursor);
      const std::string newDirectory = r.UnpackText();
      const std::string newName = r.UnpackText();
      const bool copyIndexes = r.UnpackBoolean();
      const bool progress = r.UnpackBoolean();
      relays.Progress(progress);
      cursor.CopyTable(newDirectory, newName, copyIndexes, progress);
      break;
    }
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE: {
      if (Code == REQUEST_IMPORTTABLE) CheckRight(directory, drInsert);
      RequireOpen(cursor);
      items.UnpackPosition(cursor);
      // A statement's result keeps its files in the statement's database,
      // not in the scratch folder that holds a canned result.
      TDataDirectory* home = FSession->ResultDatabase(cursor);
      const std::string file = ConfinedFileName(home != nullptr ? *home : directory, r.UnpackText());
      const char delimiter = UnpackCharItem(r);
      TTableLayout layout;
      items.UnpackFieldDefinitions(layout);
      // A definition without a name stands for a column the client skips.
      for (std::size_t i = 0; i < layout.Fields.size(); ++i) {
        if (layout.Fields[i].FieldName.View().empty()) layout.FieldList[i] = nullptr;
      }
      const std::string dateFormat = r.UnpackText();
      const std::string timeFormat = r.UnpackText();
      const char decimalSeparator = UnpackCharItem(r);
      const bool headers = r.UnpackBoolean();
      const bool progress = r.UnpackBoolean();
      relays.Progress(progress);
      const auto count = static_cast<std::uint16_t>(layout.Fields.size());
      const std::int32_t records =
          Code == REQUEST_IMPORTTABLE
              ? cursor.ImportTable(file, delimiter, count, layout.FieldList, dateFormat, timeFormat,
                                   decimalSeparator, headers, progress)
              : cursor.ExportTable(file, delimiter, count, layout.FieldList, dateFormat, timeFormat,
                                   decimalSeparator, headers, progress);
      // The records read or written follow the cursor state; a client that
      // does not read them passes over the trailing item.
      items.PackCursorInfo(cursor);
      X.Reply().PackInt32(records);
      sendInfo = false;
      break;
    }
    case REQUEST_LOADFROMSTREAM: {
      CheckRight(directory, drInsert);
      RequireOpen(cursor);
      items.UnpackPosition(cursor);
      const std::int32_t size = r.UnpackInt32();
      if (size < 0) items.BadItems();
      const std::vector<std::uint8_t> stream = items.UnpackExact(static_cast<std::size_t>(size));
      const std::uint8_t mode = FClientVersion >= kVersionStreamModes ? r.UnpackByte() : 0;
      const bool progress = r.UnpackBoolean();
      const bool errors = FClientVersion >= kVersionStreamModes ? r.UnpackBoolean() : false;
      relays.Progress(progress);
      relays.CacheError(errors && mode == kStreamChanges);
      cursor.LoadFromStream(stream.data(), size, mode, progress, errors);
      break;
    }
    case REQUEST_SAVETOSTREAM: {
      RequireOpen(cursor);
      items.UnpackPosition(cursor);
      const std::uint8_t mode = FClientVersion >= kVersionStreamModes ? r.UnpackByte() : 0;
      const bool progress = r.UnpackBoolean();
      relays.Progress(progress);
      std::vector<std::uint8_t> stream;
      cursor.SaveToStream(stream, mode, progress);
      X.Reply().PackInt32(static_cast<std::int32_t>(stream.size()));
      X.Reply().Pack(stream.data(), static_cast<std::int32_t>(stream.size()));
      break;
    }
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX: {
      CheckRight(directory, drCreate);
      RequireOpen(cursor);
      items.UnpackPosition(cursor);
      TIndexDefinition definition{};
      items.UnpackExact(&definition, sizeof definition);
      const bool progress = r.UnpackBoolean();
      const bool dataLost = FClientVersion >= kVersionIndexDataLost ? r.UnpackBoolean() : false;
      relays.Progress(progress);
      relays.DataLost(dataLost);
      if (Code == REQUEST_ADDPRIMARYINDEX) {
        cursor.AddPrimaryIndex(definition, false, progress, dataLost);
      } else {
        cursor.AddSecondaryIndex(definition, false, progress, dataLost);
      }
      break;
    }
    case REQUEST_DELETEINDEX:
      CheckRight(directory, drDrop);
      RequireOpen(cursor);
      items.UnpackPosition(cursor);
      cursor.DeleteIndex(r.UnpackText());
      break;
    case REQUEST_DELETEALLINDEXES:
      CheckRight(directory, drDrop);
      RequireOpen(cursor);
      items.UnpackPosition(cursor);
      cursor.DeleteAllIndexes();
      break;
    case REQUEST_TEXTINDEXPARAMS:
      RequireOpen(cursor);
      cursor.GetTextIndexParams();
      items.PackTextIndexParams(&cursor.TextStopWords(), cursor.TextSpaceChars(), cursor.TextIncludeChars());
      sendInfo = false;
      break;
    default:
      return false;
  }
  if (sendInfo) items.PackCursorInfo(cursor);
  X.EndPack();
  return true;
}

}  // namespace vortaq
