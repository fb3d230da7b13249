#include <memory>
#include <string>

#include "components/databases/vortaq_database.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/queries/vortaq_query.h"
#include "components/sessions/vortaq_session.h"

namespace vortaq::components {

// Use flag 6: a provider transaction or statement.
constexpr int kProviderFlag = 6;

bool TVORTAQDBDataSet::PSInTransaction() const {
  TVORTAQEngine* engine = GetEngineComponent();
  TVORTAQSession* session = engine == nullptr ? nullptr : engine->FindSession(FSessionName);
  if (session == nullptr) return false;
  TVORTAQDatabase* database = session->FindDatabase(FDatabaseName);
  return database != nullptr && database->InTransaction();
}

void TVORTAQDBDataSet::PSStartTransaction() {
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
    SetDatabaseUseFlag(kProviderFlag, false);
    throw;
  }
  SetDatabaseUseFlag(kProviderFlag, false);
}

std::int32_t TVORTAQDBDataSet::PSExecuteStatement(const std::string& SQL,
                                                  const TVORTAQParams* Params,
                                                  std::unique_ptr<TVORTAQQuery>* ResultSet) {
  const bool wasSet = SetDatabaseUseFlag(kProviderFlag, true);
  std::int32_t rows = 0;
  try {
    std::unique_ptr<TVORTAQParams> copy;
    if (Params != nullptr && Params->Count() > 0) {
      copy = std::make_unique<TVORTAQParams>();
      copy->Assign(Params);
    }
    TVORTAQQuery* query = nullptr;
    if (ResultSet != nullptr) {
      *ResultSet = std::make_unique<TVORTAQQuery>(nullptr);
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
