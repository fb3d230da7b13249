// The statement of the closed-orders list: every settled order (status
// 'B') with its customer's, situation's, order type's, object type's and
// employee's columns, chosen by the filter and in closing-date order.
//
// The text begins "select OS.*, CLIENTE.CNPJ, …" (five left joins from OS)
// and is followed, each part after one blank, by the conditions in this
// order, then " order by dtbaixa asc":
//    1 the opening and closing periods (always), each date typed as
//      dd/mm/yyyy written as 'yyyy-mm-dd';
//    2 the customer's code;           3 the contact, on os.nomecontato;
//    4 the requested service (os.obs); 5 the customer's district;
//    6 the customer's city;            7 the object type;
//    8 the object's five identifiers;  9 the order type;
//   10 the three customer identifiers; 11 the responsible employee.
// A text condition is a prefix ("like '<text>%'") and is left out when the
// text is empty; a list's item counts unless it is the last one or starts
// with "999" ("999 Tudo"). Typed texts are written as literals (an
// apostrophe doubled, CR and LF as blanks), so they can only ever be
// compared.
//
// A date that is not one, or a code that is not a number, raises
// EConvertError before anything is built.
//
// The joined columns named like a column of os (cnpj, nome, nro, telefone,
// email, descsituacao, desctipoos, ...) reach the result with "_1" after
// their names: the grid shows the order's own copies.
#pragma once

#include <array>
#include <string>

namespace vortaq::orders {

struct FiltroFechadas {
  // dd/mm/yyyy.
  std::string abertura_inicio, abertura_fim, encerramento_inicio, encerramento_fim;
  std::string cliente, contato, servico, bairro, cidade;
  // The chosen item of each list, and whether it is the list's last one.
  std::string tipoobjeto;
  bool tipoobjeto_ultimo = true;
  std::array<std::string, 5> id;
  std::string tipoos;
  bool tipoos_ultimo = true;
  std::array<std::string, 3> idcl;
  std::string funcionario;
};

// "dd/mm/yyyy" as "yyyy-mm-dd"; EConvertError "'<text>' is not a valid
// date" otherwise.
std::string data_sql_texto(const std::string& data);

std::string sql_os_fechadas(const FiltroFechadas& filtro);

}  // namespace vortaq::orders
