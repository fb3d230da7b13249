// Record locks taken ahead (record_locks_ahead.h): the scope, and the lock
// that takes the next records' bytes with its own.
#include <atomic>
#include "base/fast_paths.h"
#include <cstddef>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/record_locks_ahead.h"

namespace vortaq {
namespace {

// Records taken ahead in one call: enough to spread the call's cost thin,
// few enough that a wasted round holds little.
constexpr std::size_t kRound = 64;

}  // namespace

void SetRecordLocksAhead(bool On) {
  SetFastPath(TFastPath::RecordLocksAhead, On);
}

bool RecordLocksAhead() {
  return FastPathOn(TFastPath::RecordLocksAhead);
}

TRecordLocksAheadScope::TRecordLocksAheadScope(TDataCursor& Cursor, bool Held)
    : FCursor(nullptr) {
  if (!Held || !RecordLocksAhead() || Cursor.IsRemote() || Cursor.TakesNoLocks() ||
      Cursor.FDataTable == nullptr || !Cursor.NavigatesRecordOrder() || Cursor.FCachedUpdates ||
      Cursor.FLocksAhead) {
    return;
  }
  const TDataSession& session = Cursor.DataSession();
  if (session.LockProtocol() != lpPessimistic || session.Engine().TriggerCallback() != nullptr)
    return;
  FCursor = &Cursor;
  FCursor->FLocksAhead = true;
}

TRecordLocksAheadScope::~TRecordLocksAheadScope() {
  if (FCursor == nullptr) return;
  FCursor->FLocksAhead = false;
  if (FCursor->FDataTable != nullptr) FCursor->FDataTable->ReleaseRecordsAhead();
}

bool TDataCursor::LockRecordAhead(std::int32_t RecordToLock) {
  TDataTable& table = Table();
  if (table.HoldsAhead(RecordToLock)) return table.LockRecord(RecordToLock);
  // What the last round left was passed by the walk.
  if (table.ReleaseRecordsAhead() > kRound / 2) FLocksAhead = false;
  if (!FLocksAhead) return table.LockRecord(RecordToLock);
  std::int32_t ahead[kRound];
  std::int32_t from = RecordToLock;
  const std::size_t count = FFilterBitmap.TakeNextBitsSet(from, ahead, kRound);
  return table.LockRecord(RecordToLock, ahead, count);
}

}  // namespace vortaq
