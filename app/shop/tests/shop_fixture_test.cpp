// The shop fixture: its folders, its builders' rows, and orders whose
// totals are the sums of what they were given.
#include "shop/testing/shop_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vortaq::shop::testing {
namespace {
namespace shop_fixture_test {

TEST(ShopFixtureTest, BuildsAScenarioAndRemovesItsFolders) {
  std::string data;
  {
    ShopFixture shop;
    data = shop.DataFolder();
    shop.ShopRow();
    shop.Counters({10, 2, 3, 4, 5, 6});
    EXPECT_EQ(shop.Shop().Dump("SELECT OS_Numero_sequencial, OSREV_Numero_sequencial, "
                               "CR_Numero_sequencial, CUPOM_Numero_sequencial, "
                               "CLI_Numero_sequencial, movimento, fantasia FROM sistema"),
              "10|2|3|4|5|6|OFICINA TESTE\n");
    CustomerSpec blocked;
    blocked.Nome = "JOANA D'ARC";
    blocked.Bloqueio = true;
    CustomerSpec alert;
    alert.Alerta = true;
    alert.Limitar = true;
    alert.Limite = 150;
    EXPECT_EQ(shop.Customer(blocked), 1);
    EXPECT_EQ(shop.Customer(alert), 2);
    EXPECT_EQ(shop.Shop().Dump("SELECT codigo, nome, bloqueio, alerta, limitar, limite FROM "
                               "cliente ORDER BY codigo"),
              "1|JOANA D'ARC|True|False|False|0\n2|JOSÉ DA SILVA|False|True|True|150\n");

    const int filter = shop.Product();
    ProductSpec oil;
    oil.Descricao = "ÓLEO 5W30";
    oil.Venda = 32.9;
    const int oilCode = shop.Product(oil);
    const int kit = shop.Kit("KIT TROCA", {{filter, 1}, {oilCode, 4}});
    EXPECT_EQ(shop.Shop().Dump("SELECT produto, codigo, qtde FROM prod1 ORDER BY codigo"),
              std::to_string(kit) + "|1|1\n" + std::to_string(kit) + "|2|4\n");

    shop.StandardPaymentForms();
    EXPECT_EQ(shop.Shop().Dump("SELECT evento, atalho FROM formas WHERE evento=7"), "7|N\n");
    EXPECT_EQ(shop.Plan("30/60", 2, 30, 30), 1);
    const int who = shop.Employee("ANA", "ANA", "x", {710, 725});
    EXPECT_EQ(shop.Shop().Number("SELECT COUNT(*) FROM acessos WHERE codigo=" +
                                 std::to_string(who)),
              2.0);

    OrderSpec order;
    order.Customer = 2;
    order.Employee = who;
    order.Materials = {{filter, 2, 18.5}, {oilCode, 4, 32.9}};
    order.Services = {{"TROCA DE ÓLEO", 1.5, 60}};
    order.Expenses = {{"GUINCHO", 120}};
    order.Advances = {50};
    EXPECT_EQ(shop.Order(order), 11);  // the counter stood at 10
    EXPECT_EQ(shop.Shop().Dump(
                  "SELECT numero, pc, mo, despesas, total, vl_recebido, vl_saldo FROM os"),
              "11|168.6|90|120|378.6|50|328.6\n");
    EXPECT_EQ(shop.Shop().Number("SELECT OS_Numero_sequencial FROM sistema"), 11.0);
    EXPECT_NE(shop.Snapshot({"os10", "path"}).find("[path]\n" + data), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(data));
}

}  // namespace shop_fixture_test
}  // namespace
}  // namespace vortaq::shop::testing
