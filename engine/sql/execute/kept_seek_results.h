// Lets the joins through a unique key keep what each outer value found for
// the length of one generation under the statement's read locks (only
// there does a table stay as it was through the walk), or for the walk of
// an UPDATE or DELETE over the tables it does not change; switched off
// again at its end, also on failure.
#pragma once

#include <memory>
#include <vector>

#include "sql/statements/data_query.h"

namespace vortaq {

class TKeptSeekResults {
 public:
  // Except: a table whose seeks are not kept (nullptr: none).
  TKeptSeekResults(const std::vector<std::unique_ptr<TSourceTable>>& Tables, bool On,
                   bool (*Except)(const TSourceTable&, const TSourceTable*) = nullptr,
                   const TSourceTable* Context = nullptr)
      : FTables(Tables), FOn(On), FExcept(Except), FContext(Context) {
    if (!FOn) return;
    for (const auto& table : FTables)
      if (Kept(*table)) table->KeepSeekResults(true);
  }
  ~TKeptSeekResults() {
    if (!FOn) return;
    for (const auto& table : FTables)
      if (Kept(*table)) table->KeepSeekResults(false);
  }
  TKeptSeekResults(const TKeptSeekResults&) = delete;
  TKeptSeekResults& operator=(const TKeptSeekResults&) = delete;

 private:
  bool Kept(const TSourceTable& Table) const {
    return FExcept == nullptr || !FExcept(Table, FContext);
  }

  const std::vector<std::unique_ptr<TSourceTable>>& FTables;
  bool FOn;
  bool (*FExcept)(const TSourceTable&, const TSourceTable*);
  const TSourceTable* FContext;
};

}  // namespace vortaq
