// The closed-orders list over a shop with 20,000 orders closed in one month
// (and 10,000 closed in the month before, which the filter leaves out): the
// window's statement, five left joins from OS, opened and read to its last
// row with every column's text. Beside it SQLite runs the same statement
// over the same rows, read the same way, with an index on the joined
// tables' codes as the engine has. Prints both figures and their ratio
// (the median of the runs).
//
//   closed_orders_bench [runs]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "shop_in_sqlite.h"
#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "orders/closed/sql_os_fechadas.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "fast_path_flags.h"

namespace {

namespace fs = std::filesystem;
using namespace vortaq;
using Relogio = std::chrono::steady_clock;

const int kNoMes = vortaq::bench::Sized<int>(20000, 500);
const int kMesAnterior = vortaq::bench::Sized<int>(10000, 250);

double Ms(Relogio::time_point a, Relogio::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using bench::Copia;
using bench::Sqlite;

std::string Dia(int ano, int mes, int dia) {
  char b[16];
  std::snprintf(b, sizeof b, "'%04d-%02d-%02d'", ano, mes, dia);
  return b;
}

// Settled orders numbered from primeiro, closed in that month.
void Ordens(shop::ShopDatabase& loja, int primeiro, int quantas, int mes, int clientes,
            int funcionarios) {
  std::string lote;
  for (int i = 0; i < quantas; ++i) {
    const int n = primeiro + i;
    const int dia = 1 + i % 28;
    const std::string num = std::to_string(n);
    lote += "INSERT INTO os (numero,data,filial,status,tipoobjeto,id1,id2,codigo,situacao,funcion,"
            "nomecontato,tipoos,id1cl,id2cl,id3cl,obs,despesas,mo,pc,total,vl_recebido,vl_saldo,"
            "vl_desconto,vl_juro,dtbaixa,movimento,numero_cupom,status_baixar) VALUES (" +
            num + "," + Dia(2025, mes, dia) + ",1,'B',1,'ABC" + std::to_string(1000 + n % 9000) +
            "','GOL'," + std::to_string(1 + n % clientes) + ",4," +
            std::to_string(2 + n % funcionarios) + ",'JOSE'," + std::to_string(1 + n % 3) +
            ",'" + std::to_string(n * 7 % 200000) + "','RESERVA','BARULHO','CLIENTE AGUARDA',"
            "10.00,120.50,80.25,210.75,0,210.75,0,0," + Dia(2025, mes, std::min(28, dia + 1)) +
            "," + num + "," + num + ",1);\n";
    if ((i + 1) % 500 == 0 || i + 1 == quantas) {
      loja.RunInTransaction(lote);
      lote.clear();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  const int execucoes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  components::InitializeComponentsUnit();
  const fs::path raiz = fs::temp_directory_path() / ("closed_orders_bench_" + std::to_string(getpid()));
  fs::remove_all(raiz);
  fs::create_directories(raiz);
  // The engine's lock file goes to the working folder.
  const fs::path antes = fs::current_path();
  fs::current_path(raiz);
  std::vector<double> motor, motor_abre, sqlite;
  std::size_t linhas_motor = 0, linhas_sqlite = 0;
  {
    shop::ShopDatabase loja(raiz.string());
    shop::CreateShopDatabase(loja);
    shop::FillDemoShop(loja, {});
    const int clientes = static_cast<int>(loja.Number("select max(codigo) from cliente"));
    const int funcionarios = static_cast<int>(loja.Number("select max(codigo) from funcion")) - 1;
    const int base = static_cast<int>(loja.Number("select max(numero) from os")) + 1;
    Ordens(loja, base, kMesAnterior, 2, clientes, funcionarios);
    Ordens(loja, base + kMesAnterior, kNoMes, 3, clientes, funcionarios);

    orders::FiltroFechadas f;
    f.abertura_inicio = "01/01/1800";
    f.abertura_fim = "31/12/2099";
    f.encerramento_inicio = "01/03/2025";
    f.encerramento_fim = "31/03/2025";
    const std::string sql = orders::sql_os_fechadas(f);

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    for (const char* t : {"os", "cliente", "situacao", "chklst", "id", "funcion"}) Copia(loja, db, t);
    for (const char* t : {"cliente", "situacao", "chklst", "id", "funcion"})
      Sqlite(db, std::string("create index ") + t + "_codigo on " + t + "(codigo)");
    Sqlite(db, "create index os_numero on os(numero)");
    // SQLite reads an unqualified status as ambiguous when another table
    // has one; the statement is otherwise the window's.
    std::string sql_sqlite = sql;
    sql_sqlite.replace(sql_sqlite.find("where status="), 13, "where OS.status=");

    for (int i = 0; i < execucoes; ++i) {
      auto q = loja.Query(sql);
      std::size_t bytes = 0, n = 0;
      const auto t0 = Relogio::now();
      q->Open();
      motor_abre.push_back(Ms(t0, Relogio::now()));
      for (q->First(); !q->Eof(); q->Next()) {
        for (int c = 0; c < q->FieldCount(); ++c) bytes += q->Fields()[c]->AsString().size();
        ++n;
      }
      q->Close();
      const auto t1 = Relogio::now();
      motor.push_back(Ms(t0, t1));
      linhas_motor = n;

      const auto s0 = Relogio::now();
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql_sqlite.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        return 1;
      }
      const int colunas = sqlite3_column_count(st);
      n = 0;
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < colunas; ++c) {
          const unsigned char* t = sqlite3_column_text(st, c);
          if (t != nullptr) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
        }
        ++n;
      }
      sqlite3_finalize(st);
      const auto s1 = Relogio::now();
      sqlite.push_back(Ms(s0, s1));
      linhas_sqlite = n;
      if (bytes == 0) std::printf(" ");
    }
    sqlite3_close(db);
  }
  const double m = Mediana(motor), s = Mediana(sqlite);
  std::printf("closed orders of one month: engine %zu rows, SQLite %zu rows, median of %d runs\n",
              linhas_motor, linhas_sqlite, execucoes);
  std::printf("%-28s %12s %12s %8s\n", "", "engine (ms)", "SQLite (ms)", "ratio");
  std::printf("%-28s %12.2f\n", "open of the query alone", Mediana(motor_abre));
  std::printf("%-28s %12.2f %12.2f %8.2f\n", "open to last row", m, s, m / s);
  std::printf("goal: under 1 s and at most 2x SQLite: %s\n",
              m < 1000 && m <= 2 * s ? "met" : "NOT met");
  components::FinalizeComponentsUnit();
  fs::current_path(antes);
  fs::remove_all(raiz);
  return linhas_motor == linhas_sqlite ? 0 : 1;
}
