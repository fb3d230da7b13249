// The command vortaq-shop: what it refuses, with its message and exit
// status, what it makes, and the upgrade of a shop made before its tables
// carried the Portuguese (Brazil) locale.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "shop/testing/made_once.h"
#include "testing/temp_folder.h"

namespace vortaq::shop {
namespace {
namespace command_test {

using ::vortaq::testing::TempFolder;

struct Outcome {
  int Status;
  std::string Output;
};

Outcome RunCommand(const std::string& Arguments) {
  const std::string line = std::string(SHOP_COMMAND) + " " + Arguments + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  Outcome outcome{-1, {}};
  if (pipe == nullptr) return outcome;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) outcome.Output += buffer.data();
  const int status = pclose(pipe);
  outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(ShopCommand, RefusesBadRequestsWithoutWriting) {
  TempFolder work;
  ASSERT_TRUE(work.ok());
  const std::string full = work.System("cheia");
  std::filesystem::create_directories(full);
  ::vortaq::testing::WriteSystemFile(full + "/leiame.txt", "dados");
  const std::string fresh = work.System("nova");
  struct Case {
    std::string Arguments;
    int Status;
    std::string Message;
  };
  const Case cases[] = {
      {"", 2, "the commands are \"create\" and \"upgrade\""},
      {"apagar " + fresh, 2,
       "unknown command \"apagar\" (the commands are \"create\" and \"upgrade\")"},
      {"--ajuda", 2, "unknown command \"--ajuda\""},
      {"upgrade", 2, "upgrade takes one folder"},
      {"upgrade " + fresh + " " + full, 2, "upgrade takes one folder"},
      {"upgrade " + fresh, 1, "is not a folder"},
      {"upgrade " + full, 1, "holds none of the shop's tables"},
      {"create", 2, "no folder given"},
      {"create " + fresh + " --demo big", 2, "unknown demo size \"big\""},
      {"create " + fresh + " --demo", 2, "--demo needs a size"},
      {"create " + fresh + " --demo small --seed x7", 2, "is not a whole number"},
      {"create " + fresh + " --demo small --seed -1", 2, "is not a whole number"},
      {"create " + fresh + " --seed 3", 2, "--seed goes with --demo"},
      {"create " + fresh + " --force", 2, "unknown option --force"},
      {"create " + fresh + " " + full, 2, "one folder only"},
      {"create " + full, 1, "is not empty"},
      {"create " + full + "/leiame.txt", 1, "is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const Outcome outcome = RunCommand(c.Arguments);
    EXPECT_EQ(outcome.Status, c.Status);
    EXPECT_NE(outcome.Output.find(c.Message), std::string::npos) << outcome.Output;
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(::vortaq::testing::ReadSystemFile(full + "/leiame.txt"), "dados");
}

TEST(ShopCommand, HelpPrintsTheUsageAndSucceeds) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome outcome = RunCommand(help);
    EXPECT_EQ(outcome.Status, 0) << help;
    EXPECT_EQ(outcome.Output.rfind("usage: vortaq-shop create <folder>", 0), 0u) << outcome.Output;
  }
}

TEST(ShopCommand, MakesTheShopTheWorkstationAndTheDemo) {
  TempFolder work;
  ASSERT_TRUE(work.ok());
  const std::string data = work.System("dados");
  const std::string local = work.System("estacao");
  Outcome outcome = RunCommand("create " + data + " --local " + local + " --demo small --seed 5");
  ASSERT_EQ(outcome.Status, 0) << outcome.Output;
  {
    ShopDatabase shop(data);
    EXPECT_GT(shop.Number("SELECT COUNT(*) FROM os"), 10.0);
    ShopDatabase workstation(local);
    EXPECT_EQ(workstation.Dump("SELECT local, dados FROM path"), "True|" + data + "\n");
  }
  // A second workstation table set in the same folder is refused, and the
  // first is kept.
  outcome = RunCommand("create " + work.System("outra") + " --local " + local);
  EXPECT_EQ(outcome.Status, 1);
  EXPECT_NE(outcome.Output.find("already holds the table \"path\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(work.System("outra")));
  ShopDatabase workstation(local);
  EXPECT_EQ(workstation.Number("SELECT COUNT(*) FROM path"), 1.0);
}

// A demo shop as the schema tool made it before: every table without a
// locale, the full-text indexes with the engine's default space
// characters (the apostrophe joins a word). Made once per program, the
// later ones copies of its files.
void MakeOldShop(const std::string& Folder) {
  std::filesystem::create_directories(Folder);
  shop::testing::MakeOnce("old demo shop", Folder, [](const std::string& Made) {
    CreateShopDatabase(Made);
    ShopDatabase shop(Made);
    FillDemoShop(shop, {DemoSize::Small, 7});
    std::string defaults;
    for (int c = 1; c <= 32; ++c) defaults += "#" + std::to_string(c) + "+";
    defaults += "'*+,-./:;<=>\\`'";
    for (const auto& table : ShopTables()) {
      if (table.Place != TablePlace::Shop) continue;
      std::string text;
      for (const auto& field : table.TextIndex) text += (text.empty() ? "" : ", ") + field;
      shop.Run("ALTER TABLE " + table.Name +
               (text.empty() ? "" : " TEXT INDEX (" + text + ") SPACE CHARS " + defaults) +
               " LOCALE CODE 0 NOBACKUP;");
    }
  });
}

// The locale of each of the shop's tables in Folder, "name=id" joined.
std::string Locales(const std::string& Folder) {
  ShopDatabase shop(Folder);
  std::string text;
  for (const auto& table : ShopTables()) {
    if (table.Place != TablePlace::Shop) continue;
    components::TVORTAQTable t(nullptr);
    t.SetDatabaseName(shop.DatabaseName());
    t.SetTableName(table.Name);
    text += table.Name + "=" + std::to_string(t.LocaleID()) + " ";
  }
  return text;
}

std::string AllAt(unsigned Locale) {
  std::string text;
  for (const auto& table : ShopTables())
    if (table.Place == TablePlace::Shop) text += table.Name + "=" + std::to_string(Locale) + " ";
  return text;
}

// Every row of the shop, in an order no locale changes.
std::vector<std::string> FolderRows(const std::string& Folder) {
  ShopDatabase shop(Folder);
  std::istringstream dump(DumpShop(shop));
  std::vector<std::string> rows;
  for (std::string line; std::getline(dump, line);) rows.push_back(line);
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string Found(const std::string& Folder, const std::string& Select) {
  ShopDatabase shop(Folder);
  return shop.Dump(Select);
}

std::vector<std::filesystem::path> Backups(const std::string& Parent) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(Parent))
    if (entry.path().filename().string().rfind("dados-backup-", 0) == 0)
      found.push_back(entry.path());
  return found;
}

constexpr const char* kJose = "SELECT COUNT(*) FROM cliente WHERE TEXTSEARCH('jose' IN nome)";
constexpr const char* kAgua = "SELECT COUNT(*) FROM produtos WHERE TEXTSEARCH('AGUA' IN produto)";

TEST(ShopCommand, UpgradesAnOldShopToThePortugueseLocaleAfterABackup) {
  TempFolder work;
  ASSERT_TRUE(work.ok());
  const std::string data = work.System("dados");
  MakeOldShop(data);
  const std::vector<std::string> before = FolderRows(data);
  ASSERT_EQ(Locales(data), AllAt(0));
  // The old shop is blind to accents and to the apostrophe.
  EXPECT_EQ(Found(data, kJose), "0\n");
  EXPECT_EQ(Found(data, kAgua), "0\n");

  Outcome outcome = RunCommand("upgrade " + data);
  ASSERT_EQ(outcome.Status, 0) << outcome.Output;
  EXPECT_NE(outcome.Output.find("tables rebuilt under Portuguese (Brazil)"), std::string::npos)
      << outcome.Output;
  EXPECT_EQ(Locales(data), AllAt(kShopLocale));
  EXPECT_EQ(FolderRows(data), before);
  EXPECT_NE(Found(data, kJose), "0\n");
  EXPECT_NE(Found(data, kAgua), "0\n");

  // The backup beside the shop is the old shop, whole.
  const auto backups = Backups(work.System());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(outcome.Output.find(backups[0].string()), std::string::npos) << outcome.Output;
  EXPECT_EQ(Locales(backups[0].string()), AllAt(0));
  EXPECT_EQ(FolderRows(backups[0].string()), before);

  // Once is enough: a second run changes nothing and keeps no new backup.
  outcome = RunCommand("upgrade " + data);
  ASSERT_EQ(outcome.Status, 0) << outcome.Output;
  EXPECT_NE(outcome.Output.find("nothing changed"), std::string::npos) << outcome.Output;
  EXPECT_EQ(Backups(work.System()).size(), 1u);
  EXPECT_EQ(FolderRows(data), before);
}

TEST(ShopCommand, AnUpgradeThatCannotFinishLeavesTheShopAsItWas) {
  TempFolder work;
  ASSERT_TRUE(work.ok());
  const std::string data = work.System("dados");
  MakeOldShop(data);
  // The products' full-text column has another name in this shop: the
  // rebuild of "produtos" fails after the tables before it in the shop's
  // order were rebuilt, and those are put back.
  {
    ShopDatabase shop(data);
    shop.Run("ALTER TABLE produtos REDEFINE produto produto_velho MEMO NOBACKUP;");
  }
  const std::vector<std::string> before = FolderRows(data);
  Outcome outcome = RunCommand("upgrade " + data);
  EXPECT_EQ(outcome.Status, 1) << outcome.Output;
  EXPECT_NE(outcome.Output.find("\"produtos\" could not be rebuilt"), std::string::npos)
      << outcome.Output;
  EXPECT_NE(outcome.Output.find("every table is as it was"), std::string::npos) << outcome.Output;
  EXPECT_EQ(Locales(data), AllAt(0));
  EXPECT_EQ(FolderRows(data), before);
  EXPECT_EQ(Found(data, kJose), "0\n");
  EXPECT_EQ(Backups(work.System()).size(), 1u);

  // Mended, the upgrade goes through.
  {
    ShopDatabase shop(data);
    shop.Run("ALTER TABLE produtos REDEFINE produto_velho produto MEMO NOBACKUP;");
  }
  outcome = RunCommand("upgrade " + data);
  ASSERT_EQ(outcome.Status, 0) << outcome.Output;
  EXPECT_EQ(Locales(data), AllAt(kShopLocale));
  EXPECT_EQ(FolderRows(data), before);
}

}  // namespace command_test
}  // namespace
}  // namespace vortaq::shop
