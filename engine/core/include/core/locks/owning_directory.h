// TOwningDirectory: a database directory as its lock file and its shared
// tables see it.
//
// The directory of a session (a folder on disk, the in-memory database or
// a database of a server) owns one lock file object and the shared table
// objects of its open tables. They call back into it only through this
// role: for its session, its folder, its name in messages, whether it
// keeps tables open, its lock file and the names of the tables it holds.
// The directory itself is built on the layers above; neither the lock file
// nor a table ever owns, frees or outlives it.
#pragma once

#include <string>
#include <vector>

namespace vortaq {

class TDataSession;
class TDataDirectoryLocks;

class TOwningDirectory {
 public:
  virtual ~TOwningDirectory() = default;

  // The session that opened the directory.
  virtual TDataSession& DataSession() const = 0;
  // The folder path ending with "\"; empty for the in-memory database.
  virtual std::string Directory() const = 0;
  // The in-memory database: its files live in the engine's in-memory
  // registry.
  virtual bool InMemory() const = 0;
  // The name that messages give the database.
  virtual std::string ProperDataDirectoryName() const = 0;
  // Tables stay open when their last cursor closes.
  virtual bool KeepTablesOpen() const = 0;
  // The folder's lock file; null for a directory of a remote session.
  virtual TDataDirectoryLocks* Locks() const = 0;
  // Clears the list and fills it with the names of the directory's tables,
  // without extensions, in the order the folder lists them.
  virtual void ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory) = 0;
};

}  // namespace vortaq
