// The command vortaq-shop: what it refuses, with its message and exit
// status, and what it makes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "shop/schema/shop_database.h"
#include "testing/temp_folder.h"

namespace vortaq::shop {
namespace {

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
      {"", 2, "the only command is \"create\""},
      {"apagar " + fresh, 2, "unknown command \"apagar\" (the only command is \"create\")"},
      {"--ajuda", 2, "unknown command \"--ajuda\""},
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

}  // namespace
}  // namespace vortaq::shop
