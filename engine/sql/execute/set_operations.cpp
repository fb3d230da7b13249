// Set operations: the rows of each later part of a UNION, INTERSECT or
// EXCEPT chain merged, left to right, into the result of the chain's first
// SELECT, then TOP and the handle's row limit over the whole.
//
// A part's row is rebuilt in the first SELECT's record layout (values
// converted to its column types, BLOBs copied whole) and matched on the
// record hash through a temporary "Merge" index, unique for the distinct
// kinds so that building it drops the first SELECT's own duplicates. The
// hash of a merged row is the result table's own CalcRecordHash, which
// leaves hidden and BLOB fields out exactly as for the rows the first
// SELECT generated, so equal visible values always meet.
//
// INTERSECT flags matched rows in the hidden "Sys__Intersect__Mark" column
// and then deletes the unflagged ones. The flags are cleared before every
// INTERSECT part: a flag left by an earlier part would otherwise keep rows
// the later part does not have.
//
// A chain of UNION, INTERSECT and EXCEPT alone (no ALL) whose rows stay
// within a bound matches on the same hashes kept in memory instead, each
// with its row's record number: no index is built or searched, and the
// result's rows end as the index would leave them (its own duplicates
// after the first in record order dropped, the rows an INTERSECT keeps
// flagged, those it drops and those an EXCEPT finds deleted).
//
// Such a chain's first SELECT and every part fill their results without
// keys (SetSetOperationKeysLeftOut): a part is read only in record order,
// and the first result takes its keys once, when the run reads it in its
// order. The merge's deletes then wait until its appends are done: an
// append into a freed slot would put a row out of the record order the
// left-out keys stand on. Flag writes and deletes find any keys the
// appends held back added first (EndDeferredKeys), as those writes touch
// the indexes.
//
// Such a first SELECT and every part of a distinct kind (no TOP) drop
// their own repeated rows as they make them (SetSetOperationTwinsDropped):
// the merge would drop the same rows, the first of equal ones in record
// order kept, and a part's repeat meets its own earlier row. Rows match
// on the bytes their hash is taken of, so equal hashes and equal bytes
// stand for the same thing. With no repeat deleted, a UNION's result
// keeps every slot it fills and is read in record order, no keys made.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <vector>

#include "../prepare/sql_internal.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_convert.h"
#include "row_set.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

constexpr const char kMergeIndexName[] = "Merge";
constexpr const char kMarkPrefix[] = "Sys__Intersect__Mark";

bool IsIntersect(TMergeType Type) {
  return Type == mtIntersect || Type == mtIntersectAll;
}

bool MergedInMemoryKind(TMergeType Type) {
  return Type == mtUnion || Type == mtIntersect || Type == mtExcept;
}

// The rows, the result's and every part's together, up to which the
// hashes are kept in memory (about 40 bytes each).
std::atomic<std::int64_t> gMergeRowsInMemory{std::int64_t{1} << 20};

// What the memory keeps per row beside its hash.
struct TMergeEntry {
  std::int32_t Number = 0;
  bool Flagged = false;  // its intersect mark is set in the result
  bool Matched = false;  // met by the part being merged
};

// Room for any stored value and for the text form a conversion may write.
constexpr std::size_t kMinValueBuffer = 1024;

// Drops the range on every way out of an INTERSECT ALL match.
class TRangeGuard {
 public:
  explicit TRangeGuard(TDataCursor& Cursor) : FCursor(Cursor) {}
  ~TRangeGuard() {
    try {
      FCursor.ClearRange();
    } catch (...) {
    }
  }
  TRangeGuard(const TRangeGuard&) = delete;
  TRangeGuard& operator=(const TRangeGuard&) = delete;

 private:
  TDataCursor& FCursor;
};

// The value written to INTERSECT's mark: a Boolean of the field's stored
// size; nothing when the result has no mark.
std::vector<std::uint8_t> MarkValue(TDataCursor& Result, std::uint16_t Mark) {
  std::vector<std::uint8_t> flag;
  if (Mark == 0) return flag;
  const TFieldDefinition* field = Result.GetPhysicalFieldDefinitionByNumber(Mark);
  flag.assign(std::max<std::size_t>(field->DataSize, 2), 0);
  std::memset(flag.data(), 0xFF, field->DataSize != 0 ? field->DataSize : 1);
  if (field->DataSize == 1) flag[0] = 1;
  return flag;
}

}  // namespace

std::uint16_t TDataQuery::IntersectMarkField() const {
  TDataCursor& result = *FResultTable;
  const std::uint16_t count = result.PhysicalFieldCount();
  for (std::uint16_t n = count; n >= 1; --n) {
    const TFieldDefinition* field = result.GetPhysicalFieldDefinitionByNumber(n);
    if (field != nullptr &&
        field->FieldName.View().substr(0, sizeof(kMarkPrefix) - 1) == std::string_view(kMarkPrefix))
      return n;
  }
  return 0;
}

void TDataQuery::AddMergeIndex(TMergeType MergeType) {
  TIndexDefinition index{};
  index.IndexName.Assign(kMergeIndexName);
  SetKeyField(index.KeyFields, 0, kRecordHashFieldNum);
  index.KeyFieldCount = 1;
  index.KeyUnique = MergeType == mtUnion || MergeType == mtIntersect || MergeType == mtExcept;
  index.KeyCompressionType = 1;
  index.NoKeyStatistics = 1;
  TDataCursor& result = *FResultTable;
  result.AddSecondaryIndex(index, true, false, false);
  FMergeIndexAdded = true;
  result.SetIndexName(kMergeIndexName);
}

void TDataQuery::DropMergeIndex() {
  if (!FMergeIndexAdded) return;
  FMergeIndexAdded = false;
  FResultTable->DeleteIndex(kMergeIndexName);
  FResultTable->SelectIndex(0);
}

void TDataQuery::CopyMergeRow(TDataQuery& Part, const std::uint8_t* PartRow, std::uint8_t* Row) {
  TDataCursor& result = *FResultTable;
  TDataCursor& theirs = *Part.FResultTable;
  // Kept between rows: this runs once per row of a part.
  std::vector<TResultField*>& mine = FMergeMine;
  std::vector<TResultField*>& parts = FMergeParts;
  mine.clear();
  parts.clear();
  for (const auto& c : FResultFields)
    if (!c->FIsHidden) mine.push_back(c.get());
  for (const auto& c : Part.FResultFields)
    if (!c->FIsHidden) parts.push_back(c.get());
  const std::size_t count = std::min(mine.size(), parts.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t to = mine[i]->FResultNum;
    const std::uint16_t from = parts[i]->FResultNum;
    const TFieldDefinition* target = result.GetPhysicalFieldDefinitionByNumber(to);
    const TFieldDefinition* source = theirs.GetPhysicalFieldDefinitionByNumber(from);
    if (target == nullptr || source == nullptr) continue;
    if (target->DataType == ftBlob && source->DataType == ftBlob) {
      const std::vector<std::uint8_t> bytes = ReadBlobField(theirs, from, PartRow);
      bool blank = true;
      theirs.GetField(from, PartRow, nullptr, blank);
      if (blank) {
        result.PutField(to, Row, nullptr);
      } else {
        WriteResultBlob(result, to, Row, bytes.data(), bytes.size());
      }
      continue;
    }
    std::vector<std::uint8_t>& value = FMergeValue;
    value.assign(std::max<std::size_t>({kMinValueBuffer, std::size_t{target->DataSize} + 1,
                                        std::size_t{source->DataSize} + 1}),
                 0);
    bool blank = true;
    theirs.GetField(from, PartRow, value.data(), blank);
    if (blank) continue;
    const bool same = target->DataType == source->DataType &&
                      target->DataSize == source->DataSize &&
                      target->DataDecimals == source->DataDecimals;
    if (!same && (target->DataType == ftBlob || source->DataType == ftBlob ||
                  !ConvertFieldValue(source->DataType, source->DataSize, source->DataDecimals,
                                     target->DataType, target->DataSize, target->DataDecimals,
                                     value.data())))
      ExecuteError(
          "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
          "operation");
    result.PutField(to, Row, value.data());
  }
}

void TDataQuery::ClearIntersectMarks(std::uint16_t MarkField) {
  TDataCursor& result = *FResultTable;
  std::vector<std::uint8_t> row(result.RecordSize());
  result.SelectIndex(kPhysicalOrderIndexPos);
  result.SetToBegin();
  while (result.GetNextRecord(row.data()) == 0) {
    FQueryStatement->Watch().Poll();
    bool blank = true;
    result.GetField(MarkField, row.data(), nullptr, blank);
    if (blank) continue;
    result.PutField(MarkField, row.data(), nullptr);
    result.ModifyRecord(row.data(), false, true, false);
  }
}

void TDataQuery::DeleteUnmarkedRows(std::uint16_t MarkField) {
  TDataCursor& result = *FResultTable;
  std::vector<std::uint8_t> row(result.RecordSize());
  // Found first, deleted after: a delete moves the walk's position.
  std::vector<std::int32_t> unmarked;
  result.SelectIndex(kPhysicalOrderIndexPos);
  result.SetToBegin();
  while (result.GetNextRecord(row.data()) == 0) {
    FQueryStatement->Watch().Poll();
    bool blank = true;
    result.GetField(MarkField, row.data(), nullptr, blank);
    if (blank) unmarked.push_back(result.GetPhysicalRecordNumber());
  }
  for (const std::int32_t number : unmarked) {
    result.SetToPhysicalRecordNumber(number);
    if (result.GetCurrentRecord(row.data(), false) != 0)
      ExecuteError("Internal error: a row of the result is gone");
    result.DeleteRecord(row.data(), true);
  }
}

void TDataQuery::SetSetOperationsInMemory(bool On, std::int64_t RowsUpTo) {
  SetFastPath(TFastPath::SetOperationsInMemory, On);
  gMergeRowsInMemory = RowsUpTo;
}

void TDataQuery::SetSetOperationKeysLeftOut(bool On) {
  SetFastPath(TFastPath::SetOperationKeysLeftOut, On);
}

bool TDataQuery::MayLeaveOutMergeKeys() const {
  if (!FastPathOn(TFastPath::SetOperationKeysLeftOut) || !LeanResultFills() || FInPlaceResult || FLiveResult ||
      !FResultTableName.Empty() || FIdentityOnly || FDistinctResult || FGroupedResult ||
      FSubSelectType != stNone)
    return false;
  if (FMergeType != mtNone) return FMergeQueries.empty();
  return !FMergeQueries.empty() && FastPathOn(TFastPath::SetOperationsInMemory) &&
         std::all_of(FMergeQueries.begin(), FMergeQueries.end(),
                     [](const auto& Part) { return MergedInMemoryKind(Part->FMergeType); });
}

void TDataQuery::SetSetOperationTwinsDropped(bool On) {
  SetFastPath(TFastPath::SetOperationTwinsDropped, On);
}

bool TDataQuery::DropsSetOperationTwins() const {
  // A first SELECT whose keys may be left out heads a chain of the
  // distinct kinds alone, which drops its repeats whichever way it merges;
  // a part of such a kind has its repeats met by its own earlier rows. A
  // row limit counts the rows before the merge, repeats too.
  if (!FastPathOn(TFastPath::SetOperationTwinsDropped) || !MayLeaveOutMergeKeys() || ResultRowLimit() >= 0 ||
      FResultTable->BlobFieldCount() > 0)
    return false;
  return FMergeType == mtNone || MergedInMemoryKind(FMergeType);
}

bool TDataQuery::MergeResultsInMemory() {
  FMergedInMemory = false;
  if (!FastPathOn(TFastPath::SetOperationsInMemory)) return false;
  TDataCursor& result = *FResultTable;
  std::int64_t rows = result.GetRecordCount();
  for (const auto& part : FMergeQueries) {
    const TMergeType type = part->FMergeType;
    if (!MergedInMemoryKind(type)) return false;
    part->FResultTable->ForceRefresh();
    rows += part->FResultTable->GetRecordCount();
  }
  if (rows > gMergeRowsInMemory) return false;
  FMergedInMemory = true;

  std::vector<std::uint8_t> row(result.RecordSize());
  // The hashes, and beside them by the set's numbers what is kept of each.
  struct TSet {
    TRowSet Hashes{sizeof(TMD5Digest), 0};
    std::vector<TMergeEntry> Entries;
    std::size_t Find(const TMD5Digest& Hash) const {
      return Hashes.Find(reinterpret_cast<const std::uint8_t*>(&Hash));
    }
    void Keep(const TMD5Digest& Hash, const TMergeEntry& Entry) {
      Hashes.Add(reinterpret_cast<const std::uint8_t*>(&Hash), nullptr);
      Entries.push_back(Entry);
    }
    TMD5Digest Hash(std::size_t Number) const {
      TMD5Digest hash;
      std::memcpy(&hash, Hashes.Key(Number), sizeof hash);
      return hash;
    }
  };
  // Left out, the result's keys stand on its record order: no append may
  // take a freed slot, so the deletes wait for the end.
  const bool deletesLast = FastPathOn(TFastPath::SetOperationKeysLeftOut);
  std::vector<std::int32_t> doomed;
  auto deleteNow = [&](std::int32_t Number) {
    result.SetToPhysicalRecordNumber(Number);
    if (result.GetCurrentRecord(row.data(), false) != 0)
      ExecuteError("Internal error: a row of the result is gone");
    result.DeleteRecord(row.data(), true);
  };
  auto deleteRow = [&](std::int32_t Number) {
    if (deletesLast) {
      doomed.push_back(Number);
      return;
    }
    deleteNow(Number);
  };
  // The result's own rows, the first of equal ones kept, as a unique
  // index built over them in record order keeps them.
  TSet kept;
  std::vector<std::int32_t> twins;
  result.SelectIndex(kPhysicalOrderIndexPos);
  result.SetToBegin();
  while (result.GetNextRecord(row.data()) == 0) {
    FQueryStatement->Watch().Poll();
    const TMD5Digest hash = result.RecordHashOf(row.data());
    const std::int32_t number = result.GetPhysicalRecordNumber();
    if (kept.Find(hash) != TRowSet::kNone) {
      twins.push_back(number);
      continue;
    }
    kept.Keep(hash, TMergeEntry{number, false, false});
  }
  for (const std::int32_t number : twins) deleteRow(number);

  const std::uint16_t mark = IntersectMarkField();
  const std::vector<std::uint8_t> flag = MarkValue(result, mark);
  std::vector<std::uint8_t> merged(result.RecordSize());
  for (const auto& part : FMergeQueries) {
    TDataQuery& m = *part;
    const TMergeType type = m.FMergeType;
    if (type == mtIntersect && mark == 0)
      ExecuteError("Internal error: the result has no intersect mark column");
    TDataCursor& theirs = *m.FResultTable;
    std::vector<std::uint8_t> partRow(theirs.RecordSize());
    theirs.SelectIndex(kPhysicalOrderIndexPos);
    theirs.SetToBegin();
    bool dropped = false;
    while (theirs.GetNextRecord(partRow.data()) == 0) {
      FQueryStatement->Watch().Poll();
      if (TDataCursor::GetRecordStatus(partRow.data()) != 0) continue;
      result.InitRecord(merged.data());
      CopyMergeRow(m, partRow.data(), merged.data());
      const TMD5Digest hash = result.CalcRecordHash(merged.data());
      const std::size_t at = kept.Find(hash);
      if (type == mtUnion) {
        if (at != TRowSet::kNone) continue;
        TDataCursor::PutRecordHash(merged.data(), hash);
        result.AppendRecord(merged.data(), true, false, true, true);
        kept.Keep(hash, TMergeEntry{TDataCursor::GetRecordNo(merged.data()), false, false});
        continue;
      }
      if (at == TRowSet::kNone) continue;
      TMergeEntry& found = kept.Entries[at];
      if (type == mtIntersect) {
        found.Matched = true;
      } else if (!found.Matched) {
        // EXCEPT: Matched stands for deleted.
        found.Matched = true;
        deleteRow(found.Number);
        dropped = true;
      }
    }
    if (type == mtUnion) continue;
    // The rows left, flagged as INTERSECT leaves them; the next part
    // matches afresh.
    TSet next;
    // Record numbers whose mark is set below, in one walk of the result.
    std::vector<bool> toFlag;
    for (std::size_t n = 0; n < kept.Entries.size(); ++n) {
      TMergeEntry& e = kept.Entries[n];
      if (type == mtIntersect) {
        if (!e.Matched) {
          deleteRow(e.Number);
          continue;
        }
        if (!e.Flagged) {
          const auto at = static_cast<std::size_t>(e.Number);
          if (toFlag.size() <= at) toFlag.resize(at + 1, false);
          toFlag[at] = true;
          e.Flagged = true;
        }
      } else if (e.Matched) {
        continue;
      }
      next.Keep(kept.Hash(n), TMergeEntry{e.Number, e.Flagged, false});
    }
    if (!toFlag.empty()) {
      // The mark is in no key: no key test is due.
      result.EndDeferredKeys();
      result.SelectIndex(kPhysicalOrderIndexPos);
      result.SetToBegin();
      while (result.GetNextRecord(row.data()) == 0) {
        FQueryStatement->Watch().Poll();
        const auto number = static_cast<std::size_t>(result.GetPhysicalRecordNumber());
        if (number >= toFlag.size() || !toFlag[number]) continue;
        result.PutField(mark, row.data(), flag.data());
        result.ModifyRecord(row.data(), false, true, deletesLast);
      }
    }
    if (type == mtExcept && !dropped) continue;
    kept = std::move(next);
  }
  // Keys the appends held back go in now: a later SelectIndex adds only
  // keys left out.
  result.EndDeferredKeys();
  if (!doomed.empty()) {
    result.SelectIndex(kPhysicalOrderIndexPos);
    for (const std::int32_t number : doomed) deleteNow(number);
  }
  return true;
}

void TDataQuery::MergeResults() {
  if (FMergeQueries.empty()) return;
  TDataCursor& result = *FResultTable;
  result.ForceRefresh();
  if (MergeResultsInMemory()) {
    std::int32_t limit = FTopRows;
    if (FMaxNumOfRows >= 0 && (limit < 0 || FMaxNumOfRows < limit)) limit = FMaxNumOfRows;
    // Keys left out go in when the run selects the result's order.
    if (limit >= 0 || !FastPathOn(TFastPath::SetOperationKeysLeftOut)) result.SelectIndex(0);
    TrimResultRows(limit);
    return;
  }
  // The temporary index is built over a result with its keys.
  result.AddLeftOutKeys();
  std::vector<std::uint8_t> row(result.RecordSize());
  std::vector<std::uint8_t> found(result.RecordSize());
  const TMergeType lastType = FMergeQueries.back()->FMergeType;
  const std::uint16_t mark = IntersectMarkField();
  const std::vector<std::uint8_t> flag = MarkValue(result, mark);
  auto setFlag = [&](std::uint8_t* Record) {
    result.PutField(mark, Record, flag.data());
    result.ModifyRecord(Record, false, true, false);
  };
  auto isFlagged = [&](const std::uint8_t* Record) {
    bool blank = true;
    result.GetField(mark, Record, nullptr, blank);
    return !blank;
  };

  for (const auto& part : FMergeQueries) {
    TDataQuery& m = *part;
    const TMergeType type = m.FMergeType;
    if (IsIntersect(type)) {
      if (mark == 0) ExecuteError("Internal error: the result has no intersect mark column");
      ClearIntersectMarks(mark);
    }
    struct TDropGuard {
      TDataQuery& Q;
      ~TDropGuard() {
        try {
          Q.DropMergeIndex();
        } catch (...) {
        }
      }
    } dropGuard{*this};
    if (!(type == mtUnionAll && lastType == mtUnionAll)) AddMergeIndex(type);

    TDataCursor& theirs = *m.FResultTable;
    std::vector<std::uint8_t> partRow(theirs.RecordSize());
    theirs.ForceRefresh();
    theirs.SelectIndex(kPhysicalOrderIndexPos);
    theirs.SetToBegin();
    while (theirs.GetNextRecord(partRow.data()) == 0) {
      FQueryStatement->Watch().Poll();
      if (TDataCursor::GetRecordStatus(partRow.data()) != 0) continue;
      result.InitRecord(row.data());
      CopyMergeRow(m, partRow.data(), row.data());
      if (type == mtUnionAll) {
        result.AppendRecord(row.data(), true, true, true, true);
        continue;
      }
      TDataCursor::PutRecordHash(row.data(), result.CalcRecordHash(row.data()));
      const bool exists = result.ExactFind(row.data(), found.data());
      switch (type) {
        case mtUnion:
          if (!exists) result.AppendRecord(row.data(), true, false, true, true);
          break;
        case mtIntersect:
          if (exists && !isFlagged(found.data())) setFlag(found.data());
          break;
        case mtIntersectAll:
          if (exists) {
            TRangeGuard range(result);
            result.SetRange(false, row.data(), 1, row.data(), 1);
            result.SetToBegin();
            while (result.GetNextRecord(found.data()) == 0) {
              FQueryStatement->Watch().Poll();
              if (isFlagged(found.data())) continue;
              setFlag(found.data());
              break;
            }
          }
          break;
        case mtExcept:
        case mtExceptAll:
          if (exists) result.DeleteRecord(found.data(), true);
          break;
        default:
          break;
      }
    }
    if (IsIntersect(type)) DeleteUnmarkedRows(mark);
    DropMergeIndex();
  }

  std::int32_t limit = FTopRows;
  if (FMaxNumOfRows >= 0 && (limit < 0 || FMaxNumOfRows < limit)) limit = FMaxNumOfRows;
  result.SelectIndex(0);
  TrimResultRows(limit);
}

}  // namespace vortaq
