// A small in-memory table for the dataset tests: codigo (integer), nome
// (text of 20) and valor (float), created open, with helpers to fill it and
// to read the codes in view order.
#pragma once

#include <string>
#include <vector>

#include "db/memory/client_data_set.h"

namespace vortaq::db::testing {

inline void MakeTable(TClientDataSet& ds) {
  ds.FieldDefs().Add("codigo", ftInteger);
  ds.FieldDefs().Add("nome", ftString, 20);
  ds.FieldDefs().Add("valor", ftFloat);
  ds.CreateDataSet();
}

inline void AddRow(TClientDataSet& ds, int codigo, const std::string& nome, double valor = 0) {
  ds.Append();
  ds.FieldByName("codigo")->SetAsInteger(codigo);
  ds.FieldByName("nome")->SetAsString(nome);
  ds.FieldByName("valor")->SetAsFloat(valor);
  ds.Post();
}

// The codes of the view, first to last; the position is left on the last.
inline std::vector<int> Codes(TClientDataSet& ds) {
  std::vector<int> codes;
  for (ds.First(); !ds.Eof(); ds.Next()) codes.push_back(ds.FieldByName("codigo")->AsInteger());
  return codes;
}

}  // namespace vortaq::db::testing
