// The main window's order list over the large demo shop (10,000 orders),
// each row with its 14 look-ups (13 of the customer, 1 of the employee):
// from the list query's open to the first screen of the grid painted, and
// to the last row scrolled to and painted. Beside it SQLite runs the same
// join over the same rows, to its first screen of rows read and to its last
// row. Prints both figures and their ratio (the median of five runs), and
// the first run after the shop is opened (the engine's tables not yet read,
// as the main window's first list) beside the later ones, for both. The
// engine's time to its first screen is followed by the processor time of
// it: far apart, the core the run was pinned to was shared with other work
// (the grid's painting waits on Qt's threads, and each wait gives the core
// away), and the time that passed is not the engine's.
//
//   shell_order_list_bench [runs] [--shop FOLDER] [--first] [--cpu-time]
//
// --first: the first run alone, printed and nothing more (no SQLite, no
// later runs), for a profile of what the first list does.
//
// --cpu-time: every figure is the process's processor time, not the time
// that passed (both engines run in this process).
//
// --shop: the data folder of a shop made by `vortaq-shop create FOLDER
// --demo large`, copied for the run (else the demo shop is made, which takes
// minutes on a disk that flushes slowly).
//
// LISTA=<select> measures another list text on the engine's side (the
// main window's list is "select * from os where status<>'B'"); SQLite keeps
// the whole join.
#include <sqlite3.h>

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "ui/data/db_grid.h"
#include "ui/forms/form.h"
#include "fast_path_flags.h"

namespace {

namespace fs = std::filesystem;
using namespace vortaq;
using Relogio = std::chrono::steady_clock;

// --cpu-time: the process's processor time (every thread's, Qt's painting
// helpers too) instead of the time that passed; on a core other work
// shares, what compares is the work done, not the turns waited.
bool gTempoDeProcessador = false;

// The process's processor time in milliseconds.
double Processador() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Milliseconds on the clock the figures use.
double Agora() {
  if (gTempoDeProcessador) return Processador();
  return std::chrono::duration<double, std::milli>(Relogio::now().time_since_epoch()).count();
}

double Ms(double a, double b) {
  return b - a;
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The order's own columns the list shows, and the look-ups.
const char* kColunasOs[] = {"numero", "data", "codigo", "mo", "pc", "despesas", "total",
                            "vl_recebido", "vl_saldo", "funcion", "nomefunc", "emailcontato",
                            "descid1cl", "id1cl", "descid2cl", "id2cl", "descid3cl", "id3cl",
                            "descsituacao", "data_entrega", "hora_entrega", "status_baixar"};
const char* kColunasCliente[] = {"cnpj", "ie", "nome", "fantasia", "cep", "endereco", "numero",
                                 "complemento", "bairro", "cidade", "uf", "fone", "email"};

void Sqlite(sqlite3* db, const std::string& sql) {
  char* erro = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", erro);
    std::exit(1);
  }
}

// Copies a table's columns from the shop into SQLite as texts.
void Copia(shell::Tdm& m, sqlite3* db, const std::string& tabela,
           const std::vector<std::string>& colunas) {
  std::string lista, marcas;
  for (const auto& c : colunas) {
    lista += (lista.empty() ? "" : ",") + c;
    marcas += marcas.empty() ? "?" : ",?";
  }
  Sqlite(db, "create table " + tabela + " (" + lista + ")");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, ("insert into " + tabela + " values (" + marcas + ")").c_str(), -1, &st,
                     nullptr);
  Sqlite(db, "begin");
  m.qru->Close();
  m.qru->SetSQLText("select " + lista + " from " + tabela);
  m.qru->Open();
  for (m.qru->First(); !m.qru->Eof(); m.qru->Next()) {
    for (std::size_t i = 0; i < colunas.size(); ++i) {
      const std::string v = m.qru->FieldByName(colunas[i])->AsString();
      if (colunas[i] == "codigo" || colunas[i] == "funcion")
        sqlite3_bind_int(st, static_cast<int>(i + 1), std::atoi(v.c_str()));
      else
        sqlite3_bind_text(st, static_cast<int>(i + 1), v.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  m.qru->Close();
  Sqlite(db, "commit");
  sqlite3_finalize(st);
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  int execucoes = 5;
  std::string modelo;
  bool soPrimeira = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--shop" && i + 1 < argc) {
      modelo = argv[++i];
    } else if (std::string(argv[i]) == "--first") {
      soPrimeira = true;
    } else if (std::string(argv[i]) == "--cpu-time") {
      gTempoDeProcessador = true;
    } else if (std::atoi(argv[i]) > 0) {
      execucoes = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: shell_order_list_bench [runs] [--shop FOLDER] [--first] [--cpu-time]\n");
      return 2;
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  components::InitializeComponentsUnit();
  const fs::path raiz = fs::temp_directory_path() / ("order_list_bench_" + std::to_string(getpid()));
  fs::remove_all(raiz);
  const std::string dados = (raiz / "dados").string();
  if (!modelo.empty()) {
    fs::create_directories(raiz);
    fs::copy(modelo, dados, fs::copy_options::recursive);
    std::printf("shop copied from %s\n", modelo.c_str());
  } else {
    fs::create_directories(dados);
    shop::ShopDatabase loja(dados);
    shop::CreateShopDatabase(loja);
    shop::DemoOptions opcoes;
    opcoes.Size = bench::Sized(shop::DemoSize::Large, shop::DemoSize::Small);
    const shop::DemoSummary s = shop::FillDemoShop(loja, opcoes);
    std::printf("demo shop: %d orders, %d customers\n", s.Orders, s.Customers);
  }
  shop::CreateLocalTables(raiz.string(), dados);
  const fs::path antes = fs::current_path();
  fs::current_path(raiz);

  std::vector<double> motorAbre, motorTela, motorFim, sqliteTela, sqliteFim, motorTelaProcessador;
  struct {
    double Abre = 0, Tela = 0, Fim = 0;
  } primeira;
  {
    shell::Tdm m(nullptr);
    m.tblcli->Open();
    m.tblfunc->Open();
    // As the main window asks: a live result over the table.
    m.qros->SetRequestLive(true);
    const char* lista = std::getenv("LISTA");
    const std::string texto = lista != nullptr ? lista : "select * from os";

    ui::TForm janela;
    janela.SetClientSize(1007, 645);
    auto* grade = new ui::TDBGrid(&janela);
    grade->SetParent(&janela);
    grade->SetBounds(8, 142, 991, 256);
    for (const char* c : {"numero", "data", "codigo", "nome", "mo", "pc", "despesas", "total",
                          "vl_recebido", "vl_saldo", "cnpj", "ie", "funcion", "nomefunc",
                          "emailcontato", "descid1cl", "id1cl", "descid2cl", "id2cl", "descid3cl",
                          "id3cl", "descsituacao", "data_entrega", "hora_entrega"})
      grade->AddColumn(c, c, 90);
    grade->SetDataSource(m.dtsos);
    janela.Show();

    struct Execucao {
      double Abre, Tela, Fim, TelaProcessador;
    };
    const auto executa = [&] {
      m.qros->Close();
      const double p0 = Processador();
      const auto t0 = Agora();
      m.qros->SetSQLText(texto);
      m.qros->Open();
      const auto ta = Agora();
      (void)janela.Widget()->grab();
      const auto t1 = Agora();
      const double p1 = Processador();
      m.qros->Last();
      (void)janela.Widget()->grab();
      const auto t2 = Agora();
      return Execucao{Ms(t0, ta), Ms(t0, t1), Ms(t0, t2), p1 - p0};
    };
    // The first list, before anything has read the orders (the copy into
    // SQLite below reads them all); the window painted once before, empty,
    // so that Qt's first painting (its fonts) is not counted as the list's.
    (void)janela.Widget()->grab();
    const Execucao inicial = executa();
    primeira = {inicial.Abre, inicial.Tela, inicial.Fim};
    if (soPrimeira) {
      m.qros->Close();
      janela.Close();
    }

    if (!soPrimeira) {
      sqlite3* db = nullptr;
      sqlite3_open(":memory:", &db);
      Copia(m, db, "os", {std::begin(kColunasOs), std::end(kColunasOs)});
      std::vector<std::string> cli = {"codigo"};
      cli.insert(cli.end(), std::begin(kColunasCliente), std::end(kColunasCliente));
      Copia(m, db, "cliente", cli);
      Copia(m, db, "funcion", {"codigo", "nome"});
      Sqlite(db, "create index cliente_codigo on cliente(codigo)");
      Sqlite(db, "create index funcion_codigo on funcion(codigo)");
      std::string juncao = "select os.*";
      for (const char* c : kColunasCliente) juncao += std::string(",c.") + c;
      juncao += ",f.nome from os left join cliente c on c.codigo=os.codigo "
                "left join funcion f on f.codigo=os.funcion";
      const int tela = grade->VisibleRowCount();

      for (int i = 0; i < execucoes; ++i) {
        const Execucao e = executa();
        motorAbre.push_back(e.Abre);
        motorTela.push_back(e.Tela);
        motorTelaProcessador.push_back(e.TelaProcessador);
        motorFim.push_back(e.Fim);

        const auto s0 = Agora();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, juncao.c_str(), -1, &st, nullptr);
        const int colunas = sqlite3_column_count(st);
        std::size_t bytes = 0;
        auto linha = [&] {
          for (int c = 0; c < colunas; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            if (t != nullptr) bytes += static_cast<std::size_t>(t[0]);
          }
        };
        int lidas = 0;
        while (lidas < tela && sqlite3_step(st) == SQLITE_ROW) {
          linha();
          ++lidas;
        }
        const auto s1 = Agora();
        while (sqlite3_step(st) == SQLITE_ROW) linha();
        sqlite3_finalize(st);
        const auto s2 = Agora();
        sqliteTela.push_back(Ms(s0, s1));
        sqliteFim.push_back(Ms(s0, s2));
        if (bytes == 0) std::printf(" ");
      }
      m.qros->Close();
      janela.Close();
      sqlite3_close(db);
      std::printf("\"%s\": screen of %d rows, median of %d runs, %s\n", texto.c_str(), tela,
                  execucoes, gTempoDeProcessador ? "processor time" : "time passed");
    }
  }
  if (soPrimeira) {
    std::printf("first run: open alone %.2f ms, to first screen %.2f ms, to last row %.2f ms\n",
                primeira.Abre, primeira.Tela, primeira.Fim);
    fs::current_path(antes);
    fs::remove_all(raiz);
    components::FinalizeComponentsUnit();
    return 0;
  }
  const double mt = Mediana(motorTela), mf = Mediana(motorFim);
  const double st = Mediana(sqliteTela), sf = Mediana(sqliteFim);
  std::printf("%-28s %12s %12s %8s\n", "", "engine (ms)", "SQLite (ms)", "ratio");
  std::printf("%-28s %12.2f\n", "open of the query alone", Mediana(motorAbre));
  std::printf("%-28s %12.2f %12.2f %8.1f\n", "open to first screen", mt, st, mt / st);
  // The painting hands work to Qt's threads and waits for them: on a core
  // other work shares, each wait lets that work run, and the time that
  // passed grows far past the processor time (SQLite's rows never wait).
  if (!gTempoDeProcessador) {
    std::printf("%-28s %12.2f\n", "  of it, processor time", Mediana(motorTelaProcessador));
  }
  std::printf("%-28s %12.2f %12.2f %8.1f\n", "open to last row", mf, sf, mf / sf);
  // SQLite's first run is the first of its runs; its later ones follow.
  const double sp = sqliteTela.front();
  const double sw = sqliteTela.size() > 1
                        ? Mediana(std::vector<double>(sqliteTela.begin() + 1, sqliteTela.end()))
                        : sp;
  std::printf("%-28s %12.2f\n", "first run, open alone", primeira.Abre);
  std::printf("%-28s %12.2f %12.2f %8.1f\n", "first run to first screen", primeira.Tela, sp,
              primeira.Tela / sp);
  std::printf("%-28s %12.2f %12.2f\n", "first run to last row", primeira.Fim, sqliteFim.front());
  std::printf("%-28s %12.2f %12.2f\n", "first run / later ones", primeira.Tela / mt, sp / sw);
  std::printf("goal: under 100 ms to the first screen: %s\n", mt < 100 ? "met" : "NOT met");
  std::printf("goal: the first run within 1.3x the later ones: %s\n",
              primeira.Tela <= 1.3 * mt ? "met" : "NOT met");
  fs::current_path(antes);
  fs::remove_all(raiz);
  components::FinalizeComponentsUnit();
  return 0;
}
