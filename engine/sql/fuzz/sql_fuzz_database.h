// The small database the SQL fuzzer runs statements in: a few tables on
// disk, in a scratch folder of the system's temporary folder, with
// integers, floats, texts, memos, a decimal, a date, a time, a Boolean and
// NULLs, named as the statement generator names its tables and columns:
//
//   t          k INTEGER (primary key), a INTEGER, b VARCHAR(20), c MEMO,
//              Total FLOAT, [first name] VARCHAR(20); 5 rows (1e200 and
//              -1.0 among the floats, an empty memo and two null ones)
//   u          k INTEGER, a FLOAT, b INTEGER (index ByB), c VARCHAR(10);
//              4 rows, a key twice, 1e300 and -4.0 among the floats
//   orders     k INTEGER, a DECIMAL(10,2), b DATE, c TIME, [first name]
//              VARCHAR(20), Total FLOAT; 3 rows
//   my table   a INTEGER, b MEMO, c BOOLEAN; 2 rows
//
// The tables are made once per process, by SQL, into a template folder.
// Each statement runs in a working copy of it, in a session of its own
// with a private folder of its own. Whatever a statement may have changed
// (anything but a SELECT without INTO), the next one gets a fresh copy in
// a fresh session, so every statement sees the same database. The
// folders go when the process ends.
#pragma once

#include <string>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"

namespace vortaq {

class TFuzzDatabase {
 public:
  // The process's one database.
  static TFuzzDatabase& Instance();

  // The database in its fixed state; nullptr when its folders could not
  // be made.
  TDataDirectory* Fresh();
  // The next Fresh makes a new copy.
  void Changed() { FChanged = true; }
  // The system path of the working copy; statements run with it as the
  // process's current folder, so that a file named without a folder
  // (EXPORT TABLE t TO out) goes there.
  const std::string& WorkFolder() const { return FWork; }

  TFuzzDatabase(const TFuzzDatabase&) = delete;
  TFuzzDatabase& operator=(const TFuzzDatabase&) = delete;

 private:
  TFuzzDatabase();
  ~TFuzzDatabase();
  void Open();
  void Close();
  void Build();

  TDataEngine* FEngine = nullptr;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  // System paths ("/") of the template, the working copy and the private
  // folder; empty when they could not be made.
  std::string FTemplate;
  std::string FWork;
  std::string FPrivate;
  bool FChanged = true;
};

}  // namespace vortaq
