// What the table component tests share: a table component on the test
// database "Loja", and a dataset's integer column read as it walks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"

namespace vortaq::components::testing {

// A table component named Name on the database "Loja", not yet open.
inline std::unique_ptr<TVORTAQTable> LojaTable(const std::string& Name) {
  auto table = std::make_unique<TVORTAQTable>(nullptr);
  table->SetDatabaseName("Loja");
  table->SetTableName(Name);
  return table;
}

// The values of the integer field Field of every row, from the first, in
// the dataset's order.
inline std::vector<int> IntegerValues(db::TDataSet& Data, const std::string& Field) {
  std::vector<int> values;
  Data.First();
  while (!Data.Eof()) {
    values.push_back(Data.FieldByName(Field)->AsInteger());
    Data.Next();
  }
  return values;
}

}  // namespace vortaq::components::testing
