// The file service's settings: the sample the packaging installs reads as
// it says, and every fault names its line.
#include "fileservice/file_service_settings.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace vortaq::fileservice {
namespace {
namespace settings_test {

using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

TEST(Ajustes, TheSampleOfThePackagingReadsAsItSays) {
  FileServiceSettings s;
  std::string erro;
  ASSERT_TRUE(ReadFileServiceSettings(std::string(PACKAGING_DIR) + "/fileservice.ini", s, erro))
      << erro;
  EXPECT_EQ(s.address, "127.0.0.1") << "the loopback only, as the database server's sample";
  EXPECT_EQ(s.port, 12003);
  EXPECT_EQ(s.uploadPort, 12004) << "a port an ordinary user's workstation can listen on";
  EXPECT_EQ(s.logText, "journal");
  ASSERT_EQ(s.databases.size(), 1u);
  EXPECT_EQ(s.databases[0], (std::pair<std::string, std::string>{"tn61-k", "/var/lib/vortaq/tn61-k"}));
}

TEST(Ajustes, EachFaultNamesItsLine) {
  TempFolder temp;
  const std::string arquivo = temp.System("fs.ini");
  const struct {
    std::string texto;
    std::string erro;  // after the file's name
  } casos[] = {
      {"[service]\nport = 12003\n[databases]\nloja = /srv/loja\n", ""},
      {"[service]\nupload_port = 0\n", ":2: bad value \"0\" for \"upload_port\""},
      {"[service]\nporta = 1\n", ":2: unknown key \"porta\" in [service]"},
      {"[servico]\n", ":1: unknown section [servico]"},
      {"port = 1\n", ":1: \"port\" comes before any section"},
      {"[service]\nport = 1\nport = 2\n", ":3: \"port\" is given twice in [service]"},
      {"[limits]\nmax_file = 1k\n", ":2: bad value \"1k\" for \"max_file\""},
      {"[databases]\nloja = srv/loja\n", ":2: database \"loja\" needs an absolute folder"},
      {"[databases]\na/b = /srv\n", ":2: database name \"a/b\" must not hold \"/\" or \"\\\""},
      {"[service]\n", ":0: [databases] names no folder to serve"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    WriteSystemFile(arquivo, c.texto);
    FileServiceSettings s;
    std::string erro;
    EXPECT_EQ(ReadFileServiceSettings(arquivo, s, erro), c.erro.empty());
    EXPECT_EQ(erro, c.erro.empty() ? "" : arquivo + c.erro);
  }
}

}  // namespace settings_test
}  // namespace
}  // namespace vortaq::fileservice
