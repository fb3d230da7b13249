// Assign and AssignTo of the framework's persistent objects.
#include "db/classes/persistent.h"

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"

namespace vortaq::db {

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  throw EConvertError(Fmt(msg::kAssignError, {"nil", ClassName()}));
}

void TPersistent::AssignTo(TPersistent* dest) const {
  throw EConvertError(Fmt(msg::kAssignError, {ClassName(), dest->ClassName()}));
}

}  // namespace vortaq::db
