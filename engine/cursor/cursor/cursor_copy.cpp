// Emptying, copying and optimizing a whole table.
//
// CopyTable and OptimizeTable build the new table through a second cursor
// and share one record copy loop: the records this cursor sees, in its
// order, appended to the new table in physical order with their record IDs
// and auto-increment values, without key checks or triggers. OptimizeTable
// then swaps the new table in for the old one (core/tables/table_swap.h),
// so a crash at any point leaves one of the two whole.
//
// The record hash is kept as it was when the copied record has the
// source's stored layout. When fields were left out or calculated fields
// became stored ones, the kept hash would describe another record: the
// copy would fail every verification and every optimistic edit, so such
// records get a hash of their own.
#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/text/path_routines.h"

namespace vortaq {
namespace {

// Whether every key field of an index names a copied field (or the record
// ID or hash); the key fields are renumbered to the copy's numbers.
bool MapIndexForCopy(TIndexDefinition& Definition,
                     const std::vector<std::uint16_t>& TargetOfSourceNum) {
  const std::size_t count = IndexKeyFieldCount(Definition);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t number = GetKeyField(Definition.KeyFields, i);
    if (IsSystemFieldNum(number)) continue;
    if (number >= TargetOfSourceNum.size() || TargetOfSourceNum[number] == 0) return false;
    SetKeyField(Definition.KeyFields, i, TargetOfSourceNum[number]);
  }
  return true;
}

}  // namespace

// --- Emptying ------------------------------------------------------------------------------

TCreateTableParams TDataCursor::CreateParamsLikeThis() {
  TCreateTableParams params;
  params.LocaleID = LocaleID();
  params.UserMajorVersion = UserMajorVersion();
  params.UserMinorVersion = UserMinorVersion();
  params.Encrypted = Encrypted();
  params.Password = Password();
  params.Description = Description();
  params.IndexPageSize = IndexPageSize();
  params.BlobBlockSize = BlobBlockSize();
  params.TextIndexStopWords = &TextStopWords();
  params.TextIndexSpaceChars = TextSpaceChars();
  params.TextIndexIncludeChars = TextIncludeChars();
  return params;
}

void TDataCursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (!FIsOpen) RaiseError(VORTAQ_OSEBADF);
  if (IsRemote()) {
    RemoteEmptyTable();
    return;
  }
  // Loaded before the headers go, and written again at close.
  GetTextIndexParams();
  FreeAllBlobs(true, false);
  Table().EmptyTable();
  FKeysLeftOut = false;
  // An empty table has its primary index, which record order stood in for.
  if (FPrimaryInRecordOrder) {
    FPrimaryInRecordOrder = false;
    SelectIndex(kPrimaryIndexSlot);
    UpdateFiltersInEffect();
  }
  FTextParamsDirty = true;
  // Where the cuts wait for the table's next write, the parameters go with
  // them: written only at the close, a write in between would leave the
  // table without them.
  if (Table().KeepsDirtyBlocks()) WriteTextIndexParams();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::EmptyIndex() {
  RequireLocal();
  Table().EmptyIndex();
}

// --- The record copy loop ---------------------------------------------------------------------

std::int32_t TDataCursor::CopyRecordsInto(TDataCursor& Target,
                                          const std::vector<std::uint16_t>& SourceFields,
                                          bool KeepHash) {
  Target.OpenCursor(false, false);
  Target.SetSuppressRecordIDs(true);
  Target.SetSuppressTriggers(true);
  Target.SelectIndex(kPhysicalOrderIndexPos);
  std::vector<std::uint8_t> record(Target.RecordSize());
  std::vector<std::uint8_t> source(FRecordSize);
  std::vector<std::uint8_t> value;
  std::vector<std::uint8_t> contents;
  const std::int64_t total = GetRecordCount();
  const std::uint16_t step = Target.ProgressPercent();
  std::uint16_t last = 0;
  std::int32_t copied = 0;
  SetToBegin();
  while (GetNextRecord(source.data()) == kReadOK) {
    CalculateFields(source.data());
    Target.InitRecord(record.data());
    for (std::size_t j = 0; j < SourceFields.size(); ++j) {
      const auto to = static_cast<std::uint16_t>(j + 1);
      const std::uint16_t from = SourceFields[j];
      const TFieldDefinition& field = FFieldDefinitions[from - 1u];
      bool blank = false;
      GetField(from, source.data(), nullptr, blank);
      if (blank) {
        Target.PutField(to, record.data(), nullptr);
      } else if (field.DataType == ftBlob) {
        std::int32_t size = 0;
        OpenBlob(from, source.data(), kBlobRead, false, false, size);
        contents.resize(static_cast<std::size_t>(size));
        std::int32_t got = 0;
        if (size > 0) GetBlob(from, source.data(), 0, contents.data(), size, got, false);
        FreeBlob(from, source.data(), false, false);
        std::int32_t newSize = 0;
        Target.OpenBlob(to, record.data(), kBlobReadWrite, false, false, newSize);
        Target.TruncateBlob(to, record.data(), 0, false);
        if (got > 0) Target.PutBlob(to, record.data(), 0, contents.data(), got, false);
      } else {
        value.assign(static_cast<std::size_t>(field.DataSize) + 1, 0);
        GetField(from, source.data(), value.data(), blank);
        Target.PutField(to, record.data(), value.data());
      }
    }
    FreeAllBlobs(false, false);
    PutRecordID(record.data(), GetRecordID(source.data()));
    PutRecordHash(record.data(), RecordHashOf(source.data()));
    try {
      Target.AppendRecord(record.data(), false, !KeepHash, true, true, false);
    } catch (...) {
      Target.FreeAllBlobs(true, false);
      throw;
    }
    Target.FreeAllBlobs(true, false);
    ++copied;
    StepProgress(copied, total, step, last);
  }
  if (last != 100) DoProgress(100);
  Target.SetLastAutoIncID(LastAutoIncID());
  Target.SetLastRecordID(LastRecordID());
  Target.CloseCursor(false);
  return copied;
}

// --- CopyTable ---------------------------------------------------------------------------------

void TDataCursor::CopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                            bool CopyIndexes, bool SendProgress) {
  CheckTransaction();
  if (!FIsOpen) RaiseError(VORTAQ_OSEBADF);
  if (IsRemote()) {
    RemoteCopyTable(NewDataDirectoryName, NewTableName, CopyIndexes, SendProgress);
    return;
  }
  TDataSession& session = DataSession();
  std::string name = RemoveTrailingBackslashes(NewDataDirectoryName);
  TDataDirectory* destination = nullptr;
  if (session.IsServer()) {
    name = name.empty() ? FDataDirectory->Name() : TrimBackslashes(name);
    std::string path;
    session.DoGetPath(name, path);
    destination = session.OpenDataDirectory(name, path, false, false, true);
    try {
      std::uint32_t rights = 0;
      session.DoGetRights(name, rights);
      destination->SetServerRights(rights);
      session.DoCheckRights(destination, drCreate);
    } catch (...) {
      session.CloseDataDirectory(destination, false);
      throw;
    }
  } else if (name.empty()) {
    destination =
        FDataDirectory->InMemory()
            ? session.OpenDataDirectory(FDataDirectory->Name(), "", false, false, true)
            : session.OpenDataDirectory("", FDataDirectory->Directory(), false, false, false);
  } else if (IsMemoryDirectory(name)) {
    name = TrimBackslashes(name);
    std::string path;
    session.DoGetPath(name, path);
    destination = session.OpenDataDirectory(name, path, false, false, true);
  } else {
    destination = session.OpenDataDirectory("", name, false, false, false);
  }

  ReadLockTable();
  std::exception_ptr failure;
  try {
    // The fields: every visible one, calculated ones stored.
    std::vector<TFieldDefinition> fields;
    std::vector<std::uint16_t> sourceFields;
    std::uint16_t highest = 0;
    for (const TFieldDefinition& field : FFieldDefinitions) {
      highest = std::max(highest, field.FieldNum);
    }
    std::vector<std::uint16_t> targetOfSourceNum(static_cast<std::size_t>(highest) + 1, 0);
    for (std::uint16_t position = 1; position <= FFieldCount; ++position) {
      const TFieldDefinition& field = FFieldDefinitions[position - 1u];
      if (field.Hidden != 0) continue;
      TFieldDefinition copy = field;
      copy.ExpressionField = 0;
      copy.ExpressionTokens = 0;
      copy.FieldNum = static_cast<std::uint16_t>(fields.size() + 1);
      targetOfSourceNum[field.FieldNum] = copy.FieldNum;
      fields.push_back(copy);
      sourceFields.push_back(position);
    }
    std::vector<TFieldDefinition*> fieldList;
    for (TFieldDefinition& field : fields) fieldList.push_back(&field);
    const bool sameLayout = !FHasExpressionFields && fields.size() == PhysicalFieldCount() &&
                            fields.size() == FFieldCount;

    // The indexes whose key fields were all copied, in their order; a
    // primary index that cannot come leaves the automatic one in slot 0.
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    std::array<TIndexDefinition*, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    std::uint8_t indexCount = 0;
    if (CopyIndexes) {
      std::uint8_t next = 0;
      for (int position = 0; position <= GetIndexCount(); ++position) {
        TIndexDefinition copy = *Table().GetIndexDefinition(static_cast<std::uint8_t>(position));
        const bool copied = MapIndexForCopy(copy, targetOfSourceNum);
        if (copied) indexes[next] = copy;
        if (copied || position == 0) ++next;
      }
      indexCount = static_cast<std::uint8_t>(next - 1);
      TIndexDefinition text = *Table().GetIndexDefinition(kTextIndexSlot);
      if (MapIndexForCopy(text, targetOfSourceNum)) indexes[kTextIndexSlot] = text;
    }

    const TCreateTableParams params = CreateParamsLikeThis();

    TDataCursor target(*destination);
    target.SetTableName(NewTableName);
    target.SetErrorTableName(ProperTableName());
    target.SetExclusive(true);
    target.CreateTable(params, true, static_cast<std::uint16_t>(fieldList.size()), fieldList,
                       indexCount, TIndexDefinitionList(indexList), false);
    CopyRecordsInto(target, sourceFields, sameLayout);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    ReadUnlockTable();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  session.CloseDataDirectory(destination, false);
  if (failure) std::rethrow_exception(failure);
}

// --- OptimizeTable -------------------------------------------------------------------------------

std::int32_t TDataCursor::OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                                        bool SendProgress) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) {
    // The server does not report the count.
    RemoteOptimizeTable(OptimizeIndexName, SuppressBackups, SendProgress);
    return 0;
  }
  OpenCursor(false, false);
  std::int32_t written = 0;
  std::exception_ptr failure;
  TDataDirectory* work = nullptr;
  try {
    SetIndexName(OptimizeIndexName);
    work = OpenWorkDirectory(true);
    std::string stagedName;
    {
      std::vector<TFieldDefinition> fields;
      std::vector<std::uint16_t> sourceFields;
      for (std::uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
        fields.push_back(*Table().GetFieldDefinitionByPos(static_cast<std::int16_t>(position)));
        sourceFields.push_back(position);
      }
      std::vector<TFieldDefinition*> fieldList;
      for (TFieldDefinition& field : fields) fieldList.push_back(&field);
      std::array<TIndexDefinition, kIndexSlots> indexes{};
      std::array<TIndexDefinition*, kIndexSlots> indexList{};
      const std::uint8_t indexCount = GetIndexCount();
      for (std::size_t i = 0; i < kIndexSlots; ++i) {
        indexList[i] = &indexes[i];
        if (i <= indexCount || i == kTextIndexSlot) {
          indexes[i] = *Table().GetIndexDefinition(static_cast<std::uint8_t>(i));
        }
      }
      const TCreateTableParams params = CreateParamsLikeThis();

      TDataCursor fresh(*work);
      fresh.SetTableName(work->GetTempDataTableName());
      stagedName = fresh.TableName();
      fresh.SetErrorTableName(ProperTableName());
      fresh.SetTemporary(false);
      fresh.SetExclusive(true);
      fresh.CreateTable(params, true, static_cast<std::uint16_t>(fieldList.size()), fieldList,
                        indexCount, TIndexDefinitionList(indexList), false);
      written = CopyRecordsInto(fresh, sourceFields, true);
    }
    SwapInTable(*work, stagedName, !SuppressBackups);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    CloseCursor(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (work != nullptr) DataSession().CloseDataDirectory(work, false);
  if (failure) std::rethrow_exception(failure);
  return written;
}

}  // namespace vortaq
