// Provider support and update objects of the datasets (contracts in
// vortaq_dataset.h, vortaq_db_dataset.h and update_objects.h).
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "components/databases/vortaq_database.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/engine_errors.h"
#include "components/params/vortaq_params.h"
#include "components/queries/vortaq_query.h"
#include "components/sessions/vortaq_session.h"
#include "db/classes/messages.h"
#include "db/fields/field.h"
#include "db/values/engine_text.h"

namespace vortaq::components {

// Use flag 6: a provider transaction or statement.
constexpr int kProviderFlag = 6;

namespace {

constexpr std::string_view kOldPrefix = "OLD_";

// Ignores case: "old_Name" and "OLD_Name" both match, while "OLD" fails on its length before any
// character is compared. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
bool HasOldPrefix(const std::string& Name) {
  if (Name.size() < kOldPrefix.size()) return false;
  for (std::size_t i = 0; i < kOldPrefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Name[i])) != kOldPrefix[i]) return false;
  return true;
}

}  // namespace

// --- Update objects --------------------------------------------------------------------

void TVORTAQDataSet::SetUpdateObject(TVORTAQDataSetUpdateObject* Value) {
  // Assigning the same object again must change nothing; otherwise the link would be taken down
  // and rebuilt.
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr) {
    // The back link is cleared only if it still points here, so an object that already belongs to
    // another dataset keeps its new owner.
    if (FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
    FUpdateObject->RemoveFreeNotification(this);
  }
  FUpdateObject = Value;
  if (Value == nullptr) return;
  Value->FreeNotification(this);
  TVORTAQDataSet* previous = Value->GetDataSet();
  // An update object serves one dataset at a time. If it belonged to B and is now given to A, B's
  // own setter clears both directions of the old link first, and the line after it then records A
  // as the owner.
  if (previous != nullptr && previous != this) previous->SetUpdateObject(nullptr);
  Value->SetDataSet(this);
}

// The update object is going away, so the pointer is just dropped, with no call on the object;
// keeping it would leave the dataset with a dangling pointer.
void TVORTAQDataSet::Notification(db::TComponent* Component, db::TOperation Operation) {
  TVORTAQBaseDataSet::Notification(Component, Operation);
  if (Operation == db::opRemove && Component != nullptr && Component == FUpdateObject)
    FUpdateObject = nullptr;
}

void TVORTAQUpdateSQL::Apply(db::TUpdateKind UpdateKind) {
  auto* dataset = dynamic_cast<TVORTAQDBDataSet*>(FDataSet);
  // A dataset of another class, no dataset at all or an empty statement for this kind of update
  // makes the call do nothing. The parameter values come from the dataset itself, and the affected
  // row count is not looked at here.
  if (dataset == nullptr || FSQL[UpdateKind].empty()) return;
  dataset->ExecuteUpdateSQL(FSQL[UpdateKind], *dataset);
}

// --- Provider slots of every dataset ---------------------------------------------------

std::unique_ptr<db::EUpdateError> TVORTAQDataSet::PSGetUpdateException(
    std::exception_ptr E, const db::EUpdateError* Prev) const {
  // Rethrowing is how the real type behind an exception_ptr is found. An engine error keeps its
  // code, with the previous error's code or 0 beside it; a null pointer or another type falls
  // through to the default conversion.
  try {
    if (E) std::rethrow_exception(E);
  } catch (const EVORTAQEngineError& error) {
    return std::make_unique<db::EUpdateError>(error.what(), std::string(), error.ErrorCode(),
                                              Prev != nullptr ? Prev->ErrorCode() : 0, E);
  } catch (...) {
  }
  return db::PSDefaultUpdateException(E, Prev);
}

void TVORTAQDataSet::PSReset() {
  if (FHandle != nullptr) FHandle->Refresh();
}

bool TVORTAQDataSet::PSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet& Delta) {
  if (!OnUpdateRecord) return false;
  // Starts as a failure, so a handler that leaves the action alone counts as not having applied
  // the record.
  db::TUpdateAction action = db::uaFail;
  OnUpdateRecord(&Delta, UpdateKind, action);
  return action == db::uaApplied;
}

// --- Provider slots of the database datasets -------------------------------------------

bool TVORTAQDBDataSet::PSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet& Delta) {
  // The event handler gets the first chance, then the SQL of the update object. False tells the
  // caller that neither of them applied the record.
  if (TVORTAQDataSet::PSUpdateRecord(UpdateKind, Delta)) return true;
  const auto* updateSQL = dynamic_cast<const TVORTAQUpdateSQL*>(FUpdateObject);
  if (updateSQL == nullptr || updateSQL->SQL(UpdateKind).empty()) return false;
  // Zero affected rows means the statement no longer found its record, which is reported as a
  // record changed by someone else.
  if (ExecuteUpdateSQL(updateSQL->SQL(UpdateKind), Delta) == 0)
    db::DatabaseError(std::string(db::msg::kRecordChanged));
  return true;
}

std::int32_t TVORTAQDBDataSet::ExecuteUpdateSQL(const std::string& SQL, db::TDataSet& Delta) {
  TVORTAQParams params;
  std::int32_t position = 1, startColumn = 1, startLine = 1, column = 1, line = 1;
  std::string statement;
  // Parsing serves to collect the parameter names; the statement text it produces is not used, and
  // the original SQL is what gets executed below.
  params.ParseSQL(db::ToEngineText(SQL), position, statement, true, startColumn, startLine, column,
                  line);
  for (int i = 0; i < params.Count(); ++i) {
    TVORTAQParam* param = params[i];
    const std::string& name = param->Name();
    if (HasOldPrefix(name)) {
      // OLD_Name looks up the field Name and sends the value it had before the change, which is
      // what a WHERE clause needs to find the row.
      if (db::TField* field = Delta.FindField(name.substr(kOldPrefix.size())))
        param->AssignFieldValue(*field, field->OldValue());
      continue;
    }
    db::TField* field = Delta.FindField(name);
    if (field == nullptr) continue;
    db::Variant value = field->NewValue();
    // A field without a new value sends its old one, so SET Name = :Name writes back what was
    // there.
    if (value.IsEmpty()) value = field->OldValue();
    param->AssignFieldValue(*field, value);
  }
  return PSExecuteStatement(SQL, &params);
}

// Only looks things up: an engine, session or database that is not found answers false instead of
// being created.
bool TVORTAQDBDataSet::PSInTransaction() const {
  TVORTAQEngine* engine = GetEngineComponent();
  TVORTAQSession* session = engine == nullptr ? nullptr : engine->FindSession(FSessionName);
  if (session == nullptr) return false;
  TVORTAQDatabase* database = session->FindDatabase(FDatabaseName);
  return database != nullptr && database->InTransaction();
}

void TVORTAQDBDataSet::PSStartTransaction() {
  // The flag goes up before FDatabase is used and stays up after success, until PSEndTransaction
  // clears it. If the start fails, no end will follow, so it is cleared here.
  SetDatabaseUseFlag(kProviderFlag, true);
  try {
    FDatabase->StartTransaction(nullptr);
  } catch (...) {
    SetDatabaseUseFlag(kProviderFlag, false);
    throw;
  }
}

void TVORTAQDBDataSet::PSEndTransaction(bool Commit) {
  try {
    if (FDatabase != nullptr) {
      if (Commit) {
        FDatabase->Commit(true);
      } else {
        FDatabase->Rollback();
      }
    }
  } catch (...) {
    // A failed commit or rollback still gives up the flag; otherwise the dataset would go on
    // holding the database.
    SetDatabaseUseFlag(kProviderFlag, false);
    throw;
  }
  SetDatabaseUseFlag(kProviderFlag, false);
}

std::int32_t TVORTAQDBDataSet::PSExecuteStatement(const std::string& SQL,
                                                  const TVORTAQParams* Params,
                                                  std::unique_ptr<TVORTAQQuery>* ResultSet) {
  // The result tells whether the flag was already up. Inside a provider transaction it was, so
  // this call leaves it up; a statement on its own lowers it again on both exits.
  const bool wasSet = SetDatabaseUseFlag(kProviderFlag, true);
  std::int32_t rows = 0;
  try {
    std::unique_ptr<TVORTAQParams> copy;
    if (Params != nullptr && Params->Count() > 0) {
      // Execute works on a copy, so the caller's const parameters stay untouched.
      copy = std::make_unique<TVORTAQParams>();
      copy->Assign(Params);
    }
    TVORTAQQuery* query = nullptr;
    if (ResultSet != nullptr) {
      *ResultSet = std::make_unique<TVORTAQQuery>(nullptr);
      // The caller owns the query through ResultSet and keeps it even when Execute throws.
      query = ResultSet->get();
    }
    rows = FDatabase->Execute(SQL, copy.get(), query);
  } catch (...) {
    if (!wasSet) SetDatabaseUseFlag(kProviderFlag, false);
    throw;
  }
  if (!wasSet) SetDatabaseUseFlag(kProviderFlag, false);
  return rows;
}

}  // namespace vortaq::components
