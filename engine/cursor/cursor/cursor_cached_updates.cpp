// Cached updates: a private copy of the records a cursor sees, edited in
// place of the table and applied to it in one pass.
//
// The real cursor owns the copy: a temporary, exclusive table in its
// session's private folder, opened through a directory of a private engine session
// of its own, so that the copy's locks and transactions never meet the
// table's. The copy is filled by a copy stream (record numbers, IDs and
// hashes kept: each record remembers its physical number in the real
// table); edits through the copy's cursor mark their records (3 inserted
// or modified, 1 deleted; an inserted record has number 0); applying sends
// the marked records as a change stream to the real cursor, whose
// cache-error callback decides about each failure. The copy lives until
// the real cursor closes; refilling it drops unapplied changes.
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"

namespace vortaq {
namespace {

constexpr std::uint16_t kRecordIDField = 0xFFFF;
constexpr std::uint16_t kRecordHashField = 0xFFFE;

// Whether every key field of an index names a field the copy has.
bool KeyFieldsPresent(const TIndexDefinition& Index, const std::vector<TFieldDefinition>& Fields) {
  for (std::size_t k = 0; k < Index.KeyFieldCount && k < kMaxKeyFields; ++k) {
    const std::uint16_t number = Index.KeyFields.Fields[k];
    if (number == kRecordIDField || number == kRecordHashField) continue;
    bool found = false;
    for (const TFieldDefinition& field : Fields) found = found || field.FieldNum == number;
    if (!found) return false;
  }
  return true;
}

std::string PrivateCopyPassword() {
  std::random_device random;
  std::string password;
  for (int i = 0; i < 24; ++i) password += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
  return password;
}

}  // namespace

bool TDataCursor::IndexExists(std::string_view NewName) {
  return Table().IndexExists(NewName);
}

void TDataCursor::SelectCachedIndex(TDataCursor& Copy) {
  if (IsPhysicalNavigation()) {
    Copy.SelectIndex(kPhysicalOrderIndexPos);
    return;
  }
  const std::uint8_t count = Copy.Table().IndexCount();
  for (std::uint8_t pos = 0; pos <= count; ++pos) {
    const TIndexDefinition* index = Copy.GetIndexDefinition(pos);
    if (index != nullptr && AnsiSameText(index->IndexName.View(), IndexName())) {
      Copy.SelectIndex(pos);
      return;
    }
  }
  Copy.SelectIndex(kPrimaryIndexSlot);
}

void TDataCursor::SetCacheErrorCallback(TClientData ClientData,
                                        pCacheErrorCallback CacheErrorCallback) {
  FCacheErrorClientData = ClientData;
  FCacheErrorCallback = CacheErrorCallback;
}

void TDataCursor::CacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                             std::uint8_t* OldRecordBuffer, const std::exception& E,
                             std::uint8_t OperationType, bool Retrying, std::uint8_t& Response) {
  Response = 0;
  if (FCacheErrorCallback != nullptr) {
    FCacheErrorCallback(FCacheErrorClientData, RecordNumber, FRecordSize, RecordBuffer,
                        OldRecordBuffer, E, OperationType, Retrying, Response);
  }
  if (!IsRemote() && BlobFieldCount() > 0 && OldRecordBuffer != nullptr) {
    FreeRecordBlobs(OldRecordBuffer, false);
  }
}

TDataCursor* TDataCursor::GetCachedUpdatesCursor() {
  if (FCacheDataCursor == nullptr) {
    TDataEngine& engine = DataSession().Engine();
    std::string addedPassword;
    try {
      // The private folder is this session's (the application points it
      // at its scratch folder); a new session's own is the system's.
      const std::string privateDirectory = DataSession().PrivateDirectory();
      if (FCacheDataSession == nullptr) {
        FCacheDataSession = engine.StartDataSession();
        FCacheDataSession->SetPrivateDirectory(privateDirectory);
      }
      if (FCacheDataDirectory == nullptr) {
        FCacheDataDirectory = FCacheDataSession->OpenPrivateDataDirectory();
      }
      auto copy = std::make_unique<TDataCursor>(*FCacheDataDirectory);

      std::vector<TFieldDefinition> fields;
      for (std::uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
        const TFieldDefinition& field = *GetPhysicalFieldDefinitionByPos(pos);
        if (field.Hidden == 0) fields.push_back(field);
      }
      std::vector<TFieldDefinition*> fieldList;
      for (TFieldDefinition& field : fields) fieldList.push_back(&field);

      // The primary index when the copy has its fields (else the default
      // one of record IDs), then the secondary ones that it has, packed.
      std::array<TIndexDefinition, kIndexSlots> indexes{};
      std::array<TIndexDefinition*, kIndexSlots> indexList{};
      for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
      const std::uint8_t indexCount = Table().IndexCount();
      std::uint8_t copied = 0;
      for (std::uint8_t pos = 0; pos <= indexCount; ++pos) {
        const TIndexDefinition* index = GetIndexDefinition(pos);
        if (index == nullptr || !KeyFieldsPresent(*index, fields)) continue;
        if (pos == kPrimaryIndexSlot) {
          indexes[0] = *index;
        } else {
          indexes[++copied] = *index;
        }
      }
      if (const TIndexDefinition* text = GetIndexDefinition(kTextIndexSlot);
          text != nullptr && KeyFieldsPresent(*text, fields)) {
        indexes[kTextIndexSlot] = *text;
      }

      copy->SetTableName(
          StripFileExt(FCacheDataDirectory->GetTempDataTableName(), engine.DataExtension()));
      copy->SetErrorTableName(ProperTableName());
      copy->SetCachedUpdates(true);
      copy->SetTemporary(true);
      copy->SetExclusive(true);
      copy->SetSuppressTriggers(true);

      TCreateTableParams params = CreateParamsLikeThis();
      if (!params.Encrypted) params.Password.clear();
      // A remote session leaves table passwords with the server; the copy
      // is still enciphered, with a key nobody else needs.
      if (params.Encrypted && params.Password.empty()) params.Password = PrivateCopyPassword();
      params.LastAutoIncID = LastAutoIncID();
      // Only for as long as the copy is made and opened.
      if (params.Encrypted && !FCacheDataSession->CheckForPassword(params.Password)) {
        FCacheDataSession->AddPassword(params.Password);
        addedPassword = params.Password;
      }
      // Opened as it is made: a temporary table's files go with their last
      // close.
      copy->CreateTable(params, true, static_cast<std::uint16_t>(fieldList.size()), fieldList,
                        copied, indexList, true);
      if (!addedPassword.empty()) {
        FCacheDataSession->DeletePassword(addedPassword);
        addedPassword.clear();
      }
      SelectCachedIndex(*copy);
      if (FResultSet && FSourceTable) {
        std::vector<TFieldDefinition> logical;
        std::vector<TExpToken*> trees;
        for (std::uint16_t pos = 1; pos <= FFieldCount; ++pos) {
          const TFieldDefinition& field = *GetFieldDefinitionByPos(pos);
          if (field.Hidden != 0) continue;
          logical.push_back(field);
          trees.push_back(GetFieldExpression(pos));
        }
        std::vector<TFieldDefinition*> logicalList;
        for (TFieldDefinition& field : logical) logicalList.push_back(&field);
        copy->SetFieldMapping(static_cast<std::uint16_t>(logicalList.size()), logicalList, trees);
      }
      FCacheDataCursor = std::move(copy);
    } catch (...) {
      if (!addedPassword.empty() && FCacheDataSession != nullptr) {
        FCacheDataSession->DeletePassword(addedPassword);
      }
      FreeCachedUpdates();
      throw;
    }
  }
  PopulateCachedUpdates();
  return FCacheDataCursor.get();
}

void TDataCursor::PopulateCachedUpdates() {
  TDataCursor* copy = FCacheDataCursor.get();
  if (copy == nullptr) return;
  copy->SetCachedUpdates(false);
  copy->FFillingCache = true;
  try {
    std::vector<std::uint8_t> stream;
    SaveToStream(stream, kStreamCopy, false);
    copy->EmptyTable();
    copy->LoadFromStream(stream.data(), static_cast<std::int32_t>(stream.size()), kStreamCopy,
                         false, false);
    copy->SetLastAutoIncID(LastAutoIncID());
  } catch (...) {
    copy->FFillingCache = false;
    copy->SetCachedUpdates(true);
    try {
      copy->ForceRefresh();
    } catch (...) {
      // The fill's own failure is the one to report.
    }
    throw;
  }
  copy->FFillingCache = false;
  copy->SetCachedUpdates(true);
  copy->ForceRefresh();
}

void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool /*SendErrors*/) {
  if (!FCachedUpdates) return;
  std::vector<std::uint8_t> stream;
  SaveToStream(stream, kStreamChanges, false);
  // A server asks the real cursor's callback only when told to; without
  // it, a remote apply would fail at the first conflict the callback was
  // set to answer.
  DestCursor.LoadFromStream(stream.data(), static_cast<std::int32_t>(stream.size()), kStreamChanges,
                            false, DestCursor.FCacheErrorCallback != nullptr);
}

void TDataCursor::FreeCachedUpdates() {
  if (FCacheDataCursor != nullptr) {
    try {
      FCacheDataCursor->CloseCursor(true);
    } catch (...) {
      // The copy goes whatever its close reports.
    }
    FCacheDataCursor.reset();
  }
  if (FCacheDataDirectory != nullptr) {
    FCacheDataSession->CloseDataDirectory(FCacheDataDirectory, false);
    FCacheDataDirectory = nullptr;
  }
  if (FCacheDataSession != nullptr) {
    DataSession().Engine().CloseDataSession(FCacheDataSession);
    FCacheDataSession = nullptr;
  }
}

}  // namespace vortaq
