# The cursor suites that also run on a remote session, and the tests of
# them a remote cursor cannot run, by reason.
#
# Not in the list: suites whose every test reads what only a local cursor
# holds (filters/filter_differential, filter_key_navigation,
# filter_upkeep, record_scans: the filters' bitmaps, key lists and record
# scans; optimizer/condition_bitmaps, filter_optimizer: bitmaps built from
# the index trees; indexes/btree, keys, allocation: the trees themselves);
# suites of no session cursor (records/record_buffers, tables/*,
# transfer/*); and the killed-process suites (maintenance/killed_writer,
# table_swap, cursor/*_processes), whose children open the folder by path
# on local sessions of their own.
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
  cursor/cursor_alter_test.cpp
  cursor/cursor_cached_updates_test.cpp
  cursor/cursor_copy_test.cpp
  cursor/cursor_streams_test.cpp
  cursor/cursor_import_export_test.cpp
  filters/filter_list_test.cpp
  filters/packed_filter_cases.cpp
  indexes/index_management_test.cpp
  maintenance/repair_table_test.cpp
  maintenance/upgrade_table_test.cpp
  optimizer/find_locate_test.cpp
  optimizer/optimize_levels_test.cpp
  optimizer/range_keys_test.cpp
  optimizer/text_search_bitmap_test.cpp
  records/record_blocks_cases.cpp
  text/record_words_test.cpp
  text/text_words_test.cpp
)
# Suites whose tests name their files by full path: their sessions log in
# the server's administrator, the one user whose file names the server
# takes as they are (another user's are kept to the database's folder).
set(served_cursor_administrator_suites
  ImportExport
)
set(served_cursor_excluded_list
  # It calls the cursor's record layer or navigation internals (slots,
  # chains, pages, MoveBy, SelectIndex, key searches, the last-record buffer,
  # read-ahead counts, stamps, backups, the files), or checks the index trees
  # key by key (VerifyKey, key counts, page statistics) or the current record
  # buffer, which have no remote form.
  CursorNavigation.IndexWalkOverScatteredRecordsReadsAFewTimesPerLeaf
  CursorNavigation.AWalkLongerThanTheCacheReadsAboutTheRecordsItLacks
  CursorNavigation.ScatteredIndexWalkSeesWritesMadeBetweenItsSteps
  CursorNavigation.ReadAheadStopsAtTheRangesEnd
  CursorNavigation.FilteredIndexWalkPassesHiddenKeysLeafByLeaf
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
  CursorLocks.AWalkTakesTheNextRecordsLocksAheadAndLetsGoOfThoseItPasses
  HiddenKeysInLine.FiltersOfEverySelectivityWalkAlike
  HiddenKeysInLine.WritesAheadOfTheWalkAreSeenBothWays
  HiddenKeysInLine.DamagedEntriesAndLinksOfALeafGiveTheSameWalk
  HiddenKeysInLine.PagesReadIntoUnzeroedBuffersWalkAlike
  HiddenKeysInLine.RunsBrokenByReusedSlotsWalkAlike
  HiddenKeysInLine.ARememberedLeafChangedToAsManyKeysIsReadAgain
  CursorNavigation.BeginEditChecksTheCallersCopy
  CursorNavigation.DamagedIndexGivesEngineErrorsNeverCrashes
  CursorNavigation.DeletingInsideARangeDropsTheCountAndMovesOn
  CursorNavigation.ExactSearchSetsTheRecordNumber
  CursorNavigation.MoveByStopsOnTheLastRecordReachedWithTheEndFlag
  CursorNavigation.RangeBoundsBetweenTwoLeavesLandOnTheirNeighbours
  CursorNavigation.ReadAheadCountsConsecutiveRecords
  CursorNavigation.IndexReadAheadGrowsWithTheWalk
  CursorNavigation.SetToDataCursorFindsTheOtherCursorsRecord
  CursorNavigation.PhysicalPositionReadsAndWritesExactlyThatRecord
  CursorNavigation.PhysicalPositionOnAHiddenSlotReadsTheRecordItLandsOn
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
  CursorWrites.AFlushInATransactionMovesTheSameStampsTheShortWayOrNot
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
  IndexManagement.ALostRecordKeepsNoKeyWhateverCountItsCallerGives
  IndexManagement.ANewIndexHoldsEveryLiveRecordAndReportsProgress
  IndexManagement.APrimaryIndexReplacesOnlyTheAutomaticOne
  IndexManagement.AUniqueIndexOverDuplicatesIsRefusedWithTheIndexFileKept
  IndexManagement.ALostIndexFileIsRebuiltByARepair
  IndexManagement.DeleteAllIndexesLeavesOnlyTheAutomaticPrimary
  IndexManagement.DeletedIndexesGiveTheirPagesBack
  IndexManagement.DeletingTheDeclaredPrimaryLeavesTheRebuiltRecordIDIndex
  IndexManagement.SpaceStatisticsAddUpPageByPage
  IndexManagement.SuppressedViolationsRemoveTheLaterRecordFromEveryIndex
  IndexManagement.TheCurrentIndexFollowsItsSlotWhenAnEarlierOneGoes
  IndexManagement.TheDataLostCallbackDecidesPerRecord
  RecordBlocks.ReadsFillFromTheFrontInAscendingOrder
  RecordWords.AMemoKeptOpenAcrossWritesKeepsItsWordsRight
  RecordWords.AnUpdateLeavesWordsInBothValuesUntouched
  RecordWords.AnotherRecordsOpenMemoLendsNoWords
  RecordWords.StoredRecordsAreIndexedAndVerifiedFromTheirBlobs
  RecordWords.WritesKeepTheWordsOfStringsAndMemos
  RepairTableTest.BlobSpaceCountsChainsAndFreeBlocksOnce
  RepairTableTest.SecondRecordOfADuplicateUniqueKeyIsDeleted
  UpgradeTableTest.EncryptedTableNeedsItsPassword
  UpgradeTableTest.EveryOldVersionUpgradesToASoundTable
  # It reads a filter's bitmap or key list, or scans records through the
  # cursor's filters: a remote cursor's filters live on the server.
  FilterListTest.ActivationSelectsThePassingLiveRecords
  FilterListTest.AnEmptyTableSelectsNothing
  FilterListTest.CallbackFiltersAreAskedAgainAtEveryReadLock
  FilterListTest.FiltersCombineAndReuseEarlierBitmaps
  FilterListTest.NotNullSelectsTheRowsWithAValue
  FilterListTest.RecordsDeletedDuringAScanDoNotPass
  FilterListTest.ScansReleaseTheReadLockPeriodically
  FilterListTest.SelectiveFiltersKeepTheirKeysSorted
  PackedFilters.AClientsTreeSelectsWhatTheTextSelects
  TextSearchBitmapTest.ARecordScanAsksTheCursorForTheWords
  TextSearchBitmapTest.IndexedSearchWalkAgreesWithTheTextSearch
  # It selects an index by position (SelectIndex), chooses the index for a
  # condition's fields (ChangeToIndexForFields), counts or searches keys of
  # a chosen index (optimize levels and counts, ExactFind, CompareFind, the
  # lookups of the query engine's local result cursors), which have no
  # request.
  FindLocateTest.ExactFindOnAUniqueIndexKeepsThePositionOnAMiss
  FindLocateTest.FindOnALeadingPartOfTheKey
  FindLocateTest.UnderARangeOnlyTheRangesIndexServesLocate
  Locales/LocateDifferentialTest.ByIndexAndByFilterFindTheSameRecord/0
  Locales/LocateDifferentialTest.ByIndexAndByFilterFindTheSameRecord/1
  Locales/LocateDifferentialTest.ByIndexAndByFilterFindTheSameRecord/2
  Locales/LocateDifferentialTest.ByIndexAndByFilterFindTheSameRecord/3
  OptimizeLevelsTest.CountsOfEveryComparisonEqualTheRecordsThatPass
  OptimizeLevelsTest.EqualityOnAnIndexedColumnCountsItsKeys
  OptimizeLevelsTest.InAndBetweenCountThroughTheirConstants
  OptimizeLevelsTest.NullConstantsCountByTheNullRules
  OptimizeLevelsTest.RewriteMovesTheCheapestConditionLeftmost
  OptimizeLevelsTest.TheDearerSideOfAnAndIsDemotedWhenReadingIsCheaper
  OptimizeLevelsTest.NotIsPartialAndAddsARecordReadPerKey
  OptimizeLevelsTest.WhatNoIndexAnswersIsAFullScanAndConstantsAreFull
  OptimizeLevelsTest.RewriteKeepsEquallyCostlyConditionsInOrder
  OptimizeLevelsTest.TextConditionsNeedAnIndexOfTheirCaseRule
  IndexChoiceTest.TheSmallestKeyWinsAmongIndexesOfTheCaseRule
  # A remote repair never recovers deleted records.
  RepairTableTest.RecoveredRecordsComeBackAndLeaveTheFreeChain
  # A repair that asks for no log (SendLog false) gets none from the server;
  # a local one logs to the cursor's handler all the same.
  RepairTableTest.BlobSignaturesAreRenewedOnlyWhenAsked
  # It watches the repairing table's cache and index file while the repair
  # runs, which only a local cursor holds.
  RepairTableTest.ARebuildLargerThanTheIndexCacheWritesAsItGoesUnderItsMark
  # The server names a table in its errors without the table's folder.
  RepairTableTest.AMissingBlobFileIsNamedAndARepairEmptiesEveryBlob
  # It writes the table's files into this process's in-memory folder, which
  # is not the server's.
  UpgradeTableTest.InMemoryTablesUpgradeToo
  # It kills a child process that opens the folder by path on a local
  # session of its own.
  UpgradeKillTest.EveryStepOfTheSwapLeavesTheOldOrTheUpgradedTable
  # A remote cursor has no request that puts it in physical order (an
  # index is selected on the server by its name; physical order has none).
  CursorNavigation.AnIndexAfterPhysicalOrderWalksAsWithout
  CursorNavigation.BookmarksOfDeletedRecords
  CursorNavigation.EmptyTableGivesAnEmptyPositionInEveryOrder
  CursorNavigation.PhysicalOrderSelectedAgainShowsWritesMadeInIndexOrder
  CursorNavigation.PhysicalOrderShowsAndCountsOnlyLiveRecords
  CursorNavigation.WalksInEachOrderBothWays
  Pages/NavigationModel.EveryResultEqualsTheModelUnderInterleavedWrites/page1024_seed11
  Pages/NavigationModel.EveryResultEqualsTheModelUnderInterleavedWrites/page1024_seed29
  Pages/NavigationModel.EveryResultEqualsTheModelUnderInterleavedWrites/page4096_seed5
  IndexManagement.ChangingTheIndexClearsTheRangeAndKeepsTheRecord
  IndexManagement.IndexesAreSelectedByNameAndPosition
  RepairTableTest.DamageIsLoggedLeftAloneByVerificationAndMendedByRepair
  RepairTableTest.DamageThatTripsReadersIsFoundAndOneRepairMendsIt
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
  CursorTextParams.KeptParametersFollowEveryChange
  DataCursor.OtherSessionsChangesAreSeenThroughTheReadLock
  RepairTableTest.AMissingIndexFileIsNamedAndARepairMakesANewOne
  # A remote alter asks the data-lost and progress handlers only when the
  # caller sets SendDataLost and SendProgress; a local alter asks them
  # whenever they are set.
  CursorAlter.AFullRebuildLeavesNothingInTheWorkFolder
  CursorAlter.ARecordDroppedBeforeTheStopStaysWithItsKeys
  CursorAlter.ContinueFalseLeavesTheOldTableWholeWithoutBackups
  CursorAlter.FullRebuildConvertsCarriesAndRenumbers
  CursorAlter.InMemoryTablesAreRebuiltWithoutBackups
  CursorAlter.NewUniqueIndexDropsTheSecondOfEachDuplicate
  CursorAlter.StoppedIndexRebuildBringsTheIndexFileBack
  CursorAlter.ValidityFailuresAreAskedAndTheRecordsLeftOut
  # A remote copy reports progress only when SendProgress is set, and the
  # copy request carries no field definitions: hidden flags and field
  # mappings set on the client's definitions stay on the client.
  CursorCopy.CopiesTheVisibleRecordsInTheCurrentOrder
  CursorCopy.HiddenFieldsStayBehindAndTheRestPairUp
  CursorCopy.CalculatedFieldsBecomeStoredOnes
  # A remote import reports progress only when SendProgress is set.
  ImportExport.LongFileAcrossChunks
  # It reads the index pages a bulk import filled (the current page's
  # record numbers, the pages used), which are the server's.
  ImportExport.BulkBuiltIndexesEqualThoseBuiltKeyByKey
  # It names the target database by its folder; a server knows databases
  # by name only.
  CursorCopy.CopiesIntoAnotherDatabase
  # It reads the table's files, which are the server's.
  CursorCopy.OptimizeWritesTheIndexOrderAndDropsTheGaps
  # It takes the slot of an appended record from the record buffer: the
  # reply to a remote append carries the cursor's state, not the record.
  TableStreams.CopyKeepsIdsHashesAndValues
  TableStreams.ACursorReadBeforeACopyLoadSeesTheRecords
  TableStreams.DataLoadGivesNewIdsAndChecksKeys
  TableStreams.SavingHonoursAndKeepsTheRange
  TableStreams.UnknownFieldFailsBeforeAnyRecord
  TableStreams.Progress
  # They read the real table's slots through the record layer (GetRecord),
  # select an index with SelectIndex or check keys one by one, none of
  # which a remote cursor has; the same fill, apply, conflicts, retries and
  # enciphered copy run on both session kinds in
  # client/remote_cached_updates_test.cpp.
  CachedUpdates.ApplyReplaysTheChanges
  CachedUpdates.ConflictsGoToTheCallback
  CachedUpdates.EmptyTableLeavesNothingBehind
  CachedUpdates.EncryptedTable
  CachedUpdates.RetryOverwritesAfterTheCallback
  CachedUpdates.TheCopyHoldsWhatTheCursorSeesWithRealNumbers
  # They index text words by hand (AddWords), put keys into an index tree
  # (AddKey) or reset a filter's bitmap (ResetFilter): members with no
  # request of their own, which a remote cursor refuses with 11308.
  FilterListTest.UnknownHandlesRaiseNoSuchFilterAndNullMeansAll
  TextSearchBitmapTest.EveryWordMustBeFoundPrefixesEndInAStar
  TextWords.KeysFollowTheReferenceWordsThroughAddUpdateAndDelete
  TextWords.ValuesGiveOneKeyPerDistinctWordThatIsNoStopWord
  TextWords.KeysCarryTheFieldTheRecordAndItsNumber
  TextWords.UpdatesTouchOnlyTheWordsThatChanged
  TextWords.AnUpdateToAnotherRecordIDMovesEveryWord
  TextWords.AMissingKeyFailsAnUpdateButNotADelete
  TextWords.WordsAreUpperCasedUnderTheTableLocale
  TextWords.AddedKeysAreThoseOfTheWordList
  TextWords.StopWordsOfAnyCaseAndLengthFollowTheirList
  TextWordsFiltered.FailingFiltersNeverStopIndexing
  TextWordsFiltered.FiltersShapeValuesButNotSearchWords
)
list(JOIN served_cursor_excluded_list ":" served_cursor_excluded)
