// Tests of the month and date texts.
#include "rules/dates.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vortaq::shell {
namespace {
namespace dates_test {

TEST(Dates, MonthBoundaries) {
  struct Caso {
    Data data;
    const char* primeiro;
    const char* ultimo;
  };
  const Caso casos[] = {
      {{2024, 2, 15}, "01/02/2024", "29/02/2024"}, {{2023, 2, 1}, "01/02/2023", "28/02/2023"},
      {{1900, 2, 28}, "01/02/1900", "28/02/1900"}, {{2000, 2, 29}, "01/02/2000", "29/02/2000"},
      {{2024, 4, 30}, "01/04/2024", "30/04/2024"}, {{2024, 12, 31}, "01/12/2024", "31/12/2024"},
      {{2025, 1, 1}, "01/01/2025", "31/01/2025"},  {{999, 6, 5}, "01/06/0999", "30/06/0999"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(primeiro_dia_mes(c.data), c.primeiro) << texto_data(c.data);
    EXPECT_EQ(ultimo_dia_mes(c.data), c.ultimo) << texto_data(c.data);
  }
  EXPECT_EQ(texto_data({2024, 3, 9}), "09/03/2024");
}

TEST(Dates, DaysAddedCrossMonthsYearsAndLeapDays) {
  struct Caso {
    Data data;
    int dias;
    Data esperado;
  };
  const Caso casos[] = {
      {{2024, 4, 28}, 6, {2024, 5, 4}},  {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2023, 2, 28}, 1, {2023, 3, 1}},  {{2024, 12, 31}, 1, {2025, 1, 1}},
      {{2024, 1, 31}, 30, {2024, 3, 1}}, {{2024, 3, 1}, -1, {2024, 2, 29}},
      {{2024, 6, 15}, 0, {2024, 6, 15}}, {{2024, 12, 20}, 14, {2025, 1, 3}},
  };
  for (const Caso& c : casos) {
    const Data r = soma_dias(c.data, c.dias);
    EXPECT_EQ(texto_data(r), texto_data(c.esperado)) << texto_data(c.data) << " + " << c.dias;
  }
}

TEST(Dates, TodayIsTheLocalDate) {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  const Data d = hoje();
  // Around midnight the clock may move between the two readings.
  if (d.dia == local.tm_mday) {
    EXPECT_EQ(d.ano, local.tm_year + 1900);
    EXPECT_EQ(d.mes, local.tm_mon + 1);
  }
  EXPECT_EQ(primeiro_dia_mes().substr(0, 3), "01/");
  EXPECT_EQ(primeiro_dia_mes().size(), 10u);
  EXPECT_TRUE(data_valida(ultimo_dia_mes()));
}

TEST(Dates, ShortDateFormatOnly) {
  for (const char* t : {"01/02/2024", "1/2/2024", "29/02/2024", "31/12/9999", "01/01/0001",
                        "  15/08/1990 ", "9/11/2001"}) {
    EXPECT_TRUE(data_valida(t)) << t;
  }
  for (const char* t :
       {"", "  /  /    ", "01/02/    ", "29/02/2023", "31/04/2024", "00/01/2024", "01/13/2024",
        "01/00/2024", "01/01/0000", "01/02/24", "01/02/20245", "001/02/2024", "01-02-2024",
        "2024-02-01", "01/ 2/2024", "01/02/2024x", "1/2", "01//2024", "aa/bb/cccc"}) {
    EXPECT_FALSE(data_valida(t)) << t;
  }
}

}  // namespace dates_test
}  // namespace
}  // namespace vortaq::shell
