// The program's settings file: every key reaches its field, a fault names
// its line, and the passwords come from files or the environment and never
// stay in the environment.
#include "server/host/host_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "server/config/configuration.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace host_settings_test {

using testing::TempFolder;
using testing::WriteSystemFile;

// Checks how a settings file becomes a THostSettings and how the two passwords are then found,
// using real files in a temporary folder. The HostSettings tests go through Read, which rewrites
// one file and leaves the parsed fields and the error text in the fixture, so a test can try many
// texts in turn. The HostSecrets tests hand ReadSecrets a THostSettings that may name password
// files. They also share the process environment, so that fixture clears both variables around
// each test.
class HostSettings : public ::testing::Test {
 protected:
  // Overwrites the same s.ini on each call and returns the parser's own result. The fields and the
  // error text stay in settings_ and error_ for the test to examine.
  bool Read(const std::string& Text) {
    WriteSystemFile(folder_.System("s.ini"), Text);
    // A fresh struct brings the defaults back, so a value from an earlier Read in the same test
    // cannot satisfy a later check.
    settings_ = THostSettings{};
    error_.clear();
    return ReadHostSettings(folder_.System("s.ini"), settings_, error_);
  }
  TempFolder folder_;
  THostSettings settings_;
  std::string error_;
};

// The numbers here differ from the defaults that AnEmptyFileGivesTheDefaults expects, so a key
// that is parsed but never stored shows up as a mismatch. The text also mixes both comment signs,
// a blank line, and equals signs with and without spaces. A new key belongs in both tests.
TEST_F(HostSettings, EveryKeyReachesItsField) {
  ASSERT_TRUE(
      Read("# comment\n"
           "[server]\n"
           "name = LOJA\n"
           "description = Servidor da loja\n"
           "main_address = 10.0.0.1\n"
           "main_port = 13000\n"
           "main_thread_cache = 4\n"
           "admin_address=127.0.0.1\n"
           "admin_port=13001\n"
           "admin_thread_cache = 2\n"
           "encrypted_only = true\n"
           "encryption_password_file = /etc/vortaq/wire\n"
           "config_file = /var/lib/vortaq/loja.scf\n"
           "config_password_file = /etc/vortaq/config\n"
           "temporary_directory = /srv/temp\n"
           "\n"
           "; limits\n"
           "[limits]\n"
           "max_message = 1048576\n"
           "request_ms = 4000\n"
           "statement_ms = 90000\n"
           "dead_session_lock_grace = 5\n"
           "max_message_memory = 67108864\n"
           "max_message_memory_per_user = 33554432\n"
           "handshake_seconds = 3\n"
           "max_pending_connections = 40\n"
           "max_pending_per_address = 5\n"
           "failed_logins = 0\n"
           "failed_logins_per_address = 12\n"
           "failed_login_delay_ms = 100\n"
           "cache_mb = 300\n"
           "session_cache_kb = 64\n"
           "table_cache_mb = 512\n"
           "[log]\n"
           "text = /var/log/vortaq/server.log\n"
           "records = /var/lib/vortaq/server.logrec\n"
           "max_records = 500\n"
           "[events]\n"
           "command_dir = /etc/vortaq/events\n"
           "timeout_seconds = 60\n"
           "[databases]\n"
           "tn61-k = /var/lib/vortaq/tn61-k\n"
           "Outra = /srv/outra\n"))
      << error_;
  const THostSettings& s = settings_;
  EXPECT_EQ(s.Name, "LOJA");
  EXPECT_EQ(s.Description, "Servidor da loja");
  EXPECT_EQ(s.MainAddress, "10.0.0.1");
  EXPECT_EQ(s.MainPort, 13000);
  EXPECT_EQ(s.MainThreadCache, 4);
  EXPECT_EQ(s.AdminAddress, "127.0.0.1");
  EXPECT_EQ(s.AdminPort, 13001);
  EXPECT_EQ(s.AdminThreadCache, 2);
  EXPECT_TRUE(s.EncryptedOnly);
  EXPECT_EQ(s.EncryptionPasswordFile, "/etc/vortaq/wire");
  EXPECT_EQ(s.ConfigFile, "/var/lib/vortaq/loja.scf");
  EXPECT_EQ(s.ConfigPasswordFile, "/etc/vortaq/config");
  // A directory given in the file wins over the one derived from config_file, which would be
  // /var/lib/vortaq/temp here.
  EXPECT_EQ(s.TemporaryDirectory, "/srv/temp");
  EXPECT_EQ(s.MaxMessage, 1048576);
  EXPECT_EQ(s.RequestMilliseconds, 4000);
  EXPECT_EQ(s.StatementMilliseconds, 90000);
  EXPECT_EQ(s.DeadSessionLockGrace, 5);
  EXPECT_EQ(s.MaxMessageMemory, 67108864);
  // The derived share would be 16 MiB for this 64 MiB budget and 1 MiB largest request, so reading
  // 32 MiB shows that the given value was used.
  EXPECT_EQ(s.MaxMessageMemoryPerUser, 33554432);
  EXPECT_EQ(s.HandshakeSeconds, 3);
  EXPECT_EQ(s.MaxPendingConnections, 40);
  EXPECT_EQ(s.MaxPendingPerAddress, 5);
  // Zero is a legal value for this key, while handshake_seconds and max_pending_per_address refuse
  // it in AFaultNamesItsLine.
  EXPECT_EQ(s.FailedLogins, 0);
  EXPECT_EQ(s.FailedLoginsPerAddress, 12);
  EXPECT_EQ(s.FailedLoginDelayMs, 100);
  EXPECT_EQ(s.CacheMegabytes, 300);
  EXPECT_EQ(s.SessionCacheKilobytes, 64);
  EXPECT_EQ(s.TableCacheMegabytes, 512);
  EXPECT_EQ(s.LogText, "/var/log/vortaq/server.log");
  EXPECT_EQ(s.LogRecords, "/var/lib/vortaq/server.logrec");
  EXPECT_EQ(s.MaxRecords, 500);
  EXPECT_EQ(s.EventCommandDir, "/etc/vortaq/events");
  EXPECT_EQ(s.EventTimeoutSeconds, 60);
  // Must be an ASSERT, because the next checks index the list and would run past its end if a
  // database were lost.
  ASSERT_EQ(s.Databases.size(), 2u);
  EXPECT_EQ(s.Databases[0],
            std::make_pair(std::string("tn61-k"), std::string("/var/lib/vortaq/tn61-k")));
  // Databases keep the order of the file, and their names keep their capitals.
  EXPECT_EQ(s.Databases[1].first, "Outra");
}

TEST_F(HostSettings, AnEmptyFileGivesTheDefaults) {
  ASSERT_TRUE(Read("")) << error_;
  EXPECT_EQ(settings_.MainPort, 12005);
  EXPECT_EQ(settings_.AdminPort, 12006);
  EXPECT_EQ(settings_.LogText, "journal");
  // The server's own folder beside its configuration, never the shared one.
  EXPECT_EQ(settings_.TemporaryDirectory, "temp");
  // With no config_file the folder is the relative "temp". Once one is given, its last part is
  // replaced: /var/lib/vortaq/loja.scf leads to /var/lib/vortaq/temp.
  ASSERT_TRUE(Read("[server]\nconfig_file = /var/lib/vortaq/loja.scf\n")) << error_;
  EXPECT_EQ(settings_.TemporaryDirectory, "/var/lib/vortaq/temp");
  ASSERT_TRUE(Read(""));
  EXPECT_EQ(settings_.MaxMessage, 67108864);
  EXPECT_EQ(settings_.RequestMilliseconds, 60000);
  EXPECT_EQ(settings_.StatementMilliseconds, 600000);
  EXPECT_EQ(settings_.DeadSessionLockGrace, 30);
  EXPECT_EQ(settings_.MaxMessageMemory, 1073741824);
  // 256 MiB is derived, not fixed: a quarter of the 1 GiB budget, and equally four requests of 64
  // MiB. Changing either of those defaults can move this number.
  EXPECT_EQ(settings_.MaxMessageMemoryPerUser, 268435456);
  EXPECT_EQ(settings_.HandshakeSeconds, 10);
  EXPECT_EQ(settings_.MaxPendingConnections, 256);
  EXPECT_EQ(settings_.MaxPendingPerAddress, 64);
  EXPECT_EQ(settings_.FailedLogins, 6);
  EXPECT_EQ(settings_.FailedLoginsPerAddress, 30);
  EXPECT_EQ(settings_.FailedLoginDelayMs, 250);
  EXPECT_EQ(settings_.CacheMegabytes, 64);
  EXPECT_EQ(settings_.SessionCacheKilobytes, 128);
  EXPECT_EQ(settings_.TableCacheMegabytes, 64);
  EXPECT_EQ(settings_.MaxRecords, 100000);
  EXPECT_EQ(settings_.EventTimeoutSeconds, 3600);
  EXPECT_TRUE(settings_.Databases.empty());
}

TEST_F(HostSettings, AFaultNamesItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[server]\nmain_prot = 1\n", ":2: unknown key \"main_prot\" in [server]"},
      {"[servers]\n", ":1: unknown section [servers]"},
      {"[server\n", ":1: a section line must end"},
      {"main_port = 1\n", ":1: \"main_port\" comes before any section"},
      {"[server]\nmain_port\n", ":2: expected \"key = value\""},
      {"[server]\nmain_port = 70000\n", ":2: bad value \"70000\""},
      {"[server]\nmain_port = -1\n", ":2: bad value"},
      {"[server]\nmain_port = 12x\n", ":2: bad value"},
      {"[server]\nmain_port =\n", ":2: bad value"},
      {"[server]\nencrypted_only = maybe\n", ":2: bad value"},
      {"[server]\nmain_port = 1\n\nmain_port = 2\n", ":4: \"main_port\" is given twice"},
      {"[limits]\nmax_message = 100\n", ":2: bad value"},
      {"[limits]\ndead_session_lock_grace = 0\n", ":2: bad value"},
      {"[limits]\nhandshake_seconds = 0\n", ":2: bad value"},
      {"[limits]\nrequest_ms = 999\n", ":2: bad value"},
      {"[limits]\nstatement_ms = -1\n", ":2: bad value"},
      {"[limits]\nstatement_ms = 86400001\n", ":2: bad value"},
      {"[limits]\nmax_pending_per_address = 0\n", ":2: bad value"},
      {"[limits]\nmax_message_memory = 1000\n", ":2: bad value"},
      {"[limits]\nmax_message_memory_per_user = 1000\n", ":2: bad value"},
      {"[limits]\nmax_message_memory_per_user = 0\n", ":2: bad value"},
      {"[limits]\ntable_cache_mb = 0\n", ":2: bad value"},
      {"[limits]\ntable_cache_mb = 2048\n", ":2: bad value"},
      {"[limits]\ncache_mb = -1\n", ":2: bad value"},
      {"[limits]\ncache_mb = 2048\n", ":2: bad value"},
      {"[limits]\nsession_cache_kb = 15\n", ":2: bad value"},
      {"[log]\nmax_records = 0\n", ":2: bad value"},
      {"[events]\ntimeout_seconds = 0\n", ":2: bad value"},
      {"[databases]\nLoja =\n", ":2: database \"Loja\" has no folder"},
      {"[databases]\n= /x\n", ":2: a key is missing"},
      {"[log]\ntext =\n", ":0: [log] text must be"},
      {"[server]\nconfig_file =\n", ":0: [server] config_file must not be empty"},
  };
  // The checks are EXPECTs so that one wrong message does not hide the cases after it; each
  // failure prints its own text.
  for (const auto& c : cases) {
    EXPECT_FALSE(Read(c.text)) << c.text;
    EXPECT_NE(error_.find(c.error), std::string::npos) << c.text << " gave " << error_;
    // rfind with position 0 can match only at the start, so this is a prefix test: the message
    // must begin with the path of the settings file.
    EXPECT_EQ(error_.rfind(folder_.System("s.ini"), 0), 0u) << error_;
  }
}

// A user's share follows the budget and the largest request unless it is
// given: a quarter of the budget, room for four of the largest requests,
// never more than the budget.
TEST_F(HostSettings, AUsersShareOfTheMessageMemoryFollowsTheOtherLimits) {
  // The 64-bit type matters, since 2048 * kMiB is 2147483648, one more than a 32-bit int holds.
  constexpr std::int64_t kMiB = 1024 * 1024;
  // In MiB, the first row has a budget of 1024 and a largest request of 64, so a quarter and four
  // requests both give 256. A 4096 budget gives 1024 by the quarter, and a 128 request gives 512
  // by the four. A 512 request would need 2048 and is cut to the budget of 1024. With a budget of
  // 64, a 1 request gives 16 by the quarter, and a 16 request gives 64, the whole budget. The last
  // two rows give the share outright: it is kept as written, even at 2048 over a budget of 1.
  const struct {
    const char* limits;
    std::int64_t share;
  } cases[] = {
      {"", 256 * kMiB},
      {"max_message_memory = 4294967296\n", 1024 * kMiB},
      {"max_message = 134217728\n", 512 * kMiB},
      {"max_message = 536870912\n", 1024 * kMiB},
      {"max_message = 1048576\nmax_message_memory = 67108864\n", 16 * kMiB},
      {"max_message = 16777216\nmax_message_memory = 67108864\n", 64 * kMiB},
      {"max_message_memory_per_user = 1048576\n", 1 * kMiB},
      {"max_message_memory_per_user = 2147483648\nmax_message_memory = 1048576\n", 2048 * kMiB},
  };
  for (const auto& c : cases) {
    // The section line has to come first, because a key before any section is itself a fault.
    ASSERT_TRUE(Read(std::string("[limits]\n") + c.limits)) << c.limits << error_;
    EXPECT_EQ(settings_.MaxMessageMemoryPerUser, c.share) << c.limits;
  }
}

// A missing file is not treated like an empty one: the empty file yields defaults and succeeds,
// while this one returns false with a message.
TEST_F(HostSettings, AMissingFileIsAnError) {
  THostSettings s;
  std::string error;
  EXPECT_FALSE(ReadHostSettings(folder_.System("none.ini"), s, error));
  EXPECT_NE(error.find("cannot open the settings file"), std::string::npos) << error;
}

// gtest builds new members for each test, but environment variables belong to the whole process
// and would carry over from one test to the next.
class HostSecrets : public ::testing::Test {
 protected:
  // Also covers variables set in the shell that started the tests, which would otherwise break the
  // test that expects the defaults.
  void SetUp() override {
    ::unsetenv(kConfigPasswordVariable);
    ::unsetenv(kWirePasswordVariable);
  }
  // Runs even when an ASSERT ends the test early, so a password set by a test does not outlive it.
  void TearDown() override { SetUp(); }
  TempFolder folder_;
};

TEST_F(HostSecrets, WithoutFilesOrVariablesTheDefaultsApply) {
  THostSettings s;
  THostSecrets secrets;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadSecrets(s, secrets, error, warnings)) << error;
  EXPECT_EQ(secrets.ConfigPassword, kDefaultConfigPassword);
  EXPECT_EQ(secrets.WirePassword, kDefaultWirePassword);
  // The two flags let a caller tell a default password from a chosen one without comparing texts.
  EXPECT_TRUE(secrets.DefaultConfigPassword);
  EXPECT_TRUE(secrets.DefaultWirePassword);
}

TEST_F(HostSecrets, VariablesAreReadAndTakenOutOfTheEnvironment) {
  ::setenv(kConfigPasswordVariable, "chave da config", 1);
  ::setenv(kWirePasswordVariable, "chave do fio", 1);
  THostSettings s;
  THostSecrets secrets;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadSecrets(s, secrets, error, warnings)) << error;
  EXPECT_EQ(secrets.ConfigPassword, "chave da config");
  EXPECT_EQ(secrets.WirePassword, "chave do fio");
  EXPECT_FALSE(secrets.DefaultConfigPassword);
  EXPECT_FALSE(secrets.DefaultWirePassword);
  // getenv returns null only when the variable is absent, so setting it to an empty text would not
  // pass. What stays in the environment is by default inherited by child processes.
  EXPECT_EQ(std::getenv(kConfigPasswordVariable), nullptr);
  EXPECT_EQ(std::getenv(kWirePasswordVariable), nullptr);
}

TEST_F(HostSecrets, AFileWinsOverTheVariableAndLosesItsLineEnd) {
  ::setenv(kConfigPasswordVariable, "da variavel", 1);
  // Only the first line is the password. Both the carriage return and the line feed must go, or
  // "do arquivo\r" would come back as the password.
  WriteSystemFile(folder_.System("config"), "do arquivo\r\nsegunda linha\n");
  ::chmod(folder_.System("config").c_str(), 0600);
  THostSettings s;
  s.ConfigPasswordFile = folder_.System("config");
  THostSecrets secrets;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadSecrets(s, secrets, error, warnings)) << error;
  EXPECT_EQ(secrets.ConfigPassword, "do arquivo");
  // Mode 0600 lets nobody but the owner read the file, so no warning is due; the next test uses
  // 0644 for the opposite case.
  EXPECT_TRUE(warnings.empty());
  // The variable lost to the file, yet it is removed all the same.
  EXPECT_EQ(std::getenv(kConfigPasswordVariable), nullptr);
}

TEST_F(HostSecrets, AFileEveryoneMayReadWarnsAndAnEmptyOrMissingOneFails) {
  WriteSystemFile(folder_.System("open"), "segredo\n");
  ::chmod(folder_.System("open").c_str(), 0644);
  THostSettings s;
  s.EncryptionPasswordFile = folder_.System("open");
  THostSecrets secrets;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadSecrets(s, secrets, error, warnings)) << error;
  EXPECT_EQ(secrets.WirePassword, "segredo");
  // A file that others may read is still used and only adds a warning. The configuration password
  // falls back to its default here without adding one of its own.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("can be read by every user"), std::string::npos);

  // A lone line end leaves nothing once it is stripped. A file that was named but gives no
  // password is an error, with no fall back to the default that applies when no file is named.
  WriteSystemFile(folder_.System("empty"), "\n");
  s.EncryptionPasswordFile = folder_.System("empty");
  EXPECT_FALSE(ReadSecrets(s, secrets, error, warnings));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
  s.EncryptionPasswordFile = folder_.System("missing");
  // The error must be the new one: the same string still held the "empty" message from the call
  // before.
  EXPECT_FALSE(ReadSecrets(s, secrets, error, warnings));
  EXPECT_NE(error.find("cannot read the password file"), std::string::npos) << error;
}

}  // namespace host_settings_test
}  // namespace
}  // namespace vortaq
