// The birthday notice by mode, on a fixed day: the 28th of April (a month
// of 30 days, so mode 2 reaches into May) and the 2nd of May (a span inside
// one month); and the exact reads the engine is given.
#include "shell/workflow/birthday.h"

#include <gtest/gtest.h>

#include "rules/sql/sql_lit.h"
#include "support/shop_test.h"

namespace vortaq::shell {
namespace {
namespace birthday_test {

using testing::ShopTest;

// Checks which birthday notice opens for a customer in each alert mode, and which SQL statements
// are run to decide it. SetUp fills the shop with thirteen customers around the end of April and
// one settings row, and hooks qrachacli so that its statements are recorded. Aviso then sets the
// mode and the day, empties both records and runs alerta_aniversario, so what is left in them
// belongs to that call alone. The expected windows depend on the birth dates chosen in SetUp.
class Birthday : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    // Each entry is the customer code and the quoted birth date, pasted as it stands into the
    // values list. Customer 8 has no date, which covers a null birthday.
    const char* const nascimentos[] = {
        "1,'1990-04-28'",  "2,'1985-04-29'",  "3,'1985-04-30'", "4,'1985-05-01'", "5,'1985-05-04'",
        "6,'1985-05-05'",  "7,'1985-04-27'",  "8,null",         "9,'1985-05-12'", "10,'1985-05-13'",
        "11,'1985-05-08'", "12,'1985-05-09'", "13,'2000-05-02'"};
    for (const char* n : nascimentos)
      loja->Sql(std::string("insert into cliente (codigo,dtnascim) values (") + n + ")");
    loja->Sql("insert into path (alerta_aniver) values ('')");
    loja->qrachacli.BeforeExecute = [this](db::TObject*) {
      // Line breaks at the end of the SQL text are cut so that the statements compare equal to
      // plain strings.
      std::string texto = loja->qrachacli.SQL()->Text();
      while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
      leituras.push_back(texto);
    };
  }

  // The windows opened for the customer in the mode on the day.
  std::vector<std::string> Aviso(const std::string& modo, int cliente, Data dia) {
    // Updates the row that SetUp inserted, so there is one settings row whatever the number of
    // calls.
    loja->Sql("update path set alerta_aniver=" + SqlLit::text(modo));
    loja->relogio.instante.data = dia;
    loja->janelas.registro.clear();
    leituras.clear();
    EXPECT_TRUE(alerta_aniversario(loja->oficina, cliente));
    // The customer must be the current one in tblcli afterwards, also when no window opens.
    EXPECT_EQ(loja->tblcli.FieldByName("codigo")->AsInteger(), cliente);
    return loja->janelas.registro;
  }

  std::vector<std::string> leituras;
};

const std::string kHoje = "aniversario:O Aniversário do cliente é hoje!";
const std::string kProximo = "aniversario:Aniversário do Cliente está próximo";
const std::string kSempre = "aniversario:Alerta de Aniversário Sempre!";

TEST_F(Birthday, NoticesByModeAcrossTheEndOfAThirtyDayMonth) {
  struct Caso {
    const char* modo;
    std::vector<int> clientes;
    std::string aviso;  // empty: none
  };
  // On 28 April mode 2 reaches six days ahead: 28 + 6 - 30 gives 4 May, so customer 5 is near and
  // customer 6, on 5 May, is not. Mode 3 reaches fourteen days, to 12 May, which takes in customer
  // 9 and leaves out customer 10 on the 13th. Customer 7, born on the 27th, is already past.
  const Caso casos[] = {
      {"", {1, 2, 8}, ""},     {"0", {1, 2}, ""},
      {"6", {1, 2}, ""},       {"5", {1, 7, 8}, kSempre},
      {"1", {1}, kHoje},       {"1", {2, 7, 8}, ""},
      {"2", {1}, kHoje},       {"2", {2, 3, 4, 5}, kProximo},
      {"2", {6, 7, 8, 9}, ""}, {"3", {2, 5, 6, 9}, kProximo},
      {"3", {10, 7}, ""},      {"4", {10}, kProximo},
      {"4", {7, 8}, ""},
  };
  for (const Caso& c : casos) {
    for (int cliente : c.clientes) {
      SCOPED_TRACE(std::string("mode ") + c.modo + ", customer " + std::to_string(cliente));
      const auto janelas = Aviso(c.modo, cliente, {2024, 4, 28});
      EXPECT_EQ(janelas,
                c.aviso.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.aviso});
    }
  }
}

TEST_F(Birthday, ASpanInsideOneMonthCountsFromTodayToItsLastDay) {
  // Customer 13 has the birthday on the day itself, which also lies in the span, and the notice
  // for today wins.
  EXPECT_EQ(Aviso("2", 13, {2024, 5, 2}), std::vector<std::string>{kHoje});
  // The last day is 2 + 6 = 8 May: customer 11 is on it, customer 12 is one day after.
  EXPECT_EQ(Aviso("2", 11, {2024, 5, 2}), std::vector<std::string>{kProximo});
  EXPECT_EQ(Aviso("2", 12, {2024, 5, 2}), std::vector<std::string>{});
  EXPECT_EQ(Aviso("2", 7, {2024, 5, 2}), std::vector<std::string>{});
}

TEST_F(Birthday, TheReadsAreTheApplicationsOwn) {
  // Customer 6 is outside the span, so no read finds a match and all three run: the day itself,
  // the rest of April, then May up to the 4th.
  Aviso("2", 6, {2024, 4, 28});
  EXPECT_EQ(leituras,
            (std::vector<std::string>{
                "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) = EXTRACT(day FROM "
                "'2024-04-28'))and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM "
                "'2024-04-28'))",
                "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) > EXTRACT(day FROM "
                "'2024-04-28')) and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM "
                "'2024-04-28'))",
                "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) <= EXTRACT(day FROM "
                "'2024-05-04')) and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM "
                "'2024-05-04'))"}));
  // With the span inside May, one range from the 2nd to the 8th replaces the two reads split by
  // month.
  Aviso("2", 12, {2024, 5, 2});
  EXPECT_EQ(leituras,
            (std::vector<std::string>{
                "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) = EXTRACT(day FROM "
                "'2024-05-02'))and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM "
                "'2024-05-02'))",
                "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) >= EXTRACT(day FROM "
                "'2024-05-02')) and (EXTRACT(day FROM dtnascim) <= EXTRACT(day FROM "
                "'2024-05-08')) and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM "
                "'2024-05-02'))"}));
  // Modes without a read run none.
  Aviso("5", 6, {2024, 4, 28});
  EXPECT_TRUE(leituras.empty());
}

}  // namespace birthday_test
}  // namespace
}  // namespace vortaq::shell
