# The cursor suites that also run on a remote session, and the tests of
# them a remote cursor cannot run, by reason.
set(served_cursor_suites
  cursor/cursor_navigation_test.cpp
  cursor/cursor_ranges_test.cpp
  cursor/cursor_records_test.cpp
  cursor/cursor_locks_test.cpp
  cursor/cursor_blobs_test.cpp
  cursor/cursor_fields_test.cpp
  cursor/cursor_definitions_test.cpp
  cursor/cursor_text_params_test.cpp
  cursor/cursor_tables_test.cpp
  cursor/cursor_navigation_model_test.cpp
  cursor/data_cursor_test.cpp
  cursor/cursor_writes_test.cpp
)
set(served_cursor_excluded_list
  # It calls the cursor's record layer or navigation internals (slots,
  # chains, pages, MoveBy, SelectIndex, key searches, the last-record buffer,
  # read-ahead counts, stamps, backups, the files), which have no remote form.
  CursorBlobs.ACompressedChainIsAZlibStreamOfTheValue
  CursorBlobs.AGrowingValueReusesItsChainThenFreeBlocks
  CursorBlobs.AStaleRecordReadsTheNewChainOrFailsWhenDeleted
  CursorBlobs.AnEmptiedBlobKeepsItsChainForTheNextValue
  CursorBlobs.BlocksNeededRoundUpAndNeverFallBelowOne
  CursorBlobs.CopiesAreNeverWrittenBackAndGoWithTheRecord
  CursorBlobs.OpenTwiceSharesOneBufferUntilTheLastFree
  CursorBlobs.ValuesOfEverySizeReadBackAsWritten
  CursorFields.AlteringStructureAddressesFieldsByNumber
  CursorFields.ExpressionsReadMemosWhole
  CursorFields.ExpressionFieldsAreCalculatedWhenTheirSourcesChange
  CursorFields.OriginsOfTableAndResultCursors
  CursorLocks.ExclusiveFlushKeepsDirtyBuffersButMovesTheStamps
  CursorLocks.TableSizes
  CursorLocks.TheCurrentRecordsLock
  CursorNavigation.BeginEditChecksTheCallersCopy
  CursorNavigation.DamagedIndexGivesEngineErrorsNeverCrashes
  CursorNavigation.DeletingInsideARangeDropsTheCountAndMovesOn
  CursorNavigation.ExactSearchSetsTheRecordNumber
  CursorNavigation.MoveByStopsOnTheLastRecordReachedWithTheEndFlag
  CursorNavigation.RangeBoundsBetweenTwoLeavesLandOnTheirNeighbours
  CursorNavigation.ReadAheadCountsConsecutiveRecords
  CursorNavigation.SetToDataCursorFindsTheOtherCursorsRecord
  CursorNavigation.SteppingInsideALeafCopiesNothing
  CursorRecords.AChainLeadingToARecordInUseIsRefused
  CursorRecords.CachedUpdatesLeaveTheChainAlone
  CursorRecords.FreeRecordChainIsLastInFirstOut
  CursorRecords.RecordIDsAndTheWrapOfTheCounter
  CursorTables.InternalBackupAndRestoreOfATable
  CursorTables.InternalBackupAndRestoreOfTheIndexFile
  CursorTables.OldHeadersThroughTheCursor
  CursorTables.RemoteCursorsFailCleanlyUntilTheRemoteClientExists
  CursorTables.RestoredIndexIsExactlyItsBackup
  CursorTextParams.DamagedParameterChainsGive8965
  CursorTextParams.TextParametersPersistAcrossManyPages
  CursorWrites.ACommitThatKeepsTheTransactionIsNotUndoneByALaterRollback
  CursorWrites.ADeleteFreesTheSlotAndTheNextInsertReusesItWithItsChain
  CursorWrites.ALockedRecordIsNotDeletedUntilTheEditIsCancelled
  CursorWrites.ARefusedInsertChangesNothing
  CursorWrites.AStaleOrMissingRecordIsNotDeleted
  CursorWrites.AnExclusiveCursorNeverFreesASlotTwice
  CursorWrites.AnInsertStoresTheRecordAndEveryKey
  CursorWrites.AnUpdateReplacesOnlyChangedKeys
  CursorWrites.BlobContentsDoNotChangeTheHash
  CursorWrites.CancelReleasesAPessimisticEditLock
  CursorWrites.CopyRecordNoDecidesTheStoredRecordNumberBytes
  CursorWrites.RandomWritesKeepRecordsAndIndexesEqualToTheModel
  CursorWrites.TheAfterInsertTriggerSeesTheRecordOutsideTheRange
  CursorWrites.TheErrorCallbackFailsAbortsOrRetries
  CursorWrites.TriggersSurroundEachWrite
  CursorWrites.WritesInsideATransactionStandAfterTheCommit
  DataCursor.ChangeDetectionByTheThreeStamps
  DataCursor.IndexChosenAtOpen
  # A remote cursor has no request that puts it in physical order.
  CursorNavigation.BookmarksOfDeletedRecords
  CursorNavigation.EmptyTableGivesAnEmptyPositionInEveryOrder
  CursorNavigation.PhysicalOrderSelectedAgainShowsWritesMadeInIndexOrder
  CursorNavigation.PhysicalOrderShowsAndCountsOnlyLiveRecords
  CursorNavigation.WalksInEachOrderBothWays
  Pages/NavigationModel.EveryResultEqualsTheModelUnderInterleavedWrites/page1024_seed11
  Pages/NavigationModel.EveryResultEqualsTheModelUnderInterleavedWrites/page1024_seed29
  Pages/NavigationModel.EveryResultEqualsTheModelUnderInterleavedWrites/page4096_seed5
  # A second session opens the scratch folder by path (or another database),
  # which a remote session cannot.
  CursorLocks.ACacheMissAfterAnotherWriteIsReadAgain
  CursorLocks.AWriterDoesNotDetectItsOwnWrites
  CursorLocks.RecordLocksBetweenSessions
  CursorLocks.Semaphores
  CursorNavigation.AnotherSessionsWritesAreSeenFromTheHeldPosition
  CursorNavigation.PhysicalOrderWithoutFiltersShowsEveryLiveRecord
  CursorTables.PasswordsOfClosedTables
  CursorTextParams.ASharedCursorsParametersReachTheDisk
  DataCursor.OtherSessionsChangesAreSeenThroughTheReadLock
)
list(JOIN served_cursor_excluded_list ":" served_cursor_excluded)
