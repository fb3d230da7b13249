// The customer search window over 10,000 customers, in ms per keystroke.
//
// A shop of 10,000 customers with accented names is made in a scratch
// folder; the window "Pesquisa no Cadastro de Clientes" is opened on the
// data module (offscreen) and texts are typed into its grid one key at a
// time, as a person types:
//   - type-ahead: names that exist ("MARIA SOUZA"), every keystroke a
//     locate on the name;
//   - full text: words that start no name ("SILVA JOÃO", "CENTRO PAULO"),
//     where the keystrokes past the first word set the seven-column
//     full-text filter and the grid shows its first rows.
// Each text starts from an empty search (F12). The figure is the mean time
// of one keystroke of each kind, the best of R runs.
//
//   shell_search_bench [--runs R]
#include <stdlib.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "components/engine/engine_unit.h"
#include "shell/module/dm.h"
#include "shell/search/frmbuscacli.h"
#include "rules/sql/sql_lit.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "ui/forms/keys.h"
#include "ui/forms/scripted_runner.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using Clock = std::chrono::steady_clock;

const char* const kNomes[] = {"MARIA",  "JOSÉ",  "JOÃO",  "ANTÔNIO", "ANA",   "FRANCISCO",
                              "CARLOS", "PAULO", "PEDRO", "LUÍS",    "LÚCIA", "MÁRCIO"};
const char* const kSobrenomes[] = {"SILVA",     "SOUZA",     "D'ÁVILA", "OLIVEIRA", "ARAÚJO",
                                   "CONCEIÇÃO", "GONÇALVES", "FALCÃO",  "LIMA",     "XAVIER"};
const char* const kCidades[] = {"SÃO PAULO", "CAMPINAS", "JOÃO PESSOA", "GOIÂNIA", "BELÉM"};
const char* const kBairros[] = {"CENTRO", "JARDIM AMÉRICA", "VILA SÃO JOSÉ", "BOM RETIRO"};

void Gera(const std::string& dados) {
  std::mt19937 r(7);
  auto um = [&r](const auto& lista) {
    return lista[std::uniform_int_distribution<std::size_t>(0, std::size(lista) - 1)(r)];
  };
  std::string sql;
  for (int i = 1, n = bench::Sized(10000, 300); i <= n; ++i) {
    using shell::SqlLit;
    sql +=
        "INSERT INTO cliente (codigo, nome, fantasia, cidade, bairro, contato, referencia, "
        "endereco) VALUES (" +
        std::to_string(i) + "," +
        SqlLit::text(std::string(um(kNomes)) + " " + um(kSobrenomes) + " " + um(kSobrenomes)) +
        "," + SqlLit::text(i % 4 == 0 ? std::string("AUTO PEÇAS ") + um(kSobrenomes) : "") + "," +
        SqlLit::text(um(kCidades)) + "," + SqlLit::text(um(kBairros)) + "," +
        SqlLit::text(um(kNomes)) + ", 'PRÓXIMO AO POSTO'," +
        SqlLit::text("RUA " + std::string(um(kSobrenomes)) + ", " + std::to_string(i % 900)) +
        ");\n";
  }
  shop::ShopDatabase loja(dados);
  loja.RunInTransaction(sql);
}

// Types each text into the window; returns the mean ms per keystroke.
double Digita(ui::TForm& janela, const std::vector<std::string>& textos) {
  int teclas = 0;
  double total = 0;
  for (const std::string& texto : textos) {
    janela.SendKey(ui::VK_F12);
    for (std::size_t i = 0; i < texto.size();) {
      std::size_t n = 1;
      while (i + n < texto.size() && (static_cast<unsigned char>(texto[i + n]) & 0xC0) == 0x80) ++n;
      const auto inicio = Clock::now();
      janela.SendText(texto.substr(i, n));
      QApplication::processEvents();
      total += std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
      ++teclas;
      i += n;
    }
  }
  return total / teclas;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  int runs = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[++i]);
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::string modelo = "/tmp/vortaq_shell_search_XXXXXX";
  const std::string pasta = mkdtemp(modelo.data());
  const std::string dados = pasta + "/dados";
  std::filesystem::create_directories(dados);
  const auto antes = std::filesystem::current_path();
  {
    components::TComponentsUnit unit;
    shop::CreateShopDatabase(dados);
    shop::CreateLocalTables(pasta, dados);
    Gera(dados);
    std::filesystem::current_path(pasta);
    shell::Tdm modulo(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
    ui::ScriptedModalRunner janelas;
    double localiza = 1e300;
    double filtra = 1e300;
    janelas.Expect([&](ui::TForm& janela) {
      for (int r = 0; r < runs; ++r) {
        localiza = std::min(localiza, Digita(janela, {"MARIA SOUZA", "JOÃO LIMA", "PEDRO XAV"}));
        filtra = std::min(filtra, Digita(janela, {"SILVA JOÃO", "CENTRO PAULO", "GOIÂNIA ANA"}));
      }
      janela.SendKey(ui::VK_ESCAPE);
    });
    shell::Tfrmbuscacli busca(nullptr, modulo);
    busca.ShowModal();
    std::printf("customer search, 10,000 customers (best of %d runs)\n", runs);
    std::printf("  type-ahead locate      %8.3f ms per keystroke\n", localiza);
    std::printf("  seven-column full text %8.3f ms per keystroke\n", filtra);
  }
  std::filesystem::current_path(antes);
  std::filesystem::remove_all(pasta);
  return 0;
}
