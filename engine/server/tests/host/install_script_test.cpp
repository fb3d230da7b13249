// The service's files: the install script lays out the folders, modes and
// files a service needs, keeps an administrator's settings when run again,
// and the sample settings it installs pass the program's own check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program_process.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace install_script_test {

using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

// Runs the packaging script, and the server program with --check, as real processes inside a
// temporary folder, then judges them by exit status, output and what is on disk. Install places
// the whole layout under a scratch root and sends the script's output to a log, which the tests
// read back; Mode fetches the permission bits to compare. PACKAGING_DIR and DBSERVER_PROGRAM must
// be defined by the build.
int Mode(const std::string& Path) {
  struct stat st {};
  // No permission bits equal -1, so a path that was never made fails the mode comparison and needs
  // no check of its own.
  if (::stat(Path.c_str(), &st) != 0) return -1;
  // The mask keeps the setuid, setgid and sticky bits too, so one of them set by mistake also
  // fails the comparison.
  return static_cast<int>(st.st_mode & 07777);
}

int Install(const std::string& Root, const std::string& Log) {
  // The quotes let paths hold spaces, though not a single quote. The error stream is joined to the
  // output after the redirection, so both reach the log.
  const std::string command = std::string("bash ") + PACKAGING_DIR +
                              "/install-server.sh --no-user --root '" + Root + "' --binary '" +
                              DBSERVER_PROGRAM + "' > '" + Log + "' 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, which has to be taken out of it. A shell
  // ended by a signal gives -1, which no caller accepts as success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallScript, LaysOutTheServiceAndKeepsTheSettingsWhenRunAgain) {
  TempFolder folder;
  const std::string root = folder.System("root");
  ASSERT_EQ(Install(root, folder.System("log")), 0) << ReadSystemFile(folder.System("log"));
  const struct {
    const char* path;
    int mode;
  } expected[] = {
      {"/etc/vortaq", 0750},
      {"/etc/vortaq/events", 0750},
      {"/var/lib/vortaq", 0750},
      {"/var/lib/vortaq/temp", 0700},
      {"/var/log/vortaq", 0750},
      {"/etc/vortaq/dbserver.ini", 0640},
      {"/usr/bin/vortaq-dbserver", 0755},
      {"/usr/bin/vortaq-dbadmin", 0755},
      {"/etc/systemd/system/vortaq-dbserver.service", 0644},
  };
  for (const auto& e : expected) EXPECT_EQ(Mode(root + e.path), e.mode) << e.path;
  const std::string unit = ReadSystemFile(root + "/etc/systemd/system/vortaq-dbserver.service");
  // The unit file names the final paths without the scratch root: --root moves where files are
  // put, not what is written in them.
  EXPECT_NE(unit.find("ExecStart=/usr/bin/vortaq-dbserver --settings /etc/vortaq/dbserver.ini\n"),
            std::string::npos);
  EXPECT_NE(unit.find("User=vortaq\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=simple\n"), std::string::npos);
  for (const char* line : {"SystemCallFilter=@system-service\n", "ProtectProc=invisible\n", "ProcSubset=pid\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }

  // An administrator's settings and modes: running again keeps them all.
  WriteSystemFile(root + "/etc/vortaq/dbserver.ini", "[server]\nmain_port = 13000\n");
  ::chmod((root + "/etc/vortaq/dbserver.ini").c_str(), 0600);
  ::chmod((root + "/etc/vortaq").c_str(), 0710);
  ::chmod((root + "/var/lib/vortaq").c_str(), 0700);
  // The redirection truncates the log, so the "Kept the settings" found below comes from this
  // second run.
  ASSERT_EQ(Install(root, folder.System("log")), 0) << ReadSystemFile(folder.System("log"));
  EXPECT_EQ(ReadSystemFile(root + "/etc/vortaq/dbserver.ini"), "[server]\nmain_port = 13000\n");
  // These three modes all differ from the ones the first run set (0640, 0750 and 0750), so a
  // script that applied its own again would be noticed.
  EXPECT_EQ(Mode(root + "/etc/vortaq/dbserver.ini"), 0600);
  EXPECT_EQ(Mode(root + "/etc/vortaq"), 0710);
  EXPECT_EQ(Mode(root + "/var/lib/vortaq"), 0700);
  EXPECT_NE(ReadSystemFile(folder.System("log")).find("Kept the settings"), std::string::npos);
}

TEST(InstallScript, WithoutAProgramItStopsBeforeTouchingAnything) {
  TempFolder folder;
  // Spelled out here because Install passes the real program as the binary.
  const std::string command = std::string("bash ") + PACKAGING_DIR +
                              "/install-server.sh --no-user --root '" + folder.System("root") +
                              "' --binary /nonexistent > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  // Not even the root folder may exist, which shows that the binary is checked before the first
  // folder is made.
  EXPECT_FALSE(std::filesystem::exists(folder.System("root")));
}

TEST(InstallScript, TheSampleSettingsPassTheCheck) {
  TempFolder folder;
  std::string sample = ReadSystemFile(std::string(PACKAGING_DIR) + "/dbserver.ini");
  ASSERT_FALSE(sample.empty());
  // The same settings with the state folder moved to a scratch one.
  for (std::size_t at; (at = sample.find("/var/lib/vortaq")) != std::string::npos;) {
    // 15 is the length of "/var/lib/vortaq". Each search starts again from the beginning, so the
    // loop ends only because the scratch path does not contain that text.
    sample.replace(at, 15, folder.System("state"));
  }
  WriteSystemFile(folder.System("dbserver.ini"), sample);
  // Only the state folder is made; its temp folder is left out, and the check is expected to
  // report it as "(made at start)".
  std::filesystem::create_directories(folder.System("state"));
  std::string out, err;
  EXPECT_EQ(testing::ProgramProcess::RunToEnd(
                {"--settings", folder.System("dbserver.ini"), "--check"}, folder.System(),
                {"VORTAQ_CONFIG_PASSWORD", "VORTAQ_WIRE_PASSWORD"}, out, err),
            0)
      << err;
  EXPECT_NE(out.find("Settings: good"), std::string::npos) << out;
  EXPECT_NE(out.find("Temporary folder: " + folder.System("state") + "/temp (made at start)"),
            std::string::npos)
      << out;
  // The default limits, 1073741824 and 268435456 bytes, shown in MiB.
  EXPECT_NE(out.find("Request memory: 1024 MiB, 256 MiB per user\n"), std::string::npos) << out;
  // Until an administrator opens them up: the loopback only, enciphered.
  EXPECT_NE(out.find("Data port: 127.0.0.1:12005"), std::string::npos) << out;
  EXPECT_NE(out.find("Administration port: 127.0.0.1:12006"), std::string::npos) << out;
  EXPECT_NE(out.find("Database tn61-k: " + folder.System("state") + "/tn61-k"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Warning: The configuration file is enciphered with the default password"),
            std::string::npos);
}

}  // namespace install_script_test
}  // namespace
}  // namespace vortaq
