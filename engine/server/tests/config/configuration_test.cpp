/*
 * Checks how TConfiguration keeps its server settings, users, databases, procedures and events,
 * and how it answers questions about logins and rights. Most tests act on the fixture's one
 * configuration, which is built on the fixture's engine and logs to a recording sink. Some build
 * configurations of their own, where SetDefault or a new set of users must start from nothing. The
 * usual path is to add entries, change them or have a change refused, then read back the result
 * through a getter, a rights query, Snapshot or ChangeCount. Lookups use a different letter case
 * from the stored name in many places, so the rule that names ignore case is checked along the
 * way.
 */
#include "server/config/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/server_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace configuration_test {

// Keeps what was logged, in order, so that a test can count the lines and look at their category.
// It has no lock, so it suits calls made on the test's own thread.
struct RecordingLog : TServerLogSink {
  void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) override {
    lines.push_back({Category, EventType, Text});
  }
  struct Line {
    TLogCategory category;
    TLogEventType event;
    std::string text;
  };
  std::vector<Line> lines;
};

class Configuration : public ServerFixture {
 protected:
  // Must stay declared before config_, which is given its address: members are built in this order
  // and destroyed in reverse, so the log outlives the configuration that points to it.
  RecordingLog log_;
  TConfiguration config_{engine_, &log_};
};

TEST_F(Configuration, ANewConfigurationHasTheDefaultSettingsAndNoUsers) {
  const TConfigServerSettings s = config_.GetServer();
  EXPECT_FALSE(s.DenyLogins);
  EXPECT_EQ(s.MaxConnections, 65535);
  EXPECT_EQ(s.Timeout, 300);
  EXPECT_EQ(s.DeadSessionInterval, 30);
  EXPECT_EQ(s.DeadSessionExpires, 43200);
  EXPECT_EQ(s.MaxDeadSessions, 64);
  EXPECT_TRUE(s.AuthorizedAddresses.empty());
  EXPECT_TRUE(config_.GetUserList().empty());
  EXPECT_FALSE(config_.CheckIPAddress("127.0.0.1"));  // an empty list refuses everyone
}

TEST_F(Configuration, TheDefaultAddsAnAdministratorAndAllowsEveryAddressWithoutReplacingAnything) {
  // Stored as "admin", this user takes the place of the "Admin" that SetDefault would add, because
  // names ignore case. The password "minha" and the limit of 3 differ from the default ones, so a
  // replacement would show.
  ASSERT_TRUE(config_.AddUser("admin", "minha", "own", false, 3));
  config_.SetDefault();
  TConfigUser admin;
  ASSERT_TRUE(config_.GetUser("ADMIN", admin));
  EXPECT_EQ(admin.Password, "minha");  // the existing "Admin" is kept
  EXPECT_FALSE(config_.WarnAboutDefaultAdministrator());

  // A second configuration with no users, so that SetDefault really adds the administrator here.
  TConfiguration fresh(engine_, &log_);
  fresh.SetDefault();
  ASSERT_TRUE(fresh.GetUser("Admin", admin));
  EXPECT_EQ(admin.FullName, "Server Administrator");
  EXPECT_TRUE(admin.Administrator);
  EXPECT_EQ(admin.MaxConnections, 100);
  EXPECT_TRUE(fresh.CheckIPAddress("10.1.2.3"));
  EXPECT_TRUE(fresh.LoginUser("Admin", "KrTowel"));
  // Drops whatever the calls before have logged, so the size check below counts only what the
  // warning itself writes.
  log_.lines.clear();
  EXPECT_TRUE(fresh.WarnAboutDefaultAdministrator());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].category, lcWarning);
  // The warning depends on the password, not on the name: the user is still "Admin" and an
  // administrator, yet a new password is enough to end it.
  ASSERT_TRUE(fresh.ModifyUserPassword("admin", "nova"));
  EXPECT_FALSE(fresh.WarnAboutDefaultAdministrator());
}

TEST_F(Configuration, AddressesAreMatchedByPatternAndBlockedOnesWin) {
  struct Case {
    std::vector<std::string> allowed, blocked;
    std::string address;
    bool passes;
  };
  const Case cases[] = {
      {{"*"}, {}, "200.1.2.3", true},
      {{"192.168.1.*"}, {}, "192.168.1.77", true},
      {{"192.168.1.*"}, {}, "192.168.2.77", false},
      {{"*"}, {"10.0.0.5"}, "10.0.0.5", false},
      {{"*"}, {"10.0.0.5"}, "10.0.0.50", true},
      {{"*"}, {"10.*"}, "10.9.9.9", false},
      {{}, {}, "127.0.0.1", false},
      {{"127.0.0.1", "*"}, {"*"}, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    // Starts from the current settings so that the other values stay valid. Both lists are then
    // overwritten, so no case inherits patterns from the one before.
    TConfigServerSettings s = config_.GetServer();
    s.AuthorizedAddresses = c.allowed;
    s.BlockedAddresses = c.blocked;
    ASSERT_TRUE(config_.ModifyServer(s));
    EXPECT_EQ(config_.CheckIPAddress(c.address), c.passes) << c.address;
  }
}

TEST_F(Configuration, NamesIgnoreCaseButPasswordsDoNot) {
  ASSERT_TRUE(config_.AddUser("Ann", "Segredo", "", false, 100));
  EXPECT_FALSE(config_.AddUser("ANN", "x", "", false, 100));
  EXPECT_TRUE(config_.LoginUser("ann", "Segredo"));
  EXPECT_FALSE(config_.LoginUser("ann", "segredo"));
  EXPECT_FALSE(config_.LoginUser("bob", "Segredo"));
  // The list gives the name as it was first entered, and the refused "ANN" has left no second
  // entry.
  EXPECT_EQ(config_.GetUserList(), std::vector<std::string>{"Ann"});
}

// CheckUserMaxConnections is not a plain query: when it returns true it has also counted the
// connection. With a limit of 1, the first call takes the count from 0 to 1 and the second is
// refused. A limit of 0 refuses from the start, and so does an unknown name.
TEST_F(Configuration, AUserLimitCountsConnectionsInMemory) {
  ASSERT_TRUE(config_.AddUser("ann", "p", "", false, 1));
  ASSERT_TRUE(config_.AddUser("zero", "p", "", false, 0));
  EXPECT_TRUE(config_.CheckUserMaxConnections("ann"));
  EXPECT_FALSE(config_.CheckUserMaxConnections("ann"));
  config_.DisconnectUser("ann");
  // If this second call took the count to -1, two connections would pass below instead of one.
  config_.DisconnectUser("ann");  // never below 0
  EXPECT_TRUE(config_.CheckUserMaxConnections("ann"));
  EXPECT_FALSE(config_.CheckUserMaxConnections("ann"));
  EXPECT_FALSE(config_.CheckUserMaxConnections("zero"));
  EXPECT_FALSE(config_.CheckUserMaxConnections("nobody"));
}

// Rights come from one entry, not from the sum of those that match. "*" sorts before "ann", so ann
// gets only the read right of "*", although her own entry holds all rights.
TEST_F(Configuration, TheFirstMatchingPatternInNameOrderGivesTheRights) {
  testing::TempFolder folder;
  bool dirError = true;
  ASSERT_TRUE(config_.AddDatabase("Loja", "", folder.System("loja"), dirError));
  EXPECT_FALSE(dirError);
  // An empty path is accepted, so this database needs no folder on disk.
  ASSERT_TRUE(config_.AddDatabase("X", "", "", dirError));
  ASSERT_TRUE(config_.AddDatabaseUser("loja", "ann", kAllDatabaseRights));
  // The dr values are bit positions, so a right has to be shifted into the mask before it is
  // stored or compared.
  ASSERT_TRUE(config_.AddDatabaseUser("loja", "*", 1u << drRead));
  ASSERT_TRUE(config_.AddDatabaseUser("x", "bob", 1u << drInsert));
  ASSERT_TRUE(config_.AddUser("root", "p", "", true, 100));
  std::vector<std::string> entries;
  ASSERT_TRUE(config_.GetDatabaseUserList("LOJA", entries));
  EXPECT_EQ(entries, (std::vector<std::string>{"*", "ann"}));
  EXPECT_EQ(config_.GetDatabaseRights("ann", "loja"), 1u << drRead);
  // No entry of "x" matches root: the rights come from being an administrator.
  EXPECT_EQ(config_.GetDatabaseRights("root", "x"), kAllDatabaseRights);
  EXPECT_EQ(config_.GetDatabaseRights("ann", "none"), 0u);

  std::string path;
  EXPECT_TRUE(config_.CheckForDatabase("ann", "loja", path));
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(folder.System("loja")));
  EXPECT_FALSE(config_.CheckForDatabase("bob", "x", path));  // insert but not read
  EXPECT_TRUE(config_.CheckForDatabase("root", "x", path));
  // With true the list is cut down to what the user may read. Bob reads Loja through its "*"
  // entry, but holds only the insert right on X. With false both names come back, whatever his
  // rights.
  EXPECT_EQ(config_.GetDatabaseList("bob", true), std::vector<std::string>{"Loja"});
  EXPECT_EQ(config_.GetDatabaseList("bob", false), (std::vector<std::string>{"Loja", "X"}));
  EXPECT_EQ(config_.GetDatabaseList("root", true), (std::vector<std::string>{"Loja", "X"}));
}

TEST_F(Configuration, DatabasesKeepTheirPathAsEnteredAndRefuseFoldersThatCannotBeMade) {
  testing::TempFolder folder;
  bool dirError = true;
  ASSERT_TRUE(config_.AddDatabase("y", "", "", dirError));
  // Refused as a duplicate. dirError is set to false, which lets a caller tell this refusal from a
  // folder that could not be made.
  EXPECT_FALSE(config_.AddDatabase("Y", "", "", dirError));
  EXPECT_FALSE(dirError);
  // An ordinary file now stands where the parent folder of "sub" would have to be, so creating
  // that folder must fail.
  testing::WriteSystemFile(folder.System("file"), "x");
  EXPECT_FALSE(config_.AddDatabase("bad", "", folder.System("file") + "/sub", dirError));
  EXPECT_TRUE(dirError);
  EXPECT_EQ(config_.GetAllDatabaseList().size(), 1u);
  ASSERT_TRUE(config_.AddDatabase("deep", "d", folder.System("a/b/c"), dirError));
  std::string description, path;
  ASSERT_TRUE(config_.GetDatabase("deep", description, path));
  EXPECT_EQ(path.find('/'), std::string::npos);  // stored with "\"
  // The missing parents a and a/b are made along with the last folder, and the change of
  // separators in the stored path does not affect where it is made.
  EXPECT_TRUE(std::filesystem::is_directory(folder.System("a/b/c")));
  ASSERT_TRUE(config_.AddDatabaseUser("deep", "*", 1));
  ASSERT_TRUE(config_.DeleteDatabase("DEEP"));
  // The same name is added again to show that a new database does not inherit the rights given on
  // the deleted one.
  ASSERT_TRUE(config_.AddDatabase("deep", "d", "", dirError));
  std::vector<std::string> entries;
  ASSERT_TRUE(config_.GetDatabaseUserList("deep", entries));
  EXPECT_TRUE(entries.empty());  // its entries went with it
}

// Procedures follow the same first match rule as databases. "caixa2" has an entry of its own
// without the right, but '*' sorts before '2', so "caixa*" decides and the call is allowed.
TEST_F(Configuration, ProceduresNeedTheExecuteRight) {
  ASSERT_TRUE(config_.AddProcedure("Fecha", "fecha o caixa"));
  ASSERT_TRUE(config_.AddProcedureUser("fecha", "caixa*", prExecuteRight));
  ASSERT_TRUE(config_.AddProcedureUser("fecha", "caixa2", 0));
  ASSERT_TRUE(config_.AddUser("root", "p", "", true, 100));
  EXPECT_TRUE(config_.CheckForProcedure("caixa1", "FECHA"));
  EXPECT_TRUE(config_.CheckForProcedure("caixa2", "fecha"));  // "caixa*" sorts first
  EXPECT_FALSE(config_.CheckForProcedure("vendas", "fecha"));
  EXPECT_TRUE(config_.CheckForProcedure("root", "fecha"));
  // Being an administrator gives the right to run a procedure, but the procedure must still exist.
  EXPECT_FALSE(config_.CheckForProcedure("root", "abre"));
  EXPECT_EQ(config_.GetProcedureList("vendas", true), std::vector<std::string>{});
}

TEST_F(Configuration, ModifyingAnEventKeepsItsLastRun) {
  TConfigEvent e;
  e.Description = "backup";
  e.RunType = rtOnce;
  e.StartDate = 46000;
  e.LastRun = 99;  // ignored on add
  ASSERT_TRUE(config_.AddEvent("noite", e));
  TConfigEvent got;
  ASSERT_TRUE(config_.GetEvent("NOITE", got));
  EXPECT_EQ(got.LastRun, 0);
  // ModifyEventLastRun takes no time of its own: the 46000.5 given here is what it later stores as
  // the last run.
  ASSERT_TRUE(config_.ModifyEventInProgress("noite", true, 46000.5));
  ASSERT_TRUE(config_.ModifyEventLastRun("noite"));
  e.Description = "backup 2";
  // e still carries LastRun 99 from above. The stored 46000.5 and the progress mark must survive,
  // so ModifyEvent may not copy those two from its argument.
  ASSERT_TRUE(config_.ModifyEvent("noite", e));
  ASSERT_TRUE(config_.GetEvent("noite", got));
  EXPECT_EQ(got.Description, "backup 2");
  EXPECT_EQ(got.LastRun, 46000.5);
  EXPECT_TRUE(got.InProgress);
}

TEST_F(Configuration, AFalseResultChangesNothing) {
  ASSERT_TRUE(config_.AddUser("ann", "p", "", false, 1));
  // Taken with one user present, so the comparison at the end would also notice damage to an entry
  // that none of the failing calls names.
  const auto before = config_.Snapshot();
  bool dirError = false;
  std::uint32_t rights = 0;
  EXPECT_FALSE(config_.ModifyUser("bob", "x", "", true, 1));
  EXPECT_FALSE(config_.DeleteUser("bob"));
  EXPECT_FALSE(config_.ModifyDatabase("none", "", "", dirError));
  EXPECT_FALSE(config_.AddDatabaseUser("none", "*", 1));
  EXPECT_FALSE(config_.ModifyProcedure("none", ""));
  EXPECT_FALSE(config_.GetProcedureUser("none", "*", rights));
  EXPECT_FALSE(config_.DeleteEvent("none"));
  EXPECT_TRUE(config_.Snapshot() == before);
}

// Only an administrator with at least one connection can log in on the
// administration port, so only such a one counts as the one that stays.
TEST_F(Configuration, TheLastAdministratorWhoCanLogInCannotBeMadeUnableTo) {
  struct User {
    const char* name;
    bool admin;
    std::uint16_t max;
  };
  enum Op { Delete, Demote, NoConnections, NewPassword };
  struct Case {
    const char* what;
    std::vector<User> users;
    Op op;
    const char* target;
    bool done;
  };
  // Here Admin is the only one who can log in as administrator: boss has a limit of 0 and ann is
  // no administrator. In bossCan a limit of 1 is enough to make boss count, so Admin may go.
  const std::vector<User> bossCannot{{"Admin", true, 100}, {"boss", true, 0}, {"ann", false, 100}};
  const std::vector<User> bossCan{{"Admin", true, 100}, {"boss", true, 1}};
  const Case cases[] = {
      {"removing the only one able, beside one with 0 connections", bossCannot, Delete, "Admin", false},
      {"demoting him", bossCannot, Demote, "ADMIN", false},
      {"giving him 0 connections", bossCannot, NoConnections, "Admin", false},
      {"a new password keeps him able", bossCannot, NewPassword, "Admin", true},
      {"removing the one who cannot log in", bossCannot, Delete, "boss", true},
      {"with another one able, he may go", bossCan, Delete, "Admin", true},
      {"with another one able, he may get 0 connections", bossCan, NoConnections, "Admin", true},
      {"the other one may get 0 connections", bossCan, NoConnections, "boss", true},
      {"an ordinary user is no concern", bossCannot, Delete, "ann", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new configuration for each case, as a case that succeeds removes or changes users the next
    // one needs.
    TConfiguration config(engine_, &log_);
    for (const User& u : c.users) ASSERT_TRUE(config.AddUser(u.name, "p", "", u.admin, u.max));
    TConfigUser before;
    // Demote passes the old limit back and NoConnections the old administrator flag, so each of
    // them changes just the one property under test.
    ASSERT_TRUE(config.GetUser(c.target, before));
    const auto snapshot = config.Snapshot();
    bool done = false;
    switch (c.op) {
      case Delete: done = config.DeleteUser(c.target); break;
      case Demote: done = config.ModifyUser(c.target, "p", "", false, before.MaxConnections); break;
      case NoConnections: done = config.ModifyUser(c.target, "p", "", before.Administrator, 0); break;
      case NewPassword: done = config.ModifyUser(c.target, "q", "", true, 5); break;
    }
    EXPECT_EQ(done, c.done);
    if (!done) {
      EXPECT_TRUE(config.Snapshot() == snapshot) << "a refusal changed something";
    }
    // Holds after refusals and after allowed changes alike: whatever the case did, someone able to
    // log in remains.
    EXPECT_TRUE(config.HasAdministrator());
  }

  // A configuration whose administrators all have 0 connections has none
  // who can log in.
  TConfiguration none(engine_, &log_);
  ASSERT_TRUE(none.AddUser("boss", "p", "", true, 0));
  EXPECT_FALSE(none.HasAdministrator());
  // boss cannot log in as it is, so he is not the one that has to stay.
  EXPECT_FALSE(none.IsLastAdministrator("boss"));
}

// A session compares the stamp it logged in with: only a new password or
// the user's removal may change it.
TEST_F(Configuration, AUsersStampChangesWithItsPasswordAndItsRemovalOnly) {
  ASSERT_TRUE(config_.AddUser("ann", "p", "", false, 100));
  ASSERT_TRUE(config_.AddUser("bob", "p", "", false, 100));
  EXPECT_EQ(config_.UserStamp("nobody"), 0u);
  const std::uint64_t first = config_.UserStamp("ann");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(config_.UserStamp("ANN"), first);

  // ChangeCount rises with every accepted modification, even one that stores the same password
  // again. The stamp does not, so the three calls below add 3 to the count and leave ann's stamp
  // alone.
  const std::uint64_t changes = config_.ChangeCount();
  ASSERT_TRUE(config_.ModifyUser("ann", "p", "outra", false, 3));
  ASSERT_TRUE(config_.ModifyUserPassword("ann", "p"));
  // Another user's new password must not disturb ann's stamp.
  ASSERT_TRUE(config_.ModifyUserPassword("bob", "q"));
  EXPECT_EQ(config_.UserStamp("ann"), first) << "the same password";
  EXPECT_EQ(config_.ChangeCount(), changes + 3);
  EXPECT_FALSE(config_.ModifyUser("nobody", "p", "", false, 1));
  EXPECT_EQ(config_.ChangeCount(), changes + 3) << "a refusal is no change";

  // Gathers five stamps: the first one, one after each of the two password changes, and one after
  // each time the user is added again. All must differ, or a session of a removed user could pass
  // for one of the user added later under the same name and password.
  std::vector<std::uint64_t> seen{first};
  ASSERT_TRUE(config_.ModifyUserPassword("ann", "nova"));
  seen.push_back(config_.UserStamp("ann"));
  ASSERT_TRUE(config_.ModifyUser("ann", "P", "", false, 3));  // passwords compare byte for byte
  seen.push_back(config_.UserStamp("ann"));
  ASSERT_TRUE(config_.DeleteUser("ann"));
  EXPECT_EQ(config_.UserStamp("ann"), 0u);
  // Added again with the very first password: still not the first user.
  ASSERT_TRUE(config_.AddUser("Ann", "p", "", false, 100));
  seen.push_back(config_.UserStamp("ann"));
  ASSERT_TRUE(config_.DeleteUser("ann"));
  ASSERT_TRUE(config_.AddUser("ann", "p", "", false, 100));
  seen.push_back(config_.UserStamp("ann"));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " and " << j;
  }
}

}  // namespace configuration_test
}  // namespace
}  // namespace vortaq
