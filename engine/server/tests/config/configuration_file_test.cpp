/*
 * Checks how the server configuration is saved and read back: its layout now and in older
 * versions, damaged bytes, a wrong password, a failed save and a process that ends midway. Most
 * tests fill one TConfiguration through Populate, where each accepted change saves the file by
 * itself, then read that file with a second object and compare snapshots. The file name and
 * password have to be set before ReadFromFile. The layout tests call ReadBody and WriteBody on
 * plain bytes, with no file or password between. Around a save the tests also watch the .scb
 * backup, the copy set aside from an unreadable file, and the log.
 */
#include "server/config/configuration_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "server/config/configuration.h"
#include "support/reference_codec.h"
#include "support/server_fixture.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace configuration_file_test {

using TBytes = std::vector<std::uint8_t>;

// Keeps the category number and the text and drops the event type, so a line reads "2
// Configuration file ...".
struct RecordingLog : TServerLogSink {
  void LogEvent(TLogCategory Category, TLogEventType, const std::string& Text) override {
    lines.push_back(std::to_string(Category) + " " + Text);
  }
  std::vector<std::string> lines;
};

// Fills a configuration with one of everything.
void Populate(TConfiguration& c, const std::string& Folder, int Seed) {
  // Seed varies a few values: 0 gives 50 connections and allows logins, 1 gives 51 and denies
  // them, and it ends ann's password. The same seed gives the same state again, which the kill
  // test relies on. An ASSERT here leaves only this function, so the caller goes on after a
  // failure.
  TConfigServerSettings s = c.GetServer();
  s.AuthorizedAddresses = {"192.168.1.*", "10.0.0.*"};
  s.BlockedAddresses = {"10.0.0.5"};
  s.DenyLogins = Seed % 2 == 1;
  s.MaxConnections = static_cast<std::uint16_t>(50 + Seed);
  s.Timeout = 120;
  s.DeadSessionInterval = 15;
  s.DeadSessionExpires = 600;
  s.MaxDeadSessions = 8;
  s.TemporaryDirectory = "C:\\temp\\srv";
  ASSERT_TRUE(c.ModifyServer(s));
  ASSERT_TRUE(c.AddUser("ann", "Segredo" + std::to_string(Seed), "caixa", false, 2));
  ASSERT_TRUE(c.AddUser("root", "r", "administrador", true, 100));
  bool dirError = false;
  ASSERT_TRUE(c.AddDatabase("Loja", "a loja", Folder, dirError));
  // The database was added as "Loja" and is found as "loja": names match without regard to case.
  ASSERT_TRUE(c.AddDatabaseUser("loja", "*", 1));
  ASSERT_TRUE(c.AddDatabaseUser("loja", "ann", 2047));
  ASSERT_TRUE(c.AddProcedure("fecha", "fecha o caixa"));
  ASSERT_TRUE(c.AddProcedureUser("fecha", "caixa*", 1));
  TConfigEvent e;
  e.Description = "backup";
  e.RunType = rtWeekly;
  e.StartDate = 46000;
  e.EndDate = 47000;
  e.StartTime = 0.25;
  e.EndTime = 0.75;
  e.Interval = 2;
  // The first two flags are set and appear twice in the file: in the seven day flags and in the
  // interval field.
  e.Days = {true, true, false, false, false, true, false};
  e.DayOfMonth = 33;
  e.DayOfWeek = 2;
  e.Months[0] = e.Months[11] = true;
  ASSERT_TRUE(c.AddEvent("noite", e));
  // The start time given here is what the next call keeps as the last run: the tests read LastRun
  // back as 46001.5. The two calls must stay in this order.
  ASSERT_TRUE(c.ModifyEventInProgress("noite", true, 46001.5));
  ASSERT_TRUE(c.ModifyEventLastRun("noite"));
}

class ConfigurationFile : public ServerFixture {
 protected:
  // Each call makes a new object on the same file, as a restarted server would, so a second Load
  // shows what really reached the disk. All of them log to log_, whose lines add up over a test.
  std::unique_ptr<TConfiguration> Load(const std::string& Password = "brimwastoke") {
    auto c = std::make_unique<TConfiguration>(engine_, &log_);
    c->SetFileName(folder_.System("dbsrvr"));
    c->SetPassword(Password);
    c->ReadFromFile();
    return c;
  }

  testing::TempFolder folder_;
  RecordingLog log_;
};

TEST(ConfigurationFileName, TheExtensionIsMadeScf) {
  TDataEngine engine;
  TConfiguration c(engine, nullptr);
  // An empty name gets the default one, the extension is put in lower case, and a foreign
  // extension stays with .scf added after it: "cfg.txt" becomes "cfg.txt.scf".
  const std::pair<const char*, const char*> cases[] = {
      {"", "dbsrvr.scf"}, {"cfg", "cfg.scf"}, {"cfg.SCF", "cfg.scf"}, {"cfg.txt", "cfg.txt.scf"}};
  for (const auto& [given, wanted] : cases) {
    c.SetFileName(given);
    EXPECT_EQ(c.FileName(), wanted) << given;
  }
}

TEST_F(ConfigurationFile, AConfigurationReadsBackEqualWithoutItsMemoryOnlyFields) {
  auto c = Load();
  EXPECT_TRUE(log_.lines.empty());  // no file: defaults, silently
  Populate(*c, folder_.System("loja"), 1);
  // The connection count lives only in memory: whatever this check does to it, the copy read from
  // the file starts at 0.
  ASSERT_TRUE(c->CheckUserMaxConnections("ann"));
  auto back = Load();
  EXPECT_TRUE(back->Snapshot() == c->Snapshot());
  TConfigUser ann;
  ASSERT_TRUE(back->GetUser("ann", ann));
  EXPECT_EQ(ann.CurConnections, 0);
  TConfigEvent e;
  ASSERT_TRUE(back->GetEvent("noite", e));
  EXPECT_FALSE(e.InProgress);
  EXPECT_EQ(e.LastRun, 46001.5);
  EXPECT_FALSE(back->IsDirty());
}

TEST_F(ConfigurationFile, TheFileStartsWithTheVersionAndTheIntervalRepeatsTwoDayFlags) {
  auto c = Load();
  Populate(*c, "", 0);
  const std::string bytes = testing::ReadSystemFile(folder_.System("dbsrvr.scf"));
  ASSERT_GE(bytes.size(), 8u);
  // The version is eight bytes, lowest first: 0xA794 is 42900. memcmp is used because a string
  // comparison would stop at the first zero byte.
  EXPECT_EQ(std::memcmp(bytes.data(), "\x94\xA7\0\0\0\0\0\0", 8), 0);
  // Counted back from the end, the single event closes with the last run (8 bytes), 12 months, two
  // one-byte day fields, 7 day flags and the 4-byte interval. The interval thus lies from 33 to 29
  // bytes before the end, as long as events come last in the body.
  const TBytes body = TConfigurationFile::WriteBody(*c);
  // The event's interval field: 2, then the Sunday and Monday flags.
  const std::string tail(body.end() - (4 + 7 + 2 + 12 + 8), body.end() - (7 + 2 + 12 + 8));
  // Taken as one 32-bit number these bytes would be 16842754, so a reader must use only the first
  // two for the interval.
  EXPECT_EQ(tail, std::string("\x02\x00\x01\x01", 4));
}

// Bodies of older versions, built here field by field.
TEST_F(ConfigurationFile, OlderVersionsAreReadInTheirOwnForm) {
  // A text is a 4-byte length, lowest byte first, then its characters with no terminator: "ann"
  // becomes 03 00 00 00 61 6E 6E.
  auto text = [](TBytes& b, const std::string& s) {
    const auto n = static_cast<std::uint32_t>(s.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.insert(b.end(), s.begin(), s.end());
  };
  // Writes the low w bytes of the value, lowest first: 5 in two bytes is 05 00.
  auto num = [](TBytes& b, std::uint64_t v, int w) {
    for (int i = 0; i < w; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  struct Case {
    std::int64_t version;
    bool limit, dbDescription, procedures, procDescription;
  };
  // Each version adds one part to the one before: procedures at 40800, the user's connection limit
  // at 42100, the database description at 42200, the procedure description at 42900.
  const Case cases[] = {{40400, false, false, false, false},
                        {40800, false, false, true, false},
                        {42100, true, false, true, false},
                        {42200, true, true, true, false},
                        {42900, true, true, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    TBytes b;
    // The server part: one authorized address, no blocked ones, the one-byte login flag, five
    // two-byte settings and the temporary directory. The order must match the reader exactly, as
    // nothing in the body names a field.
    num(b, 1, 4);
    text(b, "*");
    num(b, 0, 4);
    num(b, 0, 1);
    for (int i = 0; i < 5; ++i) num(b, 7, 2);
    text(b, "/tmp");
    num(b, 1, 4);
    text(b, "ann");
    text(b, "Ann A.");
    text(b, "pw");
    text(b, "desc");
    num(b, 1, 1);
    if (k.limit) num(b, 5, 2);
    num(b, 1, 4);
    text(b, "loja");
    if (k.dbDescription) text(b, "a loja");
    text(b, "c:\\dados");
    num(b, 1, 4);
    text(b, "*");
    num(b, 3, 4);
    // Before 40800 the database list is followed directly by the event count; a reader that
    // expected procedures there would take that count for theirs.
    if (k.procedures) {
      num(b, 1, 4);
      text(b, "fecha");
      if (k.procDescription) text(b, "fecha tudo");
      num(b, 0, 4);
    }
    num(b, 0, 4);
    TConfiguration c(engine_, nullptr);
    // The version is passed in because the body does not hold it; in the file it stands ahead of
    // the body.
    ASSERT_TRUE(TConfigurationFile::ReadBody(c, b.data(), b.size(), k.version));
    TConfigUser u;
    ASSERT_TRUE(c.GetUser("ANN", u));
    // A body from before the limit existed gives the user 100 connections.
    EXPECT_EQ(u.MaxConnections, k.limit ? 5 : 100);
    std::string description, path;
    ASSERT_TRUE(c.GetDatabase("loja", description, path));
    EXPECT_EQ(description, k.dbDescription ? "a loja" : "");
    EXPECT_EQ(path, "c:\\dados");
    EXPECT_EQ(c.GetAllProcedureList().size(), k.procedures ? 1u : 0u);
    // Saved again, it is the full form and reads back the same.
    const TBytes full = TConfigurationFile::WriteBody(c);
    TConfiguration again(engine_, nullptr);
    // Read with the current version, not k.version, since WriteBody has one form only. Equal
    // snapshots show that the values filled in for absent fields are written out too.
    ASSERT_TRUE(TConfigurationFile::ReadBody(again, full.data(), full.size(), kConfigFileVersion));
    EXPECT_TRUE(again.Snapshot() == c.Snapshot());
  }
}

TEST_F(ConfigurationFile, DamagedBodiesAreRejectedBeforeTheyAllocate) {
  auto c = Load();
  Populate(*c, "", 0);
  const TBytes body = TConfigurationFile::WriteBody(*c);
  // Every truncation fails.
  for (std::size_t n = 0; n < body.size(); n += 3) {
    // A fresh object for each length, so nothing from an earlier partial read can carry over.
    TConfiguration t(engine_, nullptr);
    EXPECT_FALSE(TConfigurationFile::ReadBody(t, body.data(), n, kConfigFileVersion)) << n;
  }
  // Huge counts and text lengths at every 4-byte position.
  std::mt19937 rng(3);
  // Moves one byte at a time, because texts of varying length leave counts and lengths at odd
  // offsets. Other fields are overwritten on the way.
  for (std::size_t at = 0; at + 4 <= body.size(); ++at) {
    for (std::uint32_t v : {0x7FFFFFFFu, 0xFFFFFFFFu, 256u, 100000u}) {
      TBytes bad = body;
      std::memcpy(bad.data() + at, &v, 4);
      TConfiguration t(engine_, nullptr);
      // The result is not checked, since some values are valid where they land, such as 256 in a
      // rights field. The test passes by getting to its end.
      TConfigurationFile::ReadBody(t, bad.data(), bad.size(), kConfigFileVersion);  // no crash, no huge block
    }
  }
}

TEST_F(ConfigurationFile, AnUnreadableFileGivesTheDefaultsAndIsNeverOverwrittenOrBackedUp) {
  {
    auto c = Load("senha certa");
    Populate(*c, "", 0);
    ASSERT_TRUE(c->AddUser("bob", "b", "", false, 1));  // a second save: ".scb" holds the first
  }
  // Both files are kept as bytes, to show later that the first save after a failed read changes
  // neither content.
  const std::string good = testing::ReadSystemFile(folder_.System("dbsrvr.scf"));
  const std::string backup = testing::ReadSystemFile(folder_.System("dbsrvr.scb"));
  ASSERT_FALSE(backup.empty());

  auto c = Load("senha errada");
  EXPECT_TRUE(c->FileWasUnreadable());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0], "2 Configuration file corrupted or invalid, server starting using default settings");
  EXPECT_TRUE(c->LoginUser("Admin", "KrTowel"));
  // The stored file admits only 192.168.1.* and 10.0.0.*, so accepting this address shows that the
  // defaults are in force.
  EXPECT_TRUE(c->CheckIPAddress("1.2.3.4"));

  // The first save after the failed read: it moves the unreadable file aside under a new name
  // instead of making it the backup.
  ASSERT_TRUE(c->AddUser("carl", "c", "", false, 1));
  EXPECT_EQ(testing::ReadSystemFile(folder_.System("dbsrvr.scb")), backup);  // the bad file never copied over
  // The name's ending is not fixed, so the folder is searched by prefix; rfind with position 0
  // matches only at the start. The check in the loop fails if there is a second match.
  std::string asideName;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.System())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("dbsrvr.scf.unreadable-", 0) == 0) {
      EXPECT_TRUE(asideName.empty());
      asideName = entry.path().string();
    }
  }
  ASSERT_FALSE(asideName.empty());
  EXPECT_EQ(testing::ReadSystemFile(asideName), good);
  // Later saves back up the new file as usual; nothing more is set aside.
  ASSERT_TRUE(c->AddUser("dan", "d", "", false, 1));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.System())) {
    aside += entry.path().filename().string().rfind("dbsrvr.scf.unreadable-", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(aside, 1);
  // With the right password the set-aside file still reads.
  std::filesystem::copy_file(asideName, folder_.System("old.scf"));
  TConfiguration old(engine_, nullptr);
  old.SetFileName(folder_.System("old"));
  old.SetPassword("senha certa");
  old.ReadFromFile();
  EXPECT_FALSE(old.FileWasUnreadable());
  TConfigUser ann;
  EXPECT_TRUE(old.GetUser("ann", ann));
}

TEST_F(ConfigurationFile, AFailedSaveIsLoggedAndStaysDirty) {
  auto c = Load();
  // A directory already has the name the save needs for its new file, so creating that file fails
  // whatever rights the test runs with.
  std::filesystem::create_directory(folder_.System("dbsrvr.scf.new"));  // the new file cannot be made
  // The change itself succeeds and stays in memory; the failed save shows only in the dirty flag
  // and the log.
  EXPECT_TRUE(c->AddUser("ann", "p", "", false, 1));
  EXPECT_TRUE(c->IsDirty());
  ASSERT_EQ(log_.lines.size(), 1u);
  // Only the start is compared, as the reason after the dash is not fixed here.
  EXPECT_EQ(log_.lines[0].rfind("2 Server could not save configuration file to disk - ", 0), 0u);
  std::filesystem::remove(folder_.System("dbsrvr.scf.new"));
  // A save writes the whole configuration, so this one also brings ann to the disk and clears the
  // dirty flag.
  EXPECT_TRUE(c->AddUser("bob", "p", "", false, 1));
  EXPECT_FALSE(c->IsDirty());
  auto back = Load();
  EXPECT_TRUE(back->Snapshot() == c->Snapshot());
}

// Gives the eight bytes of the double in memory order, so dates are compared bit for bit, with no
// rounding to decimal text.
std::string DateHex(double Value) {
  std::uint8_t b[8];
  std::memcpy(b, &Value, 8);
  return testing::ToHex(b, 8);
}

// The independent codec of tests/reference reads the file this one writes,
// and this one reads the file it writes.
TEST_F(ConfigurationFile, TheReferenceCodecAndThisOneReadEachOthersFiles) {
  if (!testing::ReferenceAvailable()) GTEST_SKIP() << "python3 is not available";
  auto c = Load("senha ref");
  Populate(*c, "", 0);
  // The Admin line comes from the defaults that Load starts with; Populate only adds to them. In
  // the event line, 02000101 is the interval field with its two repeated day flags, followed by
  // seven day and, further on, twelve month digits.
  const std::vector<std::string> expected = {
      "version: 42900",
      "authorized: 192.168.1.*|10.0.0.*",
      "blocked: 10.0.0.5",
      "settings: 0 50 120 15 600 8",
      "temporary: C:\\temp\\srv",
      "user: Admin|Server Administrator|KrTowel|Default Administrator - For security reasons please remove "
      "after establishing existing users and administrators|1|100",
      "user: ann||Segredo0|caixa|0|2",
      "user: root||r|administrador|1|100",
      "database: Loja|a loja||*=1|ann=2047",
      "procedure: fecha|fecha o caixa|caixa*=1",
      "event: noite|backup|3|" + DateHex(46000) + "|" + DateHex(47000) + "|" + DateHex(0.25) + "|" +
          DateHex(0.75) + "|02000101|1100010|33|2|100000000001|" + DateHex(46001.5),
  };
  EXPECT_EQ(testing::RunReferenceScript("vortaq_config.py", {"decode", "senha ref", folder_.System("dbsrvr.scf")}),
            expected);

  // The script prints nothing when it encodes, so any output counts as a failure. It writes a
  // configuration of its own, and the values checked below must match that script, not Populate.
  ASSERT_TRUE(testing::RunReferenceScript("vortaq_config.py", {"encode", "senha ref", folder_.System("ref.scf")})
                  .empty());
  ASSERT_TRUE(std::filesystem::exists(folder_.System("ref.scf")));
  TConfiguration r(engine_, &log_);
  r.SetFileName(folder_.System("ref"));
  r.SetPassword("senha ref");
  r.ReadFromFile();
  ASSERT_FALSE(r.FileWasUnreadable());
  const TConfigServerSettings s = r.GetServer();
  EXPECT_EQ(s.AuthorizedAddresses, std::vector<std::string>{"192.168.0.*"});
  EXPECT_TRUE(s.DenyLogins);
  EXPECT_EQ(s.DeadSessionExpires, 3600);
  TConfigUser bia;
  ASSERT_TRUE(r.GetUser("BIA", bia));
  EXPECT_EQ(bia.Password, "s3nha");
  EXPECT_EQ(bia.MaxConnections, 3);
  EXPECT_FALSE(r.WarnAboutDefaultAdministrator());
  std::uint32_t rights = 0;
  ASSERT_TRUE(r.GetDatabaseUser("loja", "bia", rights));
  EXPECT_EQ(rights, 2047u);
  EXPECT_TRUE(r.CheckForProcedure("caixa7", "fecha"));
  TConfigEvent e;
  ASSERT_TRUE(r.GetEvent("noite", e));
  EXPECT_EQ(e.RunType, rtWeekly);
  EXPECT_EQ(e.Interval, 2);
  EXPECT_EQ(e.Days, (TConfigDays{true, true, false, false, false, true, false}));
  EXPECT_EQ(e.DayOfMonth, 33);
  EXPECT_EQ(e.DayOfWeek, 2);
  EXPECT_TRUE(e.Months[0] && e.Months[11] && !e.Months[5]);
  EXPECT_EQ(e.LastRun, 46001.5);
}

// The process ends at each step of a save in turn; the file read afterwards
// is the state before the save or the state after it, never anything else,
// and the backup is always a whole earlier state.
TEST_F(ConfigurationFile, AKillAtEveryStepOfASaveLeavesAWholeFile) {
  for (bool unreadableAtStart : {false, true}) {
    // Goes through the steps by their number, Done included, so a step added before Done is
    // covered without a change here.
    for (int stopAt = 0; stopAt <= static_cast<int>(TConfigSaveStep::Done); ++stopAt) {
      SCOPED_TRACE(std::to_string(stopAt) + (unreadableAtStart ? " unreadable" : ""));
      testing::TempFolder folder;
      const std::string name = folder.System("dbsrvr");
      TConfiguration::TSnapshot before;
      {
        // First a run without interruption, which yields the two states a stopped save may leave:
        // before and after.
        TConfiguration c(engine_, nullptr);
        c.SetFileName(name);
        // In the unreadable case the file is written under another password; the objects below
        // that set none use the built-in one and cannot read it.
        c.SetPassword(unreadableAtStart ? "outra" : "brimwastoke");
        c.ReadFromFile();
        Populate(c, "", 0);
        before = c.Snapshot();
      }
      TConfiguration::TSnapshot after;
      {
        TConfiguration c(engine_, nullptr);
        c.SetFileName(name);
        c.ReadFromFile();
        ASSERT_EQ(c.FileWasUnreadable(), unreadableAtStart);
        if (unreadableAtStart) before = c.Snapshot();  // the defaults it would run on
        ASSERT_TRUE(c.AddUser("carl", "c", "", false, 1));
        after = c.Snapshot();
      }
      // The same save again in a child that dies at the step.
      std::filesystem::remove(name + ".scf");
      std::filesystem::remove(name + ".scb");
      // The first run has already saved the change and may have set a file aside, so the folder is
      // emptied and the starting state built again.
      for (const auto& e : std::filesystem::directory_iterator(folder.System())) {
        std::filesystem::remove_all(e.path());
      }
      {
        TConfiguration c(engine_, nullptr);
        c.SetFileName(name);
        c.SetPassword(unreadableAtStart ? "outra" : "brimwastoke");
        c.ReadFromFile();
        Populate(c, "", 0);
      }
      const std::string scbBefore = testing::ReadSystemFile(name + ".scb");
      // Static, so the hook can use it without a capture. It must be set before the child starts,
      // which is where the hook reads it.
      static int stopStep;
      stopStep = stopAt;
      const pid_t child = testing::StartChild([&] {
        SetConfigSaveHook([](TConfigSaveStep s) {
          // _exit ends the process at once, without destructors or flushing of streams, much as a
          // kill would. The code 42 tells a stop at the step from a normal end with 0.
          if (static_cast<int>(s) == stopStep) ::_exit(42);
        });
        TConfiguration c(engine_, nullptr);
        c.SetFileName(name);
        c.ReadFromFile();
        c.AddUser("carl", "c", "", false, 1);
        return 0;
      });
      const int code = testing::FinishChild(child);
      // A step that this save does not pass never stops the child; the save then runs to its end,
      // and the new state is required below.
      const bool stepReached = code == 42;
      TConfiguration c(engine_, nullptr);
      c.SetFileName(name);
      c.ReadFromFile();
      const auto now = c.Snapshot();
      // With an unreadable file at the start there are two valid outcomes: the new state, or the
      // old file still in place and still unreadable.
      if (unreadableAtStart && !(now == after)) {
        // Not yet replaced: the unreadable file is still there, untouched.
        EXPECT_TRUE(c.FileWasUnreadable());
      } else {
        EXPECT_FALSE(c.FileWasUnreadable());
        EXPECT_TRUE(now == before || now == after);
      }
      // Once the rename is done the new state must be found, even though the child stopped there.
      // The comparison relies on the steps being numbered in the order they happen.
      if (!stepReached || stopAt >= static_cast<int>(TConfigSaveStep::Renamed)) {
        EXPECT_TRUE(now == after);
      }
      // The backup is the one from before, or the whole state before the save;
      // an unreadable file is never copied over it.
      const std::string scbNow = testing::ReadSystemFile(name + ".scb");
      if (unreadableAtStart) {
        EXPECT_EQ(scbNow, scbBefore);
      } else if (scbNow != scbBefore) {
        // The backup is written out under a .scf name so that the ordinary reader can open it; a
        // backup that was cut short would show up as unreadable.
        testing::WriteSystemFile(name + "-backup.scf", scbNow);
        TConfiguration b(engine_, nullptr);
        b.SetFileName(name + "-backup");
        b.ReadFromFile();
        EXPECT_FALSE(b.FileWasUnreadable());
        EXPECT_TRUE(b.Snapshot() == before);
      }
    }
  }
}

}  // namespace configuration_file_test
}  // namespace
}  // namespace vortaq
