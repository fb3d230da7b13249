// The statement's view of a database of the engine core.
#include "sql/statements/core_statement_directory.h"

#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

void TCoreStatementDirectory::AddQueryStatement(TQueryStatement* Statement) {
  FDirectory.AddQueryStatement(Statement);
}

// Being noexcept, this ends the program if an exception leaves the directory's call.
void TCoreStatementDirectory::RemoveQueryStatement(TQueryStatement* Statement) noexcept {
  FDirectory.RemoveQueryStatement(Statement);
}

std::string TCoreStatementDirectory::ProperDataDirectoryName() const {
  return FDirectory.ProperDataDirectoryName();
}

std::string TCoreStatementDirectory::DirectoryName() const {
  return FDirectory.Name();
}

// For a table named without a folder, TSourceTable::SetTableName uses this path in a local session
// on disk, and DirectoryName on a server.
std::string TCoreStatementDirectory::DirectoryPath() const {
  return FDirectory.Directory();
}

bool TCoreStatementDirectory::InMemory() const {
  return FDirectory.InMemory();
}

bool TCoreStatementDirectory::IsRemote() const {
  return FDirectory.IsRemote();
}

bool TCoreStatementDirectory::IsServerSession() const {
  return FDirectory.DataSession().IsServer();
}

// The session receives the right as a bare number, so the values of TDatabaseRight must fit in
// eight bits and agree with what DoCheckRights expects.
void TCoreStatementDirectory::CheckRights(TDatabaseRight Right) {
  FDirectory.DataSession().DoCheckRights(&FDirectory, static_cast<std::uint8_t>(Right));
}

}  // namespace vortaq
