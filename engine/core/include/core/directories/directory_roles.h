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
  // The session logged in again as a new server session, whose twin of
  // this cursor is gone; DirectoryReopened says whether the directory has
  // its new server handle. Never raises: a cursor that cannot be put back
  // fails its later requests with its own error.
  virtual void RestoreOnServer(bool DirectoryReopened) { (void)DirectoryReopened; }
};

class TDirectoryStatement {
 public:
  virtual ~TDirectoryStatement() = default;
  // Gives the statement's callbacks the new client value.
  virtual void CheckCallbacks(TClientData NewClientData) = 0;
  // The session logged in again as a new server session: the statement's
  // server twin is gone. Never raises.
  virtual void ServerTwinLost() {}
};

}  // namespace vortaq
