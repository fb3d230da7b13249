// The workstation's memory: the program ordens-servico run headless
// (QT_QPA_PLATFORM=offscreen) on a copy of the large demo shop (10,000
// orders) until its main window shows the order list (--picture), and its
// peak resident memory (the child's ru_maxrss, MB) as min/median/max of
// --runs runs (3 by default), each on a fresh copy. Beside it the same
// run with the engine's table caches at their least
// (ORDENS_SERVICO_CACHE_MB=1): what the program holds without them (its
// libraries, the window, the open datasets), so that the difference is
// what its table caches and reads hold.
//
//   shell_window_memory_bench [--shop FOLDER] [--runs N] [--demo small|large]
//
// --shop: the data folder of a shop made by `vortaq-shop create FOLDER
// --demo large` (made in a scratch folder when not given; --demo small for
// a quick run).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fast_path_flags.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program with Extra added to the environment and waits for it: its
// exit status (-1 when it did not start or ended on a signal) and its peak
// resident memory in kB.
int Run(std::vector<std::string> Args, const std::vector<std::string>& Extra, long& PeakKiB) {
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> own = Extra;
  std::vector<char*> env;
  for (std::string& e : own) env.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  PeakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Figures(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  char text[64];
  std::snprintf(text, sizeof(text), "%.1f/%.1f/%.1f", Values.front(), Values[Values.size() / 2],
                Values.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::string shop;
  std::string demo = "large";
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shop") == 0 && i + 1 < argc) {
      shop = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--demo") == 0 && i + 1 < argc) {
      demo = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: shell_window_memory_bench [--shop FOLDER] [--runs N] "
                   "[--demo small|large]\n");
      return 2;
    }
  }
  char pattern[] = "/tmp/vortaq_window_memory_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path folder = pattern;
  long ignored = 0;
  if (shop.empty()) {
    shop = (folder / "shop").string();
    if (Run({VORTAQ_SHOP_PROGRAM, "create", shop, "--demo", demo}, {}, ignored) != 0) {
      std::fprintf(stderr, "the demo shop could not be made\n");
      fs::remove_all(folder);
      return 1;
    }
  }
  shop = fs::absolute(shop).string();
  std::printf("shop %s; %d runs, min/median/max\n", shop.c_str(), runs);
  int status = 0;
  std::vector<double> peak[2];
  for (int run = 0; run < runs && status == 0; ++run) {
    for (int which = 0; which < 2 && status == 0; ++which) {
      const fs::path root = folder / ("run" + std::to_string(run) + "_" + std::to_string(which));
      fs::create_directories(root);
      fs::copy(shop, root / "dados", fs::copy_options::recursive);
      std::vector<std::string> extra{"QT_QPA_PLATFORM=offscreen"};
      if (which == 1) extra.push_back("ORDENS_SERVICO_CACHE_MB=1");
      long kib = 0;
      const int code = Run({VORTAQ_PROGRAM, "--pasta", root.string(), "--senhas", "nao",
                            "--picture", (root / "janela.png").string()},
                           extra, kib);
      if (code != 0) {
        std::fprintf(stderr, "ordens-servico ended with %d\n", code);
        status = 1;
      }
      peak[which].push_back(static_cast<double>(kib) / 1024.0);
      fs::remove_all(root);
    }
  }
  fs::remove_all(folder);
  if (status != 0) return status;
  std::vector<double> difference;
  for (std::size_t i = 0; i < peak[0].size(); ++i) difference.push_back(peak[0][i] - peak[1][i]);
  std::printf("%-44s %s\n", "main window with its list, peak MB", Figures(peak[0]).c_str());
  std::printf("%-44s %s\n", "the same, table caches at 1 MB, peak MB", Figures(peak[1]).c_str());
  std::printf("%-44s %s\n", "what the caches and reads add, MB", Figures(difference).c_str());
  return 0;
}
