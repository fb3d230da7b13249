// The objects a database directory lists but does not define: the cursors
// and the SQL statements opened in it, as roles their own layers implement.
//
// A cursor or statement adds itself to its directory when it is made and
// removes itself when it is freed. A directory that is freed frees what is
// still listed, first the statements, then the cursors, by destroying the
// first listed one until its list is empty; the destructor's removal is
// what empties the list.
#pragma once

#include "core/engine/callbacks.h"

namespace vortaq {

class TDirectoryCursor {
 public:
  virtual ~TDirectoryCursor() = default;
  // Gives the cursor's progress, log and data-lost callbacks the new
  // client value.
  virtual void CheckCallbacks(TClientData NewClientData) = 0;
};

class TDirectoryStatement {
 public:
  virtual ~TDirectoryStatement() = default;
  // Gives the statement's callbacks the new client value.
  virtual void CheckCallbacks(TClientData NewClientData) = 0;
};

}  // namespace vortaq
