# The cursor suites that also run on a remote session, and the tests of
# them a remote cursor cannot run, by reason.
set(served_cursor_suites
  cursor/cursor_navigation_test.cpp
  cursor/cursor_ranges_test.cpp
  cursor/cursor_records_test.cpp
  cursor/cursor_locks_test.cpp
  cursor/cursor_blobs_test.cpp
)
set(served_cursor_excluded_list
  # It calls the cursor's record layer or navigation internals (slots, chains, pages, MoveBy, key searches, the last-record buffer, read-ahead counts, the files), which have no remote form.
  CursorBlobs.ACompressedChainIsAZlibStreamOfTheValue
  CursorBlobs.AGrowingValueReusesItsChainThenFreeBlocks
  CursorBlobs.AStaleRecordReadsTheNewChainOrFailsWhenDeleted
  CursorBlobs.AnEmptiedBlobKeepsItsChainForTheNextValue
  CursorBlobs.BlocksNeededRoundUpAndNeverFallBelowOne
  CursorBlobs.CopiesAreNeverWrittenBackAndGoWithTheRecord
  CursorBlobs.OpenTwiceSharesOneBufferUntilTheLastFree
  CursorBlobs.ValuesOfEverySizeReadBackAsWritten
  CursorLocks.ExclusiveFlushKeepsDirtyBuffersButMovesTheStamps
  CursorLocks.TheCurrentRecordsLock
  CursorNavigation.BeginEditChecksTheCallersCopy
  CursorNavigation.DamagedIndexGivesEngineErrorsNeverCrashes
  CursorNavigation.ExactSearchSetsTheRecordNumber
  CursorNavigation.MoveByStopsOnTheLastRecordReachedWithTheEndFlag
  CursorNavigation.RangeBoundsBetweenTwoLeavesLandOnTheirNeighbours
  CursorNavigation.ReadAheadCountsConsecutiveRecords
  CursorNavigation.SetToDataCursorFindsTheOtherCursorsRecord
  CursorNavigation.SteppingInsideALeafCopiesNothing
  CursorRecords.AChainLeadingToARecordInUseIsRefused
  CursorRecords.CachedUpdatesLeaveTheChainAlone
  CursorRecords.FreeRecordChainIsLastInFirstOut
  # A remote cursor has no request that puts it in physical order.
  CursorNavigation.BookmarksOfDeletedRecords
  CursorNavigation.EmptyTableGivesAnEmptyPositionInEveryOrder
  CursorNavigation.PhysicalOrderSelectedAgainShowsWritesMadeInIndexOrder
  CursorNavigation.PhysicalOrderShowsAndCountsOnlyLiveRecords
  CursorNavigation.WalksInEachOrderBothWays
  # A second session opens the scratch folder by path, which a remote session cannot.
  CursorLocks.ACacheMissAfterAnotherWriteIsReadAgain
  CursorLocks.AWriterDoesNotDetectItsOwnWrites
  CursorLocks.RecordLocksBetweenSessions
  CursorLocks.Semaphores
  CursorNavigation.AnotherSessionsWritesAreSeenFromTheHeldPosition
  CursorNavigation.PhysicalOrderWithoutFiltersShowsEveryLiveRecord
)
list(JOIN served_cursor_excluded_list ":" served_cursor_excluded)
