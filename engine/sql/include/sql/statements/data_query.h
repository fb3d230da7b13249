// TDataQuery: one parsed SQL statement.
//
// It holds everything the grammar, the preparation and the execution attach
// to a statement: its kind, its source tables, the clause lists, the
// expression trees of WHERE and HAVING, the options of table statements,
// the definitions built for CREATE and ALTER, and the result. The statement
// handle (TQueryStatement) owns the root statement. Two kinds of child
// statement are TDataQuery objects too and are owned by the statement that
// parsed them:
//   - sub-queries: an IN (SELECT ...) of a condition, which the expression
//     parser creates through the handle, and the SELECT that feeds an
//     INSERT (SubSelectType stInsertSelect);
//   - merge queries: each SELECT after UNION, INTERSECT or EXCEPT, kept by
//     the first SELECT of the chain with its MergeType.
// Every statement of one handle shares the handle's expression parser,
// verifier and parameter list.
//
// Life: created empty with the defaults below, parsed once (ParseQuery;
// the grammar is in sql/grammar), then prepared and executed. Parsing never
// empties the lists first, and a statement whose result is open is not
// parsed again. A failed parse leaves the partly filled statement to be
// freed with its handle. Destruction frees the parts in a fixed order
// (data_query.cpp), each list from its last item to its first.
//
// Defaults of a new statement: MaxNumOfRows -1, no sub-select or merge
// type, IndexPageSize 4096, BlobBlockSize 512, user version 1.0,
// LastAutoInc -1, TopRows, RangeStart and RangeEnd -1, an empty stop-word
// list, empty space and include character sets, date format "yyyy-mm-dd",
// time format "hh:mm:ss.zzz ampm", decimal separator "."; everything else
// zero, false, empty or absent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "base/short_string.h"
#include "cursor/cursor/result_stream.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_value_list.h"
#include "library/text/text_routines.h"
#include "sql/items/clause_items.h"
#include "sql/sources/source_table.h"
#include "sql/statements/statement_shape.h"
#include "sql/statements/statement_types.h"

namespace vortaq {

// The tables one statement may name (FROM, JOIN and the target); one more
// is an SQL error (11949) at its name when the statement is prepared.
inline constexpr std::size_t kMaxSourceTables = 64;

class TQueryStatement;
class TStatementDirectory;
class TDataDirectory;
class TDataSession;
class TDataCursor;
class TLocaleStringList;
struct TCreateTableParams;
class TExpressionParser;
class TExpressionVerifier;

// The index slots of the definition areas built for CREATE TABLE, CREATE
// INDEX and ALTER TABLE (the fields have the data file's 1024).
inline constexpr std::size_t kIndexDefinitionSlots = 32;

class TDataQuery : public TExpQuery {
 public:
  explicit TDataQuery(TQueryStatement* Owner);
  ~TDataQuery() override;

  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // --- Parsing (sql/grammar) --------------------------------------------------

  // Parses one statement from the handle's parser, which stands on its
  // first token, into this object. CallingQuery (nullptr for the root, else
  // a statement of the same handle) becomes the parent. Raises 11949 at the
  // first syntax error. Does nothing while the result is open.
  void ParseQuery(TExpQuery* CallingQuery) override;

  // --- Preparation and execution (sql/prepare, sql/execute) ----------------------

  // Makes the parsed statement runnable: sub-queries and set-operation
  // parts first, then this statement by its kind. SELECT opens its tables,
  // names and checks its result columns (11949 at the offending place) and
  // decides between a live result (the driver table's own cursor) and a
  // canned one (a result table it creates). The transaction statements
  // need nothing. Kinds whose preparation is not built raise 11950.
  void PrepareQuery();
  // Runs the prepared statement; ResultSet receives the result cursor of a
  // SELECT (nullptr otherwise). False only when the abort-progress
  // callback stopped a SELECT; the rows written so far stay. Writes the
  // plan when the handle asks for one.
  bool ExecuteQuery(TDataCursor*& ResultSet);
  // Closes the result cursor unless it is a source table's own, and lets
  // go of the result directory.
  void CloseResult();

  // --- Streamed results (execute/select_stream.cpp) -------------------------------
  // A SELECT whose result needs no table of its own to be made (no
  // DISTINCT, grouping, aggregate, set operation, INTO, BLOB column or row
  // limit kept in an order; not live), of one table or joined (inner and
  // outer joins alike: the same walk makes the rows), keeps its rows in
  // memory as the run makes them, under its read locks as a filled run,
  // and hands them to the result cursor as it is read forward from the
  // start (cursor/cursor/result_stream.h): in the result's primary order,
  // with the record numbers, IDs and hashes the filled table would give
  // them. When the handle allows it and no plan is asked for; rows beyond
  // the memory budget go into the table as they come (a filled result).
  // Anything but forward reading drains the stream: the kept rows go into
  // the result table as the filled run appends them.
  bool Streaming() const { return FStreamFace != nullptr && FStreamLive; }
  // Fills the result table now (nothing when no stream is live).
  void DrainResultStream();
  // Ends the stream without filling.
  void EndResultStream() noexcept;
  // Joined results stream (the default) or are filled, for every query
  // run after the call; for tests and benchmarks.
  static void SetJoinsStreamed(bool On);
  // The memory a stream keeps its rows in before it fills the result (0:
  // the default, 16 MiB); returns the previous budget. For tests, which
  // pass the budget with fewer rows.
  static std::size_t SetStreamKeptBytes(std::size_t Bytes);
  // Whether a stream whose result is keyed by the record ID alone finds its
  // rows' order from their IDs (the default) instead of from built and
  // compared keys; process-wide, for tests and benchmarks.
  static void SetStreamOrderByRecordIDs(bool On);
  // Whether a one-table statement's pass of unindexed WHERE parts skips the
  // parts its optimized pass placed (the default) instead of preparing and
  // weighing each again; process-wide, for tests and benchmarks.
  static void SetWherePlacedOnce(bool On);
  // Evaluates Tree over the current records of the source tables.
  void EvaluateSourceRow(TExpToken* Tree);

  // --- Children ----------------------------------------------------------------

  // Takes NewSubQuery (a statement of the same handle) as a child; the
  // parent frees it.
  void AddSubQuery(TExpQuery* NewSubQuery) override;
  void AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery);

  // --- Rights, errors, plan and progress ------------------------------------------

  // Checks the right this kind needs on DataDirectory through its session;
  // kinds without a right check nothing.
  void CheckQueryRights(TStatementDirectory& DataDirectory) const;
  // Raises 11950 "SQL execution error - <message>" through the handle.
  [[noreturn]] void ExecuteError(std::string_view ErrorMessage) const;
  // Appends Line, word-wrapped at 80 columns, as one entry of the handle's
  // plan.
  void AddPlanLine(std::string_view Line);

  // The engine-callback relays: each takes the statement as its client
  // value and calls the handle's callback when one is set.
  static void DoAbortProgress(TStatementClientData ClientData, std::uint16_t PercentDone,
                              bool& Abort);
  static void DoProgress(TStatementClientData ClientData, std::uint16_t PercentDone);
  static void DoSteppedProgress(TStatementClientData ClientData, std::string& Step,
                                std::uint16_t PercentDone);
  static void DoDataLost(TStatementClientData ClientData, std::uint8_t Cause,
                         std::string& ContextInfo, bool& Continue, bool& StopAsking);
  static void DoLog(TStatementClientData ClientData, std::string& LogMessage);
  // On (the default), a plain SELECT's temporary result is filled without
  // record hashes (made when read), and without keys while its rows come
  // in its primary order (record order then stands in for that index);
  // off, every result keeps its keys and hashes as it is filled. The tests
  // compare the two. The same switch governs the keys of a DISTINCT's
  // result keyed on the record ID, and the hashes of a GROUP BY's groups
  // kept in memory and the check of a row against the last group by its
  // grouping columns' bytes.
  static void SetResultKeysLeftOut(bool On);
  static bool LeanResultFills();
  // On (the default), a temporary result holding a few rows from the last
  // run is emptied whole before the next, its record IDs going on as
  // before; off, each of those rows is deleted. The rows are the same.
  static void SetFewResultRowsCut(bool On);
  // On (the default), a plain SELECT's TOP of a few rows in an order the
  // result table would sort keeps its rows sorted in memory as the walk
  // meets them, with the record IDs the table would give them, and hands
  // them over as a stream (or appends them in that order without keys)
  // at the end; off, each row kept goes into the result table through its
  // index as it comes. The rows, their order and record IDs are the same.
  static void SetTopRowsGathered(bool On);
  // On (the default), a walk with a row limit along the driver's index
  // (TOP, the handle's row limit) has the driver's filters in effect only
  // while one is active: physical order selected before leaves them on
  // with the bitmap of every live record, which hides no key but makes
  // each step test it. Off keeps them so. The rows are the same.
  static void SetTopWalksUnfiltered(bool On);
  // On (the default), a DISTINCT of plain integer or date columns of one
  // table, read whole, takes its rows from the keys of an index those
  // columns lead instead of reading the records (the rows, their order
  // and record IDs are those of the ordinary run); off, every DISTINCT
  // reads the records. For tests and benchmarks.
  static void SetDistinctKeyWalk(bool On);
  // On (the default), a GROUP BY of plain integer or date columns of one
  // table, read whole, whose select list holds those columns and COUNT(*)
  // only, takes its groups and their counts from the keys of an index
  // those columns lead instead of reading the records (the groups and
  // their order are those of the ordinary run); off, every such GROUP BY
  // reads the records. For tests and benchmarks.
  static void SetGroupKeyWalk(bool On);
  // Whether the last run took its groups from an index's keys.
  bool GroupKeysWalked() const { return FGroupKeysWalked; }
  // On (the default), a GROUP BY of integer, date or time columns of one
  // table with TOP, ordered by exactly those columns one way, reads along
  // an index they lead and stops once the groups kept are complete (each
  // group's rows folded in record order, as the ordinary run folds them);
  // off, every row is grouped before TOP cuts. For tests and benchmarks.
  static void SetGroupTopWalk(bool On);
  // Whether the last run read its groups along an index to stop early.
  bool GroupTopWalked() const { return FGroupTopWalked; }
  // On (the default), a SELECT's join through a non-unique index of the
  // target whose other columns nothing reads counts the keys of each outer
  // value instead of reading their records (each key one row alike); off,
  // the records are read. For tests and benchmarks.
  static void SetJoinKeysCounted(bool On);
  // Whether the last run counted a join's keys.
  bool JoinKeysCounted() const { return FJoinKeysCounted; }
  // On (the default), a SELECT with TOP ordered by every key column of a
  // unique index, each in the direction opposite to the index's, reads
  // its driver along that index backwards and stops at the limit, as the
  // same order read forwards does; off, such rows are sorted in the result
  // table. For tests and benchmarks.
  static void SetOrderByIndexBackward(bool On);
  // On (the default), a SELECT of one table with TOP whose first ORDER BY
  // column leads an index (and no WHERE column leads one) reads along that
  // index, either way, keeping its first rows sorted in the result table,
  // and stops at the first row past the ties of the last row it needs;
  // off, every row is read. For tests and benchmarks.
  static void SetOrderByIndexPrefix(bool On);
  // Whether the run reads its driver along an index led by the first
  // ORDER BY column and stops early.
  bool OrderByIndexPrefix() const { return FOrderByPrefixWalk; }
  // On (the default), that walk also serves an ORDER BY whose rows may tie
  // in every column (no unique index among its columns): it reads each run
  // of equal values of the first column whole and keeps its first rows as
  // the sort would, ties in record order, where the driver would otherwise
  // be read in record order; off, such rows are all read and sorted. The
  // rows and their order are the same. For tests and benchmarks.
  static void SetOrderByIndexTies(bool On);
  // Whether the last run walked that way with ties kept in record order.
  bool OrderByIndexTiesWalked() const { return FOrderByTiesWalked; }
  // On (the default), that walk serves a SELECT of inner and LEFT OUTER
  // joins too, the first table driving in its declared place, when the
  // first ORDER BY column is the driver's and the ORDER BY holds a unique
  // index of every table (no two rows tie); off, such rows are all read
  // and sorted. For tests and benchmarks.
  static void SetJoinedOrderByIndexPrefix(bool On);
  // On (the default), a SELECT of joins whose driver is read along an
  // index for a row limit tests its WHERE conditions no index serves on
  // each row the walk makes instead of filtering their tables first (a
  // scan of every record); off, they are filters. For tests and
  // benchmarks.
  static void SetTopJoinConditionsPerRow(bool On);
  // On (the default), a WHERE of one table whose AND chain holds a
  // condition an index answers for far more rows than another condition
  // tests that one on each row the others leave, instead of gathering its
  // rows from its index; off, the whole chain is one filter. For tests and
  // benchmarks. FromRows: how many rows a condition must cover at least to
  // be that wide (tests lower it to meet small tables).
  static void SetWideConditionsPerRow(bool On, std::int64_t FromRows = 256);
  // On (the default), a WHERE condition of one table's SELECT that no
  // index serves, made of columns and constants alone, becomes a filter
  // of the table (a scan of its records) when no row limit stops the walk
  // early and no plan is asked for; off, it is tested on each row as the
  // walk reads it. For tests and benchmarks.
  static void SetUnindexedWhereFilters(bool On);
  // On (the default), a SELECT of inner joins places its WHERE conditions
  // no index serves as filters before it orders the joins, so that a table
  // those filters leave few rows of can drive the joins (the order weighs
  // the rows each table's filters leave); off, the order is made before
  // those filters. For tests and benchmarks.
  static void SetJoinOrderAfterFilters(bool On);
  // Whether this run's WHERE placement tests such conditions per row.
  bool WideConditionsSplit() const { return FWideConditionsSplit; }
  // On (the default), the values of an IN sub-select read whole from its
  // table come from the keys of an index its column leads (integer, date
  // and time columns), each distinct value once, instead of from every
  // record; off, every record is read. For tests and benchmarks.
  static void SetSubSelectKeyWalk(bool On);
  // On (the default), an IN sub-select whose rows fill a result table (a
  // join, say) and whose one column is of integer, date or time type
  // keeps each value once, as a DISTINCT; off, it keeps every row. For
  // tests and benchmarks.
  static void SetSubSelectsDistinct(bool On);
  // On (the default), a join goes to the key of the target's index also on
  // an equality of text columns (a case-sensitive index), and on an
  // equality that is one condition of an AND chain, the others tested on
  // each record the key finds; off, such joins filter the target for each
  // outer row. For tests and benchmarks.
  static void SetJoinSeekExtended(bool On);
  // Whether the last run had a join go to its key that way.
  bool JoinSeekExtendedUsed() const { return FJoinSeekExtendedUsed; }
  // On (the default), a SELECT's join that no index serves, whose
  // condition holds equalities of a target column with another table's
  // column of the same integer, date or text type (texts without a
  // locale), gathers the target's records once per run by those columns'
  // values and finds each outer row's matches there, instead of filtering
  // the whole target for every outer row; the other conditions are tested
  // on each record found. Only while the walk keeps its seeks (the tables
  // stay as they are under its read locks) and no plan is asked for. Off,
  // such joins filter the target. For tests and benchmarks.
  static void SetJoinHashes(bool On);
  // On (the default), a SELECT's join that would go to its key on a text
  // column goes through such a hash instead where the join's source gives
  // at least half as many rows as the target holds records (a self-join on
  // a name, say): one pass over the target and a look-up per row instead
  // of a key search and a record read per row. Off, such joins go to
  // their key. For tests and benchmarks.
  static void SetTextSeeksHashed(bool On);
  // Whether the last run had a join go through such a hash.
  bool JoinHashUsed() const { return FJoinHashUsed; }
  // On (the default), a SELECT's LEFT OUTER join whose target has a
  // column tested IS NOT NULL in the WHERE's AND chain (its null row never
  // passes) is prepared as an inner join, when its source table is itself
  // reached by inner joins only: the same rows, and the join order may
  // start from the target. Off, it stays an outer join. For tests and
  // benchmarks.
  static void SetOuterJoinsNarrowed(bool On);
  // On (the default), GROUP BY groups kept in memory whose select list
  // holds only plain columns, COUNTs and SUMs of float columns find the
  // group of a source row by its plain columns' bytes in the source
  // records, once a row with those bytes made or found it, and fold the
  // row's COUNT and SUM values into it from the records, with no result
  // row made; off, every row fills a result row that is folded. For tests
  // and benchmarks.
  static void SetGroupsBySourceBytes(bool On);
  // Whether the last run grouped that way.
  bool GroupsBySourceBytes() const { return FGroupsBySourceBytes; }
  // Whether the preparation made such a join an inner one.
  bool OuterJoinsNarrowed() const { return FOuterJoinsNarrowed; }
  // On (the default), the row-by-row test of an IN or NOT IN sub-select on
  // a plain column searches the sub-select's values, read once per run,
  // where they compare as the filter would (texts by their bytes); off,
  // the sub-select's result is filtered for every row. For tests and
  // benchmarks.
  static void SetSubSelectValuesPerRow(bool On);
  // On, a joined UPDATE or DELETE without triggers keeps what each seek
  // through a unique key of a table it does not change found for an outer
  // value, as a SELECT does, instead of seeking again for each row with
  // that value; off (the default), every row seeks. For tests and
  // benchmarks.
  static void SetChangeSeeksKept(bool On);
  // How many seeks the last UPDATE or DELETE run answered from kept ones.
  std::int64_t ChangeSeeksKept() const { return FChangeSeeksKept; }
  // Whether this sub-select answered a row's test from its values in the
  // last run.
  bool SubSelectValuesTested() const { return FSubSelectValuesTested; }
  // On (the default), a single row of MIN and MAX of several columns (and
  // COUNT(*)) over one table reads each from the first or last key of an
  // index its column leads, as one such column alone always does; off,
  // several columns walk the rows. For tests and benchmarks.
  static void SetMinMaxFromIndexes(bool On);
  // On (the default), an UPDATE or DELETE of one table whose WHERE is one
  // equality of an integer column with a constant, the column alone keying
  // a unique index (and, for UPDATE, not set), goes to that key instead of
  // gathering its rows through a filter; off, every such WHERE is a
  // filter. Not while a plan is asked for. For tests and benchmarks.
  static void SetChangePointSeek(bool On);
  // On (the default), an integer value set into an integer column of
  // UPDATE or INSERT is stored from its 64-bit value, without the
  // conversion buffer, and an UPDATE without triggers takes each record
  // it wrote from the cursor's copy instead of reading it again; off, the
  // value goes through the conversion every other value takes and the
  // record is read. The same rows and refusals both ways. For tests and
  // benchmarks.
  static void SetDirectIntegerSets(bool On);
  // On (the default, with SetDirectIntegerSets), an UPDATE's SET value
  // that is an integer column of the target plus or minus an integer
  // constant is computed from the record's bytes, as the evaluator would
  // compute it, instead of through the evaluator. The same rows and
  // refusals both ways. For tests and benchmarks.
  static void SetDirectIntegerSums(bool On);
  // On (the default), a joined UPDATE of two tables without triggers may
  // be driven from the other table when that table keys each target
  // record's match by a unique key, and the columns set are in no index
  // of the target and no condition: the target is then read through its
  // index from each outer row. Off, the target always drives. For tests
  // and benchmarks.
  static void SetChangeTargetJoined(bool On);
  // Whether the last run of this UPDATE or DELETE went to its key that way.
  bool ChangePointSeekUsed() const { return FChangePointSeekUsed; }
  // Whether the prepared SELECT takes its aggregates from index ends.
  bool AggregatesFromIndexEnds() const { return FSimpleFunctionResult; }
  // On (the default), such MIN and MAX under a WHERE whose filter leaves
  // few rows fold those rows instead, where a walk from the index ends
  // would likely step past many more keys the filter hides; off, they
  // always walk from the ends. The row is the same. For tests and
  // benchmarks.
  static void SetIndexEndsWeighed(bool On);
  // Whether the last run folded the filter's rows instead of the ends.
  bool IndexEndsPassedBy() const { return FIndexEndsPassedBy; }
  // On (the default), a single row of COUNT, MIN and MAX of plain numeric
  // and date columns folds each row's values straight from the source
  // records into typed totals, with no result row made per source row;
  // off, every row is filled and folded as a group's row. For tests and
  // benchmarks.
  static void SetDirectAggregates(bool On);
  // Whether the last run folded its aggregates that way.
  bool AggregatesFoldedDirectly() const { return FAggregatesFoldedDirectly; }
  // On (the default), those direct aggregates over a whole table (one
  // source, no WHERE, no filter or range on it) fold the records a record
  // scan reads in physical order, past the cursor's walk; off, the walk
  // reads them. For tests and benchmarks.
  static void SetAggregatesByRecordScan(bool On);
  // On (the default), the direct aggregates also take SUM and AVG of
  // integer columns summed at 64 bits, and SUM, AVG, MIN and MAX of BCD
  // columns totalled as currency that holds what the stored total would,
  // written once at the end. For tests and benchmarks.
  static void SetDirectSums(bool On);
  // On (the default), direct aggregates of one table under a WHERE whose
  // filters all compile (compiled_condition.h) and show at least a
  // sixteenth of its records fold a record scan in physical order that
  // tests the compiled conditions on each record, in place of walking the
  // rows shown one by one; off, the walk. For tests and benchmarks.
  static void SetFilteredAggregatesByRecordScan(bool On);
  // Whether the last run folded its aggregates through a record scan,
  // and whether that scan tested the WHERE's filters.
  bool AggregatesScanned() const { return FAggregatesScanned; }
  bool AggregatesScanFiltered() const { return FAggregatesScanFiltered; }
  // On (the default), UNION, INTERSECT and EXCEPT (not ALL) match rows by
  // their hashes kept in memory, up to a bound of rows, instead of through
  // a temporary index of the result; off, always through the index.
  // RowsUpTo is the bound (the result's rows and every part's together).
  // For tests and benchmarks.
  static void SetSetOperationsInMemory(bool On, std::int64_t RowsUpTo = std::int64_t{1} << 20);
  // Whether the last run merged its parts in memory.
  bool MergedInMemory() const { return FMergedInMemory; }
  // On (the default), the rows of a set operation's parts and of a first
  // SELECT whose parts may merge in memory go into their results without
  // keys (a part's without hashes too: the merge makes its own), the
  // merge leaves the result's keys out as it appends, and its deletes
  // wait until its appends are done; the keys go in once, at the end.
  // Off, every row's keys go in as it is written. For tests and
  // benchmarks.
  static void SetSetOperationKeysLeftOut(bool On);
  // On (the default), with those keys left out, the first SELECT of a
  // chain of UNION, INTERSECT and EXCEPT alone and each such part with no
  // TOP drop their own repeated rows as they make them, matched on the
  // bytes the record hash is taken of, so the merge neither reads, hashes
  // nor deletes them; off, every row goes in and the merge drops the
  // repeats. For tests and benchmarks.
  static void SetSetOperationTwinsDropped(bool On);
  // Whether this sub-select's values were last taken from an index's keys.
  bool SubSelectKeysWalked() const { return FSubSelectKeysWalked; }
  // Whether that walk kept to the range the outer AND chain put on the
  // outer column (BoundSubSelectWalks).
  bool SubSelectKeysBounded() const { return FSubSelectKeysBounded; }
  // Whether the run reads its driver along an index backwards for TOP.
  bool OrderByIndexBackward() const { return FOrderByExistingIndex && FOrderByBackward; }
  // Whether the last run's DISTINCT took its rows from an index's keys.
  bool DistinctKeysWalked() const { return FDistinctKeysWalked; }

  // --- Helpers of result columns (sql/items) -----------------------------------------

  // Folds Value into Accumulator, both in the record form of DataType: one
  // step of an aggregate column. A sum that leaves its type's range raises
  // 11950 instead of wrapping.
  void AccumulateValue(TResultCalculation CalculationType, std::uint8_t DataType,
                       bool AccumulatorIsBlank, std::uint8_t* Accumulator,
                       const std::uint8_t* Value, std::uint8_t Decimals) const;
  // Turns every aggregate call inside Node into a reference to the result
  // column that computes it.
  static void ReplaceAggregateReferences(TExpToken* Node);
  // Name + "_" + Suffix, the name cut at its front so that the whole has at
  // most 60 characters.
  static std::string BuildCompoundName(std::string_view Name, std::string_view Suffix);

  // --- Table statements (prepare/prepare_tables.cpp, execute/table_statements.cpp) ---

  // Copies the executed SELECT's result (the source table's cursor when the
  // result is in place) into the table NewTableName of the database
  // NewDataDirectoryName (a folder; on a server a database name; empty: the
  // result cursor's own, on a server the statement's for a canned result),
  // replacing a table of that name, indexes copied.
  // 11950 when there is no result to copy.
  void SaveResultToTable(std::string& NewDataDirectoryName, std::string& NewTableName,
                         bool SendProgress);
  // The definitions the preparation built: column n (from 1) and index
  // slots 0 to 31; nullptr outside what was built.
  std::uint16_t FieldDefinitionCount() const { return FFieldCount; }
  const TFieldDefinition* FieldDefinitionSlot(std::uint16_t Position) const;
  std::uint8_t IndexDefinitionCount() const { return FIndexCount; }
  const TIndexDefinition* IndexDefinitionSlot(std::uint8_t Slot) const;

  // --- TExpQuery ----------------------------------------------------------------------
  // Makes this statement an IN sub-select that wants a live result.
  void SetSubSelect() override;
  std::string StatementText() const override { return FStatementText; }
  void BuildSubSelectFilter(TExpToken* InToken) override;
  // The result cursor as the evaluator counts it; nullptr until the
  // preparation opened one.
  TExpCursorServices* ResultTable() override;
  const TExpValueList* SubSelectValues(std::uint8_t DataType, std::uint8_t SubType,
                                       std::int32_t DataSize, std::int32_t DataDecimals,
                                       std::uint32_t LocaleID) override;
  bool SubSelectLooksUpValues() const override;
  bool SubSelectContains(const TExpToken& Value, bool& Found) override;
  TExpSourceTable* AddExtraTable(std::string_view TableName) override;

  // The constants of an INSERT, UPDATE or DELETE over one table whose
  // trees hold only columns, constants, signs, NOT and binary operators:
  // those of the values in order, then the WHERE clause's. False, for any
  // other statement (statement_shape.cpp).
  bool ShapeConstants(std::vector<TShapeConstant>& Constants) const;

  // --- Properties ----------------------------------------------------------------------
  TQueryStatement* QueryStatement() const { return FQueryStatement; }
  TStatementDirectory* DataDirectory() const;
  TDataQuery* ParentQuery() const { return FParentQuery; }
  std::uint8_t QueryType() const { return FQueryType; }
  const std::vector<std::unique_ptr<TDataQuery>>& SubQueries() const { return FSubQueries; }
  const std::vector<std::unique_ptr<TDataQuery>>& MergeQueries() const { return FMergeQueries; }
  // The first source table; nullptr when there is none.
  TSourceTable* MasterSourceTable() const;
  // The table INSERT, UPDATE and DELETE write: the statement's first table
  // as written, wherever the join ordering puts it; otherwise the first
  // source table.
  TSourceTable* TargetSourceTable() const;
  // Whether a source table is Table's table: the same database (folders
  // compared by their real path) and the same table name, ignoring case.
  bool IsSourceTable(const TSourceTable& Table) const;
  const std::vector<std::unique_ptr<TSourceTable>>& SourceTables() const { return FSourceTables; }
  const std::vector<std::unique_ptr<TSourceTable>>& ExtraTables() const { return FExtraTables; }
  const std::vector<std::unique_ptr<TJoinExpression>>& JoinExpressions() const {
    return FJoinExpressions;
  }
  const std::vector<std::unique_ptr<TResultField>>& ResultFields() const { return FResultFields; }
  const std::vector<std::unique_ptr<TResultField>>& HiddenResultFields() const {
    return FHiddenResultFields;
  }
  const std::vector<std::unique_ptr<TUpdateField>>& UpdateFields() const { return FUpdateFields; }
  const std::vector<std::unique_ptr<TUpdateValue>>& UpdateValues() const { return FUpdateValues; }
  const std::vector<std::unique_ptr<TCreateField>>& CreateFields() const { return FCreateFields; }
  const std::vector<std::unique_ptr<TCreateIndex>>& CreateIndexes() const { return FCreateIndexes; }
  const TCreateIndex* CreateTextIndex() const { return FCreateTextIndex.get(); }
  const std::vector<std::unique_ptr<TOrderByField>>& OrderByFields() const {
    return FOrderByFields;
  }
  const std::vector<std::unique_ptr<TGroupByField>>& GroupByFields() const {
    return FGroupByFields;
  }
  const TExpToken* WhereExpressionTokens() const { return FWhereExpressionTokens.get(); }
  const TExpToken* HavingExpressionTokens() const { return FHavingExpressionTokens.get(); }

  double ExecutionTime() const { return FExecutionTime; }
  bool IsOpen() const { return FIsOpen; }
  bool GroupedResult() const { return FGroupedResult; }
  bool IsLiveResult() const { return FLiveResult; }
  bool InPlaceResult() const { return FInPlaceResult; }
  std::int32_t RowsAffected() const { return FRowsAffected; }
  std::uint32_t LocaleID() const { return FLocaleID; }
  bool LocaleIDSet() const { return FLocaleIDSet; }
  // Absent until START TRANSACTION WITH names tables.
  const std::vector<std::string>* TransactionTables() const { return FTransactionTables.get(); }
  bool GeneratePlan() const;
  const std::string& StatementTextRef() const { return FStatementText; }

  TSubSelectType SubSelectType() const { return FSubSelectType; }
  void SetSubSelectType(TSubSelectType Value) { FSubSelectType = Value; }
  TMergeType MergeType() const { return FMergeType; }
  void SetMergeType(TMergeType Value) { FMergeType = Value; }
  std::int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  void SetMaxNumOfRows(std::int32_t Value) { FMaxNumOfRows = Value; }
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  void SetSelectAllColumns(bool Value) { FSelectAllColumns = Value; }
  TDataCursor* ResultCursor() const { return FResultTable; }
  bool UsingParentheses() const { return FUsingParentheses; }
  void SetUsingParentheses(bool Value) { FUsingParentheses = Value; }

  // What the grammar sets, read by preparation, execution and the dump.
  bool NoCaseIndex() const { return FNoCaseIndex; }
  bool UniqueIndex() const { return FUniqueIndex; }
  bool DistinctResult() const { return FDistinctResult; }
  bool HasAggregateCalcs() const { return FHasAggregateCalcs; }
  bool HasAvgs() const { return FHasAvgs; }
  bool HasStdDevs() const { return FHasStdDevs; }
  bool HasRunSums() const { return FHasRunSums; }
  bool HasExpressions() const { return FHasExpressions; }
  bool JoinedResult() const { return FJoinedResult; }
  bool NoJoinOptimizations() const { return FNoJoinOptimizations; }
  bool JoinOptimizeCosts() const { return FJoinOptimizeCosts; }
  bool HasWhereExpression() const { return FHasWhereExpression; }
  bool HasHavingExpression() const { return FHasHavingExpression; }
  bool HavingResult() const { return FHavingResult; }
  bool OrderedResult() const { return FOrderedResult; }
  bool AutoOrderedResult() const { return FAutoOrderedResult; }
  bool OrderByCaseInsensitive() const { return FOrderByCaseInsensitive; }
  bool IdentityOnly() const { return FIdentityOnly; }
  bool StructureAltered() const { return FStructureAltered; }

  const ShortString<255>& ResultTableName() const { return FResultTableName; }
  const ShortString<255>& NewResultTableName() const { return FNewResultTableName; }
  bool ResultExclusive() const { return FResultExclusive; }
  const ShortString<255>& ResultIndexName() const { return FResultIndexName; }
  const ShortString<255>& ResultFile() const { return FResultFile; }
  char Delimiter() const { return FDelimiter; }
  bool Headers() const { return FHeaders; }
  // Absent until COLUMNS names them.
  const std::vector<std::string>* Fields() const { return FFields.get(); }
  const ShortString<255>& DateFormat() const { return FDateFormat; }
  const ShortString<255>& TimeFormat() const { return FTimeFormat; }
  char DecSeparator() const { return FDecSeparator; }
  bool ForceIndexRebuild() const { return FForceIndexRebuild; }

  bool Encrypted() const { return FEncrypted; }
  const ShortString<255>& EncryptionPassword() const { return FEncryptionPassword; }
  std::int32_t IndexPageSize() const { return FIndexPageSize; }
  std::int32_t BlobBlockSize() const { return FBlobBlockSize; }
  const ShortString<255>& Description() const { return FDescription; }
  std::uint16_t UserMajorVersion() const { return FUserMajorVersion; }
  std::uint16_t UserMinorVersion() const { return FUserMinorVersion; }
  std::int32_t LastAutoInc() const { return FLastAutoInc; }
  bool NoBackups() const { return FNoBackups; }
  std::int32_t CommitInterval() const { return FCommitInterval; }
  bool CommitFlush() const { return FCommitFlush; }
  bool EncryptedSet() const { return FEncryptedSet; }
  bool IndexPageSizeSet() const { return FIndexPageSizeSet; }
  bool BlobBlockSizeSet() const { return FBlobBlockSizeSet; }
  bool DescriptionSet() const { return FDescriptionSet; }
  bool UserMajorVersionSet() const { return FUserMajorVersionSet; }
  bool UserMinorVersionSet() const { return FUserMinorVersionSet; }
  bool CommitIntervalSet() const { return FCommitIntervalSet; }
  std::int32_t TopRows() const { return FTopRows; }
  std::int32_t RangeStart() const { return FRangeStart; }
  std::int32_t RangeEnd() const { return FRangeEnd; }
  bool OnlyIfExists() const { return FOnlyIfExists; }
  bool OnlyIfNotExists() const { return FOnlyIfNotExists; }
  const std::vector<std::string>& StopWords() const { return FStopWords; }
  bool StopWordsSet() const { return FStopWordsSet; }
  const TCharSet& SpaceChars() const { return FSpaceChars; }
  bool SpaceCharsSet() const { return FSpaceCharsSet; }
  const TCharSet& IncludeChars() const { return FIncludeChars; }
  bool IncludeCharsSet() const { return FIncludeCharsSet; }

 private:
  friend class TQueryStatement;
  friend class TJoin;
  friend class TSourceTable;

  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;

  // --- The grammar (sql/grammar) ----------------------------------------------------
  // Each kind parser starts on the token after the kind's keywords; the
  // root statement's parser ends with the end-of-statement check.

  // Where a table reference stands, which decides the words that end a
  // correlation name written without AS.
  enum class TAliasContext : std::uint8_t {
    Select,        // FROM of a SELECT
    InsertSelect,  // FROM of the SELECT that feeds an INSERT
    UpdateFrom,    // FROM of an UPDATE
    Delete,        // FROM of a DELETE
    Insert,        // the INSERT target
    Update,        // the UPDATE target
    Join,          // the table after JOIN
  };

  void ParseSelect();
  void ParseSelectItem();
  // True when an ORDER BY was read.
  bool ParseSelectOrderBy();
  void ParseSelectOptions();
  // This SELECT, or the head of its set-operation chain, feeds an INSERT.
  bool FeedsInsert() const;
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  TUpdateField& ParseUpdateColumn();
  void ParseUpdateValue(TParseOptions Options);
  void ParseCommitOptions();
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  // EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP TABLE,
  // RENAME and DROP INDEX.
  void ParseTableStatement();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();

  // A name, optionally followed by "\" and a second name (a table of
  // another database). Written receives the name as written.
  std::string ParseTableName(std::string* Written = nullptr);
  void CheckEndOfStatement();
  bool EndsAlias(TAliasContext Context) const;
  // The correlation name after a table name; empty when none is written.
  std::string ParseAlias(TAliasContext Context);
  // A table with its correlation name and EXCLUSIVE, appended to the
  // source tables; a correlation name used twice is refused.
  TSourceTable* ParseSourceTable(TAliasContext Context);
  // A table reference with its joins, in any number of parentheses. With
  // UpdateTarget it is the first reference of UPDATE ... FROM, which names
  // the target again and adds no table.
  void ParseTableReference(TAliasContext Context, TSourceTable* UpdateTarget);
  void ParseLocaleOption();
  void ParseEncryptedOption();
  bool ParseIfExists();
  bool ParseIfNotExists();
  // A new index definition placed at the current token.
  TCreateIndex& NewCreateIndex();
  void ParseColumnDefinition(TCreateField& Field, bool TypeRequired);
  std::string ParseValueText(std::string_view Expected);
  void ParseColumnOptions(TCreateField& Field);
  void ParseIndexColumns(TCreateIndex& Index);
  void ParseIndexOptions(TCreateIndex& Index);
  void ParsePrimaryKeyConstraint(TCreateIndex& Index);
  void ParseTableOptions(bool AllowNoBackup);
  void ParseFileOptions();
  // The value of a constant text expression, computed now: it may hold no
  // column and no aggregate and must be a text.
  std::string ConstantText(TExpToken* Tree);

  // The select-list steps the grammar runs for items with aggregates.
  void AddAggregateColumns(TExpToken* Expression);
  void ClassifyAggregate(TResultField& Column, std::string_view Text);

  // --- Column lookup, field callbacks, source tables (prepare/column_lookup.cpp) ---
  TSourceTable* FindSourceColumn(std::string_view Qualifier, std::string_view Name,
                                 std::uint16_t& FieldNum, bool AllowEmpty) const;
  TSourceTable* FindSourceTable(std::string_view Qualifier) const;
  TResultField* FindResultColumn(bool AnyColumn, std::string_view Name, std::uint16_t& ResultNum,
                                 std::string_view Qualifier) const;
  static bool VerifySourceFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken);
  static bool VerifyConditionFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken);
  static bool EvaluateSourceFieldCallback(std::intptr_t ClientData, const std::uint8_t* RecordData,
                                          TExpToken* FieldToken);
  static bool EvaluateResultFieldCallback(std::intptr_t ClientData, const std::uint8_t* RecordData,
                                          TExpToken* FieldToken);
  void OpenSourceTables();
  void OpenExtraTables();
  void InitializeSourceBuffers();
  // The core directory of the handle; 11950 when the view has none.
  TDataDirectory& CoreDirectory() const;
  TDataSession& CoreSession() const;

  // --- Preparation of SELECT (prepare/prepare_select.cpp) -------------------------
  void PrepareSelect();
  bool IsAggregateOnlyResult() const;
  void VerifyWhereExpression(bool AllowUnknownTypes);
  void VerifyScanExpression(bool AllowUnknownTypes);
  void VerifyConditionTree(TExpToken* Tree, bool AllowUnknownTypes);
  void AddWhereCondition(TExpToken* Condition);
  void AddScanCondition(TExpToken* Condition);
  void AddTempScanCondition(TExpToken* Condition);
  void ExtractJoinConditions();
  TExpToken* ExtractJoinCondition(TExpToken* Node, TExpToken* Parent);
  // Correlation names the subtree references (";"-separated); true when
  // it spans tables in a way that must be split.
  bool GetTableReferences(std::string& Names, TExpToken* Node);
  static bool MergeTableReferences(const std::string& LeftNames, const std::string& RightNames,
                                   std::string& Names);
  bool HasJoinComparison(TExpToken* Node);

  // --- Joins: the join graph, its queries and its ordering (prepare/join_graph.cpp,
  // execute/join_order.cpp) ---------------------------------------------------------------
  // A table's place in the source list; 11950 "join optimization error"
  // when it is not there.
  std::size_t SourceTableIndex(const TSourceTable* Table) const;
  void ChainSourceTables();
  void AddJoinExpressions(bool AllowUnknownTypes);
  TSourceTable* FindJoinSource(TExpToken* Node, TSourceTable* TargetTable);
  bool JoinTokensResolvable(TExpToken* Node, std::uint16_t JoinOrder);
  // Re-roots every RIGHT OUTER join; refuses one whose re-rooting would
  // move the first table of an UPDATE or DELETE (its target), and one whose
  // climb to the root stops at the target of a LEFT OUTER join (11949).
  // Afterwards every table has one parent at most and the joins form a
  // tree.
  void ResolveRightOuterJoins();
  // Drops the cartesian joins to a table that a typed join targets.
  void DropCartesianTwins();
  // SetOuterJoinsNarrowed: turns the LEFT OUTER joins the WHERE's
  // IS NOT NULL tests make inner into inner joins.
  void NarrowOuterJoins();
  void RemoveRedundantJoins();
  // Makes Table the root of its join tree: the climb through its parents
  // (of JoinType; for jtRightOuter also inner; else cartesian) is turned
  // round from the root down. A climb that meets a table twice, or is
  // longer than the statement's tables, raises 11950.
  void MoveToMaster(TJoinType JoinType, TSourceTable* Table);
  // The next table of MoveToMaster's climb above Table, or nullptr.
  TSourceTable* MasterParent(TJoinType JoinType, TSourceTable* Table);
  void MoveSourceTable(TSourceTable* A, TSourceTable* B, bool Move);
  void SwapJoinSides(TExpToken* Node, TSourceTable*& A, TSourceTable*& B);
  bool IsJoinedThrough(const TSourceTable* A, const TSourceTable* B) const;
  bool IsJoinTarget(const TJoin* Join, const TSourceTable* Table) const;
  bool IsInnerJoinTarget(const TSourceTable* Table) const;
  bool IsJoinedAbove(TJoinType JoinType, const TSourceTable* Table) const;
  TSourceTable* FindJoinSourceTable(TJoinType JoinType, const TSourceTable* Table) const;
  TSourceTable* FindJoinRoot(TSourceTable* Table) const;
  void SortSourceTablesByJoinOrder();
  void RenumberJoinOrders();
  void VerifyJoinExpression(TExpToken* Tree, bool AllowUnknownTypes);
  void VerifySourceJoins(bool AllowUnknownTypes);
  void ReduceSourceJoins();
  // The comparison step of the WHERE split: true when Node was taken.
  bool ExtractJoinComparison(TExpToken* Node);
  TOptimizeLevel GetJoinsOptimizeLevel();
  TSourceTable* JoinDriverCandidate() const;
  // Whether this UPDATE may read its target as a join's target (see
  // SetChangeTargetJoined).
  bool ChangeTargetMayBeJoined() const;
  bool CanReorderJoins() const;
  TSourceTable* PromoteSmallestTable();
  void MakeMasterTable(TSourceTable* Table);
  bool JoinOrderValid();
  void OrderJoins();
  std::string GetJoinText() const;
  void PlanJoinExecution();

  // --- Result columns (prepare/result_columns.cpp) --------------------------------
  void DefineResultColumns();
  std::string NameResultColumn(std::string_view ColumnName, std::string_view GivenName,
                               const TResultField* Column, TResultCalculation Calculation) const;
  void ExpandAllColumns(TSourceTable& Table, std::size_t& Position, std::int32_t Line,
                        std::int32_t Column);
  void ComputeExpressionColumns(std::uint8_t* RecordBuffer);

  // --- Result tables (prepare/result_tables.cpp) ---------------------------------
  void OpenResultTable();
  void CreateResultTable();
  void CheckOrderByColumns();
  void CheckGroupByColumns();
  void CheckDistinctColumns();
  // The name of a new temporary result table: process, thread and counter.
  std::string NewTempTableName(TDataDirectory& Directory) const;

  // --- Live results and ordering (execute/select_rows.cpp) ------------------------
  bool CanBeLiveResult() const;
  void FindOrderByIndex();
  bool WhereColumnLeadsIndex() const;
  // Decides, before the joins are ordered, whether this run's joins take
  // the walk along the driver's index led by the first ORDER BY column.
  void FindJoinedOrderPrefix();
  // Whether this run's walk stops at a row limit along the driver's index
  // with joins, so that its unindexed conditions are tested per row.
  bool TopJoinWalkTestsPerRow() const;
  void SetLiveFieldMapping();
  bool FirstCandidateRow();
  bool NextCandidateRow();
  bool ScanMatches();
  bool TempScanMatches();
  // A BLOB value of a result row held back until the row is appended.
  struct TPendingBlob {
    std::uint16_t ResultNum = 0;
    std::vector<std::uint8_t> Bytes;
  };
  // With Pending, the row's BLOB values are kept there instead of being
  // opened in the result (each append lets every open BLOB of it go).
  void FillResultRow(std::uint8_t* RecordBuffer, std::vector<TPendingBlob>* Pending = nullptr);
  void PrepareAggregateValue(TResultCalculation Calculation, std::uint8_t SourceType,
                             std::uint8_t* Value, std::uint8_t& ValueType) const;
  // The result rows this run may keep: TOP and MaxNumOfRows together; -1
  // for no limit.
  std::int32_t ResultRowLimit() const;
  bool OrderedThroughResultTable() const;
  void AddTopRow(std::uint8_t* RecordBuffer, std::int32_t Limit);
  // Selects the driver's index of the ORDER BY (or the one at IndexPos)
  // for a walk with the row limit Limit (-1 none) (SetTopWalksUnfiltered).
  void SelectTopWalkIndex(TDataCursor& Driver, std::int32_t Limit, int IndexPos = -1) const;
  // Whether this run's TOP rows are gathered in memory (SetTopRowsGathered).
  bool MayGatherTopRows() const;
  // AddTopRow's choice made in memory: FStreamKept holds the rows kept,
  // sorted in the result's primary order; a row kept takes the record ID
  // after LastID, as its append would.
  void GatherTopRow(std::uint8_t* RecordBuffer, std::int32_t Limit, std::int32_t& LastID);
  // Deletes rows from the end of the primary order down to Limit.
  void TrimResultRows(std::int32_t Limit);
  // The walk over the candidate rows shared by the generators; Handle
  // returns false to stop early. False when aborted.
  template <typename F>
  bool WalkCandidateRows(F&& Handle);
  bool GenerateRows();
  // Whether this run's plain rows may go into the result without its keys
  // (TDataCursor::LeaveOutKeys): a temporary result of a main SELECT whose
  // rows are appended, not kept in order as they come.
  bool MayLeaveOutResultKeys() const;
  // The same for the rows of a DISTINCT whose result is keyed on the
  // record ID alone (then always in its primary order) and has no row
  // limit.
  bool MayLeaveOutDistinctKeys() const;
  // The same for a set operation's part, read only in record order by the
  // merge, and for the first SELECT of a chain that may merge in memory
  // (SetSetOperationKeysLeftOut).
  bool MayLeaveOutMergeKeys() const;
  // Whether GenerateRows drops the rows equal to one it made before
  // (SetSetOperationTwinsDropped): only where the merge drops them anyway.
  bool DropsSetOperationTwins() const;
  // Whether the groups of a GROUP BY go into a temporary result of a main
  // SELECT without their hashes (made when read).
  bool MayLeaveOutGroupHashes() const;
  bool GenerateDistinctRows();
  // Runs Handle over the rows of a DISTINCT made from an index's keys
  // (execute/distinct_key_walk.cpp) and sets Done as WalkCandidateRows
  // would return; false, having done nothing, where that does not apply.
  bool WalkDistinctKeys(const std::function<bool()>& Handle, bool& Done);
  // The groups of a GROUP BY from an index's keys (SetGroupKeyWalk):
  // Handle gets each group's count with the driver's record holding its
  // grouping values, in the order the ordinary run meets them. False when
  // the shape does not allow it (nothing was walked); Done false when
  // aborted.
  bool WalkGroupKeys(const std::function<bool(std::int32_t Count)>& Handle, bool& Done);
  // Runs Handle over the rows of a GROUP BY with TOP along an index its
  // grouping columns lead (SetGroupTopWalk, execute/group_top_walk.cpp),
  // each group's rows in record order, until as many ended groups as the
  // limit have passed GroupKept; sets Done as WalkCandidateRows would
  // return. False, having read nothing, where the shape does not allow it.
  bool WalkTopGroups(const std::function<bool()>& Handle, const std::function<bool()>& GroupKept,
                     bool& Done);
  // Whether nothing of Target, the target of a seek, is read but its join
  // column, so that its keys may be counted (SetJoinKeysCounted,
  // execute/join_key_counts.cpp).
  bool JoinTargetKeysOnly(const TSourceTable& Target) const;
  // Places the conditions of Node's AND chain on Table: a filter of all
  // but those an index answers for far more rows than the fewest, which
  // are tested per row. False (nothing placed) where none is that wide.
  bool SplitWideConditions(TExpToken* Node, TSourceTable& Table);
  // Puts each distinct value of this sub-select's column, from the keys of
  // an index it leads, into Field's slot of Row and calls Keep; false
  // (nothing called) where the keys cannot stand in for the records. With
  // this run's range from BoundSubSelectWalks, only the nulls and the
  // values within it, on an index whose column ascends.
  bool WalkSubSelectKeys(const TFieldDefinition& Field, std::vector<std::uint8_t>& Row,
                         const std::function<void()>& Keep);
  // Gives each IN sub-select that is a condition of this run's WHERE AND
  // chain, with a plain integer, date or time column outside, the range
  // the chain's other conditions of constants put on that column. Only
  // rows inside it can pass the WHERE, so the sub-select's values outside
  // it decide nothing; its nulls are always kept, as an outer null tests
  // them whatever the range says of it.
  void BoundSubSelectWalks();
  bool GenerateIdentityRow();

  // --- Execution and plan (execute/execute_query.cpp) ------------------------------
  void ResetJoinsAndFilters();
  void RefreshSourceTables();
  void RefreshExtraTables();
  void PlanHeader();
  void PlanFooter();
  void PlanResultSetGeneration();
  void PlanOrderLine(const TSourceTable& Table, std::uint8_t IndexPos);
  void PlanWhereHeader();
  void OptimizeWhere(bool ApplyOptimized);
  // Whether an unindexed condition Node of the WHERE becomes a filter
  // instead of a per-row test (SetUnindexedWhereFilters).
  bool UnindexedWhereFiltered(const TExpToken* Node) const;
  // Whether this run places its unindexed WHERE filters before it orders
  // its joins (SetJoinOrderAfterFilters).
  bool FiltersBeforeJoinOrder() const;
  void SplitWhereCondition(bool ApplyOptimized, TExpToken* Node);
  void ApplyWhereCondition(bool ApplyOptimized, TExpToken* Node, TSourceTable& Table);
  void ExecuteTransactionStatement();
  bool ExecuteSelect();
  // Empties the canned result for a new run.
  void EmptyResultTable();
  // The optimize level of a condition over Cursor's indexes.
  static TOptimizeLevel ExpressionOptimizeLevel(TDataCursor& Cursor, TExpToken* Tree);
  void DropAllFilters(TDataCursor& Cursor);
  // The WHERE filters and per-row tests of the last run serve this one.
  bool WherePlacementKept() const;
  // Whether this run's WHERE placement may serve the next runs.
  bool WherePlacementReusable() const;
  void KeepWherePlacement();

  // --- Table statements (prepare/prepare_tables.cpp, execute/table_statements.cpp) ---
  void PrepareTableTarget();
  void PrepareCreateTable();
  void PrepareCreateIndex();
  void PrepareAlterTable();
  void PrepareAlterDefinitions(TDataCursor& Cursor);
  void FreeDefinitions();
  // The built lists become the statement's slots (all 32 index slots).
  void StoreDefinitions(std::vector<TFieldDefinition>& Fields,
                        std::vector<TIndexDefinition>& Indexes, std::uint8_t IndexCount);
  // Index columns resolved by name among Fields (RecordID 65535,
  // RecordHash 65534); an unknown name is 11949 at its token.
  void BuildIndexDefinition(const TCreateIndex& Source, const std::vector<TFieldDefinition>& Fields,
                            TIndexDefinition& Index);
  void BuildTextIndexDefinition(const std::vector<TFieldDefinition>& Fields,
                                TIndexDefinition& Index);
  // 9487 for an index of more than 128 columns.
  void CheckIndexColumnCount(const TCreateIndex& Source) const;
  [[noreturn]] void RaiseLimitError(std::uint16_t ErrorCode) const;
  // The target exists as a table of its database (open or as files).
  bool TargetTableExists() const;
  // The rights a SELECT ... INTO needs on a server session: creating the
  // table, and dropping the one it replaces.
  void CheckIntoRights(TDataDirectory& Directory, const std::string& TableName);
  void ExecuteTableStatement();
  void ExecuteCreateTable();
  void ExecuteCreateIndex();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  // EXPORT (Import false) and IMPORT over the statement's column list.
  void ExecuteTransferTable(bool Import);
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteDropIndex();
  // The field list of EXPORT and IMPORT: copies of the cursor's fields named
  // by COLUMNS, or of every field (the list of names made here and freed
  // again by FreeTransferFields).
  void PrepareTransferFields(std::vector<TFieldDefinition>& Copies);
  void FreeTransferFields(std::vector<TFieldDefinition>& Copies);
  // The header properties of CREATE TABLE and ALTER TABLE; StopWords
  // receives the statement's list when a full-text setting was given.
  TCreateTableParams TableParams(TLocaleStringList& StopWords) const;
  // The statement's relays set on the target cursor.
  void SetTargetCallbacks(bool Progress, bool DataLost, bool Stepped);
  bool FFieldsCreated = false;

  // --- INSERT, UPDATE and DELETE (prepare/prepare_changes.cpp,
  // execute/execute_changes.cpp) ---------------------------------------------------
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  // UPDATE (Update true) and DELETE: the target and the tables joined to it.
  void PrepareChangedRows(bool Update);
  void BindUpdateFields(bool AllowStar);
  // Puts one target column per visible field of Table at Position.
  void ExpandAllUpdateFields(TSourceTable& Table, std::size_t Position, std::int32_t Line,
                             std::int32_t Column);
  void VerifyUpdateValues(bool AllowUnknownTypes);
  void BuildInsertSelectValues();
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  // UPDATE (Delete false) and DELETE over the candidate rows.
  void ExecuteChangeRows(bool Delete);
  // Places the target of ExecuteChangeRows on its point seek when its WHERE
  // allows one (SetChangePointSeek); true when it did.
  bool EnterChangePointSeek();
  // Stores the evaluated value of entry Index into the target's Record.
  void StoreUpdateValue(std::size_t Index, TExpToken& Value, bool Update, std::uint8_t* Record);
  [[noreturn]] void TypeMismatch(const TUpdateField& Column, const TUpdateValue& Value,
                                 bool Update) const;
  void SetSameTableChangeDetection(bool Value);
  void PlanScanExpression();
  // --- Set operations (execute/set_operations.cpp) ---------------------------------
  // Merges the results of the set-operation parts into this result, left
  // to right, then keeps TOP and the row limit over the whole.
  void MergeResults();
  void AddMergeIndex(TMergeType MergeType);
  void DropMergeIndex();
  // Row receives the visible columns of Part's row in this result's types.
  void CopyMergeRow(TDataQuery& Part, const std::uint8_t* PartRow, std::uint8_t* Row);
  // The result field number of the intersect flag; 0 when there is none.
  std::uint16_t IntersectMarkField() const;
  void ClearIntersectMarks(std::uint16_t MarkField);
  void DeleteUnmarkedRows(std::uint16_t MarkField);

  // --- IN sub-selects (execute/sub_selects.cpp) -----------------------------------
  // A new tree from an IN (or NOT IN) node on this sub-select, or a
  // condition holding one: the sub-select's column compared with a
  // constant of the outer value, which keeps the outer expression.
  TExpToken* RewriteSubSelectCondition(TExpToken* Token, std::intptr_t ClientData,
                                       std::uint32_t LocaleID,
                                       pEvaluateFieldCallback FieldCallback);
  // The field of this sub-select's column in its result cursor.
  const TFieldDefinition* SubSelectColumnField() const;
  // True when an outer value of that type, converted to this sub-select's
  // column as the row-by-row test converts it, stays the same value.
  // Texts: texts too, where they compare by their bytes.
  bool SubSelectColumnHolds(std::uint8_t DataType, std::uint8_t SubType, std::int32_t DataSize,
                            std::int32_t DataDecimals, std::uint32_t LocaleID,
                            bool Texts = false) const;
  // SubSelectValues, texts included with Texts.
  const TExpValueList* ReadSubSelectValues(std::uint8_t DataType, std::uint8_t SubType,
                                           std::int32_t DataSize, std::int32_t DataDecimals,
                                           std::uint32_t LocaleID, bool Texts);
  // The source table of an IN or NOT IN node's outer column when that is a
  // plain column of this statement which leads an index of its table and
  // the sub-select's values compare in it as its test does; else nullptr.
  TSourceTable* IndexedSubSelectColumn(TExpToken& Node);

  // Identity and structure.
  TQueryStatement* FQueryStatement;
  TDataQuery* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> FSubQueries;
  std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;
  bool FIsOpen = false;
  std::uint8_t FQueryType = qtNone;
  bool FNoCaseIndex = false;
  bool FUniqueIndex = false;
  bool FUsingParentheses = false;

  // Execution summary.
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  std::int32_t FRowsAffected = 0;
  std::int32_t FMaxNumOfRows = -1;

  // SELECT shape.
  bool FDistinctResult = false;
  bool FDistinctKeysWalked = false;
  bool FGroupKeysWalked = false;
  bool FGroupTopWalked = false;
  bool FJoinKeysCounted = false;
  bool FHasAggregateCalcs = false;
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  bool FHasExpressions = false;
  bool FHasBlobExpressions = false;
  bool FHasScanExpressions = false;
  bool FHasTempScanExpressions = false;
  bool FJoinedResult = false;
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FHasWhereExpression = false;
  bool FHasHavingExpression = false;
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;
  bool FOrderByExistingIndex = false;
  std::uint8_t FOrderByIndexPos = 0;
  bool FOrderByContainsExpressions = false;
  // The index gives the ORDER BY read from its last key to its first.
  bool FOrderByBackward = false;
  // The driver is read along FOrderByIndexPos, led by the first ORDER BY
  // column, the result still sorted in its own table (TOP only).
  bool FOrderByPrefixWalk = false;
  // No unique index among the ORDER BY columns: rows of that walk may tie
  // in every column, and each run of a first-column value is read whole.
  bool FOrderByPrefixTies = false;
  // Rows that tie there are alike in every result column: the walk stops
  // at the limit-th row.
  bool FOrderByTiesUnseen = false;
  bool FOrderByTiesWalked = false;
  std::vector<std::unique_ptr<TOrderByField>> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  bool FGroupedResult = false;
  std::vector<std::unique_ptr<TGroupByField>> FGroupByFields;
  bool FSingleRowResult = false;
  bool FSimpleFunctionResult = false;
  std::uint8_t FSimpleFunctionIndexPos = 0;
  // Per result column of such a result: the index that answers its MIN or
  // MAX (255 for COUNT(*)).
  std::vector<std::uint8_t> FSimpleFunctionIndexes;
  bool FHavingResult = false;
  bool FLiveResult = false;
  bool FInPlaceResult = false;
  TSubSelectType FSubSelectType = stNone;
  TMergeType FMergeType = mtNone;

  // Targets and files.
  ShortString<255> FResultTableName;
  ShortString<255> FNewResultTableName;
  bool FResultExclusive = false;
  ShortString<255> FResultIndexName;
  ShortString<255> FResultFile;
  char FDelimiter = 0;
  bool FHeaders = false;
  std::unique_ptr<std::vector<std::string>> FFields;
  ShortString<255> FDateFormat;
  ShortString<255> FTimeFormat;
  char FDecSeparator = '.';
  bool FForceIndexRebuild = false;

  // Result.
  TDataDirectory* FResultDataDirectory = nullptr;
  TDataCursor* FResultTable = nullptr;
  // The layout a temporary result was made or taken by, for the session to
  // keep its table when the statement goes (kept_result_tables.h); empty
  // for a result that is not kept.
  std::string FResultLayout;
  std::uint16_t FResultFieldCount = 0;
  std::uint8_t FResultIndexCount = 0;
  bool FHasBlobFields = false;

  // Clause items. The hidden result columns made for aggregates inside
  // expressions are owned here until the preparation appends them to the
  // result columns.
  std::vector<std::unique_ptr<TSourceTable>> FSourceTables;
  // The source tables by correlation name, in the order of correlation
  // names, for the duplicate test while they are parsed.
  struct TAliasOrder {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  std::map<std::string, const TSourceTable*, TAliasOrder> FSourceAliases;
  std::vector<std::unique_ptr<TSourceTable>> FExtraTables;
  std::vector<TSourceTable*> FLastSmallestTable;
  std::vector<std::unique_ptr<TJoinExpression>> FJoinExpressions;
  std::vector<std::unique_ptr<TResultField>> FResultFields;
  std::vector<std::unique_ptr<TResultField>> FHiddenResultFields;
  std::vector<std::unique_ptr<TUpdateField>> FUpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> FUpdateValues;
  std::vector<std::unique_ptr<TCreateField>> FCreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> FCreateIndexes;
  std::unique_ptr<TCreateIndex> FCreateTextIndex;

  // WHERE evaluation.
  bool FWhereCostSet = false;
  std::int64_t FTotalWhereCost = 0;
  TExpTokenTreePtr FWhereExpressionTokens;
  TExpTokenTreePtr FHavingExpressionTokens;
  TExpTokenTreePtr FScanExpressionTokens;
  TExpTokenTreePtr FTempScanExpressionTokens;
  void* FSubSelectFilterHandle = nullptr;
  // This run's values of a sub-select's column, each once, read at the
  // first request of the run (SubSelectValues).
  TExpValueList FSubSelectValues;
  bool FSubSelectValuesRead = false;
  bool FSubSelectKeysWalked = false;
  bool FSubSelectKeysBounded = false;
  // This run's range on the outer column (BoundSubSelectWalks), both ends
  // in it, of a column of type FSubSelectBoundType.
  bool FSubSelectBounded = false;
  std::uint8_t FSubSelectBoundType = 0;
  std::int64_t FSubSelectLow = 0;
  std::int64_t FSubSelectHigh = 0;
  bool FSubSelectValuesTested = false;
  bool FWideConditionsSplit = false;
  bool FJoinSeekExtendedUsed = false;
  bool FJoinHashUsed = false;
  bool FOuterJoinsNarrowed = false;
  bool FGroupsBySourceBytes = false;
  bool FChangePointSeekUsed = false;
  // Its IN is placed on an index of the outer table: tested through the
  // values above, never through FSubSelectFilterHandle.
  bool FSubSelectIndexed = false;
  // The WHERE parts this run's optimized pass placed (SetWherePlacedOnce).
  std::vector<const TExpToken*> FWherePlaced;
  // Kept between runs when it depends neither on parameters nor on the
  // data: the source cursors' filter counts it left, or empty.
  std::vector<std::size_t> FKeptWhereFilters;
  std::int64_t FChangeSeeksKept = 0;

  // Table options.
  bool FEncrypted = false;
  ShortString<255> FEncryptionPassword;
  std::uint32_t FLocaleID = 0;
  std::int32_t FIndexPageSize = 4096;
  std::int32_t FBlobBlockSize = 512;
  ShortString<255> FDescription;
  std::uint16_t FUserMajorVersion = 1;
  std::uint16_t FUserMinorVersion = 0;
  std::int32_t FLastAutoInc = -1;
  bool FNoBackups = false;
  std::int32_t FCommitInterval = 0;
  bool FCommitFlush = false;
  bool FEncryptedSet = false;
  bool FLocaleIDSet = false;
  bool FIndexPageSizeSet = false;
  bool FBlobBlockSizeSet = false;
  bool FDescriptionSet = false;
  bool FUserMajorVersionSet = false;
  bool FUserMinorVersionSet = false;
  bool FCommitIntervalSet = false;
  std::int32_t FTopRows = -1;
  std::int32_t FRangeStart = -1;
  std::int32_t FRangeEnd = -1;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  std::vector<std::string> FStopWords;
  bool FStopWordsSet = false;
  TCharSet FSpaceChars{};
  bool FSpaceCharsSet = false;
  TCharSet FIncludeChars{};
  bool FIncludeCharsSet = false;
  bool FSelectAllColumns = false;
  std::unique_ptr<std::vector<std::string>> FTransactionTables;

  // Definitions built by the preparation of CREATE TABLE, CREATE INDEX and
  // ALTER TABLE: slot n of the fields holds column n (from 1), the index
  // slots 0 (primary) to 31 (full text).
  std::uint16_t FFieldCount = 0;
  std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions;
  std::uint8_t FIndexCount = 0;
  std::vector<std::unique_ptr<TIndexDefinition>> FIndexDefinitions;

  // Rows AddTopRow keeps in the result during a run, and the key of the
  // last of them while it is known.
  std::int32_t FTopRowsKept = 0;
  bool FTopLastKeyValid = false;
  std::vector<std::uint8_t> FTopLastKey;
  std::vector<std::uint8_t> FTopSpare;
  std::vector<std::uint8_t> FTopKey;
  // GatherTopRow's keys of the rows in FStreamKept, in their order.
  std::vector<std::uint8_t> FTopGatheredKeys;
  // The value buffer of FillResultRow, kept between rows.
  std::vector<std::uint8_t> FRowValue;
  // Per result column FillResultRow fills from a source field: that
  // field's definition and, when the value goes over unchanged into a
  // result field of the same type and size, that field's (else nullptr).
  // Looked up at the first row of a run (a table being read keeps its
  // definitions); emptied as a run starts.
  struct TRowSource {
    const TFieldDefinition* Source = nullptr;
    const TFieldDefinition* Copy = nullptr;
  };
  std::vector<TRowSource> FRowSourceFields;

  std::string FStatementText;
  bool FIdentityOnly = false;
  // Where "@@IDENTITY" stands: the place of errors about a part that has
  // no column of its own.
  std::int32_t FIdentityLine = 0;
  std::int32_t FIdentityColumn = 0;
  bool FStructureAltered = false;
  bool FContainsNonCalcFields = false;
  bool FContainsCalcFields = false;

  // --- Grouping, aggregates and HAVING (prepare/prepare_having.cpp,
  // execute/select_groups.cpp) ---------------------------------------------------
  bool IsSimpleFunctionResult();
  void VerifyHavingExpression(bool ResultColumns);
  void BindHavingAggregates();
  void BindHavingAggregate(TExpToken* Node, TExpToken* Parent);
  TResultField* FindResultColumnByExpression(const TExpToken* Tree) const;
  static bool VerifyHavingFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken);
  static bool VerifyHavingResultField(std::intptr_t ClientData, TExpToken* FieldToken);
  bool GenerateSingleRow();
  // The walk of GenerateSingleRow folding COUNT, MIN and MAX straight from
  // the source records into One (execute/direct_aggregates.cpp); false,
  // with nothing read, when a column is of another kind.
  bool FoldAggregatesDirectly(std::uint8_t* One, bool& Done);
  bool FAggregatesFoldedDirectly = false;
  bool FAggregatesScanned = false;
  bool FAggregatesScanFiltered = false;
  bool FIndexEndsPassedBy = false;
  // Whether this run folds the WHERE's few rows instead of walking from
  // the index ends (SetIndexEndsWeighed).
  bool IndexEndsOutweighed() const;
  bool GenerateGroupedRows();
  // GROUP BY with the groups kept in memory until the walk ends.
  bool GenerateGroupsInMemory();
  // The 32-bit sums of a group row kept at 64 bits (see select_groups.cpp).
  std::vector<std::int64_t>& WideSums(const std::uint8_t* Row);
  void StartRow(std::uint8_t* Row);
  void AccumulateRow(std::uint8_t* Row, std::uint8_t* Group);
  void FinishAverages(std::uint8_t* Row);
  void StartRunningSums(std::uint8_t* Row, std::uint8_t* Totals);
  void AddRunningSums(std::uint8_t* Row, std::uint8_t* Totals);
  void ComputeAggregateExpressions(std::uint8_t* RecordBuffer);
  bool HavingMatches(const std::uint8_t* Row);
  // The result rows kept after grouping: TOP and MaxNumOfRows; -1 for all.
  std::int32_t GroupedRowLimit() const;

  // Columns of HAVING that lie inside aggregate arguments, for its first
  // verification.
  std::vector<const TExpToken*> FHavingAggregateColumns;
  // SUM, RUNSUM and AVG columns whose result is 32 bits wide (date,
  // integer, time): their partial sums live beside the rows at 64 bits, by
  // the group row's record number, so that only a final value that does
  // not fit is an error.
  std::vector<TResultField*> FWideColumns;
  std::map<std::int32_t, std::vector<std::int64_t>> FWideSums;
  std::vector<std::int64_t> FWideTotals;
  // Value buffers of AccumulateRow, kept between rows.
  std::vector<std::uint8_t> FGroupValue;
  std::vector<std::uint8_t> FGroupAccumulator;

  // INSERT, UPDATE and DELETE: the table written (set when they are
  // prepared), the physical position in the target of each target column,
  // and the value buffer of their stores.
  TSourceTable* FChangeTarget = nullptr;
  std::vector<std::uint16_t> FUpdatePositions;
  std::vector<std::uint8_t> FUpdateBuffer;
  // --- Set operations (execute/set_operations.cpp) ---
  bool FMergeIndexAdded = false;
  bool FMergedInMemory = false;
  // CopyMergeRow's columns and value buffer, kept between rows.
  std::vector<TResultField*> FMergeMine;
  std::vector<TResultField*> FMergeParts;
  std::vector<std::uint8_t> FMergeValue;
  // The parts merged through the rows' hashes kept in memory; false when
  // the rows are beyond the bound (nothing done then).
  bool MergeResultsInMemory();
  // --- IN sub-selects (execute/sub_selects.cpp) ---
  std::unique_ptr<TExpCursorServices> FResultServices;

  // --- Streamed results (execute/select_stream.cpp) ---
  // The face the result cursor and the session know the stream by.
  class TStreamFace final : public TResultStream {
   public:
    explicit TStreamFace(TDataQuery& Query) : FQuery(Query) {}
    bool NextStreamRow(std::uint8_t* Record) override { return FQuery.StreamNextRow(Record); }
    void DrainStream() override { FQuery.DrainResultStream(); }
    void FillStream() override { FQuery.FillFromStream(); }
    void EndStream() noexcept override { FQuery.EndResultStream(); }

   private:
    TDataQuery& FQuery;
  };
  // Whether this SELECT's shape lets it stream (the setting aside).
  bool StreamableShape() const;
  // The run's walk with each row kept in memory; the rows beyond the
  // budget go into the result table. False when the abort callback
  // stopped it.
  bool GenerateKeptRows();
  // Attaches the kept rows to the result cursor; Sorted: they are in the
  // result's primary order already.
  void StartResultStream(bool Sorted = false);
  // Whether the first Rows kept rows are in the result's primary order.
  bool KeptRowsInOrder(std::size_t Rows);
  // FStreamOrder: the first Rows kept rows in the result's primary order.
  void SortKeptRows(std::size_t Rows);
  bool StreamNextRow(std::uint8_t* Record);
  // The drain's filling; the result cursor places itself after it.
  void FillFromStream();
  // The rows kept go into the result table, in the order they were made.
  void AppendKeptRows();
  // Takes the stream off the result cursor.
  void DetachResultStream() noexcept;
  std::unique_ptr<TStreamFace> FStreamFace;
  bool FStreamLive = false;
  // The result's record IDs are the driver's.
  bool FStreamSuppress = false;
  bool FStreamSpilled = false;
  // Rows kept, RecordSize bytes each, in the order the walk made them;
  // the order they are read in (empty: the same); the rows handed over.
  std::vector<std::uint8_t> FStreamKept;
  std::vector<std::uint32_t> FStreamOrder;
  std::size_t FStreamServed = 0;
};

}  // namespace vortaq
