// The demo shop served by the server program, as scripts/app-over-server
// runs it: one test writes to it through a workstation started remotely
// while the server runs, the other, once the server has stopped, reads
// every table back from the folder and finds what was written. Both are
// skipped unless the script names the server and the shop's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/engine/engine_unit.h"
#include "shell/module/dm.h"
#include "shell/scripts/transaction.h"
#include "shell/settings/servidor_banco.h"
#include "shell/testing/servidor_loja.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "testing/temp_folder.h"

namespace vortaq::orders::testing {
namespace {
namespace loja_servida_test {

std::string PastaServida() {
  const char* p = std::getenv("VORTAQ_LOJA_SERVIDA");
  return p != nullptr ? p : "";
}

constexpr const char* kCliente = "9001|CLIENTE GRAVADO PELO SERVIDOR|SÃO JOSÉ\n";

TEST(LojaServida, GravaPelaEstacaoRemota) {
  shell::ServidorBanco acesso;
  if (PastaServida().empty() || !shell::testing::ServidorLoja::servido("tn61-k", acesso))
    GTEST_SKIP() << "run by scripts/app-over-server against a running server";
  components::TComponentsUnit unidade;
  vortaq::testing::TempFolder estacao;
  shop::CreateLocalTables(estacao.System(), estacao.System("dados"));
  shell::aponta_servidor(estacao.System(), acesso);
  const auto antes = std::filesystem::current_path();
  std::filesystem::current_path(estacao.System());
  {
    shell::Tdm modulo(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
    ASSERT_EQ(modulo.sessao->SessionType(), components::stRemote);
    // The order list reads through the server as well.
    modulo.qros->Open();
    EXPECT_GT(modulo.qros->RecordCount(), 0);
    modulo.qros->Close();
    shell::em_transacao(*modulo.dbdados, [&] {
      modulo.qru->SetSQLText(
          "INSERT INTO cliente (codigo, nome, cidade) VALUES (9001, 'CLIENTE GRAVADO PELO SERVIDOR', "
          "'SÃO JOSÉ');");
      modulo.qru->ExecSQL();
      modulo.qru->SetSQLText("UPDATE sistema SET CLI_Numero_sequencial=9001;");
      modulo.qru->ExecSQL();
    });
  }
  std::filesystem::current_path(antes);
}

TEST(LojaServida, ConfereNaPastaDepoisDeParar) {
  shell::ServidorBanco acesso;
  if (PastaServida().empty() || shell::testing::ServidorLoja::servido("tn61-k", acesso))
    GTEST_SKIP() << "run by scripts/app-over-server once its server has stopped";
  shop::ShopDatabase loja(PastaServida());
  // Every table of the shop reads whole.
  for (const shop::ShopTable& t : shop::ShopTables()) {
    if (t.Place != shop::TablePlace::Shop) continue;
    SCOPED_TRACE(t.Name);
    EXPECT_NO_THROW(loja.Dump("SELECT * FROM " + t.Name));
  }
  EXPECT_EQ(loja.Dump("SELECT codigo, nome, cidade FROM cliente WHERE codigo=9001"), kCliente);
  EXPECT_EQ(loja.Number("SELECT CLI_Numero_sequencial FROM sistema"), 9001);
}

}  // namespace loja_servida_test
}  // namespace
}  // namespace vortaq::orders::testing
