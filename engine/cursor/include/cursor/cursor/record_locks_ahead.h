// Record locks taken ahead: a walk that locks every record it visits takes
// the locks of the next ones in the same call to the lock table.
//
// Each record lock is one call to the shared lock table of the data file:
// the open file looked up, two mutexes, a probe. An SQL UPDATE walking its
// records in record order locks them one after the other, and which ones
// come next is already known: the cursor's set of visible records after
// the current one. Within a TRecordLocksAheadScope, a lock the table does
// not hold ahead takes that record's byte and those of up to a round of
// the next visible records in one call (TDataTable::LockRecord with
// Ahead), up to the first another holder refuses; the walk's later locks
// find theirs held and skip the call.
//
// Bytes taken ahead are held for no cursor yet (rule 5a of
// core/tables/data_table.h): they keep other sessions out, a little
// earlier than the walk would have. A record the walk passes without
// locking it (its filter test failed on a second look) keeps its byte until
// the next round is taken or the scope ends, which releases every byte
// still held ahead; a walk that wastes most of a round stops taking them.
// The order in which bytes are taken is unchanged (ascending, the walk's),
// and a refused one is waited for alone, as before.
//
// Taken only for a local cursor in record order that takes pessimistic
// locks, without cached updates or a trigger callback (a trigger may lock
// records through another session of the process, which a byte held ahead
// would refuse).
#pragma once

namespace vortaq {

class TDataCursor;

// On by default; off, every lock is taken alone. For tests and benchmarks
// that compare the two.
void SetRecordLocksAhead(bool On);
bool RecordLocksAhead();

// Marks the statement's walk of Cursor in record order, whose visited
// records are locked one by one, while it lives (Held true); releases the
// bytes still held ahead when it ends.
class TRecordLocksAheadScope {
 public:
  TRecordLocksAheadScope(TDataCursor& Cursor, bool Held);
  ~TRecordLocksAheadScope();
  TRecordLocksAheadScope(const TRecordLocksAheadScope&) = delete;
  TRecordLocksAheadScope& operator=(const TRecordLocksAheadScope&) = delete;

 private:
  TDataCursor* FCursor;
};

}  // namespace vortaq
