// TVORTAQDBDataSet: the binding of a dataset to its database by name and
// the use flags that hold the database open (invariants in
// vortaq_db_dataset.h).
#include "components/datasets/vortaq_db_dataset.h"

#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/component_messages.h"
#include "components/sessions/vortaq_session.h"
#include "db/classes/exceptions.h"
#include "library/text/path_routines.h"

namespace vortaq::components {

TVORTAQDBDataSet::~TVORTAQDBDataSet() {
  Destroying();
  Close();
  // Whatever a failed operation could not clear goes with the dataset.
  if (FDBFlags != 0) {
    // Collapsing the flags to bit 0 lets the single clear below bring them to zero whichever bits
    // were left: flags of 5 become 1, and clearing bit 0 gives 0, the state in which the database
    // is let go.
    FDBFlags = 1;
    // An exception that left a destructor would end the program, so it stops here.
    try {
      SetDatabaseUseFlag(0, false);
    } catch (...) {
    }
  }
}

// The value is cut to 255 bytes and its slashes converted before the comparison, so "a/b" counts
// as no change when "a\b" is stored.
void TVORTAQDBDataSet::SetDatabaseName(const std::string& Value) {
  std::string name = SlashesToBackslashes(Value.substr(0, 255));
  if (name == FDatabaseName) return;
  CheckInactive();
  // An inactive dataset may still hold the database through another use flag, and FDatabase would
  // then belong to the old name.
  if (FDatabase != nullptr) db::DatabaseError(std::string(msg::kDatabaseOpen), this);
  FDatabaseName = std::move(name);
  DataEvent(db::dePropertyChange, 0);
}

void TVORTAQDBDataSet::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  DataEvent(db::dePropertyChange, 0);
}

TDataDirectory* TVORTAQDBDataSet::DBHandle() const {
  return FDatabase != nullptr ? FDatabase->Handle() : nullptr;
}

// The session of the held database wins over the one found by name. The result is null when the
// default session is missing too.
TVORTAQSession* TVORTAQDBDataSet::DBSession() const {
  if (FDatabase != nullptr) return FDatabase->Session();
  TVORTAQEngine* engine = GetEngineComponent();
  if (engine != nullptr)
    if (TVORTAQSession* named = engine->FindSession(FSessionName)) return named;
  return GetDefaultSession();
}

// Each bit of FDBFlags is one use of the database: the first bit set opens it, the last one
// cleared closes it. The result is the bit's earlier state. Flag is masked to 0..15, so 16 means
// bit 0 again.
bool TVORTAQDBDataSet::SetDatabaseUseFlag(int Flag, bool Value) {
  const auto bit = static_cast<std::uint16_t>(1u << (Flag & 15));
  const bool previous = (FDBFlags & bit) != 0;
  if (Value) {
    if (previous) return previous;
    if (FDBFlags == 0) {
      ResolveDatabaseSession();
      TVORTAQDatabase* database = OpenDatabase();
      try {
        database->RegisterClient(this);
      } catch (...) {
        // FDatabase and the flags are still unset here, so after this close a later attempt starts
        // afresh.
        CloseDatabase(database);
        throw;
      }
      FDatabase = database;
      FDatabase->FreeNotification(this);
    }
    FDBFlags = static_cast<std::uint16_t>(FDBFlags | bit);
    return previous;
  }
  if (!previous) return previous;
  FDBFlags = static_cast<std::uint16_t>(FDBFlags & ~bit);
  if (FDBFlags == 0 && FDatabase != nullptr) {
    TVORTAQDatabase* database = FDatabase;
    // The pointer goes first, so a call back into this dataset from the steps below finds it
    // already detached.
    FDatabase = nullptr;
    database->RemoveFreeNotification(this);
    database->UnRegisterClient(this);
    CloseDatabase(database);
  }
  return previous;
}

// Runs before OpenDatabase, which looks only in the named session. It acts when that session lacks
// the database but the default session has one of that name.
void TVORTAQDBDataSet::ResolveDatabaseSession() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TVORTAQEngine* engine = GetEngineComponent();
  if (engine == nullptr) return;
  TVORTAQSession* session = engine->FindSession(FSessionName);
  if (session == nullptr || session->FindDatabase(FDatabaseName) != nullptr) return;
  TVORTAQSession* defaultSession = GetDefaultSession();
  if (defaultSession == nullptr || defaultSession == session) return;
  if (TVORTAQDatabase* database = defaultSession->FindDatabase(FDatabaseName))
    database->ResolveSession(true);
}

TVORTAQDatabase* TVORTAQDBDataSet::OpenDatabase() {
  TVORTAQEngine* engine = GetEngineComponent();
  if (engine == nullptr) db::DatabaseError(std::string(msg::kNoEngine), this);
  return engine->GetSession(FSessionName)->OpenDatabase(FDatabaseName);
}

void TVORTAQDBDataSet::CloseDatabase(TVORTAQDatabase* Database) {
  if (Database != nullptr && Database->Session() != nullptr)
    Database->Session()->CloseDatabase(Database);
}

void TVORTAQDBDataSet::OpenCursor(bool InfoQuery) {
  SetDatabaseUseFlag(0, true);
  TVORTAQDataSet::OpenCursor(InfoQuery);
}

// The use flag is cleared after the base class has closed its cursor, and also when that close
// throws.
void TVORTAQDBDataSet::CloseCursor() {
  try {
    TVORTAQDataSet::CloseCursor();
  } catch (...) {
    SetDatabaseUseFlag(0, false);
    throw;
  }
  SetDatabaseUseFlag(0, false);
}

void TVORTAQDBDataSet::Notification(db::TComponent* Component, db::TOperation Operation) {
  TVORTAQDataSet::Notification(Component, Operation);
  if (Operation == db::opRemove && Component == FDatabase) {
    // The database is going away by itself, so it is neither unregistered nor closed; zero flags
    // make the next use open one again.
    FDatabase = nullptr;
    FDBFlags = 0;
  }
}

}  // namespace vortaq::components
