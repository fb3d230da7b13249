// A forked child holding a table exclusively (see table_holder.h).
#include "support/table_holder.h"

#include <unistd.h>

#include "components/engine/engine_unit.h"
#include "support/database_support.h"
#include "support/table_support.h"

namespace vortaq::components::testing {

TTableHolder::TTableHolder(const std::function<void(TVORTAQDatabase&)>& Place, const std::string& Table) {
  if (pipe(toParent_) != 0 || pipe(toChild_) != 0) return;
  child_ = StartChild([&] {
    InitializeComponentsUnit();
    TVORTAQDatabase database(nullptr);
    Place(database);
    auto table = LojaTable(Table);
    table->SetExclusive(true);
    table->Open();
    char c = 1;
    if (write(toParent_[1], &c, 1) != 1) return 2;
    if (read(toChild_[0], &c, 1) != 1) return 3;
    table.reset();
    FinalizeComponentsUnit();
    return 0;
  });
  close(toParent_[1]);
  close(toChild_[0]);
  char c = 0;
  holding_ = read(toParent_[0], &c, 1) == 1;
}

TTableHolder::~TTableHolder() {
  if (child_ > 0 && status_ < 0) Release();
}

int TTableHolder::Release() {
  if (child_ <= 0 || status_ >= 0) return status_;
  const char c = 'q';
  if (write(toChild_[1], &c, 1) != 1) status_ = 4;
  const int finished = FinishChild(child_);
  if (status_ < 0) status_ = finished;
  close(toParent_[0]);
  close(toChild_[1]);
  holding_ = false;
  return status_;
}

}  // namespace vortaq::components::testing
