// What a statement needs of the database it runs in.
//
// A statement handle lives in one open database of a session (a
// TDataDirectory of the engine core): the database lists the handle while
// it lives, names itself in error texts, checks the session user's rights
// and tells the statement where its tables lie. TStatementDirectory is that
// view of the database; the engine core's directory is reached through it,
// so that the statement code depends on nothing more than these calls.
//
// A directory outlives every statement listed in it. The engine core's
// directory is seen through TCoreStatementDirectory; a view without one
// (CoreDirectory nullptr) only lets statements be parsed, not prepared.
#pragma once

#include <string>

#include "sql/statements/statement_types.h"

namespace vortaq {

class TQueryStatement;
class TDataDirectory;

class TStatementDirectory {
 public:
  virtual ~TStatementDirectory() = default;

  // The directory's list of statement handles (TDataDirectory's
  // AddQueryStatement and RemoveQueryStatement). Removing a handle that is
  // not listed does nothing; neither raises.
  virtual void AddQueryStatement(TQueryStatement* Statement) = 0;
  virtual void RemoveQueryStatement(TQueryStatement* Statement) noexcept = 0;

  // The name error texts give the database (ProperDataDirectoryName).
  virtual std::string ProperDataDirectoryName() const = 0;
  // The database name and its folder with a trailing backslash (FName,
  // FDirectory).
  virtual std::string DirectoryName() const = 0;
  virtual std::string DirectoryPath() const = 0;
  // The in-memory database ("Memory").
  virtual bool InMemory() const = 0;

  // Of the directory's session: a client of a database server
  // (IsRemote), and a session that a database server runs for its clients
  // (GetIsServer), whose table names are database names, not folders.
  virtual bool IsRemote() const = 0;
  virtual bool IsServerSession() const = 0;

  // Raises the session's rights error unless its user holds Right on this
  // database (TDataSession.DoCheckRights).
  virtual void CheckRights(TDatabaseRight Right) = 0;

  // The engine core's directory behind the view; nullptr for a view that
  // stands for none, whose statements are parsed but never prepared.
  virtual TDataDirectory* CoreDirectory() const { return nullptr; }
};

}  // namespace vortaq
