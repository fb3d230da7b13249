// A SELECT's result handed to its reader from memory (data_query.h,
// cursor/cursor/result_stream.h): the run's walk (over one table or the
// join tree, the same walk a filled run makes) keeps each row as the
// filled run would append it (its record number and record ID included;
// its hash left out, made when read, as the filled run leaves it), finds
// the order the filled result reads in, and the result cursor takes the
// rows in that order; a drain appends the kept rows to the result table in
// the order they were made, as the filled run does.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "kept_seek_results.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// The rows a run keeps in memory; beyond it the result is filled as it
// comes, as without a stream.
constexpr std::size_t kStreamKeptBytes = 16u << 20;
std::atomic<std::size_t> gStreamKeptBytes{kStreamKeptBytes};

bool KeyedByRecordIDAlone(TDataCursor& Cursor) {
  const TIndexDefinition* primary = Cursor.GetIndexDefinition(0);
  return primary != nullptr && primary->KeyFieldCount == 1 &&
         GetKeyField(primary->KeyFields, 0) == kRecordIDFieldNum;
}

// The result cursor keeps the record IDs the rows carry while they go in.
class TKeptRecordIDs {
 public:
  explicit TKeptRecordIDs(TDataCursor& Cursor) : FCursor(Cursor) {
    FCursor.SetSuppressRecordIDs(true);
  }
  ~TKeptRecordIDs() { FCursor.SetSuppressRecordIDs(false); }
  TKeptRecordIDs(const TKeptRecordIDs&) = delete;
  TKeptRecordIDs& operator=(const TKeptRecordIDs&) = delete;

 private:
  TDataCursor& FCursor;
};

// True when keys of the cursor's index compare as their bytes, as
// CompareKeys compares them: no text field (ordered by the locale) and no
// descending field.
bool KeysCompareAsBytes(TDataCursor& Cursor) {
  const TIndexDefinition* index = Cursor.GetIndexDefinition(Cursor.IndexPos());
  if (index == nullptr) return false;
  for (std::size_t i = 0; i < index->KeyFieldCount; ++i) {
    if (IsDescendingKeyField(*index, i)) return false;
    const std::uint16_t number = GetKeyField(index->KeyFields, i);
    if (IsSystemFieldNum(number)) continue;
    const TFieldDefinition* field = Cursor.GetPhysicalFieldDefinitionByNumber(number);
    if (field == nullptr || field->DataType == ftString) return false;
  }
  return true;
}

}  // namespace

void TDataQuery::SetJoinsStreamed(bool On) {
  SetFastPath(TFastPath::JoinsStreamed, On);
}

std::size_t TDataQuery::SetStreamKeptBytes(std::size_t Bytes) {
  return gStreamKeptBytes.exchange(Bytes == 0 ? kStreamKeptBytes : Bytes);
}

bool TDataQuery::StreamableShape() const {
  if (FResultTable == nullptr || !FResultTable->IsOpen() || !MayLeaveOutResultKeys()) return false;
  if (FSourceTables.empty() || FHasAggregateCalcs || FHasRunSums || FSimpleFunctionResult ||
      FSingleRowResult || FLiveResult || !FExtraTables.empty() || FHasBlobExpressions)
    return false;
  if ((FSourceTables.size() > 1 || FJoinedResult) && !FastPathOn(TFastPath::JoinsStreamed)) return false;
  // The first rows of an order the result table sorts are kept by the
  // table itself (AddTopRow), or, a few, gathered sorted (GatherTopRow).
  if (OrderedThroughResultTable() && ResultRowLimit() >= 0 && !MayGatherTopRows()) return false;
  TDataCursor& result = *FResultTable;
  return result.BlobFieldCount() == 0 && result.SuppressTriggers();
}

bool TDataQuery::GenerateKeptRows() {
  TDataCursor& result = *FResultTable;
  TSourceTable& driver = *MasterSourceTable();
  // As GenerateRows: the rows of one table carry its record IDs when the
  // result is keyed by the record ID alone, else (joined rows too) the IDs
  // the table would give them one after the other.
  FStreamSuppress = KeyedByRecordIDAlone(result) && FSourceTables.size() == 1;
  FStreamSpilled = false;
  FStreamKept.clear();
  FStreamOrder.clear();
  FStreamServed = 0;
  const std::int32_t limit = ResultRowLimit();
  if (FOrderByExistingIndex) SelectTopWalkIndex(*driver.FDataCursor, limit);
  const TBackwardReading backward(driver, FOrderByExistingIndex && FOrderByBackward);
  const TKeptSeekResults keptSeeks(FSourceTables, !CoreSession().StrictChangeDetection());
  const std::size_t size = result.RecordSize();
  std::int32_t lastID = result.LastRecordID();
  std::int32_t count = 0;
  std::vector<std::uint8_t> row(size);
  if (limit == 0) return WalkCandidateRows([] { return false; });
  const std::size_t kept = gStreamKeptBytes.load(std::memory_order_relaxed);
  const bool done = WalkCandidateRows([&] {
    if (!FStreamSpilled && FStreamKept.size() + size > kept) {
      AppendKeptRows();
      FStreamSpilled = true;
    }
    std::uint8_t* next = row.data();
    if (!FStreamSpilled) {
      FStreamKept.resize(FStreamKept.size() + size);
      next = FStreamKept.data() + FStreamKept.size() - size;
    }
    result.InitRecord(next);
    FillResultRow(next);
    if (FHasExpressions) ComputeExpressionColumns(next);
    if (FStreamSuppress) {
      TDataCursor::PutRecordID(next, TDataCursor::GetRecordID(driver.FCurRecordBuffer.get()));
    } else {
      lastID = NextID(lastID);
      TDataCursor::PutRecordID(next, lastID);
    }
    ++count;
    TDataCursor::PutRecordNo(next, count);
    if (FStreamSpilled) {
      const TKeptRecordIDs ids(result);
      result.AppendRecord(next, false, false, true, true, false);
    }
    return limit < 0 || count < limit;
  });
  if (FStreamSpilled) result.EndDeferredKeys();
  return done;
}

void TDataQuery::SetStreamOrderByRecordIDs(bool On) {
  SetFastPath(TFastPath::StreamOrderByRecordIDs, On);
}

bool TDataQuery::KeptRowsInOrder(std::size_t Rows) {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.RecordSize();
  // A primary key of the record ID alone, ascending, orders the rows as
  // their IDs do (as a result filled without keys tells its order).
  if (FastPathOn(TFastPath::StreamOrderByRecordIDs) && KeyedByRecordIDAlone(result)) {
    const TIndexDefinition& primary = *result.GetIndexDefinition(0);
    if (primary.KeyDescending == 0 && primary.KeyDescendingFields.Descending[0] == 0) {
      for (std::size_t i = 1; i < Rows; ++i) {
        if (TDataCursor::GetRecordID(FStreamKept.data() + i * size) <
            TDataCursor::GetRecordID(FStreamKept.data() + (i - 1) * size))
          return false;
      }
      return true;
    }
  }
  const std::size_t keySize = result.KeySize();
  std::array<std::uint8_t, kKeyBufferSize> first{};
  std::array<std::uint8_t, kKeyBufferSize> second{};
  std::uint8_t* key = first.data();
  std::uint8_t* last = second.data();
  for (std::size_t i = 0; i < Rows; ++i) {
    result.GetKeyValues(FStreamKept.data() + i * size, key);
    if (i > 0 && result.CompareKeys(key, last, static_cast<std::int32_t>(keySize)) < 0)
      return false;
    std::swap(key, last);
  }
  return true;
}

void TDataQuery::StartResultStream(bool Sorted) {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.RecordSize();
  const std::size_t rows = FStreamKept.size() / size;
  // The filled result reads in physical order while its rows came in its
  // primary order, else in that order: the kept rows are sorted by their
  // keys when one came out of it.
  const bool inOrder = Sorted || KeptRowsInOrder(rows);
  if (!inOrder) SortKeptRows(rows);
  // The order the filled result will be read in, chosen on the empty
  // table, so that the cursor answers for its index and bookmarks as the
  // filled one does.
  result.ForceRefresh();
  if (inOrder) {
    // Record order will stand in for the primary index (its bookmarks
    // and description), as at the end of a filled run without keys.
    result.LeaveOutKeys();
    result.SelectResultOrder();
  } else {
    result.SelectIndex(0);
  }
  result.SetToBegin();
  if (!FStreamFace) FStreamFace = std::make_unique<TStreamFace>(*this);
  FStreamLive = true;
  result.AttachResultStream(FStreamFace.get());
  FRowsAffected = static_cast<std::int32_t>(rows);
  FIsOpen = true;
}

void TDataQuery::SortKeptRows(std::size_t Rows) {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.RecordSize();
  const std::size_t keySize = result.KeySize();
  std::vector<std::uint8_t> keys(Rows * keySize);
  for (std::size_t i = 0; i < Rows; ++i)
    result.GetKeyValues(FStreamKept.data() + i * size, keys.data() + i * keySize);
  const auto keyOf = [&](std::uint32_t Row) { return keys.data() + Row * keySize; };
  FStreamOrder.resize(Rows);
  // Equal keys keep the order the rows came in.
  if (!KeysCompareAsBytes(result)) {
    std::iota(FStreamOrder.begin(), FStreamOrder.end(), 0u);
    std::stable_sort(FStreamOrder.begin(), FStreamOrder.end(),
                     [&](std::uint32_t A, std::uint32_t B) {
                       return result.CompareKeys(keyOf(A), keyOf(B),
                                                 static_cast<std::int32_t>(keySize)) < 0;
                     });
    return;
  }
  // Keys that compare as their bytes: sorted by their first eight bytes as
  // a number, a byte at a time from the last (each pass keeps the order of
  // the one before, so equal numbers stay in the order the rows came in),
  // then each run of equal numbers by the bytes after them.
  struct TEntry {
    std::uint64_t Lead;
    std::uint32_t Row;
  };
  std::vector<TEntry> entries(Rows);
  const std::size_t lead = std::min<std::size_t>(keySize, 8);
  for (std::size_t i = 0; i < Rows; ++i) {
    const std::uint8_t* at = keyOf(static_cast<std::uint32_t>(i));
    std::uint64_t value = 0;
    for (std::size_t b = 0; b < 8; ++b) value = (value << 8) | (b < lead ? at[b] : 0u);
    entries[i] = {value, static_cast<std::uint32_t>(i)};
  }
  std::vector<TEntry> spare(Rows);
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 256> starts{};
    for (const TEntry& entry : entries) ++starts[(entry.Lead >> shift) & 255];
    // A byte all the keys share leaves the order as it is.
    if (starts[(entries[0].Lead >> shift) & 255] == Rows) continue;
    std::size_t next = 0;
    for (std::size_t& start : starts) next += std::exchange(start, next);
    for (const TEntry& entry : entries) spare[starts[(entry.Lead >> shift) & 255]++] = entry;
    entries.swap(spare);
  }
  const std::size_t rest = keySize - lead;
  if (rest > 0) {
    for (std::size_t from = 0; from < Rows;) {
      std::size_t to = from + 1;
      while (to < Rows && entries[to].Lead == entries[from].Lead) ++to;
      if (to - from > 1)
        std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(from),
                         entries.begin() + static_cast<std::ptrdiff_t>(to),
                         [&](const TEntry& A, const TEntry& B) {
                           return std::memcmp(keyOf(A.Row) + lead, keyOf(B.Row) + lead, rest) < 0;
                         });
      from = to;
    }
  }
  for (std::size_t i = 0; i < Rows; ++i) FStreamOrder[i] = entries[i].Row;
}

bool TDataQuery::StreamNextRow(std::uint8_t* Record) {
  const std::size_t size = FResultTable->RecordSize();
  if (FStreamServed >= FStreamKept.size() / size) return false;
  const std::size_t at = FStreamOrder.empty() ? FStreamServed : FStreamOrder[FStreamServed];
  std::memcpy(Record, FStreamKept.data() + at * size, size);
  ++FStreamServed;
  return true;
}

void TDataQuery::AppendKeptRows() {
  TDataCursor& result = *FResultTable;
  result.LeaveOutKeys();
  const std::size_t size = result.RecordSize();
  const TKeptRecordIDs ids(result);
  for (std::size_t at = 0; at + size <= FStreamKept.size(); at += size)
    result.AppendRecord(FStreamKept.data() + at, false, false, true, true, false);
  FStreamKept.clear();
  // Rows out of the result's order hold their keys back until here.
  result.EndDeferredKeys();
}

void TDataQuery::DrainResultStream() {
  if (!Streaming()) return;
  // Through the result cursor, which puts itself back on its row.
  if (FResultTable != nullptr && FResultTable->Streaming()) {
    FResultTable->DrainResultStream();
    return;
  }
  FillFromStream();
}

void TDataQuery::FillFromStream() {
  if (!Streaming()) return;
  DetachResultStream();
  TDataCursor& result = *FResultTable;
  AppendKeptRows();
  FStreamKept.shrink_to_fit();
  FStreamOrder.clear();
  FStreamOrder.shrink_to_fit();
  // As the end of a filled run: record order stands in for the primary
  // index where the keys were left out.
  result.ForceRefresh();
  result.SelectResultOrder();
  result.SetToBegin();
}

void TDataQuery::EndResultStream() noexcept {
  if (!Streaming()) return;
  DetachResultStream();
  FStreamKept.clear();
  FStreamKept.shrink_to_fit();
  FStreamOrder.clear();
  FStreamOrder.shrink_to_fit();
}

void TDataQuery::DetachResultStream() noexcept {
  FStreamLive = false;
  if (FResultTable != nullptr) FResultTable->DetachResultStream();
}

}  // namespace vortaq
