// The engine's fast paths, in one list: every short way a layer takes where
// a plainer way gives the same rows, bytes and errors, each behind a named
// switch that can turn it off for the whole process. The tests run each
// path on and off and compare; the differential fuzzer turns sets of them
// off by name; every benchmark takes --off=NAME,... (bench/fast_path_flags.h).
//
// Each entry says what the path does and, after "off:", what runs in its
// place. A switch is read on hot paths: FastPathOn is one relaxed load.
// Switches are meant to be set while nothing runs that reads them (before a
// test's statements, at a benchmark's start); a flip under a running
// statement may show it either way, never a third way.
//
// Adding a switch: add its enumerator where its layer's group is, add its
// entry at the same place in kFastPaths (the order is checked when
// compiling), read it with FastPathOn(TFastPath::X) where the path starts,
// and add a test that runs the path both ways. A bound that goes with a
// switch (a row count, a size) stays with the code that owns it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

namespace vortaq {

// The enumerators carry no explicit values, so each one's number is its place in this list, and
// that number indexes kFastPaths, gFlags.On and TFastPathsKept::FOn alike. Slabs, the eleventh, is
// 10 and so owns element 10 of all three. An enumerator put in the middle shifts all later ones,
// so a number means something only within one build, while the text name of the entry survives
// such a change. The values now run from 0 to 118; the one-byte type leaves room up to 255.
enum class TFastPath : std::uint8_t {
  // library
  ExpFieldBindingsUsed,
  // One of three switches of the same kind, with BitmapMemoryKept and CursorMemoryKept: freed
  // memory stays with the thread that will reuse it, so what is kept belongs to that thread and
  // needs no sharing with others. Each covers its own kind of object, so all three must be off
  // before expression tokens, bitmaps and cursors all come from the allocator.
  ExpTokenMemoryKept,
  BitmapMemoryKept,
  FolderListingsKept,
  OpensSkipLooks,
  // Rests on the listing that FolderListingsKept describes. The listing alone does not settle that
  // a name is missing: a look at the folder must first find it as listed, since a file may have
  // been made after the listing was taken.
  MissingNamesFromListings,
  // The user is learnt again in a forked child because the child is a process of its own, and it
  // may run under another user than the one its parent remembered. PrivateFolderRechecked, in the
  // sql group, covers the other half of the same recheck, the look at the folders themselves.
  PrivateFolderUserKept,
  // core
  KeepClosedMarks,
  GrowingBlocks,
  ReadsSkipZeroing,
  Slabs,
  // Concerns the memory of the slab reserve only. To compare its two ways, Slabs has to be on,
  // because with Slabs off the entries are allocated one by one and do not come from that reserve.
  HugePages,
  ShortEntryCopies,
  LazySlotZeroing,
  // Works by remembering which slots were touched since the last clearing, so code that writes a
  // definition slot has to count as a touch, or old bytes would outlive the clearing.
  // LazySlotZeroing is the matching saving when the index file is made.
  ClearTouchedSlotsOnly,
  LeanStagedTables,
  UnlockRecordsTogether,
  LeanRecordLocks,
  CommitBookkeepingTogether,
  PrivateDirectoryKept,
  // The base of the parked family. ParkedTablesKeepMore, and the part of ParkedPathsKept that
  // deals with the open after parking, act on objects this switch keeps, so they need it on to
  // show any difference.
  ClosedTablesParked,
  // What a parked table remembers can go stale while it is closed, because its files are not
  // locked then. It is therefore used again only after the files and headers prove unchanged;
  // anything added to what is kept needs the same proof before it is used.
  ParkedTablesKeepMore,
  // Headers read before the lock may be changed by a writer before the lock is granted, which is
  // why the plain way has to read them a second time. Taking the lock first makes a single read
  // enough.
  OpensReadUnderLock,
  ParkedPathsKept,
  // Only clean blocks may stay: a changed block has to reach the file before the table is closed,
  // and one kept beyond that would differ from the file it is later compared with. The file and
  // the stamps in the headers are the proof that nobody wrote in between.
  ParkedTableBlocksKept,
  // cursor
  ExactBitmapsDecide,
  // Covers only filters that have a compiled form; the others go to the evaluator even when this
  // is on. FilteredAggregatesByRecordScan asks for more: there every filter of the WHERE has to
  // compile.
  CompiledFilterConditions,
  SubSelectRangesInOneWalk,
  WordKeyShortcutsUsed,
  DirectCompactWordKeys,
  LeavesFilledWhole,
  WordsCutByKinds,
  FastKeySearchUsed,
  RangeBitsByPage,
  GatheredWordsGrouped,
  UntouchedKeysSkipped,
  RecordLocksAhead,
  RunsKeptOverOwnWrites,
  RunLengthsFollowCache,
  RecordOrderBitsByWord,
  // Reading through a short gap of hidden records costs less than a second read, while a long gap
  // wastes the bytes. This switch moves the limit between the two and leaves the rows returned as
  // they are.
  ReadAheadGapsBounded,
  RereadsInPlace,
  // This switch, RereadsInPlace and WritesKeepRead all use record bytes that were read earlier.
  // Here and in RereadsInPlace they hold only while the file is unchanged; without that test an
  // edit could start from a record that another user has since written.
  LockedReadsKept,
  WritesKeepRead,
  ReadsPastCache,
  ScansPeekCache,
  IndexReadAheadRamps,
  ScatteredChunksWeighed,
  HiddenBlocksPassedOver,
  OpenReadsOneRecord,
  SwapLookAfterOpen,
  IndexRecordRuns,
  LeafStepsInPlace,
  HiddenKeysPassedInLine,
  // Acts inside the pass that HiddenKeysPassedInLine turns on. With that one off the step uses the
  // checked accessors and this switch has nothing to change, so a test of its two ways keeps the
  // other on.
  HiddenKeyRunsByWord,
  // The memory is tied to the leaf's stamp, so it lasts only as long as that stamp does. A change
  // to a leaf that left its stamp alone would make the remembered run wrong.
  LeafRunsRemembered,
  PrefetchOncePerChunk,
  PrefetchLooksUpOnce,
  // The four prefetch switches change only what is brought near in advance, not which records a
  // walk returns. A test of them has to show equal rows; their gain appears in timings alone.
  PrefetchVisibleOnly,
  PrefetchPastCacheOnly,
  RemoteGroupsInOnePass,
  CursorStateInOnePass,
  TextParamsKept,
  LeanKeyBuffers,
  // The steps are skipped by what the table has, not by what the update changes: no BLOB fields
  // means no BLOB copies, and no trigger callbacks means no trigger calls. A table with either
  // still takes that step.
  IdleWriteStepsSkipped,
  UsedIndexSlotsOnly,
  CursorMemoryKept,
  // sql
  JoinsStreamed,
  StreamOrderByRecordIDs,
  WherePlacedOnce,
  ResultKeysLeftOut,
  FewResultRowsCut,
  TopRowsGathered,
  // A filter may be dropped here only when it hides no key, because then each step would pass it
  // anyway. Dropping one that hides even a single key would let a wrong row into the limited
  // result.
  TopWalksUnfiltered,
  DistinctKeyWalk,
  GroupKeyWalk,
  GroupTopWalk,
  // Widens GroupKeyWalk to statements that also have an ORDER BY. The groups leave the index in
  // key order, which need not be the order asked for, so they are still sorted afterwards.
  OrderedGroupKeyWalk,
  FirstGroupsKept,
  OrderByIndexBackward,
  // The base of the two switches after it, whose entries both speak of this walk. It may not stop
  // exactly at the limit: rows that tie on the first column with the last one wanted can still
  // sort before it by the other columns. For TOP 3 with first-column values 1, 2, 5, 5, 7 the walk
  // has to read both fives and may end at 7.
  OrderByIndexPrefix,
  // Without a unique index behind the ORDER BY, several rows may compare equal, and their order
  // would be left open. Keeping each run of ties in record order makes the walk give the same
  // sequence as the full sort.
  OrderByIndexTies,
  JoinedOrderByIndexPrefix,
  WideConditionsPerRow,
  // JoinOrderAfterFilters depends on when these filters are placed: it orders the inner joins
  // afterwards, so the choice can take account of them. TopJoinConditionsPerRow takes the opposite
  // course for joins driven along an index under a row limit, where scanning a whole table first
  // may cost more than the few rows wanted.
  UnindexedWhereFilters,
  TopJoinConditionsPerRow,
  JoinOrderAfterFilters,
  SubSelectKeyWalk,
  // Narrows the walk of SubSelectKeyWalk and has no walk to bound when that is off. Nulls stay in
  // although they lie outside the range, because a null among the values changes what an IN test
  // answers: 5 IN (1, NULL) is unknown in SQL, not false.
  SubSelectWalksBounded,
  SubSelectsDistinct,
  JoinSeekExtended,
  JoinHashes,
  // Adds a condition to JoinHashes and does not replace it: gathering the whole target pays only
  // when enough outer rows will use it. Off, JoinHashes gathers whatever the outer side shows.
  JoinHashesWeighed,
  TextSeeksHashed,
  JoinKeysCounted,
  OuterJoinsNarrowed,
  GroupsBySourceBytes,
  SubSelectValuesPerRow,
  // The one switch whose Default is false. SetFastPaths("all", true) therefore does not give the
  // same state as ResetFastPaths: the first turns this on, the second turns it off. To test the
  // shipped state, use the reset.
  ChangeSeeksKept,
  MinMaxFromIndexes,
  // Weighs the choice that MinMaxFromIndexes opens. Under a WHERE that hides most rows, a walk
  // from an index's end may pass many hidden keys before the first one shown, and folding the few
  // shown rows is then shorter.
  IndexEndsWeighed,
  ChangePointSeek,
  DirectIntegerSets,
  DirectIntegerSums,
  ChangeTargetJoined,
  // The base of the direct folding. AggregatesByRecordScan, DirectSums and
  // FilteredAggregatesByRecordScan each widen it, to a scan of the whole table, to more functions
  // and to filtered tables, and their entries all speak of direct aggregates; keep this on when
  // comparing them.
  DirectAggregates,
  AggregatesByRecordScan,
  DirectSums,
  FilteredAggregatesByRecordScan,
  SetOperationsInMemory,
  SetOperationKeysLeftOut,
  SetOperationTwinsDropped,
  // Needs a part that drops its own repeats, which is what SetOperationTwinsDropped provides, and
  // then takes its rows as DistinctKeyWalk does for a DISTINCT. With the twins left to the merge,
  // this walk has no part to serve.
  SetOperationPartKeyWalk,
  PreparedTextKept,
  ResultTablesKept,
  PrivateFolderRechecked,
  // components
  KeptStatements,
  // server
  UnfilledBuffers,
  // InEnumOrder names this enumerator as the end of the list. One added after it must take its
  // place there, in the same change that gives it its entry in kFastPaths.
  KeptReplies,
};

// One row of the constexpr table kFastPaths. Both texts are views of string literals, which live
// as long as the process, so pointers and references to an entry, as FindFastPath and FastPathInfo
// return them, stay valid throughout. The entry holds no current state; that is in gFlags.
struct TFastPathInfo {
  // Repeats what the entry's position already says. That lets InEnumOrder check the position when
  // compiling, and lets the setters go from an entry found by name to its flag.
  TFastPath Path;
  // Compared byte for byte, so case matters and blanks are not trimmed: in "slabs, huge-pages" the
  // second name looked up begins with a blank and is refused. A name must hold no comma, which
  // SetFastPaths takes as the separator, and must not be "all", which it takes before any look-up.
  // Names must also differ, since FindFastPath returns the first match and InEnumOrder compares
  // Path alone.
  std::string_view Name;  // as on a command line, kebab-case
  // Read in two places, the initialiser of gFlags and ResetFastPaths, so changing it here changes
  // both the state at process start and the state after a reset.
  bool Default;
  std::string_view What;  // what the path does; "off:" what runs instead
};

// clang-format off
inline constexpr TFastPathInfo kFastPaths[] = {
  // library
  {TFastPath::ExpFieldBindingsUsed, "exp-field-bindings-used", true,
   "an expression reads bound columns straight from their records; off: every column through its callback"},
  {TFastPath::ExpTokenMemoryKept, "exp-token-memory-kept", true,
   "a thread keeps the memory of freed expression tokens and their value buffers for its next ones; off: each from the allocator"},
  {TFastPath::BitmapMemoryKept, "bitmap-memory-kept", true,
   "a thread keeps the word buffers of a few freed record bitmaps for its next ones; off: each from the allocator"},
  {TFastPath::FolderListingsKept, "folder-listings-kept", true,
   "a name missing as given is matched by case in a kept listing of its folder while the folder is unchanged, and a presence test takes the entry that look found; off: the folder listed at every such look-up, the entry asked again"},
  {TFastPath::OpensSkipLooks, "opens-skip-looks", true,
   "an open tries the name as given before any look-up by case, and a table's journal is opened without asking first whether it is there; off: the name resolved first, the journal asked for"},
  {TFastPath::MissingNamesFromListings, "missing-names-from-listings", true,
   "a name that the kept listing of its folder lacks under every case is missing once a look at the folder finds it as listed; off: the name asked for first, then its folder"},
  {TFastPath::PrivateFolderUserKept, "private-folder-user-kept", true,
   "the recheck of a kept private folder compares its judged user with the process's user learnt once (again in a forked child); off: asked of the system at each recheck"},
  // core
  {TFastPath::KeepClosedMarks, "keep-closed-marks", true,
   "the shared cache keeps the marks of closed disk files for their next open; off: every open starts with nothing cached"},
  {TFastPath::GrowingBlocks, "growing-blocks", true,
   "an in-memory file's block grows with its written bytes; off: a whole 64 KiB block at its first write"},
  {TFastPath::ReadsSkipZeroing, "reads-skip-zeroing", true,
   "a cache miss prepares only what its read does not fill; off: every buffer zeroed first"},
  {TFastPath::Slabs, "slabs", true,
   "the shared block cache's entries come from its reserve of slabs; off: each allocated on its own"},
  {TFastPath::HugePages, "huge-pages", true,
   "the slab reserve takes huge pages where the system gives them; off: plain pages"},
  {TFastPath::ShortEntryCopies, "short-entry-copies", true,
   "entries of a page without key compression move by short inline copies; off: the library's copy of a run-time length"},
  {TFastPath::LazySlotZeroing, "lazy-slot-zeroing", true,
   "a new index file zeroes each definition slot at its first use; off: all 32 when made"},
  {TFastPath::ClearTouchedSlotsOnly, "clear-touched-slots-only", true,
   "clearing an index file's definitions zeroes only the slots touched since the last clearing; off: all 32"},
  {TFastPath::LeanStagedTables, "lean-staged-tables", true,
   "a staged result table writes its index definitions at its first flush and leaves default full-text settings unwritten; off: both at creation"},
  {TFastPath::UnlockRecordsTogether, "unlock-records-together", true,
   "out of a transaction a table's record locks are released in rounds of many; off: one call each"},
  {TFastPath::LeanRecordLocks, "lean-record-locks", true,
   "lock bitmaps grow in steps of many records and a bit is cleared only where it is held; off: grown to the record, both bits cleared"},
  {TFastPath::CommitBookkeepingTogether, "commit-bookkeeping-together", true,
   "a commit releases its records' locks word by word and a flush in a transaction only moves header stamps; off: record by record"},
  {TFastPath::PrivateDirectoryKept, "private-directory-kept", true,
   "a session keeps the directory of its temporary results from one statement to the next while its folder stays; off: opened and closed with each result"},
  {TFastPath::ClosedTablesParked, "closed-tables-parked", true,
   "a directory keeps the objects of a few shared tables closed by their last user, files closed and nothing locked, for the next open of the name; off: freed at the close and made anew"},
  {TFastPath::ParkedTablesKeepMore, "parked-tables-keep-more", true,
   "a parked table keeps its journal's descriptor and the definitions it read, taken up again while the files and headers prove them unchanged; a taken-back descriptor is not advised again; a table slot the directory knows is not looked up in the lock file; off: journal opened, definitions read and the lock file's list read at every open"},
  {TFastPath::OpensReadUnderLock, "opens-read-under-lock", true,
   "a shared table opened shared before takes its read lock before its files: the journal's signature and the headers are read once, under it; off: read before the lock and again under it"},
  {TFastPath::ParkedPathsKept, "parked-paths-kept", true,
   "a descriptor opened by its name as given keeps the system path it was opened by, and its next open after parking looks at that path without making it again; off: the path made from the name at each take-back"},
  {TFastPath::ParkedTableBlocksKept, "parked-table-blocks-kept", true,
   "a shared table closed by its last user keeps its clean cached blocks for the next open, taken back while the file and the headers' stamps prove them unchanged; off: the cache emptied at the close and filled again from the file"},
  // cursor
  {TFastPath::ExactBitmapsDecide, "exact-bitmaps-decide", true,
   "a filter over an IN sub-select whose keys answer exactly decides a record by its bit; off: the evaluator verifies each record"},
  {TFastPath::CompiledFilterConditions, "compiled-filter-conditions", true,
   "record scans test compiled conditions where a filter has that form; off: the evaluator decides every record"},
  {TFastPath::SubSelectRangesInOneWalk, "sub-select-ranges-in-one-walk", true,
   "an IN sub-select's key ranges are walked in key order along the leaves in one pass; off: a descent per value"},
  {TFastPath::WordKeyShortcutsUsed, "word-key-shortcuts-used", true,
   "the word index compares keys as bytes, cuts words straight into keys and gathers an exclusive cursor's appends; off: the general ways"},
  {TFastPath::DirectCompactWordKeys, "direct-compact-word-keys", true,
   "a gathering append makes a short word's compact key straight from the cut word; off: from the whole key"},
  {TFastPath::LeavesFilledWhole, "leaves-filled-whole", true,
   "a sorted run of keys at an index's right edge fills its leaves a page at a time; off: each key inserted alone"},
  {TFastPath::WordsCutByKinds, "words-cut-by-kinds", true,
   "a value's words are cut through a table of byte kinds and pre-tested against the stop words; off: byte by byte through the sets"},
  {TFastPath::FastKeySearchUsed, "fast-key-search-used", true,
   "page searches of a plain index compare keys as bytes and a settled search keeps its leaf; off: field by field, leaf fetched again"},
  {TFastPath::RangeBitsByPage, "range-bits-by-page", true,
   "a range's key bits are taken a leaf at a time, searching only the leaf where it ends; off: every key compared"},
  {TFastPath::GatheredWordsGrouped, "gathered-words-grouped", true,
   "gathered word keys are held grouped by word; off: in sorted runs"},
  {TFastPath::UntouchedKeysSkipped, "untouched-keys-skipped", true,
   "a record write whose key fields did not change leaves the indexes alone; off: every write asks the definitions"},
  {TFastPath::RecordLocksAhead, "record-locks-ahead", true,
   "an UPDATE's walk takes the record locks of the records ahead together; off: every lock alone"},
  {TFastPath::RunsKeptOverOwnWrites, "runs-kept-over-own-writes", true,
   "a cursor's own writes keep its run of records read past the cache; off: every write makes the run stale"},
  {TFastPath::RunLengthsFollowCache, "run-lengths-follow-cache", true,
   "a run's length follows what the cache holds when it is filled; off: the length stays as it was"},
  {TFastPath::RecordOrderBitsByWord, "record-order-bits-by-word", true,
   "a walk in record order asks the view's bitmap a word at a time; off: record by record"},
  {TFastPath::ReadAheadGapsBounded, "read-ahead-gaps-bounded", true,
   "a walk in record order reads through a gap of hidden records only up to a small read's bytes; off: up to a quarter of the read-ahead"},
  {TFastPath::RereadsInPlace, "rereads-in-place", true,
   "re-reading the last record copies it from its cache buffer while the file is unchanged; off: a cache look-up"},
  {TFastPath::LockedReadsKept, "locked-reads-kept", true,
   "an edit's lock takes the record as last read while the file is unchanged; off: the record read again"},
  {TFastPath::WritesKeepRead, "writes-keep-read", true,
   "a record write keeps the stored record it read first until it writes over it; off: read again for the write"},
  {TFastPath::ReadsPastCache, "reads-past-cache", true,
   "a step to a record the table's cache lacks copies it from the shared block cache; off: through the table's cache"},
  {TFastPath::ScansPeekCache, "scans-peek-cache", true,
   "walks and scans in record order copy the records the cache holds straight from their buffers; off: a look-up per record"},
  {TFastPath::IndexReadAheadRamps, "index-read-ahead-ramps", true,
   "a walk along an index reads ahead more the longer it goes; off: the leaf's whole run from the positioning on"},
  {TFastPath::ScatteredChunksWeighed, "scattered-chunks-weighed", true,
   "a scattered read brings the chunks of its wanted blocks only where they are a fair part of those chunks; off: where they are a fair part of one chunk"},
  {TFastPath::HiddenBlocksPassedOver, "hidden-blocks-passed-over", true,
   "a window read for a walk in record order keeps only the records the walk's view shows; off: every record of the window"},
  {TFastPath::OpenReadsOneRecord, "open-reads-one-record", true,
   "a cursor's positioning when it opens reads its first record alone; off: with the window a walk in its order reads"},
  {TFastPath::SwapLookAfterOpen, "swap-look-after-open", true,
   "a shared read-only open looks for a swap journal once, after its files are open, and finishes one it finds before opening again; off: looked for before the open too"},
  {TFastPath::IndexRecordRuns, "index-record-runs", true,
   "a range walk reads the records lying in a row on the file as one run past the cache; off: through the cache"},
  {TFastPath::LeafStepsInPlace, "leaf-steps-in-place", true,
   "a step that stays on the cursor's copy of its leaf takes the next key from it while the index is unchanged; off: the leaf fetched each step"},
  {TFastPath::HiddenKeysPassedInLine, "hidden-keys-passed-in-line", true,
   "a filtered step passes the keys its filters hide reading record numbers and bitmap words directly; off: the checked accessors"},
  {TFastPath::HiddenKeyRunsByWord, "hidden-key-runs-by-word", true,
   "that pass tests a run of consecutive record numbers from one window of bitmap words; off: entry by entry"},
  {TFastPath::LeafRunsRemembered, "leaf-runs-remembered", true,
   "a leaf whose record numbers all run on is remembered by its stamp; off: its entries compared on every pass"},
  {TFastPath::PrefetchOncePerChunk, "prefetch-once-per-chunk", true,
   "a walk asks the shared cache to bring a chunk near once, not once per record; off: every record"},
  {TFastPath::PrefetchLooksUpOnce, "prefetch-looks-up-once", true,
   "a walk reads the record numbers it brings near once and looks each up once for both caches; off: per cache"},
  {TFastPath::PrefetchVisibleOnly, "prefetch-visible-only", true,
   "a filtered walk brings near only the records its filters show; off: the hidden ones too"},
  {TFastPath::PrefetchPastCacheOnly, "prefetch-past-cache-only", true,
   "a walk reading past the table's cache brings near only what the shared cache's copy touches; off: looked up in the table's cache too"},
  {TFastPath::RemoteGroupsInOnePass, "remote-groups-in-one-pass", true,
   "a remote read-ahead record's group of expected lengths is read in one pass; off: item by item"},
  {TFastPath::CursorStateInOnePass, "cursor-state-in-one-pass", true,
   "a cursor answers its state in one pass and a server packs a record's group in one stretch; off: item by item"},
  {TFastPath::TextParamsKept, "text-params-kept", true,
   "a new cursor takes its table's full-text parameters from the last cursor while the index file is unchanged; off: read from the chain"},
  {TFastPath::LeanKeyBuffers, "lean-key-buffers", true,
   "a cursor zeroes only the key buffers read before written, at their first use; off: all at construction, open and close"},
  {TFastPath::IdleWriteStepsSkipped, "idle-write-steps-skipped", true,
   "an update skips BLOB copies without BLOB fields and trigger calls without trigger callbacks; off: both steps every time"},
  {TFastPath::UsedIndexSlotsOnly, "used-index-slots-only", true,
   "creating a table copies only the index definition slots in use; off: all 32"},
  {TFastPath::CursorMemoryKept, "cursor-memory-kept", true,
   "a thread keeps the memory of a few freed cursors for its next ones; off: each cursor from the allocator"},
  // sql
  {TFastPath::JoinsStreamed, "joins-streamed", true,
   "joined results stream; off: filled into the result table"},
  {TFastPath::StreamOrderByRecordIDs, "stream-order-by-record-ids", true,
   "a stream keyed by the record ID alone orders its rows by their IDs; off: by built keys"},
  {TFastPath::WherePlacedOnce, "where-placed-once", true,
   "the pass of unindexed WHERE parts skips those already placed; off: each prepared and weighed again"},
  {TFastPath::ResultKeysLeftOut, "result-keys-left-out", true,
   "results filled in order leave out their keys and hashes until needed; off: keys and hashes kept as filled"},
  {TFastPath::FewResultRowsCut, "few-result-rows-cut", true,
   "a temporary result of a few rows is emptied whole before the next run; off: each row deleted"},
  {TFastPath::TopRowsGathered, "top-rows-gathered", true,
   "a TOP of a few rows keeps them sorted in memory; off: each row through the result table's index"},
  {TFastPath::TopWalksUnfiltered, "top-walks-unfiltered", true,
   "a row-limited walk along the driver's index drops filters that hide no key; off: each step tests them"},
  {TFastPath::DistinctKeyWalk, "distinct-key-walk", true,
   "a DISTINCT of integer or date columns takes its rows from an index's keys; off: the records read"},
  {TFastPath::GroupKeyWalk, "group-key-walk", true,
   "a GROUP BY of integer or date columns with COUNT(*) takes its groups from an index's keys; off: the records read"},
  {TFastPath::GroupTopWalk, "group-top-walk", true,
   "a GROUP BY with TOP in its grouping's order reads along an index of the grouping columns and stops once its groups are whole; off: every row grouped"},
  {TFastPath::OrderedGroupKeyWalk, "ordered-group-key-walk", true,
   "the groups from an index's keys serve a GROUP BY with ORDER BY too, sorted afterwards as any groups; off: an ORDER BY reads the records"},
  {TFastPath::FirstGroupsKept, "first-groups-kept", true,
   "a GROUP BY held in memory under ORDER BY and a row limit stores only the groups the limit leaves; off: all stored, the rest deleted from the end"},
  {TFastPath::OrderByIndexBackward, "order-by-index-backward", true,
   "a TOP ordered against a unique index reads it backwards and stops at the limit; off: sorted in the result table"},
  {TFastPath::OrderByIndexPrefix, "order-by-index-prefix", true,
   "a TOP whose first ORDER BY column leads an index walks it and stops past the ties; off: every row read"},
  {TFastPath::OrderByIndexTies, "order-by-index-ties", true,
   "that walk also serves an ORDER BY no unique index covers, keeping each run of ties in record order; off: every row read and sorted"},
  {TFastPath::JoinedOrderByIndexPrefix, "joined-order-by-index-prefix", true,
   "that walk also drives inner and LEFT joins when the ORDER BY holds a unique index of every table; off: every row read and sorted"},
  {TFastPath::WideConditionsPerRow, "wide-conditions-per-row", true,
   "an indexed condition far wider than the rest of its AND chain is tested per row; off: the whole chain one filter"},
  {TFastPath::UnindexedWhereFilters, "unindexed-where-filters", true,
   "an unindexed WHERE condition of one table becomes a record scan filter; off: tested on each row read"},
  {TFastPath::TopJoinConditionsPerRow, "top-join-conditions-per-row", true,
   "joins driven along an index for a row limit test unindexed WHERE conditions per row; off: filters that scan their tables first"},
  {TFastPath::JoinOrderAfterFilters, "join-order-after-filters", true,
   "inner joins are ordered after the unindexed filters are placed; off: ordered before them"},
  {TFastPath::SubSelectKeyWalk, "sub-select-key-walk", true,
   "an IN sub-select's values come from an index's keys, each once; off: every record read"},
  {TFastPath::SubSelectWalksBounded, "sub-select-walks-bounded", true,
   "that walk of keys keeps to the range the same AND chain puts on the outer integer or date column, nulls kept; off: every key walked"},
  {TFastPath::SubSelectsDistinct, "sub-selects-distinct", true,
   "an IN sub-select filling a result table keeps each integer, date or time value once; off: every row"},
  {TFastPath::JoinSeekExtended, "join-seek-extended", true,
   "a join seeks its target's key on a text equality and within an AND chain; off: the target filtered per outer row"},
  {TFastPath::JoinHashes, "join-hashes", true,
   "an equality join gathers its target once by value; off: the target filtered per outer row"},
  {TFastPath::JoinHashesWeighed, "join-hashes-weighed", true,
   "an unindexed equality join gathers its target only when the outer side shows a few rows or more; off: whatever the outer side shows"},
  {TFastPath::TextSeeksHashed, "text-seeks-hashed", true,
   "a text key join from a large source goes through a hash; off: a key search per row"},
  {TFastPath::JoinKeysCounted, "join-keys-counted", true,
   "a join target read for nothing but its join column counts the outer value's keys in its index; off: each record read"},
  {TFastPath::OuterJoinsNarrowed, "outer-joins-narrowed", true,
   "a LEFT join whose null row the WHERE refuses is prepared as an inner join; off: stays outer"},
  {TFastPath::GroupsBySourceBytes, "groups-by-source-bytes", true,
   "in-memory groups are found by their columns' bytes in the source records and folded from them; off: a result row per source row"},
  {TFastPath::SubSelectValuesPerRow, "sub-select-values-per-row", true,
   "a per-row IN or NOT IN test searches the sub-select's values read once; off: the result filtered per row"},
  {TFastPath::ChangeSeeksKept, "change-seeks-kept", false,
   "a joined UPDATE or DELETE keeps what each unique seek found per outer value; off (the default): every row seeks"},
  {TFastPath::MinMaxFromIndexes, "min-max-from-indexes", true,
   "a row of MIN and MAX of several columns reads each from an index's ends; off: the rows walked"},
  {TFastPath::IndexEndsWeighed, "index-ends-weighed", true,
   "MIN and MAX under a WHERE that shows few rows fold those rows instead of walking from the index ends; off: always the ends"},
  {TFastPath::ChangePointSeek, "change-point-seek", true,
   "an UPDATE or DELETE by one unique integer equality goes to its key; off: a filter"},
  {TFastPath::DirectIntegerSets, "direct-integer-sets", true,
   "an integer set into an integer column is stored from its 64-bit value and the written record kept; off: the conversion and a re-read"},
  {TFastPath::DirectIntegerSums, "direct-integer-sums", true,
   "an UPDATE's column plus or minus a constant is computed from the record's bytes; off: the evaluator"},
  {TFastPath::ChangeTargetJoined, "change-target-joined", true,
   "a joined UPDATE may be driven from the other table through a unique key; off: the target drives"},
  {TFastPath::DirectAggregates, "direct-aggregates", true,
   "COUNT, MIN and MAX fold straight from the source records into typed totals; off: a group row per source row"},
  {TFastPath::AggregatesByRecordScan, "aggregates-by-record-scan", true,
   "direct aggregates of a whole table fold a record scan in physical order; off: the cursor's walk"},
  {TFastPath::DirectSums, "direct-sums", true,
   "direct aggregates also fold SUM and AVG of integers, and SUM, AVG, MIN and MAX of BCDs as currency, written once at the end; off: a group row per source row"},
  {TFastPath::FilteredAggregatesByRecordScan, "filtered-aggregates-by-record-scan", true,
   "direct aggregates of one table whose WHERE filters all compile and show a large share of its records fold a record scan that tests them; off: the cursor's walk over the rows shown"},
  {TFastPath::SetOperationsInMemory, "set-operations-in-memory", true,
   "UNION, INTERSECT and EXCEPT match rows by hashes in memory up to a bound; off: through a temporary index"},
  {TFastPath::SetOperationKeysLeftOut, "set-operation-keys-left-out", true,
   "set operations' parts and merge leave keys out until the end; off: each row's keys as it is written"},
  {TFastPath::SetOperationTwinsDropped, "set-operation-twins-dropped", true,
   "a set operation's parts drop their own repeated rows as they make them; off: the merge drops them"},
  {TFastPath::SetOperationPartKeyWalk, "set-operation-part-key-walk", true,
   "an INTERSECT's or EXCEPT's part that drops its own repeats takes its rows from an index's keys as a DISTINCT does; off: the records read"},
  {TFastPath::PreparedTextKept, "prepared-text-kept", true,
   "a handle given again the text of the SELECT it holds prepared keeps that preparation, its tables open all along; off: parsed and prepared afresh"},
  {TFastPath::ResultTablesKept, "result-tables-kept", true,
   "a small temporary result's table, emptied, waits in its session for the next statement whose result has its layout; off: created and removed with each statement"},
  {TFastPath::PrivateFolderRechecked, "private-folder-rechecked", true,
   "a statement's result finds its session's kept private folder by a stat or two of the folders judged last time (same folders, modes, owners, user); off: the whole look at the folder with each result"},
  // components
  {TFastPath::KeptStatements, "kept-statements", true,
   "scripts keep the handles of statements of one shape; off: every statement prepared afresh"},
  // server
  {TFastPath::UnfilledBuffers, "unfilled-buffers", true,
   "message writers' buffers grow without zero-filling; off: each step zero-filled"},
  {TFastPath::KeptReplies, "kept-replies", true,
   "a connection keeps its reply buffer between requests and hands replies over by exchange; off: a fresh buffer and a copy"},
};
// clang-format on

inline constexpr std::size_t kFastPathCount = std::size(kFastPaths);

namespace fast_paths_detail {

// Two tests are needed. The loop finds an entry that is missing, doubled or misplaced before the
// end, because from there on position and number disagree. It cannot see entries missing at the
// very end, as the shorter table is still in order; the closing comparison of the last enumerator
// with the count finds those.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kFastPathCount; ++i)
    if (static_cast<std::size_t>(kFastPaths[i].Path) != i) return false;
  // With KeptReplies at 118 the table must have 119 entries. Were its last entry left out, the
  // loop would pass over the 118 that remain, and only this line would fail.
  return static_cast<std::size_t>(TFastPath::KeptReplies) + 1 == kFastPathCount;
}
// FastPathInfo and the flags index by enumerator without looking at Path, so a table out of order
// would hand one switch the name and default of another. Stopping the build here is what allows
// them to go without a check at run time.
static_assert(InEnumOrder(), "kFastPaths lists every TFastPath once, in the enum's order");

// Only declared, so that any argument other than an index sequence fails to compile. The
// specialisation below exists to get the indexes as a pack.
template <class Indexes>
struct TFlags;
template <std::size_t... I>
struct TFlags<std::index_sequence<I...>> {
  // The pack expands to one initialiser per entry, kFastPaths[0].Default, kFastPaths[1].Default
  // and onwards, so element 98, ChangeSeeksKept, starts false and the others true. A loop in a
  // constructor would store into atomics, which is not a constant expression in every standard;
  // the expansion uses only their constexpr constructor, as constinit on gFlags requires.
  std::atomic<bool> On[sizeof...(I)] = {kFastPaths[I].Default...};
};

// Constant-initialised from the defaults: code run while other static
// objects are made already reads them right.
extern TFlags<std::make_index_sequence<kFastPathCount>> gFlags;

}  // namespace fast_paths_detail

// Callable from any thread, also while another one sets the switch. Two calls may give different
// answers if a flip falls between them, so code whose later steps depend on the way chosen should
// read the switch once and keep the answer.
inline bool FastPathOn(TFastPath Path) {
  // Relaxed order is enough because the flag announces no other data: a reader learns only which
  // way to take. It must not be used to publish anything set up before the switch was turned. The
  // index is not checked, so Path has to be a real enumerator and not a number cast beyond the
  // last.
  return fast_paths_detail::gFlags.On[static_cast<std::size_t>(Path)].load(std::memory_order_relaxed);
}

// A direct index, valid because InEnumOrder has proved that entry i describes enumerator i. Use it
// when the enumerator is known; FindFastPath goes through the table comparing names and can answer
// nullptr, which this cannot.
inline const TFastPathInfo& FastPathInfo(TFastPath Path) {
  return kFastPaths[static_cast<std::size_t>(Path)];
}

// The one place that stores into gFlags; the setters by name and by list, the reset and
// TFastPathsKept all end here. It cannot fail for a real enumerator, which is why the others check
// names first and call it afterwards.
void SetFastPath(TFastPath Path, bool On);

// The entry of that name, or nullptr.
const TFastPathInfo* FindFastPath(std::string_view Name);

// Sets the named switch; an unknown name throws std::invalid_argument
// naming it, and nothing changes.
void SetFastPath(std::string_view Name, bool On);

// Sets each switch of a comma-separated list of names, or every switch for
// "all". An unknown or empty name throws std::invalid_argument naming it,
// before any switch changes.
void SetFastPaths(std::string_view Names, bool On);

// Every switch back to its default.
void ResetFastPaths();

// Keeps every switch as it was when made and puts them back when it ends:
// a test that turns paths off cannot leak that into the next.
class TFastPathsKept {
 public:
  // Takes the current values and not the defaults, so it also keeps switches that were changed
  // before it was made. The values are read one after another, not in one step: a switch flipped
  // by another thread meanwhile is kept as either value.
  TFastPathsKept() {
    for (std::size_t i = 0; i < kFastPathCount; ++i) FOn[i] = FastPathOn(static_cast<TFastPath>(i));
  }
  // Runs when an exception leaves the scope too, so a failing test also puts its switches back. It
  // writes every switch, including those its scope never touched, and so overrides changes other
  // threads made meanwhile. Nested guards end in reverse order: if the outer one kept slabs on and
  // the inner one kept it off, the inner end gives off and the outer end gives on again.
  ~TFastPathsKept() {
    // Uses the overload by enumerator, which only stores. The one by name can throw, and an
    // exception leaving a destructor ends the process.
    for (std::size_t i = 0; i < kFastPathCount; ++i) SetFastPath(static_cast<TFastPath>(i), FOn[i]);
  }
  // A copy would put the same values back a second time at its own end, undoing whatever was set
  // after the first one ended. With the copy operations declared, no move is generated either, so
  // a guard stays in the scope that made it.
  TFastPathsKept(const TFastPathsKept&) = delete;
  TFastPathsKept& operator=(const TFastPathsKept&) = delete;

 private:
  // Indexed by enumerator like gFlags.On. Plain bools are enough, since only the constructor and
  // the destructor of the one object touch them, and the constructor fills every element before
  // anything reads it.
  bool FOn[kFastPathCount];
};

}  // namespace vortaq
