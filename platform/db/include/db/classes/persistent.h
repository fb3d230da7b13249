// TPersistent: an object whose state can be copied from another with
// Assign. A class takes what it knows in Assign and otherwise asks the
// source to write itself into the destination (AssignTo); when neither
// knows the pair, EConvertError "Cannot assign a <source> to a <dest>".
#pragma once

#include "db/classes/object.h"

namespace vortaq::db {

class TPersistent : public TObject {
 public:
  std::string ClassName() const override { return "TPersistent"; }

  virtual void Assign(const TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  // Lets subclasses forward AssignTo of another object.
  static void CallAssignTo(const TPersistent* source, TPersistent* dest) { source->AssignTo(dest); }
};

}  // namespace vortaq::db
