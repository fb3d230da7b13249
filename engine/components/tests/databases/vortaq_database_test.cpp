/*
 * Exercises the database component against a real temporary folder: how it normalises names, finds
 * its session, connects, runs transactions and scripts, and backs up and restores. The tests set a
 * component up through its setters, open it, and then check two views of the result: what the
 * component reports, and what the engine holds underneath, such as the session's directory count
 * and the lock on the folder. Plain messages are compared word for word through ErrorOf, which
 * gives an empty string when nothing was thrown, while engine failures are compared by code.
 * Components built without an owner land in the default session, so exact counts on that session
 * hold only while earlier connections have been closed.
 */
#include "components/databases/vortaq_database.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "components/params/vortaq_params.h"
#include "components/queries/vortaq_query.h"
#include "components/sessions/vortaq_session.h"
#include "db/classes/strings.h"
#include "library/text/path_routines.h"
#include "support/database_support.h"
#include "support/served_folder.h"
#include "support/unit_fixture.h"
#include "testing/refused_writes.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace vortaq_database_test {

using testing::EngineErrorOf;
using testing::ErrorOf;

using ::vortaq::testing::TempFolder;

// Google Test builds a new fixture object for each test, so the tests do not share a folder, and
// files left by one cannot be seen by the next.
class DatabaseComponent : public testing::UnitTest {
 protected:
  void SetUp() override {
    testing::UnitTest::SetUp();
    // A fatal failure in SetUp makes Google Test skip the test body, so no test runs against a
    // folder that could not be made.
    ASSERT_TRUE(folder.ok());
  }

  // The folder's name as a database component stores it.
  std::string Stored() const {
    return RemoveTrailingBackslashes(SlashesToBackslashes(folder.System()));
  }

  // Being a member, the folder outlives the components declared inside a test body, which are
  // destroyed, and so closed, before it goes.
  TempFolder folder;
};



TEST_F(DatabaseComponent, NamesAreNormalised) {
  // One input goes through three setters that treat it differently. An empty databaseName marks an
  // input that SetDatabaseName must refuse.
  struct Case {
    const char* set;
    const char* databaseName;
    const char* directory;
    // A remote name loses a leading backslash as well as the trailing ones: "\dados\" is kept as
    // "\dados" for the directory but as "dados" here. Two trailing backslashes go together, as in
    // the "c:\lojas\dados\\" row.
    const char* remoteDatabase;
  } cases[] = {
      {"Loja", "Loja", "Loja", "Loja"},
      {"loja/dados", "", "loja\\dados", "loja\\dados"},
      {"\\dados\\", "", "\\dados", "dados"},
      {"c:\\lojas\\dados\\\\", "", "c:\\lojas\\dados", "c:\\lojas\\dados"},
      {"Memory", "Memory", "Memory", "Memory"},
  };
  for (const Case& c : cases) {
    // A new component for each row, so that the empty DatabaseName expected after a refusal cannot
    // be confused with a value from the row before.
    TVORTAQDatabase database(nullptr);
    database.SetDirectory(c.set);
    database.SetRemoteDatabase(c.set);
    EXPECT_EQ(database.Directory(), c.directory) << c.set;
    EXPECT_EQ(database.RemoteDatabase(), c.remoteDatabase) << c.set;
    const std::string error = ErrorOf([&] { database.SetDatabaseName(c.set); });
    if (*c.databaseName != 0) {
      EXPECT_EQ(error, "") << c.set;
      EXPECT_EQ(database.DatabaseName(), c.databaseName) << c.set;
    } else {
      // The message quotes the name with its slashes turned but its trailing backslash kept:
      // "loja/dados" is reported as 'loja\dados', and "\dados\" exactly as it was given.
      EXPECT_EQ(error, "Database name '" + SlashesToBackslashes(c.set) + "' is not valid");
      EXPECT_EQ(database.DatabaseName(), "");
    }
  }
}

TEST_F(DatabaseComponent, TheSessionIsTheOwnerTheNamedOneOrTheDefault) {
  TVORTAQSession session(nullptr);
  session.SetSessionName("Loja");
  // The first database takes its session from its owner. The other two have no owner and differ
  // only in that byName is given a session name further down.
  TVORTAQDatabase byOwner(&session), byName(nullptr), byDefault(nullptr);
  EXPECT_EQ(byOwner.Session(), &session);
  EXPECT_EQ(byOwner.SessionName(), "Loja");
  EXPECT_EQ(byDefault.Session(), GetDefaultSession());
  // Session names are matched without regard to case, so "LOJA" finds the session named "Loja".
  byName.SetSessionName("LOJA");
  EXPECT_EQ(byName.Session(), &session);
  // byOwner and byName are counted here; byDefault belongs to the default session and is not.
  EXPECT_EQ(session.DatabaseCount(), 2);
  // The setter accepts a name that no session has, and the mistake is reported at Open. The
  // database name is filled in first so that Open cannot stop at the missing-name error instead.
  byName.SetSessionName("Nenhuma");
  byName.SetDatabaseName("x");
  EXPECT_EQ(ErrorOf([&] { byName.Open(); }), "Session name 'Nenhuma' is not valid");
}

TEST_F(DatabaseComponent, ConnectOpensTheFolderAndDisconnectClosesIt) {
  TVORTAQDatabase database(nullptr);
  // The name is checked before the handlers below are assigned, so this failed attempt leaves
  // nothing in the events list.
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Database name is missing");
  database.SetDatabaseName("Loja");
  // The trailing slash is deliberate: the directory opened must still compare equal to the
  // folder's engine name, which shows that the setter's clean-up reaches the engine.
  database.SetDirectory(folder.System() + "/");
  std::vector<std::string> events;
  database.BeforeConnect = [&](db::TObject*) { events.push_back("before"); };
  database.AfterConnect = [&](db::TObject*) { events.push_back("after"); };
  database.Open();
  // Comparing the whole list proves that each event fired once, and in this order.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  ASSERT_NE(database.Handle(), nullptr);
  // Nobody opened the session: opening the database activated it.
  EXPECT_TRUE(GetDefaultSession()->Active());
  EXPECT_EQ(database.Handle()->Directory(), folder.Engine());
  EXPECT_EQ(database.Handle()->Name(), "Loja");
  EXPECT_EQ(ErrorOf([&] { database.SetDirectory("outra"); }),
            "Cannot perform this operation on an open database");
  database.Close();
  EXPECT_EQ(database.Handle(), nullptr);
  // The session's handle is still usable after the database closes. Closing takes the directory
  // out of the session but does not close the session.
  EXPECT_EQ(GetDefaultSession()->Handle()->DataDirectoryCount(), 0u);
  EXPECT_EQ(testing::FolderLockedBy(folder.Engine()), "");
}

TEST_F(DatabaseComponent, MemoryIsTheInMemoryDatabaseWhateverTheDirectory) {
  TVORTAQDatabase database(nullptr);
  // The special name is recognised in any case, and it wins over the directory set on the next
  // line, which the engine then reports as empty.
  database.SetDatabaseName("MEMORY");
  database.SetDirectory(folder.System());
  database.Open();
  EXPECT_TRUE(database.Handle()->InMemory());
  EXPECT_EQ(database.Handle()->Directory(), "");
}

// Nothing is left open by a connection that fails: no engine session of
// its own, no directory, no lock on the folder.
TEST_F(DatabaseComponent, FailedConnectionsLeaveNothingOpen) {
  TVORTAQEngine& engine = Engine();
  // A folder that is not there.
  TVORTAQDatabase missing(nullptr);
  missing.SetDatabaseName("Faltando");
  // A path inside the test's folder that was never created, so the parent exists and just the last
  // part is missing.
  missing.SetDirectory(folder.System("nada"));
  EXPECT_EQ(EngineErrorOf([&] { missing.Open(); }), VORTAQ_REMOTEINVDB);
  EXPECT_FALSE(missing.Connected());
  EXPECT_EQ(GetDefaultSession()->Handle()->DataDirectoryCount(), 0u);

  // A session whose private folder is not there.
  TVORTAQSession session(nullptr);
  session.SetSessionName("Privada");
  session.SetPrivateDir(folder.System("nada"));
  TVORTAQDatabase privateless(&session);
  privateless.SetDatabaseName("Loja");
  // The data folder does exist here, so the failure can come only from the session's private
  // folder, although the code is the same as for a missing data folder.
  privateless.SetDirectory(folder.System());
  EXPECT_EQ(EngineErrorOf([&] { privateless.Open(); }), VORTAQ_REMOTEINVDB);
  EXPECT_FALSE(session.Active());
  // The session had to be started before its private folder could fail it, so this count checks
  // that the half-started engine session was taken down again.
  EXPECT_EQ(engine.Handle()->DataSessionCount(), 1u);  // the default one
  EXPECT_EQ(testing::FolderLockedBy(folder.Engine()), "");

  // A name the session has already.
  TVORTAQDatabase first(nullptr);
  first.SetDatabaseName("Loja");
  first.SetDirectory(folder.System());
  first.Open();
  first.StartTransaction();
  // With a transaction running the folder does report a holder, which gives the empty answers
  // before and after it their meaning.
  EXPECT_NE(testing::FolderLockedBy(folder.Engine()), "");
  TVORTAQDatabase second(nullptr);
  // The clash is found when the name is set, without waiting for Open, and case is ignored: "LOJA"
  // collides with "Loja".
  EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("LOJA"); }),
            "Database name 'LOJA' already exists");
  EXPECT_EQ(second.DatabaseName(), "");
  // The one directory is the first database's; the refused second one added nothing and did not
  // disturb it.
  EXPECT_EQ(GetDefaultSession()->Handle()->DataDirectoryCount(), 1u);
  first.Rollback();
  first.Close();
  EXPECT_EQ(GetDefaultSession()->Handle()->DataDirectoryCount(), 0u);
  EXPECT_EQ(testing::FolderLockedBy(folder.Engine()), "");
}

TEST_F(DatabaseComponent, TransactionsAndTheirMessages) {
  TVORTAQDatabase database(nullptr);
  database.SetDatabaseName("Loja");
  database.SetDirectory(folder.System());
  const std::string closed = "Cannot perform this operation on a closed database";
  // On a closed database the three calls complain about the connection and not about a missing
  // transaction, so the closed check comes first.
  EXPECT_EQ(ErrorOf([&] { database.StartTransaction(); }), closed);
  EXPECT_EQ(ErrorOf([&] { database.Commit(true); }), closed);
  EXPECT_EQ(ErrorOf([&] { database.Rollback(); }), closed);
  database.Open();
  testing::RunSql(*database.Handle(), "CREATE TABLE os (n INTEGER)");
  // The table was created outside any transaction of the component, so there is still nothing to
  // commit or roll back.
  EXPECT_EQ(ErrorOf([&] { database.Commit(true); }), "Database 'Loja' has no active transaction");
  EXPECT_EQ(ErrorOf([&] { database.Rollback(); }), "Database 'Loja' has no active transaction");

  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  // Transactions do not nest. The refused second start leaves the first one running, as the insert
  // and rollback below rely on it.
  EXPECT_EQ(ErrorOf([&] { database.StartTransaction(); }),
            "Database 'Loja' already has an active transaction");
  testing::RunSql(*database.Handle(), "INSERT INTO os VALUES (1)");
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
  EXPECT_TRUE(testing::IntegerColumn(*database.Handle(), "os", 1).empty());

  // A transaction restricted to the tables named, committed.
  db::TStringList tables;
  tables.Add("os");
  database.StartTransaction(&tables);
  // Passing a list of tables is what makes the transaction a restricted one; the call without
  // arguments further up has no such list.
  EXPECT_TRUE(database.Handle()->RestrictedTransaction());
  testing::RunSql(*database.Handle(), "INSERT INTO os VALUES (2)");
  database.Commit(true);
  EXPECT_FALSE(database.InTransaction());
  // Just the 2 is there: the 1 inserted earlier went with the rollback.
  EXPECT_EQ(testing::IntegerColumn(*database.Handle(), "os", 1), std::vector<std::int32_t>{2});
  EXPECT_EQ(testing::FolderLockedBy(folder.Engine()), "");
}

// A Commit that cannot write ends the transaction rolled back, on a folder
// and on a server's database alike: the usual Rollback on failure succeeds
// and does nothing, a second one is misuse again, and the next transaction
// starts and commits.
TEST_F(DatabaseComponent, ARollbackAfterACommitThatFailedSucceedsAndDoesNothing) {
  // The same steps run against a local folder and through a server, so the two kinds of connection
  // must give the same answers.
  for (const bool served : {false, true}) {
    SCOPED_TRACE(served ? "served" : "local");
    TempFolder loja;
    ASSERT_TRUE(loja.ok());
    // Destroyed in reverse: the database, its session, then the server.
    std::unique_ptr<testing::ServedFolder> server;
    std::unique_ptr<TVORTAQSession> session;
    TVORTAQDatabase database(nullptr);
    database.SetDatabaseName("Loja");
    if (served) {
      server = std::make_unique<testing::ServedFolder>(loja.System());
      // The session must have its name and be aimed at the server before the database opens. The
      // database then finds it by that name and uses a remote database name in place of a
      // directory.
      session = std::make_unique<TVORTAQSession>(nullptr);
      session->SetSessionName("Servida");
      server->Aim(*session);
      database.SetSessionName("Servida");
      database.SetRemoteDatabase("Loja");
    } else {
      database.SetDirectory(loja.System());
    }
    database.Open();
    testing::RunSql(*database.Handle(), "CREATE TABLE os (n INTEGER)");
    const std::string none = "Database 'Loja' has no active transaction";
    database.StartTransaction();
    testing::RunSql(*database.Handle(), "INSERT INTO os VALUES (1)");
    {
      ::vortaq::testing::TRefusedWrites full(ENOSPC);
      // Writes are refused with a disk-full error just while the enclosing block lasts. The commit
      // fails inside it, and the transaction started later can write again.
      EXPECT_EQ(EngineErrorOf([&] { database.Commit(); }), VORTAQ_WRITEERR);
    }
    EXPECT_FALSE(database.InTransaction());
    // A repeated Commit is misuse straight away, and it does not use up the forgiveness owed to
    // the Rollback that follows.
    EXPECT_EQ(ErrorOf([&] { database.Commit(); }), none);
    // This is the usual clean-up call in an error handler. It succeeds although no transaction is
    // left, so that the handler does not replace the write error with one of its own.
    EXPECT_EQ(ErrorOf([&] { database.Rollback(); }), "");
    // The forgiveness covers one Rollback; the next is an ordinary mistake.
    EXPECT_EQ(ErrorOf([&] { database.Rollback(); }), none);
    EXPECT_TRUE(testing::IntegerColumn(*database.Handle(), "os", 1).empty());

    database.StartTransaction();
    testing::RunSql(*database.Handle(), "INSERT INTO os VALUES (2)");
    database.Commit();
    EXPECT_EQ(testing::IntegerColumn(*database.Handle(), "os", 1), std::vector<std::int32_t>{2});
    // Both the failed and the successful commit must have let go of the folder by now.
    EXPECT_EQ(testing::FolderLockedBy(loja.Engine()), "");
    database.Close();
  }
}

TEST_F(DatabaseComponent, FreeingASessionMovesItsDatabasesToTheDefault) {
  // Made on the heap because the test deletes it halfway, while a database is still connected
  // through it.
  auto* session = new TVORTAQSession(nullptr);
  session->SetSessionName("Loja");
  TVORTAQDatabase database(nullptr);
  database.SetSessionName("Loja");
  database.SetDatabaseName("Dados");
  database.SetDirectory(folder.System());
  database.Open();
  // A second database, opened by the session itself and not declared by the test. It is there to
  // show below that such a database does not move to the default session.
  TVORTAQDatabase* temporary = session->OpenDatabase("Memory");
  ASSERT_NE(temporary, nullptr);
  delete session;
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), GetDefaultSession());
  EXPECT_EQ(database.SessionName(), "");
  // One and not two: the database declared in the test moved over, and the one opened by the
  // session did not.
  EXPECT_EQ(GetDefaultSession()->DatabaseCount(), 1);
  EXPECT_EQ(Engine().Handle()->DataSessionCount(), 1u);  // the default one
  // The name and directory survived the move, so it can be opened again with no further setting,
  // now through the default session.
  database.Open();
  EXPECT_EQ(database.Handle()->Directory(), folder.Engine());
}

// Execute connects and runs a script through a query of its own (freed
// afterwards, also on failure) or the one given, with the values given.
TEST_F(DatabaseComponent, ExecuteRunsAScriptThroughAQuery) {
  TVORTAQDatabase database(nullptr);
  database.SetDatabaseName("Loja");
  database.SetDirectory(folder.System());
  // The database has not been opened yet; Execute connects it. A statement that creates a table
  // counts as 0 rows.
  EXPECT_EQ(database.Execute("CREATE TABLE os (n INTEGER, nome VARCHAR(20))"), 0);
  EXPECT_TRUE(database.Connected());
  // The result adds up the rows of the whole script: 1 + 1 = 2.
  EXPECT_EQ(database.Execute("INSERT INTO os VALUES (1, 'a'); INSERT INTO os VALUES (2, 'b')"),
            2);
  TVORTAQParams params;
  params.CreateParam(db::ftInteger, "n")->SetAsInteger(2);
  // The value is matched to :n by name. It is 2, so the second row goes and the 1 stays.
  EXPECT_EQ(database.Execute("DELETE FROM os WHERE n = :n", &params), 1);
  EXPECT_EQ(testing::IntegerColumn(*database.Handle(), "os", 1), std::vector<std::int32_t>{1});

  TVORTAQQuery query(nullptr);
  EXPECT_EQ(database.Execute("UPDATE os SET n = 5", nullptr, &query), 1);
  // Execute pointed the caller's query at this database, and the query keeps its row count for
  // reading afterwards.
  EXPECT_EQ(query.DatabaseName(), "Loja");
  EXPECT_EQ(query.RowsAffected(), 1);
  // A failing statement leaves no query holding the database.
  EXPECT_EQ(EngineErrorOf([&] { database.Execute("DELETE FROM nada"); }), 11010);
  // The caller's query was let go as well, so with the internal one freed the count of users below
  // can be 0.
  EXPECT_EQ(query.Database(), nullptr);
  EXPECT_EQ(query.StmtHandle(), nullptr);
  EXPECT_EQ(database.RefCount(), 0);
}

// The progress and log events reach the application during the call, and
// the directory's callbacks are gone afterwards, however the call ended.
TEST_F(DatabaseComponent, BackupAndRestoreReportThroughTheirEventsForTheCallOnly) {
  TVORTAQDatabase database(nullptr);
  database.SetDatabaseName("Loja");
  database.SetDirectory(folder.System());
  database.Open();
  testing::RunSql(*database.Handle(), "CREATE TABLE os (n INTEGER)");
  testing::RunSql(*database.Handle(), "INSERT INTO os VALUES (7)");
  std::vector<std::string> steps, lines;
  // Holds just the latest percentage, which is enough to check that progress finished at 100.
  std::uint16_t last = 0;
  database.OnBackupProgress = [&](db::TObject* sender, const std::string& step,
                                  std::uint16_t percent) {
    EXPECT_EQ(sender, &database);
    steps.push_back(step);
    last = percent;
  };
  database.OnBackupLog = [&](db::TObject*, const std::string& line) { lines.push_back(line); };
  db::TStringList tables;
  tables.Add("os");
  const std::string file = folder.System("copia.bkp");
  ASSERT_TRUE(database.Backup(file, "Cópia do dia", 6, tables));
  EXPECT_FALSE(steps.empty());
  EXPECT_EQ(last, 100);
  EXPECT_FALSE(lines.empty());
  const std::size_t logged = lines.size();
  // The component's handler is still assigned. The line fails to reach it because Backup removed
  // the callback from the directory when it ended.
  database.Handle()->DoLog("depois");
  EXPECT_EQ(lines.size(), logged);

  std::string description;
  double when = 0;
  db::TStringList listed;
  // A leftover entry shows that BackupInfo replaces the list: the count below must be 1, not 2.
  listed.Add("stale");
  ASSERT_TRUE(database.BackupInfo(file, description, when, listed));
  EXPECT_EQ(description, "Cópia do dia");
  EXPECT_GT(when, 0);
  ASSERT_EQ(listed.Count(), 1);
  EXPECT_EQ(listed[0], "os");

  // With the table emptied, the 7 found at the end can come only from the backup file.
  testing::RunSql(*database.Handle(), "DELETE FROM os");
  int restoreLines = 0;
  database.OnRestoreLog = [&](db::TObject*, const std::string&) {
    ++restoreLines;
    // Thrown from inside the restore, so the exception has to pass through the engine's call
    // before it reaches the caller.
    throw std::runtime_error("cancelado");
  };
  // A handler that raises ends the call; the callbacks go all the same.
  EXPECT_THROW(database.Restore(file, tables), std::runtime_error);
  const int seen = restoreLines;
  EXPECT_GT(seen, 0);
  database.Handle()->DoLog("depois");
  EXPECT_EQ(restoreLines, seen);
  // The handler would throw again on the first line logged, so it is removed before the restore
  // that has to succeed.
  database.OnRestoreLog = nullptr;
  ASSERT_TRUE(database.Restore(file, tables));
  EXPECT_EQ(testing::IntegerColumn(*database.Handle(), "os", 1), std::vector<std::int32_t>{7});
}

}  // namespace vortaq_database_test
}  // namespace
}  // namespace vortaq::components
