// TCoreStatementDirectory: the statement's view of an open database of the
// engine core (TDataDirectory).
//
// It lists the handle in the directory's statement list (the directory's
// statement role, TDirectoryStatement, which every TQueryStatement plays),
// names the database as the directory's messages do, and asks the session
// for rights, the server role and the remote role. It holds no state of its
// own beyond the directory, which must outlive it.
#pragma once

#include "sql/statements/statement_directory.h"

namespace vortaq {

class TCoreStatementDirectory : public TStatementDirectory {
 public:
  explicit TCoreStatementDirectory(TDataDirectory& Directory) : FDirectory(Directory) {}

  void AddQueryStatement(TQueryStatement* Statement) override;
  void RemoveQueryStatement(TQueryStatement* Statement) noexcept override;
  std::string ProperDataDirectoryName() const override;
  std::string DirectoryName() const override;
  std::string DirectoryPath() const override;
  bool InMemory() const override;
  bool IsRemote() const override;
  bool IsServerSession() const override;
  void CheckRights(TDatabaseRight Right) override;
  TDataDirectory* CoreDirectory() const override { return &FDirectory; }

 private:
  TDataDirectory& FDirectory;
};

}  // namespace vortaq
