// TVORTAQDBDataSet: a dataset bound by name to a database component of a
// session component (DatabaseName, SessionName); the table and the query
// components derive from it.
//
// USE FLAGS. FDBFlags holds the reasons (0..15) for which the dataset has
// its database open: 0 its cursor is open; 3 a table-level operation or a
// property read of a closed table; 4 building field definitions; 5 index
// definitions and maintenance; 6 a provider transaction or statement; the
// query uses further ones of its own. Invariants:
//   1. FDatabase is set exactly while at least one flag is set.
//   2. The first flag set binds the database (the session's OpenDatabase,
//      one use counted, the dataset registered as its client); the last
//      flag cleared unregisters and hands it back (CloseDatabase).
//   3. Binding that fails leaves no flag set and FDatabase nullptr.
// Callers clear what they set on every path, failures included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/datasets/vortaq_dataset.h"

namespace vortaq::components {

class TVORTAQDatabase;
class TVORTAQParams;
class TVORTAQQuery;
class TVORTAQSession;

class TVORTAQDBDataSet : public TVORTAQDataSet {
 public:
  explicit TVORTAQDBDataSet(db::TComponent* Owner) : TVORTAQDataSet(Owner) {}
  ~TVORTAQDBDataSet() override;
  std::string ClassName() const override { return "TVORTAQDBDataSet"; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  // Cut to 255 characters, "/" read as "\"; a change needs an inactive
  // dataset and a database not in use.
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);

  // The database in use, or nullptr.
  TVORTAQDatabase* Database() const { return FDatabase; }
  // Its engine directory, or nullptr.
  TDataDirectory* DBHandle() const;
  // The database's session when one is in use, else the session named
  // SessionName, else the default session.
  TVORTAQSession* DBSession() const;
  std::uint16_t DBFlags() const { return FDBFlags; }

  // Provider support (datasets/provider_support.cpp): what a dataset
  // provider asks of its source. Transactions and statements run under
  // use flag 6, which is released on every path.
  bool PSIsSQLBased() const { return false; }
  std::string PSGetQuoteChar() const { return "\""; }
  // True when the session named SessionName has a database component
  // named DatabaseName whose transaction is active.
  bool PSInTransaction() const;
  void PSStartTransaction();
  // Commits with a forced flush, or rolls back.
  void PSEndTransaction(bool Commit);
  // Runs SQL with a copy of Params (none when nullptr); with ResultSet the
  // caller receives the query that ran it. The rows affected.
  std::int32_t PSExecuteStatement(const std::string& SQL, const TVORTAQParams* Params,
                                  std::unique_ptr<TVORTAQQuery>* ResultSet = nullptr);
  // The framework's: no attributes of its own.
  void PSGetAttributes(db::TPacketAttributeList& List) const { (void)List; }
  // OnUpdateRecord first; else the kind's text of a TVORTAQUpdateSQL,
  // when not empty, runs as a provider statement with its parameters
  // filled from Delta (update_objects.h), and no row affected raises
  // "Record not found or changed by another user"; else false, and the
  // provider applies the change itself.
  bool PSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet& Delta) override;
  // Runs SQL with its parameters filled from Delta; the rows affected.
  std::int32_t ExecuteUpdateSQL(const std::string& SQL, db::TDataSet& Delta);

  // Closes the dataset; the database calls it when it disconnects.
  virtual void CloseByDatabase() { Close(); }
  // Sets or clears one flag (0..15); the flag's previous state.
  virtual bool SetDatabaseUseFlag(int Flag, bool Value);

 protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // The database named DatabaseName in the session named SessionName.
  virtual TVORTAQDatabase* OpenDatabase();
  virtual void CloseDatabase(TVORTAQDatabase* Database);
  void Notification(db::TComponent* Component, db::TOperation Operation) override;

 private:
  // A database component of that name in the default session moves to
  // the named session when that session has none of the name.
  void ResolveDatabaseSession();

  std::uint16_t FDBFlags = 0;
  TVORTAQDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
};

}  // namespace vortaq::components
