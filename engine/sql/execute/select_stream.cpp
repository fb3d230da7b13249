// A SELECT's result handed to its reader from memory (data_query.h,
// cursor/cursor/result_stream.h): the run's walk keeps each row as the
// filled run would append it (its record number and record ID included;
// its hash left out, made when read, as the filled run leaves it), finds the order the filled result reads in, and the result
// cursor takes the rows in that order; a drain appends the kept rows to
// the result table in the order they were made, as the filled run does.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// The rows a run keeps in memory; beyond it the result is filled as it
// comes, as without a stream.
constexpr std::size_t kStreamKeptBytes = 16u << 20;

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

}  // namespace

bool TDataQuery::StreamableShape() const {
  if (FResultTable == nullptr || !FResultTable->IsOpen() || !MayLeaveOutResultKeys()) return false;
  if (FSourceTables.size() != 1 || FJoinedResult || FHasAggregateCalcs || FHasRunSums ||
      FSimpleFunctionResult || FSingleRowResult || FLiveResult || !FExtraTables.empty() ||
      FHasBlobExpressions)
    return false;
  // The first rows of an order the result table sorts are kept by the
  // table itself (AddTopRow).
  if (OrderedThroughResultTable() && ResultRowLimit() >= 0) return false;
  TDataCursor& result = *FResultTable;
  return result.BlobFieldCount() == 0 && result.SuppressTriggers();
}

bool TDataQuery::GenerateKeptRows() {
  TDataCursor& result = *FResultTable;
  TSourceTable& driver = *MasterSourceTable();
  // As GenerateRows: the rows carry the driver's record IDs when the
  // result is keyed by the record ID alone, else the IDs the table would
  // give them one after the other.
  FStreamSuppress = KeyedByRecordIDAlone(result);
  FStreamSpilled = false;
  FStreamKept.clear();
  FStreamOrder.clear();
  FStreamServed = 0;
  if (FOrderByExistingIndex) driver.FDataCursor->SelectIndex(FOrderByIndexPos);
  const std::int32_t limit = ResultRowLimit();
  const std::size_t size = result.RecordSize();
  std::int32_t lastID = result.LastRecordID();
  std::int32_t count = 0;
  std::vector<std::uint8_t> row(size);
  if (limit == 0) return WalkCandidateRows([] { return false; });
  const bool done = WalkCandidateRows([&] {
    if (!FStreamSpilled && FStreamKept.size() + size > kStreamKeptBytes) {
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

void TDataQuery::StartResultStream() {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.RecordSize();
  const std::size_t rows = FStreamKept.size() / size;
  // The filled result reads in physical order while its rows came in its
  // primary order, else in that order: the kept rows are sorted by their
  // keys when one came out of it.
  std::vector<std::uint8_t> keys;
  const std::size_t keySize = result.KeySize();
  std::vector<std::uint8_t> key(kKeyBufferSize);
  std::vector<std::uint8_t> last(kKeyBufferSize);
  bool inOrder = true;
  for (std::size_t i = 0; i < rows; ++i) {
    result.GetKeyValues(FStreamKept.data() + i * size, key.data());
    if (i > 0 && result.CompareKeys(key.data(), last.data(), result.KeySize()) < 0) {
      inOrder = false;
      break;
    }
    std::swap(key, last);
  }
  if (!inOrder) {
    keys.resize(rows * keySize);
    for (std::size_t i = 0; i < rows; ++i) {
      result.GetKeyValues(FStreamKept.data() + i * size, key.data());
      std::memcpy(keys.data() + i * keySize, key.data(), keySize);
    }
    FStreamOrder.resize(rows);
    std::iota(FStreamOrder.begin(), FStreamOrder.end(), 0u);
    std::stable_sort(FStreamOrder.begin(), FStreamOrder.end(),
                     [&](std::uint32_t A, std::uint32_t B) {
                       return result.CompareKeys(keys.data() + A * keySize,
                                                 keys.data() + B * keySize, result.KeySize()) < 0;
                     });
  }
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
