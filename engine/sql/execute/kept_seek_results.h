// Lets the joins through a unique key keep what each outer value found for
// the length of one generation under the statement's read locks (only
// there does a table stay as it was through the walk); switched off again
// at its end, also on failure.
#pragma once

#include <memory>
#include <vector>

#include "sql/statements/data_query.h"

namespace vortaq {

class TKeptSeekResults {
 public:
  TKeptSeekResults(const std::vector<std::unique_ptr<TSourceTable>>& Tables, bool On)
      : FTables(Tables), FOn(On) {
    if (FOn)
      for (const auto& table : FTables) table->KeepSeekResults(true);
  }
  ~TKeptSeekResults() {
    if (FOn)
      for (const auto& table : FTables) table->KeepSeekResults(false);
  }
  TKeptSeekResults(const TKeptSeekResults&) = delete;
  TKeptSeekResults& operator=(const TKeptSeekResults&) = delete;

 private:
  const std::vector<std::unique_ptr<TSourceTable>>& FTables;
  bool FOn;
};

}  // namespace vortaq
