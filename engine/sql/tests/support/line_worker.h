// Another process, forked while the test's own holds nothing open, that
// answers lines told to it through a pipe: each line with a database of its
// own (a TProcessDatabase on Folder and Private, opened for that line), so
// that it reads as a process that never saw the tables before. What it
// answers is what Answer returns for the line; an exception answers
// "failed: ..." and makes the process end with 1, which the destructor
// checks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/process_database.h"

namespace vortaq::testing {

class TLineWorker {
 public:
  using TAnswer = std::function<std::string(TProcessDatabase& Db, const std::string& Line)>;
  TLineWorker(const std::string& Folder, const std::string& Private, const TAnswer& Answer);
  ~TLineWorker();
  TLineWorker(const TLineWorker&) = delete;
  TLineWorker& operator=(const TLineWorker&) = delete;

  // The worker's answer to Line, its end mark left out.
  std::string Ask(const std::string& Line);

 private:
  void Tell(const std::string& Line);

  pid_t FPid = -1;
  int FTo = -1;
  int FFrom = -1;
};

}  // namespace vortaq::testing
