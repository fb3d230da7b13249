// TSourceTable and TJoin: the tables a statement reads and writes, and the
// joins that lead from one of them to later ones.
//
// Every table named in a FROM clause, and the target of INSERT, UPDATE and
// DELETE, is a TSourceTable: its name, correlation name and database, the
// cursor opened on it, the joins from it to later tables, a buffer with its
// current record and the extra conditions its records must pass as a join
// target. The grammar creates and names it; preparation opens it and builds
// its joins; execution reads through it.
//
// Ownership: the statement owns its source tables; a source table owns its
// joins, its scan condition, its record buffer, and its cursor and use of
// the database once it opened them; a join owns its condition.
//
// Names: a table name is kept without its folder and data-file extension;
// the folder goes to DirectoryName ("Memory" for the in-memory database, a
// database name on a server session). Names and correlation names are
// fixed once the cursor is open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/short_string.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_token.h"
#include "library/text/text_routines.h"
#include "sql/sources/join_hash.h"
#include "sql/sources/kept_seeks.h"

namespace vortaq {

class TDataQuery;
class TDataDirectory;
class TDataCursor;
class TSourceTable;

class TJoin {
 public:
  // A join of JoinType from Owner to TargetTable; it takes NextJoinToken,
  // the condition (nullptr for a cartesian join).
  TJoin(TSourceTable* Owner, TJoinType JoinType, TExpToken* NextJoinToken,
        TSourceTable* TargetTable);
  ~TJoin();

  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TExpToken* GetJoinTokens() const { return FJoinTokens.get(); }
  // With a condition: the join takes JoinType and the condition is ANDed
  // into its own. Without one nothing changes.
  void AddJoinTokens(TJoinType JoinType, TExpToken* NextJoinToken);
  // Reverses every column-to-column comparison of the condition, walking
  // unary nodes and the operands of AND, OR and arithmetic.
  void FlipJoinTokens();
  // The condition compares a column of ParentTable, or a join of the
  // target table depends upon it.
  bool DependsUpon(const TSourceTable* ParentTable) const;

  // --- Join conditions and join filters (execute/join_reads.cpp) ----------------
  // Keeps in the condition only what joins tables: single-table parts go
  // to the WHERE (inner) or to the target's scan (left outer), parts that
  // span tables otherwise to the target's scan.
  void ReduceJoinExpression();
  // The filter tree for the target: the target's columns stay columns,
  // everything else becomes a constant computed now that remembers the
  // expression it came from (ParamExpToken), to be computed again for the
  // next outer row. Node is a part of this join's condition; the caller
  // owns the new tree.
  TExpToken* BuildNextJoinFilter(TExpToken* Node);
  // Creates the filter on the target the first time in a run, re-binds it
  // to the current outer row afterwards; a join that goes to its key
  // (ChooseSeek) keeps no filter: the filter is made only for the plan.
  void BuildJoinFilter();
  // For a SELECT: the condition is one equality of a target column that
  // leads one of the target's indexes with a column of the same integer or
  // date type of another table (extended, unless switched off: or of the
  // same text type through a case-sensitive index, and one such equality
  // of an AND chain). Then the target is read through that index from the
  // outer value's key, and its records stop at the first other key
  // (FSeekTarget and FSeekOuter set, the index pos answered); the other
  // conditions of the chain go to FSeekRest; else 255.
  std::uint8_t ChooseSeek();
  // For a SELECT whose target keeps its seeks (KeepSeekResults) and whose
  // join no index serves: the equalities of the condition's AND chain
  // between a target column and another table's column of one type whose
  // equal values have one stored form (integers, dates; texts compared by
  // their bytes, no locale). True when there is one: FHashColumns hold
  // them, FSeekRest the other conditions of the chain. Indexed: the
  // join's seek on a text key is weighed against the hash instead
  // (HashBeatsTextSeek), so an index serving the condition does not rule
  // the hash out.
  bool ChooseHash(bool Indexed = false);
  // Whether this join, which goes to its key on a text column, reads its
  // target through a hash instead (SetTextSeeksHashed): its source gives
  // about as many rows per run as the target holds records, so that one
  // pass over the target and a look-up per row cost less than a key
  // search and a record read per row.
  bool HashBeatsTextSeek() const;
  void DropJoinFilter();
  void PlanJoinScan();
  // Binds the join to the current outer row and reads the target's first
  // combination; a LEFT OUTER join is true without one.
  bool InitializeJoin();
  // The target shows its null row under a source that shows its own: the
  // join is not looked up (see TSourceTable::ShowNullRow). False when the
  // null row leaves no row.
  bool NullTarget();
  // The condition reads a column of a table other than the join's own two
  // (an earlier sibling of the target): its filter must be re-bound
  // whenever the odometer starts the target again.
  bool NamesOtherTables() const;

  TSourceTable* FSourceTable;
  TJoinType FJoinType;
  TSourceTable* FTargetTable;
  TExpTokenTreePtr FJoinTokens;

 private:
  TExpToken* ReduceJoinToken(TExpToken* Node, bool InOr);
  // Moves a single-table part out of the condition; false keeps it.
  bool MoveSingleTablePart(TExpToken* Node, bool InOr);
  TExpToken* ParameterConstant(TExpToken* TypeOf, TExpToken* Source);

 public:
  // The filter on the target's cursor, built when the join first runs.
  void* FJoinFilterHandle = nullptr;
  TOptimizeLevel FJoinOptimizeLevel = olNone;
  bool FScanTokensGenerated = false;
  // The filter, or the seek, is in place for this run.
  bool FJoinPrepared = false;
  // The two columns of a join that goes to its key (ChooseSeek).
  const TExpToken* FSeekTarget = nullptr;
  const TExpToken* FSeekOuter = nullptr;
  // Through a unique index of the join column alone: a value other than
  // null has one record at most.
  bool FSeekUnique = false;
  // The records stop where the index's key of the outer value ends (a
  // text), rather than where the column's bytes differ.
  bool FSeekByKey = false;
  // The other conditions of the join's AND chain, parts of FJoinTokens,
  // tested on each record the key finds.
  std::vector<TExpToken*> FSeekRest;
  // The column pairs (target, outer) of a join through a hash of the
  // target's records (ChooseHash).
  std::vector<std::pair<const TExpToken*, const TExpToken*>> FHashColumns;
};

class TSourceTable : public TExpSourceTable {
  friend class TDataQuery;

 public:
  explicit TSourceTable(TDataQuery* Owner);
  ~TSourceTable() override;

  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // --- Names ------------------------------------------------------------------
  const ShortString<255>& TableName() const { return FTableName; }
  const ShortString<255>& AliasName() const { return FAliasName; }
  const ShortString<255>& DirectoryName() const { return FDirectoryName; }
  // Both do nothing while the cursor is open. A table name may carry a
  // folder (or a database name) and the data-file extension; "/" counts as
  // "\". An empty correlation name becomes the table name.
  void SetTableName(std::string_view Value);
  void SetAliasName(std::string_view Value);
  bool CursorOpen() const { return FDataCursor != nullptr; }

  // --- Joins ------------------------------------------------------------------
  const std::vector<std::unique_ptr<TJoin>>& Joins() const { return FJoins; }
  // Merges into a join to the same target whose type is NewJoinType or
  // jtNone, else appends a new join.
  void AddJoin(TJoinType NewJoinType, TExpToken* NextJoinToken, TSourceTable* NewTargetTable);
  // Frees the joins, the last first.
  void ClearJoins();
  // Every target of a join other than jtNone is placed right after this
  // table in the join order, and bumps its own joins in turn.
  void BumpJoinOrders();
  // The position after the last join whose target ExistingJoin depends
  // upon; 0 when none.
  std::size_t GetJoinPosition(const TJoin* ExistingJoin) const;
  bool IsJoinedTo(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const;
  TJoin* GetJoin(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const;
  // ANDs Node into the conditions this table's records must pass as a join
  // target; takes Node.
  void AddJoinScanTokens(TExpToken* Node);

  // --- Opening and reading (sources/source_reads.cpp) ---------------------------
  // Opens the table's database (by folder, "Memory" by name) and a cursor
  // on the table: read-only unless WantLive, exclusive as asked, as a
  // statement's source table. Errors of the session, directory and cursor
  // pass through; a failure leaves nothing open.
  void Open(bool WantLive);
  // The field number of a physical column by its name (ignoring case); 0
  // when the table has no such column.
  std::uint16_t FindField(std::string_view SourceFieldName) const;
  // The name and field number of the first physical field.
  std::string FindFirstFieldName(std::uint16_t& FieldNumber) const;
  // A zero-filled current-record buffer of the cursor's record size.
  void InitializeCurRecordBuffer();
  // Reads into the current-record buffer, skipping deleted records and
  // records that fail the join scan condition; set the end flags.
  void ReadNext();
  // The first record; for the target of a join that goes to its key, the
  // first record of the outer value's key.
  void FirstRecord();
  // A seek column's value (at most 8 bytes: the integer and date types),
  // and whether it is null.
  struct TSeekValue {
    std::array<std::uint8_t, 16> Bytes{};
    bool Blank = true;
  };
  // Reads the table through IndexPos by Join's key until LeaveSeek, which
  // brings back the index the cursor showed before.
  void EnterSeek(TJoin* Join, std::uint8_t IndexPos);
  void LeaveSeek();
  // Reads the table's records that pass its filters once, gathered by
  // Join's hash columns, and from then on reads each outer row's matches
  // from them (until LeaveSeek, or KeepSeekResults(false), which has the
  // join built again). False, nothing entered, when they would take more
  // than a bound of memory.
  bool EnterHash(TJoin* Join);
  bool Hashing() const { return FHashJoin != nullptr; }
  bool SeekResultsKept() const { return FKeepSeekResults; }
  // Reads only the record whose column FieldNumber holds Value (never
  // blank), found through IndexPos, a unique index of that column alone,
  // until LeavePointSeek, which brings back the index shown before.
  void EnterPointSeek(std::uint8_t IndexPos, std::uint16_t FieldNumber, const TSeekValue& Value);
  void LeavePointSeek();
  bool PointSeeking() const { return FPointSeekField != 0; }
  void NextRecord() { ReadNext(); }
  // The table's part of a combined row: this table's record and, through
  // its joins, those of the tables joined from it; true when a combined
  // row is current. Advancing works like an odometer, the last join first.
  bool FirstRecordRead(TJoinType JoinType = jtNone);
  bool NextRecordRead();
  bool PriorJoinReadNext(std::ptrdiff_t JoinPos);
  // Places the joins for the current record; a join whose condition names
  // an earlier sibling and finds nothing moves the joins before it on
  // first. False when no combination is left.
  bool SettleJoins();
  // The next combined row while this table shows its null row: the
  // cartesian tables joined from it still run through all their records;
  // the tables its typed joins reach show their null rows.
  bool NullRowReadNext();
  bool NullJoinReadNext(std::ptrdiff_t JoinPos);
  // Shows the null row: no record of this table nor of the tables its
  // typed joins reach, which stand under it; the cartesian tables joined
  // from here are placed on their first records. Sets and returns
  // FNullRowReadable.
  bool ShowNullRow();
  // The targets of the typed joins show their null rows; false when one
  // of those leaves no row.
  bool NullTypedTargets();
  // The join scan condition holds for the current records.
  bool MatchesJoinScan();
  // While on, a join through a unique key keeps what each outer value
  // found (the record, or none) and finds it again without the cursor:
  // only while the tables stay read-locked and nothing but this buffer is
  // read from the target. Turning it on or off forgets what was kept.
  void KeepSeekResults(bool On);

  // --- TExpSourceTable ----------------------------------------------------------
  // The open cursor's services; none before the statement is prepared.
  TExpCursorServices* SourceCursor() override;
  std::string SourceTableName() const override { return FTableName.Str(); }

  TDataQuery* FDataQuery;
  TDataDirectory* FDataDirectory = nullptr;
  TDataCursor* FDataCursor = nullptr;
  std::uint16_t FJoinOrder = 0;
  std::uint16_t FOutputOrder = 0;
  bool FExclusive = false;
  std::uint16_t FRecordSize = 0;
  std::unique_ptr<std::uint8_t[]> FCurRecordBuffer;
  bool FBeginOfTable = false;
  bool FEndOfTable = false;
  // After a FirstRecordRead that found nothing: the null row still pairs
  // with a record of every cartesian table joined from here. False when
  // one of them has none, so an outer join leaves no row either.
  bool FNullRowReadable = true;
  TExpTokenTreePtr FJoinScanTokens;
  // The join that places this table by key in this run, if any.
  TJoin* FSeekJoin = nullptr;
  // Read from the last record of the cursor's order to the first (a
  // driver walked along an index backwards); never while seeking.
  bool FReadBackward = false;
  std::int32_t FLine = 0;
  std::int32_t FColumn = 0;

 private:
  // Closes and frees the cursor (a temporary table goes with it) and lets
  // go of the database; never raises.
  void CloseCursorAndDirectory() noexcept;
  // The record just read: 1 it is one to show, 0 skip it, -1 no later
  // record can be (past the seek key).
  int AcceptRecord(const std::uint8_t* Record);
  // FirstRecord of a seek by key.
  void FirstRecordByKey();
  // FirstRecord of a seek whose target shows only its join column: each
  // key of the outer value counted stands for one record, ReadNext
  // counting them down (execute/join_key_counts.cpp). False, nothing
  // read, where the target's records are read.
  bool FirstRecordByCount(const TSeekValue& Outer);
  // FirstRecord of a point seek.
  void FirstRecordByPoint();
  // FirstRecord and ReadNext of a join through a hash.
  void FirstRecordByHash();
  void ReadNextByHash();
  void LeaveHash();
  TJoin* FHashJoin = nullptr;
  TJoinHash FJoinHash;
  std::uint32_t FHashAt = TJoinHash::kEnd;
  std::string FHashKey;
  // The fields of the hash's columns: the target's, and the outer ones with
  // their tables.
  std::vector<const TFieldDefinition*> FHashTargetFields;
  std::vector<std::pair<const TSourceTable*, const TFieldDefinition*>> FHashOuterFields;
  std::uint16_t FPointSeekField = 0;
  TSeekValue FPointSeekValue;
  std::uint8_t FPointSeekSavedIndexPos = 0;
  std::uint8_t FSeekSavedIndexPos = 0;
  // KeepSeekResults: per outer value, the record found (or none), for the
  // join FSeekKeptFor; bounded in bytes.
  bool FKeepSeekResults = false;
  // Seeks answered from what was kept since KeepSeekResults(true).
  std::int64_t FSeekKeptHits = 0;
  // The value of the seek's outer column, or of its column in this table.
  TSeekValue SeekValue(bool Outer);
  // While seek results are kept the two columns of the seek are looked up
  // once (the tables stay open through a generation): their tables and
  // fields, for the join FSeekColumnsFor.
  void ResolveSeekColumns();
  const TJoin* FSeekColumnsFor = nullptr;
  const TSourceTable* FSeekOuterTable = nullptr;
  const TFieldDefinition* FSeekOuterField = nullptr;
  const TSourceTable* FSeekTargetTable = nullptr;
  const TFieldDefinition* FSeekTargetField = nullptr;
  // A seek by key: the outer value's key in the seek's index, the length
  // of its first field there, and whether the outer value is null.
  std::vector<std::uint8_t> FSeekKey;
  std::vector<std::uint8_t> FSeekRecordKey;
  std::vector<std::uint8_t> FSeekValueBytes;
  std::int32_t FSeekKeyLength = 0;
  bool FSeekOuterBlank = true;
  // Counting the keys of the outer value (FirstRecordByCount): how many
  // are left, and for which join its shape was last weighed this run.
  bool FCounting = false;
  std::int32_t FKeysLeft = 0;
  const TJoin* FCountDecidedFor = nullptr;
  bool FCountKeys = false;
  const TJoin* FSeekKeptFor = nullptr;
  std::size_t FSeekKeptBytes = 0;
  TKeptSeeks FSeekKept;
  ShortString<255> FDirectoryName;
  ShortString<255> FTableName;
  ShortString<255> FAliasName;
  std::vector<std::unique_ptr<TJoin>> FJoins;
};

// Reads Table backwards while it lives, when Backward says so.
class TBackwardReading {
 public:
  TBackwardReading(TSourceTable& Table, bool Backward) : FTable(Table) {
    FTable.FReadBackward = Backward;
  }
  ~TBackwardReading() { FTable.FReadBackward = false; }
  TBackwardReading(const TBackwardReading&) = delete;
  TBackwardReading& operator=(const TBackwardReading&) = delete;

 private:
  TSourceTable& FTable;
};

// List orders of source tables: -1, 0 or 1 by output order (the FROM
// order), respectively by join order.
int CompareSourceTablesByOutputOrder(const TSourceTable* A, const TSourceTable* B);
int CompareSourceTablesByJoinOrder(const TSourceTable* A, const TSourceTable* B);

}  // namespace vortaq
