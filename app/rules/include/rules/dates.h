// Month and date texts in the application's short date format, "dd/mm/yyyy".
//
// The forms without a date read today's local date; the forms with one are
// the same rules for a given day.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// A calendar date; the routines below expect a real day of years 1 to 9999.
struct Data {
  int ano = 1;
  int mes = 1;
  int dia = 1;
};

// A time of day to the second.
struct Hora {
  int hora = 0;
  int minuto = 0;
  int segundo = 0;
};

// Today's local date.
Data hoje();

// The local time of day now.
Hora agora();

// The date dias days after data (before it when negative).
Data soma_dias(const Data& data, int dias);

// The date as "dd/mm/yyyy".
std::string texto_data(const Data& data);

// "01/mm/yyyy" of the month of the date.
std::string primeiro_dia_mes(const Data& data);
std::string primeiro_dia_mes();

// The last day of the month of the date, "dd/mm/yyyy" (29/02 in a leap
// year).
std::string ultimo_dia_mes(const Data& data);
std::string ultimo_dia_mes();

// True when the text is a date in the short date format: day and month of
// one or two numerals and a year of four, separated by "/", with blanks
// allowed only before and after the whole; the day must exist in its month
// and the year lie in 1..9999. The empty mask "  /  /    " is not a date.
bool data_valida(std::string_view texto);

}  // namespace vortaq::shell
