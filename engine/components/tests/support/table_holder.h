// Another workstation holding a table: a forked child that binds the
// database as Place does, opens Table of "Loja" exclusively, tells the
// parent, and keeps it until Release. Nothing of the caller's may be open
// when it is made; the child starts and ends the components unit itself.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "components/databases/vortaq_database.h"

namespace vortaq::components::testing {

class TTableHolder {
 public:
  TTableHolder(const std::function<void(TVORTAQDatabase&)>& Place, const std::string& Table);
  // Releases a table still held.
  ~TTableHolder();
  TTableHolder(const TTableHolder&) = delete;
  TTableHolder& operator=(const TTableHolder&) = delete;

  // Whether the child holds the table now.
  bool Holding() const { return holding_; }
  // Lets the table go; the child's exit status (0 when all went well).
  int Release();

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
  int status_ = -1;
};

}  // namespace vortaq::components::testing
