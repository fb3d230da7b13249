// The declared datasets of the data module: for each, its kind, database,
// table or SQL text, index, master and its fields in declared order.
//
// A field list is items separated by ";", each "name [kind] [@rule]":
//   name                      a column of the dataset's schema table, with
//                             its type and size from the shop's schema;
//   name TYPE                 a column of the given type (in-memory lists);
//   name lk D.F K             lookup: field F of the row of dataset D whose
//                             codigo equals this row's field K;
//   name lk D.F K=L           the same, by D's field L instead of codigo;
//   name calc TYPE            calculated: its text comes from its rule only;
//   @rule                     the display rule ("M" for amounts, else the
//                             handler's stem, e.g. "qrosvl_total").
// TYPE is int, autoinc, float, bool, date, time, memo, graphic, "text N"
// or "fixed N".
#pragma once

#include <string_view>
#include <vector>

namespace vortaq::shell::declaracoes {

enum class Tipo { Tabela, Consulta, Memoria };

struct DataSetDecl {
  std::string_view nome;      // the member name
  Tipo tipo;
  std::string_view banco;     // "banco" or "dblocal"; "" for the lists
  std::string_view tabela;    // table name; the schema table of a query
  std::string_view sql;       // a query's declared text
  std::string_view indice;    // IndexName
  std::string_view mestre;    // MasterSource (a data source's name)
  std::string_view campos_mestre;
  bool somente_leitura;
  std::string_view campos;    // the field list; "" declares none
};

struct DataSourceDecl {
  std::string_view nome;
  std::string_view dataset;
  bool auto_edit;
};

const std::vector<DataSetDecl>& DataSets();
const std::vector<DataSourceDecl>& DataSources();

}  // namespace vortaq::shell::declaracoes
