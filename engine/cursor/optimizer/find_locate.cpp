// Looking a record up: Find on the current index (a key or a record's
// key, exact, nearest, or over its leading part), the lighter ExactFind
// and CompareFind of the SQL engine, and Locate by field values through an
// index whose leading fields they are, or else through a temporary
// filter; and the choice and comparison of index definitions.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/filters/filter.h"
#include "cursor/optimizer/optimizer.h"
#include "../indexes/scratch_key.h"
#include "library/expression/exp_tree.h"

namespace vortaq {
namespace {

// The read lock that PrepareRead may take goes with the call, also on
// error.
struct TReadUnlock {
  // Held by reference, so the guard must not outlive its cursor. Find and Locate create it as a
  // local straight after PrepareRead, and each later return or exception then passes through the
  // destructor.
  TDataCursor& Cursor;
  ~TReadUnlock() { Cursor.ReadUnlockTable(); }
};

}  // namespace

// --- Search lengths ----------------------------------------------------------------------

std::int32_t TDataCursor::GetCompareLength(std::int32_t FieldCount,
                                           std::int32_t PartialLength) const {
  // Adds up the key bytes to compare: the size of each whole field plus one byte, then the partial
  // text plus one byte. One whole field of key size 4 and a partial length of 3 give (4 + 1) + (3
  // + 1) = 9. Surplus fields are ignored and the sum is capped at FKeySize, so a comparison cannot
  // run past the key.
  std::int32_t length = 0;
  const std::int32_t count = std::min<std::int32_t>(FieldCount, FKeyFieldCount);
  for (std::int32_t i = 0; i < count; ++i) length += KeyFieldSize(static_cast<std::uint8_t>(i)) + 1;
  if (PartialLength > 0) length += PartialLength + 1;
  return std::min<std::int32_t>(length, FKeySize);
}

// Decides between comparing part of the key and searching the full key. On a unique index of three
// fields, a count of 2 is partial, while 3, or 0 without a partial length, is a full search. A
// non-unique index takes the partial path whatever the count.
bool TDataCursor::IsPartialSearch(std::int32_t SearchFieldCount, std::int32_t PartialLength) const {
  return (SearchFieldCount > 0 && SearchFieldCount < FKeyFieldCount) || !FKeyUnique ||
         (SearchFieldCount == 0 && PartialLength > 0);
}

// Searches for the nearest key and then checks for itself whether the leading CompareLength bytes
// agree, since a nearest search may stop on a key that differs. The caller's Key is changed, and
// CompareLength is handed back so that the same prefix can be compared again after the cursor has
// settled.
bool TDataCursor::SearchPartialKey(std::uint8_t* Key, std::int32_t SearchFieldCount,
                                   std::int32_t PartialLength, std::int32_t& CompareLength) {
  // All key fields of a non-unique index when none are named.
  const std::int32_t fields =
      SearchFieldCount == 0 && PartialLength == 0 ? FKeyFieldCount : SearchFieldCount;
  CompareLength = GetCompareLength(fields, PartialLength);
  // The length has to be known first, as it marks where the searched part of the key ends. The
  // search runs on the filled key.
  FillKeyLow(Key, CompareLength);
  SearchKey(Key, true, false);
  // An empty table or an empty view has no current key to compare, so this test comes before
  // GetCurrentKey.
  if (GetRecordCount() <= 0 || (FBOF && FEOF)) return false;
  const std::uint8_t* current = GetCurrentKey();
  return current != nullptr && CompareKeys(current, Key, CompareLength) == 0;
}

// Brings the cursor to rest on a record after a key search. It looks forward first; if that runs
// off the end, it restarts at the last key and looks backward. The cursor may therefore finish on
// a different record from the one the search hit, which is why callers compare the key again
// afterwards.
void TDataCursor::SettleAfterSearch() {
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  if (FEOF) {
    SetToLastKey();
    RefreshCurrentRecord(kDirectionBackward);
    VerifyCurrentRecord(kDirectionBackward);
  }
}

// --- Find ------------------------------------------------------------------------------------

bool TDataCursor::Find(bool KeyProvided, const std::uint8_t* Buffer, std::int32_t SearchFieldCount,
                       bool IsSoftSeek, std::int32_t PartialLength, std::uint8_t* NewRecordBuffer) {
  if (Buffer == nullptr) return false;
  if (IsRemote()) {
    // The reply's record is unpacked into the current record's buffer, so that buffer must exist
    // before anything is sent.
    if (FCurrentRecord == nullptr) RaiseError(VORTAQ_OSEBADF);
    std::array<std::uint8_t, kKeyBufferSize> key{};
    if (KeyProvided) {
      std::memcpy(key.data(), Buffer, FKeySize);
    } else {
      // The key is computed on this side in both cases, so the request has one form: a finished
      // key of FKeySize bytes.
      GetKeyValues(Buffer, key.data());
    }
    TCursorRequest request(*this, REQUEST_FIND);
    request.PackPosition();
    request.Pack(key.data(), FKeySize);
    request.PackInt32(SearchFieldCount);
    request.PackBoolean(IsSoftSeek);
    request.PackWord(static_cast<std::uint16_t>(PartialLength));
    request.PackBoolean(NewRecordBuffer != nullptr);
    request.Exchange();
    // The reply is read in a fixed order: the found flag, the cursor information, then the record
    // if one was asked for. The flag sent as NewRecordBuffer != nullptr decides whether that last
    // part is expected.
    const bool found = request.UnpackBoolean();
    request.UnpackCursorInfo();
    if (NewRecordBuffer != nullptr) {
      request.UnpackRecord(FCurrentRecord->Buffer());
      std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
    }
    return found;
  }
  EndRecordOrderStandIn();
  PrepareRead();
  TReadUnlock unlock{*this};
  ZeroScratchKeysOnce();
  const TScratchKey key(FSearchKey, FSearchKeyInUse, FKeySize);
  if (KeyProvided) {
    // Copied because a partial search overwrites the key it is given, and Buffer is the caller's
    // constant data.
    std::memcpy(key.data(), Buffer, FKeySize);
  } else {
    GetKeyValues(Buffer, key.data());
  }
  bool result;
  // The whole key is the default for the later comparison; only SearchPartialKey shortens it.
  std::int32_t compareLength = FKeySize;
  if (IsPartialSearch(SearchFieldCount, PartialLength)) {
    result = SearchPartialKey(key.data(), SearchFieldCount, PartialLength, compareLength);
  } else {
    result = SearchKey(key.data(), IsSoftSeek, false);
  }
  SettleAfterSearch();
  // The record left after verification must still match.
  if (result && !IsSoftSeek) result = CompareCurrentRecordToKey(key.data(), compareLength);
  // Filled whether or not the search matched, with the record the cursor came to rest on. Callers
  // must go by the return value and not by the buffer.
  if (NewRecordBuffer != nullptr) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  }
  return result;
}

// Does without the settling and the second comparison that Find performs. A miss returns before
// the record is refreshed and leaves NewRecordBuffer untouched.
bool TDataCursor::ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer) {
  RequireLocal();
  if (Buffer == nullptr) return false;
  EndRecordOrderStandIn();
  std::array<std::uint8_t, kKeyBufferSize> key{};
  GetKeyValues(Buffer, key.data());
  if (!ExactSearchKey(key.data())) return false;
  RefreshCurrentRecord(kDirectionNone);
  if (NewRecordBuffer != nullptr) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  }
  return true;
}

bool TDataCursor::CompareFind(const std::uint8_t* Buffer, std::int32_t SearchFieldCount) {
  RequireLocal();
  if (Buffer == nullptr) return false;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  GetKeyValues(Buffer, key.data());
  bool result;
  // Only the field count matters here, not whether the index is unique as in Find. A count of 0,
  // or one that covers all key fields, goes to the full key search below.
  if (SearchFieldCount > 0 && SearchFieldCount < FKeyFieldCount) {
    const std::int32_t compareLength = GetCompareLength(SearchFieldCount, 0);
    FillKeyLow(key.data(), compareLength);
    SearchKey(key.data(), true, false);
    const std::uint8_t* current = (FBOF && FEOF) ? nullptr : GetCurrentKey();
    // Accepts a current key that compares below the searched prefix as well as one equal to it,
    // where SearchPartialKey accepts equality alone.
    result = current != nullptr && CompareKeys(current, key.data(), compareLength) <= 0;
  } else {
    result = SearchKey(key.data(), true, false);
  }
  // Past the end there is no record to refresh, so the cursor steps back to the last key. The
  // result was fixed beforehand and is not affected.
  if (FEOF) SetToLastKey();
  RefreshCurrentRecord(kDirectionNone);
  return result;
}

// --- Index choice ------------------------------------------------------------------------------

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& FirstIndexDefinition,
                                          const TIndexDefinition& SecondIndexDefinition,
                                          bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  // The comparison is not symmetric: it walks the fields of the first definition and asks the
  // second for the same ones in the same places. With PartialFieldsMatch, a first of (A) matches a
  // second of (A, B), but (A, B) does not match (A).
  const TIndexDefinition& first = FirstIndexDefinition;
  const TIndexDefinition& second = SecondIndexDefinition;
  if (!PartialFieldsMatch && first.KeyFieldCount != second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && first.KeyDescending != second.KeyDescending) return false;
  // Case sensitivity counts only if one of the compared fields is a string. For two integer fields
  // the indexes match even when their case flags differ.
  bool text = false;
  for (std::size_t i = 0; i < kMaxKeyFields; ++i) {
    const std::uint16_t number = GetKeyField(first.KeyFields, i);
    // Field number 0 ends the list, so trailing fields of the second definition are never looked
    // at.
    if (number == 0) break;
    if (!IsSystemFieldNum(number)) {
      const TFieldDefinition* field = FilterFieldDefinition(number);
      text = text || (field != nullptr && field->DataType == ftString);
    }
    if (GetKeyField(second.KeyFields, i) != number) return false;
    if (DescendingFieldsMatch &&
        IsDescendingKeyField(first, i) != IsDescendingKeyField(second, i)) {
      return false;
    }
  }
  return !text || first.KeyCaseInsensitive == second.KeyCaseInsensitive;
}

bool TDataCursor::IndexAvailableForFields(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                                          bool IsCaseInsensitive, bool MatchDescending,
                                          std::uint8_t& AvailableIndexPos) {
  // Builds a definition from the wanted fields and takes the first index that starts with them, in
  // order of position. AvailableIndexPos is written only on success.
  TIndexDefinition wanted{};
  const std::uint16_t count = std::min<std::uint16_t>(NumberOfFields, kMaxKeyFields);
  for (std::uint16_t i = 0; i < count; ++i)
    SetKeyField(wanted.KeyFields, i, GetKeyField(Fields, i));
  wanted.KeyFieldCount = static_cast<std::uint8_t>(count);
  wanted.KeyCaseInsensitive = IsCaseInsensitive ? 1 : 0;
  TDataTable& table = Table();
  // The bound is inclusive: an IndexCount of 2 tries positions 0, 1 and 2. The cap keeps the text
  // index slot out of the choice.
  const std::uint8_t last = std::min<std::uint8_t>(table.IndexCount(), kTextIndexSlot - 1);
  for (std::uint8_t pos = 0; pos <= last; ++pos) {
    if (CompareIndexDefinitions(wanted, *table.GetIndexDefinition(pos), true, MatchDescending)) {
      AvailableIndexPos = pos;
      return true;
    }
  }
  return false;
}

// --- Locate ------------------------------------------------------------------------------------

bool TDataCursor::Locate(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                         const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                         std::int32_t LastPartialLength, std::uint8_t* NewRecordBuffer) {
  if (RecordBuffer == nullptr || NumberOfFields == 0) return false;
  if (IsRemote()) {
    if (FCurrentRecord == nullptr) RaiseError(VORTAQ_OSEBADF);
    // Fields is sent as a block of fixed size, so a count beyond its capacity is refused before
    // the request is built.
    if (NumberOfFields > kMaxKeyFields) RaiseError(VORTAQ_UNCOMPRESS);
    TCursorRequest request(*this, REQUEST_LOCATE);
    request.PackPosition();
    request.PackWord(NumberOfFields);
    static_assert(sizeof(Fields) == 256);
    request.Pack(&Fields, sizeof(Fields));
    request.PackRecord(RecordBuffer);
    request.PackBoolean(IsCaseInsensitive);
    request.PackWord(static_cast<std::uint16_t>(LastPartialLength));
    request.PackBoolean(NewRecordBuffer != nullptr);
    request.Exchange();
    const bool found = request.UnpackBoolean();
    request.UnpackCursorInfo();
    if (NewRecordBuffer != nullptr) {
      request.UnpackRecord(FCurrentRecord->Buffer());
      // Unlike Find, the caller's buffer is filled only on a match. The record is still unpacked
      // either way, because it was asked for.
      if (found) std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
    }
    return found;
  }
  PrepareRead();
  TReadUnlock unlock{*this};
  // A failed look-up goes back to where the cursor stood.
  std::array<std::uint8_t, kKeyBufferSize> bookmark{};
  // Taken before either look-up moves the cursor or switches its index.
  GetBookmark(bookmark.data());
  std::uint8_t pos = 0;
  bool result;
  // With a range in effect only the current index will do; if another one fits, the search goes
  // through the filter instead.
  if (IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, pos) &&
      (!FRangeInEffect || pos == FIndexPos)) {
    // With a partial length the last field is taken out of the whole-field count and compared by
    // its leading part. Three fields and a length of 5 become a count of 2 plus 5 characters; a
    // single field becomes a count of 0 plus 5.
    result = LastPartialLength > 0
                 ? LocateByIndex(pos, RecordBuffer, NewRecordBuffer, LastPartialLength, true,
                                 NumberOfFields - 1)
                 : LocateByIndex(pos, RecordBuffer, NewRecordBuffer, 0, false, NumberOfFields);
  } else {
    result = LocateByFilter(NumberOfFields, Fields, NewRecordBuffer, LastPartialLength,
                            IsCaseInsensitive, RecordBuffer);
  }
  if (!result) SetToBookmark(bookmark.data(), true, true);
  return result;
}

bool TDataCursor::LocateByIndex(std::uint8_t IndexPos, const std::uint8_t* RecordBuffer,
                                std::uint8_t* NewRecordBuffer, std::int32_t PartialLength,
                                bool Nearest, std::int32_t FieldCount) {
  RequireLocal();
  // The record found is searched again in the cursor's own order by key.
  EndRecordOrderStandIn();
  const std::uint8_t current = FIndexPos;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  std::int32_t compareLength = 0;
  bool result;
  {
    // The inner scope ends before the second search below, so the cursor's own index is selected
    // again by then, also if the search throws. Everything that compares against this key must
    // stay inside, since the key is built for the index at IndexPos.
    struct TRestore {
      TDataCursor& Cursor;
      std::uint8_t IndexPos;
      ~TRestore() { Cursor.SelectIndex(IndexPos); }
    } restore{*this, current};
    SelectIndex(IndexPos);
    GetKeyValues(RecordBuffer, key.data());
    compareLength = FKeySize;
    if (IsPartialSearch(FieldCount, PartialLength)) {
      result = SearchPartialKey(key.data(), FieldCount, PartialLength, compareLength);
    } else {
      result = SearchKey(key.data(), Nearest, false);
    }
    SettleAfterSearch();
    // Only a record that still matches after verification counts.
    if (result) result = !(FBOF && FEOF) && CompareCurrentRecordToKey(key.data(), compareLength);
  }
  // When the search already ran on the cursor's own index, its position stands. Otherwise the key
  // is rebuilt from the found record, and FKeySize is now that of the restored index.
  if (result && IndexPos != current) {
    // The same record in the cursor's own order.
    GetKeyValues(FCurrentRecord->Buffer(), key.data());
    SearchKey(key.data(), true, false);
    result = CompareCurrentRecordToKey(key.data(), FKeySize);
  }
  if (result && NewRecordBuffer != nullptr) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  }
  return result;
}

// Builds one equality per field and joins them from the left: fields A, B and C give ((A AND B)
// AND C). The caller owns the returned tree. Without fields it would be null, which Locate rules
// out by refusing a count of 0.
TExpToken* TDataCursor::BuildLocateTree(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                                        const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                        std::int32_t LastPartialLength) {
  TExpTokenTreePtr tree;
  for (std::uint16_t i = 0; i < NumberOfFields; ++i) {
    const std::uint16_t number = GetKeyField(Fields, i);
    const TFieldDefinition& field = *GetFieldDefinition(number);
    TExpTokenTreePtr compare(new TExpToken);
    compare->TokenType = etCOMPARE;
    compare->TokenOperator = eoEQ;
    // One character, not a literal: GCC 12 misreads a literal assigned to a
    // fresh token's text (-Wstringop-overflow).
    compare->TokenLiteral.assign(1, '=');
    compare->DataType = ftBoolean;
    compare->SetDataSize(2);
    compare->CaseInsensitive = IsCaseInsensitive;
    auto* column = new TExpToken;
    // Hung under its comparison at once, so that the new token belongs to the tree before anything
    // further is done with it.
    compare->LeftExpToken = column;
    column->UpperExpToken = compare.get();
    column->TokenType = etFIELD;
    column->TokenOperator = eoFIELD;
    column->FieldName.Assign(field.FieldName.Str());
    column->FieldNumber = field.FieldNum;
    column->DataType = field.DataType;
    column->SubType = field.SubType;
    column->DataDecimals = field.DataDecimals;
    column->SetDataSize(field.DataSize);
    auto* constant = new TExpToken;
    compare->RightExpToken = constant;
    constant->UpperExpToken = compare.get();
    constant->TokenType = etCONST;
    constant->TokenOperator = eoCONST;
    constant->DataType = field.DataType;
    constant->SubType = field.SubType;
    constant->DataDecimals = field.DataDecimals;
    constant->SetDataSize(field.DataSize);
    bool blank = true;
    GetField(number, RecordBuffer, constant->Value(), blank);
    // A blank field makes the constant null instead of an empty or zero value.
    constant->IsNull = blank;
    if (field.DataType == ftString) {
      // A text's size is its length and terminator.
      const auto length = static_cast<std::int32_t>(
          strnlen(constant->ValueText(), static_cast<std::size_t>(field.DataSize)));
      // "Smith" in a field of size 20 gets length 5 and size 6. The scan stops at the field's
      // size, so text that fills all 20 bytes gets size 21 and its terminator at index 20; the
      // size is therefore raised before the terminator is written.
      constant->SetDataSize(length + 1);
      constant->Value()[length] = 0;
      // The partial length applies to the last field alone, and only if that is a string.
      if (i + 1 == NumberOfFields) compare->PartialLength = LastPartialLength;
    }
    if (!tree) {
      tree = std::move(compare);
      continue;
    }
    TExpTokenTreePtr both(new TExpToken);
    both->TokenType = etBINARY;
    both->TokenOperator = eoAND;
    both->TokenLiteral = "AND";
    both->DataType = ftBoolean;
    both->SetDataSize(2);
    both->LeftExpToken = tree.release();
    both->RightExpToken = compare.release();
    // Upward links are set once both sides hang under the new node; the left side may itself be an
    // earlier AND.
    both->LeftExpToken->UpperExpToken = both.get();
    both->RightExpToken->UpperExpToken = both.get();
    tree = std::move(both);
  }
  return tree.release();
}

bool TDataCursor::LocateByFilter(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                                 std::uint8_t* NewRecordBuffer, std::int32_t LastPartialLength,
                                 bool IsCaseInsensitive, const std::uint8_t* RecordBuffer) {
  RequireLocal();
  TExpTokenTreePtr tree(
      BuildLocateTree(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength));
  TAddFilterOptions options;
  options.FreeTokens = true;
  options.UseExisting = true;
  options.CalculateCosts = true;
  options.CaseInsensitive = IsCaseInsensitive;
  options.NoPartialMatch = false;
  TFilter* filter = nullptr;
  AddFilter(0, nullptr, tree.get(), nullptr, options, filter);
  // Given up only after AddFilter has returned, since FreeTokens passes the tokens to the filter.
  // Until then the local pointer still holds the tree.
  tree.release();
  bool result = false;
  try {
    ActivateFilter(filter);
    if (GetRecordCount() > 0) {
      SetToFirstKey();
      // Both flags are cleared so that the test below reflects only what refreshing and verifying
      // found. Both set again means that no record passes.
      FBOF = false;
      FEOF = false;
      RefreshCurrentRecord(kDirectionForward);
      VerifyCurrentRecord(kDirectionForward);
      result = !(FBOF && FEOF);
      if (result && NewRecordBuffer != nullptr) {
        std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
      }
    }
  } catch (...) {
    // The filter is temporary and must go on either way out, so it is dropped here before the
    // exception travels on and below after a normal finish.
    DropFilter(filter);
    throw;
  }
  DropFilter(filter);
  return result;
}

}  // namespace vortaq
