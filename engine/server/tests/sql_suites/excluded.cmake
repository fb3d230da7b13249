# The statement suites that also run on a remote session, and the tests of
# them a remote session cannot run, by reason.
set(served_sql_suites
  execute/sqlite_differential_test.cpp
  execute/sqlite_group_differential_test.cpp
  execute/sqlite_join_differential_test.cpp
  execute/dml_differential_test.cpp
  execute/set_operations_differential_test.cpp
  execute/select_execute_test.cpp
  execute/select_groups_test.cpp
  execute/select_plans_test.cpp
  execute/select_stddev_test.cpp
  execute/set_operations_test.cpp
  execute/sub_selects_test.cpp
  execute/join_execute_test.cpp
  execute/data_changes_test.cpp
  execute/joined_changes_test.cpp
  execute/sub_select_changes_test.cpp
  execute/change_failures_test.cpp
  execute/transaction_statements_test.cpp
  execute/table_statements_test.cpp
  execute/statement_stops_test.cpp
)
set(served_sql_excluded_list
  # Not on the fixture: they run on a local database of their own, as in the
  # SQL layer's own program.
  DiskFull.AStatementThatCannotWriteFailsCleanly
  DiskFull.AStatementThatCannotWriteLeavesTheRowsItFound
  # Once its tables are made it leaves the fixture's session and runs its
  # statement in a local database of its own, beside a forked process.
  JoinUnderChange.RowsAreThoseOfTheRecordsAsRead
  # It reads the parsed statement (DataQuery), which a remote handle does
  # not hold: the server parses.
  SubSelects.OneFilterIsReboundForEveryRow
  SubSelects.FilledSubSelectsKeepEachValueOnce
  IndexedSubSelects.PlanNamesTheIndexedCondition
  JoinExecute.JoinFilterIsMadeOnceAndRunsTwice
  TableStatements.ExportWithoutColumnsLeavesTheListAbsent
  KeptChangeSeeks.KeptSeeksChangeWhatEverySeekChanges
  KeptChangeSeeks.ARollbackUndoesAKeptSeeksRun
  KeptChangeSeeks.ATriggerTurnsTheKeptSeeksOff
  SetOperations.PartsFromIndexKeysGiveTheRowsOfTheRecords
  # It sets the statement's progress, data-lost or log callback but runs it
  # without asking the server to relay that callback (the Want flags of
  # ExecuteStatement), so a remote handle is never called back;
  # StatementRequests and RemoteStatement in server_test cover the relays.
  SelectExecute.AbortKeepsTheRowsWrittenAndStillEndsThePlan
  SelectExecute.TopStopsTheWalkWhereTheOrderAllowsIt
  DataChanges.AnAbortKeepsWhatWasCommitted
  JoinedChanges.ProgressFollowsTheDriversRecords
  TableStatements.VerifyRelaysItsSteppedProgressAndLog
  TableStatements.RecordsAreLostOnlyWithConsent
  # The session's last auto-increment value is kept by the server's session,
  # which writes the records; the client's session field is not mirrored
  # (SELECT @@IDENTITY gives the server's value, and does so remotely).
  SelectExecute.IdentityIsTheSessionsLastAutoIncrementValue
  # It names a database by its folder's path, which a server refuses: its
  # databases are reached by name only.
  DataChanges.InsertSelectReadsLiveUnlessItWritesItsSource
  SelectExecute.TopRowsGatheredGiveTheRowsOfTheResultTable
  TableStatements.SavedResultBecomesATable
  # It plays the server on the test's own session (the engine's server flag
  # and the session's rights and path callbacks); a remote session's rights
  # are those the server's configuration gives its user.
  IntoRights.CreateAndDropAreAsked
  IntoRights.SavingOverATableNeedsTheDropRight
  # They export and import by absolute path: a server keeps an ordinary
  # user's files inside the database's folder (11288).
  TableStatements.ExportMatchesTheFilePythonWrites
  TableStatements.ImportReadsBackWhatExportWrote
  TableStatements.FailuresCloseWhatTheyOpened
  # It sets the handle's own time limit, which a local execution keeps; on
  # a remote session the server's applies (RemoteStatementLimit in
  # server_test).
  StatementStops.AHandlesTimeLimitEndsItsStatementWithItsError
)
list(JOIN served_sql_excluded_list ":" served_sql_excluded)
