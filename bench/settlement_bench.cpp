// The settlement of an order of 20 lines (10 materials, 6 labour lines, 4
// expenses) paid in 3 payments (cash, one instalment, a card), end to end:
// baixa_os from its first counter to the order list put back, over the
// small demo shop in a folder on disk. Measured twice: with the engine's
// forced flushes as the program runs them, and with every flush of the
// process turned into a no-op (this program's own fdatasync and fsync),
// which shows what the disk's flushes cost. Prints the median of each and
// their ratio.
//
//   settlement_bench [runs]
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "orders/order/baixa_os.h"
#include "shell/module/dm.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "fast_path_flags.h"

namespace {

bool gSemFlush = false;

}  // namespace

// The engine's flushes, kept or dropped as the measure asks.
extern "C" int fdatasync(int fd) {
  return gSemFlush ? 0 : static_cast<int>(syscall(SYS_fdatasync, fd));
}
extern "C" int fsync(int fd) { return gSemFlush ? 0 : static_cast<int>(syscall(SYS_fsync, fd)); }

namespace {

namespace fs = std::filesystem;
using namespace vortaq;
using Relogio = std::chrono::steady_clock;

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Notes written as the local file service writes them.
struct Notas final : orders::NotasOs {
  std::string pasta;
  std::string pasta_dados() const override { return pasta; }
  std::string le_texto(const std::string&, const std::string&) override { return {}; }
  bool grava_texto(const std::string& texto, const std::string& p,
                   const std::string& arquivo) override {
    std::string caminho = p;
    for (char& c : caminho)
      if (c == '\\') c = '/';
    fs::create_directories(caminho);
    std::ofstream(caminho + "/" + arquivo) << texto;
    return true;
  }
};

// An order of 20 lines and total 2000.00, in work (neither concluded nor a
// budget), as the settlement takes it; its number.
int Ordem(shop::ShopDatabase& s) {
  s.Run("UPDATE sistema SET OS_Numero_sequencial=OS_Numero_sequencial+1;");
  const std::string n =
      std::to_string(static_cast<int>(s.Number("SELECT OS_Numero_sequencial FROM sistema")));
  std::string sql;
  for (int i = 1; i <= 10; ++i)
    sql += "INSERT INTO os1 (numero,codigo,qtde,custo,valor,total,custototal,funcion,ordem) VALUES (" +
           n + "," + std::to_string(i) + ",2,30,50,100,60,2," + std::to_string(i) + ");\n";
  for (int i = 1; i <= 6; ++i)
    sql += "INSERT INTO os2 (numero,codigomo,descricao,un,qtde,valor,total,codigo) VALUES (" + n +
           "," + std::to_string(i) + ",'SERVIÇO " + std::to_string(i) + "','HR',1,100,100,3);\n";
  for (int i = 1; i <= 4; ++i)
    sql += "INSERT INTO os5 (numero,descricao,un,qtde,valor,total,funcion) VALUES (" + n +
           ",'DESPESA " + std::to_string(i) + "','UN',1,100,100,4);\n";
  sql += "INSERT INTO os (numero,data,filial,status,status_baixar,codigo,funcion,descid1,id1,"
         "despesas,mo,pc,total,vl_recebido,vl_saldo) VALUES (" +
         n + ",'2024-05-01',1,'O',0,7,2,'Placa','ABC1D23',400,600,1000,2000,0,2000);\n";
  s.RunInTransaction(sql);
  return std::stoi(n);
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  const int execucoes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  components::InitializeComponentsUnit();
  const fs::path raiz = fs::current_path() / ("settlement_bench_" + std::to_string(getpid()));
  fs::remove_all(raiz);
  const std::string dados = (raiz / "dados").string();
  std::vector<int> ordens;
  {
    fs::create_directories(dados);
    shop::ShopDatabase loja(dados);
    shop::CreateShopDatabase(loja);
    shop::FillDemoShop(loja, {});
    for (int i = 0; i < 2 * execucoes; ++i) ordens.push_back(Ordem(loja));
  }
  shop::CreateLocalTables(raiz.string(), dados);
  const fs::path antes = fs::current_path();
  fs::current_path(raiz);

  std::vector<double> com, sem;
  {
    shell::Tdm m(nullptr);
    Notas notas;
    notas.pasta = dados;
    for (std::size_t i = 0; i < ordens.size(); ++i) {
      gSemFlush = i % 2 == 1;
      m.qros->Close();
      m.qros->Open();
      m.qros->Locate("numero", db::Variant(ordens[i]), {});
      m.qrul->SetSQLText(
          "DELETE FROM venda1;\n"
          "INSERT INTO venda1 (venc,valor,pgto,forma,evento,saldo) VALUES "
          "('2024-05-02',800,TRUE,'DINHEIRO',0,800);\n"
          "INSERT INTO venda1 (venc,valor,pgto,forma,evento) VALUES "
          "('2024-06-02',700,FALSE,'CREDIÁRIO',1);\n"
          "INSERT INTO venda1 (venc,valor,pgto,forma,evento,saldo) VALUES "
          "('2024-05-02',500,TRUE,'CARTÃO CRÉDITO',2,500);");
      m.qrul->ExecSQL();
      const orders::RetratoOs lido = orders::le_retrato_os(m, ordens[i]);
      orders::ContextoBaixa c(m, lido);
      c.notas = &notas;
      c.quementrou = "1";
      c.nome_do_computador = "BANCADA";
      c.ip_local = "10.0.0.1";
      const auto t0 = Relogio::now();
      orders::baixa_os(c, 0, 0, 0);
      const auto t1 = Relogio::now();
      (gSemFlush ? sem : com).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  fs::current_path(antes);
  fs::remove_all(raiz);
  components::FinalizeComponentsUnit();
  const double a = Mediana(com), b = Mediana(sem);
  std::printf("settlement of 20 lines and 3 payments, median of %d runs\n", execucoes);
  std::printf("  with forced flushes:    %8.2f ms\n", a);
  std::printf("  flushes as no-ops:      %8.2f ms\n", b);
  std::printf("  ratio with/without:     %8.2f\n", b > 0 ? a / b : 0.0);
  return 0;
}
