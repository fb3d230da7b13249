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

// PACKAGING_DIR is defined by the build and must point at the folder holding fileservice.ini. A
// change to a value in that sample has to be matched here.
TEST(Ajustes, TheSampleOfThePackagingReadsAsItSays) {
  FileServiceSettings s;
  std::string erro;
  ASSERT_TRUE(ReadFileServiceSettings(std::string(PACKAGING_DIR) + "/fileservice.ini", s, erro))
      << erro;
  EXPECT_EQ(s.address, "127.0.0.1") << "the loopback only, as the database server's sample";
  EXPECT_EQ(s.port, 12003);
  EXPECT_EQ(s.uploadPort, 12004) << "a port an ordinary user's workstation can listen on";
  EXPECT_EQ(s.logText, "journal");
  EXPECT_EQ(s.allow.Text(), "127.0.0.1/32, 192.168.1.0/24") << "the shop's own network";
  EXPECT_EQ(s.maxPerAddress, 8);
  // One address must not be able to take every connection, so its share stays strictly below the
  // total.
  EXPECT_LT(s.maxPerAddress, s.maxConnections);
  EXPECT_EQ(s.requestMs, 10000);
  EXPECT_EQ(s.transferMs, 60000);
  EXPECT_EQ(s.minRate, 4096);
  EXPECT_EQ(s.minRateMs, 5000);
  // 256 MiB: 256 * 1024 * 1024 = 268435456.
  EXPECT_EQ(s.minFreeDisk, 268435456);
  ASSERT_EQ(s.databases.size(), 1u);
  EXPECT_EQ(s.databases[0], (std::pair<std::string, std::string>{"tn61-k", "/var/lib/vortaq/tn61-k"}));
}

// Each case is a whole settings file and the error expected after the file's name; an empty error
// means the file must be accepted. Lines count from 1, so the second "port" in "[service]\nport =
// 1\nport = 2\n" is reported at ":3:". A fault of the file as a whole, such as no folder to serve,
// has no line of its own and uses ":0:".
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
      {"[service]\nallow = 192.168.1.0/33\n", ":2: bad value \"192.168.1.0/33\" for \"allow\""},
      {"[service]\nallow = 192.168.1\n", ":2: bad value \"192.168.1\" for \"allow\""},
      {"[service]\nallow = 10.0.0.0/8;\n", ":2: bad value \"10.0.0.0/8;\" for \"allow\""},
      {"[service]\nrequest_ms = 0\n", ":2: bad value \"0\" for \"request_ms\""},
      {"[service]\nmin_rate_ms = 0\n", ":2: bad value \"0\" for \"min_rate_ms\""},
      {"[service]\nmin_rate = -1\n", ":2: bad value \"-1\" for \"min_rate\""},
      {"[service]\nmin_rate = 0\nmin_rate_ms = 100\n[databases]\nloja = /srv/loja\n", ""},
      {"[limits]\nmin_free_disk = -1\n", ":2: bad value \"-1\" for \"min_free_disk\""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    // The same file is overwritten for every case, while the settings and the error text start
    // afresh, so nothing carries over from the case before.
    WriteSystemFile(arquivo, c.texto);
    FileServiceSettings s;
    std::string erro;
    EXPECT_EQ(ReadFileServiceSettings(arquivo, s, erro), c.erro.empty());
    // The text is compared exactly, so rewording a message in the reader breaks this test. On
    // success the error must stay empty.
    EXPECT_EQ(erro, c.erro.empty() ? "" : arquivo + c.erro);
  }
}

// An allow list is addresses and networks; unset, the loopback only.
TEST(Ajustes, AllowTakesAddressesAndNetworksAndDefaultsToTheLoopback) {
  // No Parse is called here: this is the list a settings file without "allow" leaves in place.
  // Addresses across 127.x.x.x are accepted, and a text that is not an address is turned away.
  AllowedPeers vazio;
  for (const char* de : {"127.0.0.1", "127.0.0.2", "127.255.255.254"}) EXPECT_TRUE(vazio.Allows(std::string(de))) << de;
  for (const char* de : {"192.168.1.5", "10.0.0.1", "0.0.0.0", "x"}) EXPECT_FALSE(vazio.Allows(std::string(de))) << de;

  AllowedPeers lista;
  std::string erro;
  // Commas and spaces both separate entries, and the empty entry between two commas is skipped.
  ASSERT_TRUE(lista.Parse("192.168.1.0/24, 10.1.2.3  172.16.0.0/12,,0.0.0.0/32", erro)) << erro;
  const struct {
    const char* de;
    bool aceito;
  } casos[] = {
      {"192.168.1.0", true},   {"192.168.1.255", true}, {"192.168.2.1", false},
      {"10.1.2.3", true},      {"10.1.2.4", false},     {"172.31.255.255", true},
      {"172.32.0.0", false},   {"127.0.0.1", false},    {"0.0.0.0", true},
  };
  for (const auto& c : casos) EXPECT_EQ(lista.Allows(std::string(c.de)), c.aceito) << c.de;
  AllowedPeers todos;
  ASSERT_TRUE(todos.Parse("0.0.0.0/0", erro));
  EXPECT_TRUE(todos.Allows(std::string("203.0.113.9")));
  // Trailing text after the prefix length rejects the entry, and the error quotes the entry whole.
  EXPECT_FALSE(lista.Parse("10.0.0.0/8x", erro));
  EXPECT_EQ(erro, "\"10.0.0.0/8x\" is not an address or a network (a.b.c.d or a.b.c.d/n)");
}

}  // namespace settings_test
}  // namespace
}  // namespace vortaq::fileservice
