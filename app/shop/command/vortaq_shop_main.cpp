// vortaq-shop: makes a shop's database, and optionally the workstation's
// tables and the demo shop, from the command line; upgrades the tables of
// an existing shop to today's rules.
//
//   vortaq-shop create <folder> [--local <workdir>] [--demo small|large] [--seed N]
//   vortaq-shop upgrade <folder>
//   vortaq-shop --help
//
// create never touches existing tables: a shop folder that is not empty,
// or a working directory that already holds a workstation table, is
// refused before anything is written. upgrade rebuilds the folder's tables
// under the shop's locale after copying them to a backup folder
// (shop/schema/upgrade_shop.h).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "components/engine/engine_unit.h"
#include "components/sessions/vortaq_session.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "shop/schema/upgrade_shop.h"

namespace {

namespace fs = std::filesystem;
using namespace vortaq::shop;

constexpr const char* kUsage =
    "usage: vortaq-shop create <folder> [--local <workdir>] [--demo small|large] [--seed N]\n"
    "       vortaq-shop upgrade <folder>\n"
    "       vortaq-shop --help\n";

struct Request {
  bool Upgrade = false;
  std::string Folder;
  std::string Local;
  bool Demo = false;
  DemoOptions Options;
};

// Empty when Arguments form a request; else what is wrong with them.
std::string Parse(const std::vector<std::string>& Arguments, Request& R) {
  if (Arguments.empty()) return "no command given (the commands are \"create\" and \"upgrade\")";
  if (Arguments[0] != "create" && Arguments[0] != "upgrade")
    return "unknown command \"" + Arguments[0] + "\" (the commands are \"create\" and \"upgrade\")";
  R.Upgrade = Arguments[0] == "upgrade";
  if (R.Upgrade) {
    if (Arguments.size() != 2 || Arguments[1].empty() || Arguments[1][0] == '-')
      return "upgrade takes one folder and nothing else";
    R.Folder = Arguments[1];
    return {};
  }
  bool seeded = false;
  for (std::size_t i = 1; i < Arguments.size(); ++i) {
    const std::string& word = Arguments[i];
    auto value = [&](std::string& Into) {
      if (i + 1 >= Arguments.size()) return false;
      Into = Arguments[++i];
      return true;
    };
    std::string text;
    if (word == "--local") {
      if (!value(R.Local) || R.Local.empty()) return "--local needs a folder";
    } else if (word == "--demo") {
      if (!value(text)) return "--demo needs a size, small or large";
      if (text == "small")
        R.Options.Size = DemoSize::Small;
      else if (text == "large")
        R.Options.Size = DemoSize::Large;
      else
        return "unknown demo size \"" + text + "\" (small or large)";
      R.Demo = true;
    } else if (word == "--seed") {
      if (!value(text)) return "--seed needs a number";
      std::size_t used = 0;
      try {
        R.Options.Seed = std::stoull(text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != text.size() || text[0] == '-')
        return "the seed \"" + text + "\" is not a whole number";
      seeded = true;
    } else if (!word.empty() && word[0] == '-') {
      return "unknown option " + word;
    } else if (R.Folder.empty()) {
      R.Folder = word;
    } else {
      return "one folder only (\"" + R.Folder + "\" and \"" + word + "\")";
    }
  }
  if (R.Folder.empty()) return "no folder given";
  if (seeded && !R.Demo) return "--seed goes with --demo";
  return {};
}

// Empty when the folder can take the shop's tables.
std::string CheckShopFolder(const std::string& Folder) {
  std::error_code error;
  if (!fs::exists(Folder, error)) return {};
  if (!fs::is_directory(Folder, error)) return Folder + " is not a folder";
  if (!fs::is_empty(Folder, error)) return "the folder " + Folder + " is not empty";
  return {};
}

// Empty when the working directory holds none of the workstation's tables.
std::string CheckLocalFolder(const std::string& Folder) {
  std::error_code error;
  if (!fs::exists(Folder, error)) return {};
  if (!fs::is_directory(Folder, error)) return Folder + " is not a folder";
  ShopDatabase local(Folder);
  for (const auto& table : ShopTables())
    if (table.Place == TablePlace::Local && local.HasTable(table.Name))
      return "the folder " + Folder + " already holds the table \"" + table.Name + "\"";
  return {};
}

int Fail(const std::string& Why, bool ShowUsage) {
  std::fprintf(stderr, "vortaq-shop: %s\n%s", Why.c_str(), ShowUsage ? kUsage : "");
  return ShowUsage ? 2 : 1;
}

void Upgrade(const std::string& Folder) {
  const UpgradeReport report = UpgradeShopTables(Folder);
  if (report.Rebuilt.empty()) {
    std::printf("every table in %s is up to date; nothing changed\n", Folder.c_str());
    return;
  }
  std::printf("backup of %s in %s\n", Folder.c_str(), report.Backup.c_str());
  std::printf("%zu tables rebuilt under Portuguese (Brazil), %zu already were\n",
              report.Rebuilt.size(), report.Current.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Request request;
  if (const std::string wrong = Parse(arguments, request); !wrong.empty()) return Fail(wrong, true);

  try {
    vortaq::components::TComponentsUnit unit;
    // The session's own files go to the temporary folder, not the caller's.
    vortaq::components::GetDefaultSession()->SetPrivateDir(fs::temp_directory_path().string());
    if (request.Upgrade) {
      Upgrade(request.Folder);
      return 0;
    }

    if (const std::string wrong = CheckShopFolder(request.Folder); !wrong.empty())
      return Fail(wrong, false);
    if (!request.Local.empty())
      if (const std::string wrong = CheckLocalFolder(request.Local); !wrong.empty())
        return Fail(wrong, false);

    const std::string folder = fs::absolute(request.Folder).lexically_normal().string();
    CreateShopDatabase(folder);
    std::printf("shop database created in %s\n", folder.c_str());
    if (!request.Local.empty()) {
      CreateLocalTables(request.Local, folder);
      std::printf("workstation tables created in %s\n", request.Local.c_str());
    }
    if (request.Demo) {
      ShopDatabase shop(folder);
      const DemoSummary made = FillDemoShop(shop, request.Options);
      std::printf("demo shop (seed %llu): %d customers, %d products, %d orders (%d settled)\n",
                  static_cast<unsigned long long>(request.Options.Seed), made.Customers,
                  made.Products, made.Orders, made.SettledOrders);
    }
  } catch (const std::exception& e) {
    return Fail(e.what(), false);
  }
  return 0;
}
