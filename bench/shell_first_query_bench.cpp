// The order list's statement the first time a fresh process runs it, after
// another process wrote the shop, beside the later runs in the same
// process: through the query component, opened and read to its last row
// with every column's text, as a program reads it. Beside it SQLite runs
// the same statement on the same rows, from a file another process wrote,
// first and later in the same measuring process. Each run is a process of
// its own (a new program image, nothing of the engine started before it); prints the
// first and the later figures (min/median/max over the runs) of both and
// their ratios.
//
//   shell_first_query_bench [runs] [--later N] [--shop FOLDER] [--live]
//                           [--huge-heap] [--first FOLDER] [--off=NAME,...]
//
// --shop: the data folder of a shop made by `vortaq-shop create FOLDER
// --demo large`, copied for the run (else the large demo shop is made in a
// process of its own, which takes minutes on a disk that flushes slowly).
// --live: the result asked live, as the main window asks it (else canned).
// --huge-heap: the measuring processes start with the C library's heap
// in huge pages, grown 64 MB at a time (its tunables set in their
// environment): a fresh heap then faults one page in 512.
// --off=slabs: the shared block cache's entries allocated one by one, not
// in its reserve; the fast-path flags (fast_path_flags.h) go on to the
// measuring processes.
// --first FOLDER: the first run alone, in this process, on FOLDER as it is
// (a shop another process wrote), and nothing more: for a profile.
// LISTA=<select> measures another statement (the main window's list is
// "select * from os where status<>'B'").
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "shop_in_sqlite.h"
#include "components/engine/engine_unit.h"
#include "core/buffers/shared_block_cache.h"
#include "components/queries/vortaq_query.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "fast_path_flags.h"

namespace {

namespace fs = std::filesystem;
using namespace vortaq;
using Relogio = std::chrono::steady_clock;

double Ms(Relogio::time_point a, Relogio::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Lista() {
  const char* lista = std::getenv("LISTA");
  return lista != nullptr ? lista : "select * from os where status<>'B'";
}

using bench::Copia;
using bench::Sqlite;

struct Leitura {
  double Ms = 0;
  std::size_t Linhas = 0;
};

// One execution of the statement through the query component, to its last
// row with every column's text.
Leitura Motor(shop::ShopDatabase& loja, const std::string& sql, bool live) {
  const auto t0 = Relogio::now();
  auto q = loja.Query(sql);
  q->SetRequestLive(live);
  q->Open();
  std::size_t bytes = 0, n = 0;
  for (q->First(); !q->Eof(); q->Next()) {
    for (int c = 0; c < q->FieldCount(); ++c) bytes += q->Fields()[c]->AsString().size();
    ++n;
  }
  q->Close();
  const auto t1 = Relogio::now();
  if (bytes == 0 && n > 0) std::printf(" ");
  return {Ms(t0, t1), n};
}

Leitura Peer(sqlite3* db, const std::string& sql) {
  const auto t0 = Relogio::now();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  const int colunas = sqlite3_column_count(st);
  std::size_t bytes = 0, n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < colunas; ++c)
      if (sqlite3_column_text(st, c) != nullptr) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
    ++n;
  }
  sqlite3_finalize(st);
  const auto t1 = Relogio::now();
  if (bytes == 0 && n > 0) std::printf(" ");
  return {Ms(t0, t1), n};
}

// What one measuring process sends back.
struct Medida {
  double MotorPrimeira, MotorDepois, PeerPrimeira, PeerDepois;
  std::size_t LinhasMotor, LinhasPeer;
};

// Runs fn in a child process and waits for it; false when it failed.
template <typename Fn>
bool EmProcesso(Fn fn) {
  std::fflush(stdout);
  const pid_t filho = fork();
  if (filho < 0) return false;
  if (filho == 0) {
    int codigo = 1;
    try {
      codigo = fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    std::fflush(stdout);
    _exit(codigo);
  }
  int estado = 0;
  waitpid(filho, &estado, 0);
  return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// The shop's folder and SQLite's file, written by this (child) process.
int Escreve(const std::string& modelo, const fs::path& dados, const fs::path& arquivo) {
  components::InitializeComponentsUnit();
  if (!modelo.empty()) {
    fs::copy(modelo, dados, fs::copy_options::recursive);
  } else {
    fs::create_directories(dados);
    shop::ShopDatabase loja(dados.string());
    shop::CreateShopDatabase(loja);
    shop::DemoOptions opcoes;
    opcoes.Size = bench::Sized(shop::DemoSize::Large, shop::DemoSize::Small);
    shop::FillDemoShop(loja, opcoes);
  }
  {
    shop::ShopDatabase loja(dados.string());
    sqlite3* db = nullptr;
    sqlite3_open(arquivo.c_str(), &db);
    for (const char* t : {"os", "cliente", "funcion"}) Copia(loja, db, t);
    sqlite3_close(db);
  }
  components::FinalizeComponentsUnit();
  return 0;
}

// One fresh process: the first run and the later ones of both.
int Mede(const fs::path& dados, const fs::path& arquivo, bool live, int depois, int saida) {
  components::InitializeComponentsUnit();
  const std::string sql = Lista();
  Medida m{};
  {
    shop::ShopDatabase loja(dados.string());
    const Leitura primeira = Motor(loja, sql, live);
    std::vector<double> v;
    for (int i = 0; i < depois; ++i) v.push_back(Motor(loja, sql, live).Ms);
    m.MotorPrimeira = primeira.Ms;
    m.MotorDepois = Mediana(v);
    m.LinhasMotor = primeira.Linhas;
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(arquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const Leitura primeira = Peer(db, sql);
    std::vector<double> v;
    for (int i = 0; i < depois; ++i) v.push_back(Peer(db, sql).Ms);
    sqlite3_close(db);
    m.PeerPrimeira = primeira.Ms;
    m.PeerDepois = Mediana(v);
    m.LinhasPeer = primeira.Linhas;
  }
  components::FinalizeComponentsUnit();
  return write(saida, &m, sizeof m) == static_cast<ssize_t>(sizeof m) ? 0 : 1;
}

void Linha(const char* nome, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-30s %9.2f %9.2f %9.2f\n", nome, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> caminhos;  // the fast-path flags, for the measuring processes
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--off=", 6) == 0 || std::strncmp(argv[i], "--on=", 5) == 0)
      caminhos.push_back(argv[i]);
  vortaq::bench::TakeFastPathFlags(argc, argv);
  int execucoes = 3, depois = 5;
  bool live = false, hugeHeap = false;
  const auto has = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
  };
  if (argc >= 6 && std::string(argv[1]) == "--measure") {
    // A measuring process the benchmark started: folder, SQLite's file,
    // the pipe for the figures, the later runs, then its flags.
    return Mede(argv[2], argv[3], has("--live"), std::atoi(argv[5]), std::atoi(argv[4]));
  }
  std::string modelo, soPrimeira;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--shop" && i + 1 < argc) {
      modelo = argv[++i];
    } else if (a == "--first" && i + 1 < argc) {
      soPrimeira = argv[++i];
    } else if (a == "--later" && i + 1 < argc) {
      depois = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--live") {
      live = true;
    } else if (a == "--huge-heap") {
      hugeHeap = true;
    } else if (std::atoi(a.c_str()) > 0) {
      execucoes = std::atoi(a.c_str());
    } else {
      std::fprintf(stderr,
                   "usage: shell_first_query_bench [runs] [--later N] [--shop FOLDER] [--live] "
                   "[--huge-heap] [--first FOLDER] [--off=NAME,...]\n");
      return 2;
    }
  }
  if (!soPrimeira.empty()) {
    components::InitializeComponentsUnit();
    double ms = 0;
    std::size_t linhas = 0;
    {
      shop::ShopDatabase loja(soPrimeira);
      const Leitura l = Motor(loja, Lista(), live);
      ms = l.Ms;
      linhas = l.Linhas;
    }
    components::FinalizeComponentsUnit();
    std::printf("first run: %zu rows, %.2f ms\n", linhas, ms);
    return 0;
  }

  const fs::path raiz =
      fs::temp_directory_path() / ("first_query_bench_" + std::to_string(getpid()));
  fs::remove_all(raiz);
  fs::create_directories(raiz);
  const fs::path dados = raiz / "dados", arquivo = raiz / "peer.db";
  // The engine's lock file goes to the working folder.
  const fs::path antes = fs::current_path();
  fs::current_path(raiz);
  int codigo = 0;
  if (!EmProcesso([&] { return Escreve(modelo, dados, arquivo); })) {
    std::fprintf(stderr, "the shop could not be written\n");
    codigo = 1;
  }
  std::vector<double> mp, md, pp, pd, rm, rp;
  Medida ultima{};
  for (int i = 0; i < execucoes && codigo == 0; ++i) {
    int tubo[2];
    if (pipe(tubo) != 0) return 1;
    const bool ok = EmProcesso([&] {
      close(tubo[0]);
      // A new program image: nothing of this one's heap carried over.
      if (hugeHeap) {
        setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
        setenv("MALLOC_TOP_PAD_", "67108864", 1);
      }
      const std::string fd = std::to_string(tubo[1]), n = std::to_string(depois);
      std::vector<const char*> args = {argv[0], "--measure", dados.c_str(), arquivo.c_str(),
                                       fd.c_str(), n.c_str()};
      if (live) args.push_back("--live");
      for (const std::string& c : caminhos) args.push_back(c.c_str());
      args.push_back(nullptr);
      execv("/proc/self/exe", const_cast<char* const*>(args.data()));
      std::perror("execv");
      return 1;
    });
    close(tubo[1]);
    Medida m{};
    if (!ok || read(tubo[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) codigo = 1;
    close(tubo[0]);
    if (codigo != 0) break;
    mp.push_back(m.MotorPrimeira);
    md.push_back(m.MotorDepois);
    pp.push_back(m.PeerPrimeira);
    pd.push_back(m.PeerDepois);
    rm.push_back(m.MotorPrimeira / m.MotorDepois);
    rp.push_back(m.PeerPrimeira / m.PeerDepois);
    ultima = m;
  }
  if (codigo == 0) {
    std::printf("\"%s\" (%s%s%s): engine %zu rows, SQLite %zu rows; %d fresh processes, later = "
                "median of %d runs in each\n",
                Lista().c_str(), live ? "live" : "canned", hugeHeap ? ", heap in huge pages" : "",
                FastPathOn(TFastPath::Slabs) ? "" : ", no slabs",
                ultima.LinhasMotor, ultima.LinhasPeer,
                execucoes, depois);
    std::printf("%-30s %9s %9s %9s\n", "(ms)", "min", "median", "max");
    Linha("engine, first run", mp);
    Linha("engine, later runs", md);
    Linha("SQLite, first run", pp);
    Linha("SQLite, later runs", pd);
    Linha("engine first / later", rm);
    Linha("SQLite first / later", rp);
    Linha("engine / SQLite, first", [&] {
      std::vector<double> r;
      for (std::size_t i = 0; i < mp.size(); ++i) r.push_back(mp[i] / pp[i]);
      return r;
    }());
    Linha("engine / SQLite, later", [&] {
      std::vector<double> r;
      for (std::size_t i = 0; i < md.size(); ++i) r.push_back(md[i] / pd[i]);
      return r;
    }());
    std::printf("goal: the first run within 1.3x the later ones: %s\n",
                Mediana(rm) <= 1.3 ? "met" : "NOT met");
    if (ultima.LinhasMotor != ultima.LinhasPeer) codigo = 1;
  }
  fs::current_path(antes);
  fs::remove_all(raiz);
  return codigo;
}
