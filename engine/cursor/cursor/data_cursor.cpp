// The cursor's life: construction, names, opening and closing, change
// detection, callbacks and the header-backed properties.
#include "cursor/cursor/data_cursor.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <utility>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/table_swap.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/filters/cursor_exp_services.h"
#include "library/os/files.h"
#include "library/text/path_routines.h"

namespace vortaq {

// --- Construction ------------------------------------------------------------

TDataCursor::TDataCursor(TDataDirectory& Owner, bool NoRemoteCall)
    : TSafeObject(TSafeObjectKind::Cursor), FDataDirectory(&Owner) {
  InitKeyBuffers();
  // Asked before the cursor is listed, so that a refusal leaves no freed
  // cursor in the directory's list.
  if (IsRemote() && !NoRemoteCall) {
    TCursorRequest request(*this, REQUEST_CREATECURSOR);
    request.PackInt32(static_cast<std::int32_t>(FDataDirectory->RemoteID()));
    request.Exchange();
    FRemoteID = request.UnpackInt32();
  }
  FDataDirectory->AddDataCursor(this);
}

namespace {

bool LeanKeyBuffers() {
  return FastPathOn(TFastPath::LeanKeyBuffers);
}

}  // namespace

void TDataCursor::SetLeanKeyBuffers(bool On) {
  SetFastPath(TFastPath::LeanKeyBuffers, On);
}

void TDataCursor::InitKeyBuffers() {
  // A remote cursor keeps the range keys it sends and copies them whole
  // when its twin is made again: it zeroes them all, as before.
  if (!LeanKeyBuffers() || IsRemote()) {
    ZeroScratchKeysOnce();
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FFilterKeyBuffer.fill(0);
    FStopWordLengths.fill(0);
    return;
  }
#ifndef NDEBUG
  // Checked builds fill them with a pattern instead, so that a read before
  // the first write changes results the tests compare with the path off.
  FSearchKey.fill(0xA5);
  FRecordKey.fill(0xA5);
  FBeginBuffer.fill(0xA5);
  FEndBuffer.fill(0xA5);
  FFilterKeyBuffer.fill(0xA5);
  FStopWordLengths.fill(0xA5A5A5A5A5A5A5A5ull);
#endif
}

TExpCursorServices& TDataCursor::ExpServices() {
  if (!FExpServices) FExpServices = std::make_unique<TCursorExpServices>(*this);
  return *FExpServices;
}

TDataCursor::~TDataCursor() {
  try {
    CloseCursor(true);
  } catch (...) {
    // A failed close still leaves the directory's list below; the table's
    // own clean-up is the directory's. It keeps no work of this cursor.
    if (FDataTable != nullptr && FDataTable->HeldBackWordsOwner() == this) {
      FDataTable->SetHeldBackWords(this, nullptr);
    }
  }
  FDataDirectory->RemoveDataCursor(this);
  if (IsRemote() && !FResultSet && FRemoteID != 0) QuietRemoteRequest(REQUEST_FREECURSOR);
}

// --- Directory, session, names -----------------------------------------------

TDataSession* TDataCursor::GetDataSession() {
  return &FDataDirectory->DataSession();
}

TDataSession& TDataCursor::DataSession() const {
  return FDataDirectory->DataSession();
}

std::string TDataCursor::ProperDataDirectoryName() const {
  return FDataDirectory->ProperDataDirectoryName();
}

bool TDataCursor::IsEncrypted() const {
  return FDataDirectory->IsEncrypted();
}

bool TDataCursor::Connected() const {
  return FDataDirectory->Connected();
}

bool TDataCursor::InTransaction() const {
  return FDataTable != nullptr && FDataTable->InTransaction();
}

const std::string& TDataCursor::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

namespace {

// The file-name part without folder and data extension, cut to 60.
std::string BareTableName(std::string_view Value) {
  return CutShortText(
      ExtractTableName(SlashesToBackslashes(Value), GetDataEngine()->DataExtension()),
      TDataCursor::kMaxTableNameLength);
}

}  // namespace

void TDataCursor::SetTableName(std::string_view Value) {
  if (FIsOpen) RaiseError(VORTAQ_TABLEOPEN);
  if (Value != FTableName) FTableName = BareTableName(Value);
}

void TDataCursor::SetErrorTableName(std::string_view Value) {
  if (Value != FErrorTableName) FErrorTableName = BareTableName(Value);
}

TErrorNames TDataCursor::Names() const {
  TErrorNames names;
  names.DatabaseName = ProperDataDirectoryName();
  names.TableName = ProperTableName();
  return names;
}

void TDataCursor::RaiseError(std::uint16_t Code, std::string_view FieldName,
                             std::string_view IndexName) const {
  TErrorNames names = Names();
  names.FieldName = std::string(FieldName);
  names.IndexName = std::string(IndexName);
  DataSession().Engine().RaiseError(Code, names);
}

void TDataCursor::RaiseNotLocal() const {
  TErrorNames names = Names();
  if (TRemoteClient* client = DataSession().RemoteClient()) {
    names.RemoteName = client->Host().empty() ? client->Address() : client->Host();
  }
  DataSession().Engine().RaiseError(VORTAQ_REMOTEINVREQUEST, names);
}

void TDataCursor::RemoteRequest(std::uint16_t RequestCode) {
  DataSession().RemoteRequest(RequestCode);
}

void TDataCursor::QuietRemoteRequest(std::uint16_t RequestCode) noexcept {
  try {
    TCursorRequest request(*this, RequestCode);
    request.Exchange();
  } catch (...) {
    // Close and free requests never stop a clean-up.
  }
}

TDataTable& TDataCursor::Table() const {
  if (FDataTable == nullptr) RaiseError(VORTAQ_OSEBADF);
  return *FDataTable;
}

// --- Open and close ------------------------------------------------------------

void TDataCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
  if (FIsOpen) return;
  FFieldDefinitions.clear();
  FFieldExpressions.clear();
  FIndexPos = kUnselectedIndexPos;
  if (!InitializeOnly) {
    TOpenTableOptions options;
    options.IsExclusive = FExclusive;
    options.IsTemporary = FTemporary;
    options.IsResultSet = FResultSet;
    options.IsSourceTable = FSourceTable;
    options.IsSystemOpen = FSystemOpen;
    options.DoHeaderChecks = !FRepairing && !FAlteringStructure;
    options.MakeMissingFiles = FMakeMissingFiles;
    // A swap needs the table to itself: one this process holds open has
    // none under way, and the look for its journal is skipped. Else a swap
    // under way is waited for, one a dead process left is finished, and a
    // table opened while a swap moved its files (one gone for a moment, or
    // the files of a swapper that died half way) is closed and opened again.
    const bool held = FDataDirectory->DataTableHeldOpen(FTableName);
    // The look after the open is what proves the files one table's: a
    // swapper holds them from before its journal until its renames are
    // done, and a dead one's journal stays until they are. A shared
    // read-only open puts nothing in the files the swap moves in (a table
    // journal it takes up is the old files', retired before any rename),
    // so it looks only then, and finishes a dead swapper's work on its
    // second try.
    const bool lookAfterOnly = !held && FReadOnly && !FExclusive && !FRepairing &&
                               !FAlteringStructure && FastPathOn(TFastPath::SwapLookAfterOpen);
    constexpr int kSwapRetries = 20;
    for (int retry = 0;; ++retry) {
      if (!held && (retry > 0 || !lookAfterOnly)) RecoverUnfinishedSwap();
      try {
        FDataTable = FDataDirectory->OpenDataTable(FTableName, FErrorTableName, options);
      } catch (const EVORTAQEngineError& e) {
        const bool moved = SwapUnderWay() || (e.ErrorCode() == VORTAQ_OSENOENT &&
                                              OSFileExists(DataFileName()));
        if (held || retry == kSwapRetries || !moved) throw;
        continue;
      }
      if (held || !SwapUnderWay()) break;
      TDataTable* table = std::exchange(FDataTable, nullptr);
      TCloseTableOptions closing;
      closing.IsResultSet = FResultSet;
      closing.IsSourceTable = FSourceTable;
      closing.IsSystemOpen = FSystemOpen;
      FDataDirectory->CloseDataTable(table, closing);
      if (retry == kSwapRetries) RaiseError(VORTAQ_OSEACCES);
    }
  }
  FIsOpen = true;
  try {
    // A remote open sends its request, or (NoRemoteCall) reads the reply
    // the caller received; both come with the remote client.
    if (IsRemote()) {
      OpenRemote(NoRemoteCall);
    } else {
      OpenLocal();
    }
  } catch (...) {
    CloseCursor(true);
    throw;
  }
}

void TDataCursor::OpenLocal() {
  TDataTable& table = Table();
  if (table.ReadOnly()) FReadOnly = true;
  FMarkedReadOnly = table.MarkedReadOnly();
  if (FMarkedReadOnly) FReadOnly = true;
  FLocaleID = table.LocaleID();
  FCharMap = DataSession().Engine().GetLocaleCharMap(FLocaleID);
  FFieldCount = table.FieldCount();
  FRecordSize = static_cast<std::uint16_t>(table.RecordSize());
  SynchLastUpdateStamps();
  InitFieldDefinitions();
  FCurrentRecord = CreateRecord();
  FLastRecord = CreateRecord();
  FScratchRecord = CreateRecord();
  FHashRecord = CreateRecord();
  FCurrentPage = table.CreatePage(0);
  FCurKeyCounter = 1;
  FSequenceNumber = 1;
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = TotalRecordCount();
  FRangeInEffect = false;
  if (!LeanKeyBuffers()) {
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
  }
  FFiltersInEffect = false;
  FVisibleRecordsStale = false;
  FFilterRecordCount = 0;
  FFilterKeyPos = 0;
  FBOF = false;
  FEOF = false;
  if (FRepairing) return;
  SelectOpenIndex(FSourceTable ? kPhysicalOrderIndexPos : kPrimaryIndexSlot);
  RefreshRangeAndFilters();
  FPositioningAtOpen = true;
  try {
    SetToBegin();
  } catch (...) {
    FPositioningAtOpen = false;
    throw;
  }
  FPositioningAtOpen = false;
}

void TDataCursor::SelectOpenIndex(std::uint8_t IndexPos) {
  FIndexPos = kUnselectedIndexPos;
  SelectIndex(IndexPos);
}

void TDataCursor::CloseCursor(bool FreeIfTemporary) {
  if (TResultStream* stream = std::exchange(FStream, nullptr)) stream->EndStream();
  if (!FIsOpen) return;
  // Word keys kept back go in while the table is still this cursor's; the
  // table never keeps this cursor's work past its close.
  if (HoldsGatheredWordKeys()) {
    if (FreeIfTemporary && FTemporary) {
      FGatheredWordKeys.clear();
      FGatheredWords.Clear(0);
      Table().SetHeldBackWords(this, nullptr);
    } else {
      AddGatheredWordKeys();
    }
  }
  FreeCachedUpdates();
  // A failure to write the text-index parameters must not keep the table
  // from being returned: it is raised once the cursor is closed.
  std::exception_ptr failure;
  // A table that outlives the close keeps keys for its records.
  if (FKeysLeftOut && !(FreeIfTemporary && FTemporary)) AddLeftOutKeys();
  FKeysLeftOut = false;
  FPrimaryInRecordOrder = false;
  FreeAllFilters();
  ClearFilterKeys();
  // A lost twin's cursor stopped counting among the table's users; the
  // table's close below counts it out again.
  if (!FServerTwinLost.empty() && CountsAsClientUser()) FDataTable->IncClientUseCount();
  if (IsRemote()) {
    // A lost twin with a new handle opens again after this close; one
    // without stays lost.
    if (!FResultSet && FRemoteID != 0) {
      QuietRemoteRequest(REQUEST_CLOSECURSOR);
      FServerTwinLost.clear();
    }
    DiscardLocalReply();
    FCurrentRecord.reset();
    FLastRecord.reset();
    FScratchRecord.reset();
    FHashRecord.reset();
  } else {
    CloseLocal(failure);
  }
  FreeBlobsAtClose();
  TDataTable* table = FDataTable;
  FDataTable = nullptr;
  FLocaleID = 0;
  FCharMap = nullptr;
  FreeFieldDefinitions();
  FFieldCount = 0;
  FRecordSize = 0;
  ClearSummaryFlags();
  FSteppedProgressCallback = nullptr;
  FSteppedProgressClientData = 0;
  FLogCallback = nullptr;
  FLogClientData = 0;
  FProgressCallback = nullptr;
  FProgressClientData = 0;
  FDataLostCallback = nullptr;
  FDataLostClientData = 0;
  FCacheErrorCallback = nullptr;
  FCacheErrorClientData = 0;
  FCallbackRecordObject.reset();
  FCacheCallbackRecordObject.reset();
  FIsOpen = false;
  FIndexPos = kUnselectedIndexPos;
  FTextParamsRead = false;
  FTextParamsDirty = false;
  if (table != nullptr) {
    TCloseTableOptions options;
    options.FreeIfTemporary = FreeIfTemporary;
    options.IsResultSet = FResultSet;
    options.IsSourceTable = FSourceTable;
    options.IsSystemOpen = FSystemOpen;
    FDataDirectory->CloseDataTable(table, options);
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::CloseLocal(std::exception_ptr& Failure) {
  FFiltersInEffect = false;
  FVisibleRecordsStale = false;
  FFilterKeyPos = 0;
  FRangeInEffect = false;
  if (!LeanKeyBuffers()) {
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
  }
  FreeRecord(FCurrentRecord);
  FreeRecord(FLastRecord);
  FreeRecord(FScratchRecord);
  FreeRecord(FHashRecord);
  FCurrentPage.reset();
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FBOF = false;
  FEOF = false;
  if (FDataTable == nullptr) return;
  try {
    WriteTextIndexParams();
  } catch (...) {
    Failure = std::current_exception();
  }
}

// --- Change detection ------------------------------------------------------------

void TDataCursor::SynchLastUpdateStamps() {
  RequireLocal();
  TDataTable& table = Table();
  FLastDataUpdateStamp = table.LastDataUpdateStamp();
  FLastIndexUpdateStamp = table.LastIndexUpdateStamp();
  FLastBlobUpdateStamp = table.LastBlobUpdateStamp();
}

bool TDataCursor::PerformChangeDetection() const {
  if (TakesNoLocks()) return false;
  const TDataTable& table = Table();
  return table.LastDataUpdateStamp() != FLastDataUpdateStamp ||
         table.LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         table.LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::Resynchronize() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::DetectChanges() {
  RequireLocal();
  if (FNoCursorChangeDetection) return;
  if (PerformChangeDetection()) Resynchronize();
}

void TDataCursor::PrepareRead() {
  DrainIfStreaming();
  if (DataSession().StrictChangeDetection()) {
    ReadLockTable();
  } else {
    DetectChanges();
  }
  // Physical order selected without a refresh: its visible records are
  // built now, or the walk would find none.
  if (FVisibleRecordsStale) {
    FVisibleRecordsStale = false;
    if (NavigatesRecordOrder() && FFiltersInEffect) RefreshRangeAndFilters();
  }
}

void TDataCursor::Refresh() {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_REFRESH);
    request.PackPosition();
    request.Exchange();
    request.UnpackCursorInfo();
    return;
  }
  ReadLockTable();
  ReadUnlockTable();
}

void TDataCursor::ForceRefresh() {
  // A remote cursor's range, filters and position are the server's: its
  // refresh request brings them up to date there.
  if (IsRemote()) return Refresh();
  Resynchronize();
}

// --- Callbacks -------------------------------------------------------------------

void TDataCursor::SetSteppedProgressCallback(TClientData ClientData,
                                             pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = ClientData;
  FSteppedProgressCallback = Callback;
}

void TDataCursor::SetLogCallback(TClientData ClientData, pLogCallback Callback) {
  FLogClientData = ClientData;
  FLogCallback = Callback;
}

void TDataCursor::SetProgressCallback(TClientData ClientData, pProgressCallback Callback) {
  FProgressClientData = ClientData;
  FProgressCallback = Callback;
}

void TDataCursor::SetDataLostCallback(TClientData ClientData, pDataLostCallback Callback) {
  FDataLostClientData = ClientData;
  FDataLostCallback = Callback;
}

void TDataCursor::CheckCallbacks(TClientData NewClientData) {
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  if (FLogCallback != nullptr) FLogClientData = NewClientData;
  if (FProgressCallback != nullptr) FProgressClientData = NewClientData;
  if (FDataLostCallback != nullptr) FDataLostClientData = NewClientData;
  for (const auto& filter : FFilters) {
    if (filter->IsCallbackFilter()) filter->SetClientData(NewClientData);
  }
  if (FCacheErrorCallback != nullptr) FCacheErrorClientData = NewClientData;
}

void TDataCursor::DoSteppedProgress(std::string& Step, std::uint16_t PercentDone) {
  if (FSteppedProgressCallback != nullptr) {
    FSteppedProgressCallback(FSteppedProgressClientData, Step, PercentDone);
  }
}

void TDataCursor::DoLog(std::string_view LogMessage) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, std::string(LogMessage));
}

void TDataCursor::DoProgress(std::uint16_t PercentDone) {
  if (FProgressCallback != nullptr) FProgressCallback(FProgressClientData, PercentDone);
}

void TDataCursor::DoDataLost(std::uint8_t Cause, std::string& ContextInfo, bool& Continue,
                             bool& StopAsking) {
  if (FDataLostCallback != nullptr) {
    FDataLostCallback(FDataLostClientData, Cause, ContextInfo, Continue, StopAsking);
  }
}

// --- Header-backed properties ------------------------------------------------------

std::string TDataCursor::Description() {
  if (FIsOpen) return Table().Description();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.Description.Str();
}

double TDataCursor::LastUpdated() {
  if (FIsOpen) return Table().LastUpdated();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.LastUpdated + kLastUpdatedDelta;
}

bool TDataCursor::Encrypted() {
  if (FIsOpen) return Table().Encrypted();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.Encrypted != 0;
}

std::string TDataCursor::Password() {
  if (FIsOpen) return Table().Password();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return FClosedPassword;
}

TLocaleID TDataCursor::LocaleID() {
  if (FIsOpen) return FLocaleID;
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.LocaleID;
}

std::int32_t TDataCursor::IndexPageSize() {
  if (FIsOpen) return Table().IndexPageSize();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.IndexPageSize;
}

std::int32_t TDataCursor::BlobBlockSize() {
  if (FIsOpen) return Table().BlobBlockSize();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.BlobBlockSize;
}

std::uint16_t TDataCursor::UserMajorVersion() {
  if (FIsOpen) return Table().UserMajorVersion();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.UserMajorVersion;
}

std::uint16_t TDataCursor::UserMinorVersion() {
  if (FIsOpen) return Table().UserMinorVersion();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.UserMinorVersion;
}

std::string TDataCursor::VersionNum() {
  if (FIsOpen) return TDataEngine::VersionToStr(Table().VersionNum());
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return TDataEngine::VersionToStr(header.VersionNum);
}

std::int32_t TDataCursor::LastAutoIncID() {
  if (FIsOpen) return Table().GetLastAutoIncID();
  TDataHeader header;
  GetDataHeader(header, FClosedPassword);
  return header.LastAutoIncID;
}

void TDataCursor::SetLastAutoIncID(std::int32_t Value) {
  Table().SetLastAutoIncID(Value);
}

std::uint16_t TDataCursor::PhysicalRecordSize() const {
  return static_cast<std::uint16_t>(Table().RecordSize());
}

std::uint16_t TDataCursor::PhysicalFieldCount() const {
  return Table().FieldCount();
}

std::uint16_t TDataCursor::BlobFieldCount() const {
  return Table().BlobFieldCount();
}

std::int32_t TDataCursor::PhysicalRecordsUsed() const {
  return Table().PhysicalRecordsUsed();
}

std::int32_t TDataCursor::PhysicalPagesUsed() const {
  return Table().PhysicalPagesUsed();
}

std::int32_t TDataCursor::PhysicalBlocksUsed() const {
  return Table().PhysicalBlocksUsed();
}

std::int32_t TDataCursor::LastRecordID() const {
  return Table().GetLastRecordID();
}

void TDataCursor::SetLastRecordID(std::int32_t Value) {
  Table().SetLastRecordID(Value);
}

std::int32_t TDataCursor::LastBlobSignature() const {
  return Table().GetLastBlobSignature();
}

void TDataCursor::SetLastBlobSignature(std::int32_t Value) {
  Table().SetLastBlobSignature(Value);
}

std::int32_t TDataCursor::NextFreeRecordNumber() const {
  return Table().GetNextFreeRecordNumber();
}

void TDataCursor::SetNextFreeRecordNumber(std::int32_t Value) {
  Table().SetNextFreeRecordNumber(Value);
}

std::int32_t TDataCursor::TotalRecordCount() const {
  return Table().RecordCount();
}

void TDataCursor::SetTotalRecordCount(std::int32_t Value) {
  Table().SetRecordCount(Value);
}

std::uint16_t TDataCursor::ProgressPercent() const {
  return DataSession().ProgressPercent();
}

}  // namespace vortaq
