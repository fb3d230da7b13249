// The demo shop: the same seed writes the same rows, documents are valid,
// and every order's totals, advances and settlement agree with its lines.
#include "shop/demo/demo_shop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rules/documents/cpf_cnpj.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "testing/temp_folder.h"

namespace vortaq::shop {
namespace {
namespace demo_shop_test {

using ::vortaq::testing::TempFolder;

std::vector<std::vector<std::string>> Rows(ShopDatabase& Shop, const std::string& Select) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(Shop.Dump(Select));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> row;
    std::string::size_type at = 0;
    for (auto bar = line.find('|'); bar != std::string::npos; bar = line.find('|', at)) {
      row.push_back(line.substr(at, bar - at));
      at = bar + 1;
    }
    row.push_back(line.substr(at));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Amount per key from a "SELECT key, amount" in cents.
std::map<std::string, long long> Sums(ShopDatabase& Shop, const std::string& Select) {
  std::map<std::string, long long> sums;
  for (const auto& row : Rows(Shop, Select))
    if (row[1] != "NULL") sums[row[0]] += std::llround(std::stod(row[1]) * 100);
  return sums;
}

class DemoShop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    CreateShopDatabase(folder_->System());
    ShopDatabase shop(folder_->System());
    summary_ = FillDemoShop(shop, {DemoSize::Small, 7});
    dump_ = new std::string(DumpShop(shop));
  }
  static void TearDownTestSuite() {
    delete dump_;
    delete folder_;
  }
  static TempFolder* folder_;
  static DemoSummary summary_;
  static std::string* dump_;
};

TempFolder* DemoShop::folder_ = nullptr;
DemoSummary DemoShop::summary_;
std::string* DemoShop::dump_ = nullptr;

TEST_F(DemoShop, TheSameSeedWritesTheSameRows) {
  auto fill = [](std::uint64_t Seed) {
    TempFolder folder;
    CreateShopDatabase(folder.System());
    ShopDatabase shop(folder.System());
    FillDemoShop(shop, {DemoSize::Small, Seed});
    return DumpShop(shop);
  };
  EXPECT_EQ(fill(7), *dump_);
  EXPECT_NE(fill(8), *dump_);
  EXPECT_NE(dump_->find("[cupom1]\n"), std::string::npos);
}

TEST_F(DemoShop, DocumentsAreValidAndNamesAccented) {
  ShopDatabase shop(folder_->System());
  const auto rows = Rows(shop, "SELECT codigo, cnpj, nome FROM cliente ORDER BY codigo");
  ASSERT_EQ(static_cast<int>(rows.size()), summary_.Customers);
  int people = 0, companies = 0, accented = 0;
  for (const auto& row : rows) {
    const std::string& document = row[1];
    EXPECT_TRUE(document.size() == 14 ? shell::cpf_valido(document) : shell::cnpj_valido(document))
        << row[0] << " " << document;
    (document.size() == 14 ? people : companies)++;
    for (unsigned char c : row[2])
      if (c >= 0x80) {
        ++accented;
        break;
      }
  }
  EXPECT_GT(people, 0);
  EXPECT_GT(companies, 0);
  EXPECT_GT(accented, 0);
  EXPECT_TRUE(shell::cnpj_valido(Rows(shop, "SELECT cnpj FROM sistema")[0][0]));
  // A name with an apostrophe went through the literals whole.
  EXPECT_GT(shop.Number("SELECT COUNT(*) FROM cliente WHERE nome LIKE '%D''ÁVILA%'"), 0.0);
}

TEST_F(DemoShop, EveryOrderTotalIsTheSumOfItsLines) {
  ShopDatabase shop(folder_->System());
  auto pc = Sums(shop, "SELECT numero, total FROM os1");
  auto mo = Sums(shop, "SELECT numero, total FROM os2");
  auto despesas = Sums(shop, "SELECT numero, total FROM os5");
  auto received = Sums(shop, "SELECT numero, valor FROM os10");
  const auto orders =
      Rows(shop, "SELECT numero, pc, mo, despesas, total, vl_recebido, vl_saldo FROM os");
  ASSERT_EQ(static_cast<int>(orders.size()), summary_.Orders);
  auto cents = [](const std::string& Text) { return std::llround(std::stod(Text) * 100); };
  for (const auto& o : orders) {
    SCOPED_TRACE("os " + o[0]);
    EXPECT_EQ(cents(o[1]), pc[o[0]]);
    EXPECT_EQ(cents(o[2]), mo[o[0]]);
    EXPECT_EQ(cents(o[3]), despesas[o[0]]);
    EXPECT_EQ(cents(o[4]), pc[o[0]] + mo[o[0]] + despesas[o[0]]);
    EXPECT_EQ(cents(o[5]), received[o[0]]);
    EXPECT_EQ(cents(o[6]), cents(o[4]) - received[o[0]]);
  }
}

TEST_F(DemoShop, SettlementsAgreeWithTheirOrders) {
  ShopDatabase shop(folder_->System());
  auto instalments = Sums(shop, "SELECT numero, valor FROM os3");
  auto cash = Sums(shop, "SELECT cupom, entrada FROM caixa WHERE cupom IS NOT NULL");
  auto receivables = Sums(shop, "SELECT cupom, valor FROM cr");
  auto account = Sums(shop, "SELECT venda, debito FROM ficha");
  auto coupons = Sums(shop, "SELECT numero, total FROM cupom");
  auto advances = Sums(shop, "SELECT movimento, entrada FROM caixa WHERE cupom IS NULL");
  auto paidAhead = Sums(shop, "SELECT movimento, valor FROM os10");
  EXPECT_EQ(advances, paidAhead);
  const auto settled = Rows(
      shop, "SELECT numero, numero_cupom, total, vl_saldo, movimento FROM os WHERE status='B'");
  ASSERT_EQ(static_cast<int>(settled.size()), summary_.SettledOrders);
  ASSERT_GT(summary_.SettledOrders, 0);
  auto cents = [](const std::string& Text) { return std::llround(std::stod(Text) * 100); };
  int paths[3] = {0, 0, 0};
  for (const auto& o : settled) {
    SCOPED_TRACE("os " + o[0]);
    ASSERT_NE(o[1], "NULL");
    EXPECT_EQ(coupons[o[1]], cents(o[2]));
    EXPECT_EQ(instalments[o[0]], cents(o[3]));
    // Paid in cash, on receivables, or on the account; or by card.
    const long long booked = cash[o[1]] + receivables[o[1]];
    if (booked != 0) {
      EXPECT_EQ(booked, cents(o[3]));
      ++paths[cash[o[1]] != 0 ? 0 : 1];
    } else if (account[o[1]] != 0) {
      EXPECT_EQ(account[o[1]], cents(o[2]));
      ++paths[2];
    }
  }
  EXPECT_GT(paths[0] + paths[1] + paths[2], 0);
  // Instalments belong to settled orders only.
  std::map<std::string, long long> settledDue;
  for (const auto& o : settled) settledDue[o[0]] = cents(o[3]);
  EXPECT_EQ(instalments, settledDue);
}

TEST_F(DemoShop, HoldsEveryKindOfRowTheWindowsNeed) {
  ShopDatabase shop(folder_->System());
  struct Case {
    const char* Select;
    double AtLeast;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM os WHERE status='O' AND status_baixar=0", 1},
      {"SELECT COUNT(*) FROM os WHERE status_baixar=2", 1},
      {"SELECT COUNT(*) FROM os WHERE status='O' AND status_baixar=1", 1},
      {"SELECT COUNT(*) FROM os WHERE status='B'", 1},
      {"SELECT COUNT(*) FROM os10 WHERE adiantamento=TRUE", 1},
      {"SELECT COUNT(*) FROM os5", 1},
      {"SELECT COUNT(*) FROM os7", 1},
      {"SELECT COUNT(*) FROM cidades WHERE cidade='BOM JESUS'", 2},
      {"SELECT COUNT(*) FROM cliente WHERE bloqueio=TRUE", 1},
      {"SELECT COUNT(*) FROM cliente WHERE alerta=TRUE", 1},
      {"SELECT COUNT(*) FROM cliente WHERE limitar=TRUE AND limite>0", 1},
      {"SELECT COUNT(*) FROM prod1", 2},
      {"SELECT COUNT(*) FROM chklst1", 3},
      {"SELECT COUNT(*) FROM acessos WHERE codigo=1 AND acesso=725", 1},
      // Someone may delete a customer's contacts.
      {"SELECT COUNT(*) FROM acessos WHERE acesso=100", 2},
      // The reminder's setting is one of its window's choices (0 to 4).
      {"SELECT COUNT(*) FROM configos WHERE alerta_revisao>=0 AND alerta_revisao<=4", 1},
      {"SELECT COUNT(*) FROM cupom1 WHERE item > 100", 1},
      {"SELECT COUNT(*) FROM osrev1", 1},
  };
  for (const auto& c : cases) EXPECT_GE(shop.Number(c.Select), c.AtLeast) << c.Select;
  EXPECT_EQ(Rows(shop, "SELECT DISTINCT evento FROM formas ORDER BY evento").size(), 8u);
  EXPECT_EQ(Rows(shop, "SELECT DISTINCT atalho FROM formas").size(), 9u);
  // The counters stand at the last numbers used.
  EXPECT_EQ(shop.Number("SELECT OS_Numero_sequencial FROM sistema"),
            shop.Number("SELECT MAX(numero) FROM os"));
  EXPECT_EQ(shop.Number("SELECT CUPOM_Numero_sequencial FROM sistema"),
            shop.Number("SELECT MAX(numero) FROM cupom"));
  EXPECT_EQ(shop.Number("SELECT CR_Numero_sequencial FROM sistema"),
            shop.Number("SELECT MAX(nro) FROM cr"));
  EXPECT_EQ(shop.Number("SELECT movimento FROM sistema"),
            std::max(shop.Number("SELECT MAX(movimento) FROM os"),
                     shop.Number("SELECT MAX(movimento) FROM os10")));
}

// What the order windows read back as the clerk's choices: a pending
// check-list item names nobody and no time, and the revision reminder is
// one of the periods the settings window lists.
TEST_F(DemoShop, HoldsOnlyValuesTheWindowsCanShow) {
  ShopDatabase shop(folder_->System());
  EXPECT_GE(shop.Number("SELECT COUNT(*) FROM os7 WHERE status=FALSE"), 1.0);
  EXPECT_EQ(shop.Number("SELECT COUNT(*) FROM os7 WHERE status=FALSE AND "
                        "(data IS NOT NULL OR hora IS NOT NULL OR funcion IS NOT NULL)"),
            0.0);
  EXPECT_EQ(shop.Number("SELECT COUNT(*) FROM os7 WHERE status=TRUE AND "
                        "(data IS NULL OR hora IS NULL OR funcion IS NULL)"),
            0.0);
  const double alerta = shop.Number("SELECT alerta_revisao FROM configos");
  EXPECT_TRUE(alerta >= 0 && alerta <= 4) << alerta;
}

}  // namespace demo_shop_test
}  // namespace
}  // namespace vortaq::shop
