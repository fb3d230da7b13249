// Column lookup, the field callbacks through which the verifier and the
// evaluator reach a statement's columns, and the opening of its source
// tables.
//
// A source column is named by its physical position in its table (1 up);
// the verify callbacks store that position and the source table in the
// column token, the evaluate callbacks read the position from the table's
// current-record buffer. Names compare ignoring case: correlation names and
// column names under the user's locale.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_evaluate.h"
#include "library/os/paths.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"
#include "sql_internal.h"

namespace vortaq {

namespace {

TDataQuery* ClientQuery(std::intptr_t ClientData) {
  return reinterpret_cast<TDataQuery*>(ClientData);
}

// The real path of a local folder named by an engine path; empty when it
// cannot be found.
std::string RealFolder(std::string_view Folder) {
  std::string system;
  if (!EnginePathToSystemPath(Folder, system)) return {};
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(system, error);
  return error ? std::string() : real.string();
}

// Two spellings of one database: names equal ignoring case, or local
// folders that are one folder on disk (another case, "..", a link).
bool SameDatabase(std::string_view A, std::string_view B, bool Server) {
  if (AnsiCompareText(A, B) == 0) return true;
  if (Server || IsMemoryDirectory(A) || IsMemoryDirectory(B)) return false;
  const std::string a = RealFolder(A);
  return !a.empty() && a == RealFolder(B);
}

bool SameName(std::string_view A, std::string_view B) {
  return AnsiCompareText(A, B) == 0;
}

}  // namespace

TDataDirectory& TDataQuery::CoreDirectory() const {
  TStatementDirectory* view = DataDirectory();
  TDataDirectory* directory = view != nullptr ? view->CoreDirectory() : nullptr;
  if (directory == nullptr) ExecuteError("Internal error: the statement has no database");
  return *directory;
}

TDataSession& TDataQuery::CoreSession() const {
  return CoreDirectory().DataSession();
}

TSourceTable* TDataQuery::FindSourceColumn(std::string_view Qualifier, std::string_view Name,
                                           std::uint16_t& FieldNum, bool AllowEmpty) const {
  FieldNum = 0;
  const bool anyField = Name == "*" || (Name.empty() && AllowEmpty);
  for (const auto& table : FSourceTables) {
    if (!Qualifier.empty() && !SameName(table->AliasName().View(), Qualifier)) continue;
    if (anyField) return table.get();
    const std::uint16_t found = table->FindField(Name);
    if (found != 0) {
      FieldNum = found;
      return table.get();
    }
  }
  return nullptr;
}

TSourceTable* TDataQuery::FindSourceTable(std::string_view Qualifier) const {
  if (Qualifier.empty()) return MasterSourceTable();
  for (const auto& table : FSourceTables)
    if (SameName(table->AliasName().View(), Qualifier)) return table.get();
  return nullptr;
}

TResultField* TDataQuery::FindResultColumn(bool AnyColumn, std::string_view Name,
                                           std::uint16_t& ResultNum,
                                           std::string_view Qualifier) const {
  ResultNum = 0;
  for (const auto& column : FResultFields) {
    const bool considered = AnyColumn || column->FCalculationType == rcNone;
    if (!Qualifier.empty()) {
      if (considered && SameName(column->FAliasName.View(), Qualifier) &&
          SameName(column->FieldName().View(), Name)) {
        ResultNum = column->FResultNum;
        return column.get();
      }
      continue;
    }
    if ((considered && SameName(column->FieldName().View(), Name)) ||
        SameName(column->FResultName.View(), Name)) {
      ResultNum = column->FResultNum;
      return column.get();
    }
  }
  return nullptr;
}

bool TDataQuery::VerifySourceFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken) {
  TDataQuery* query = dynamic_cast<TDataQuery*>(FieldToken->SourceObject);
  if (query == nullptr) query = ClientQuery(ClientData);
  std::uint16_t fieldNum = 0;
  TSourceTable* table = query->FindSourceColumn(FieldToken->SourceAlias.View(),
                                                FieldToken->FieldName.View(), fieldNum, false);
  if (table == nullptr || fieldNum == 0) return false;
  const TFieldDefinition& field = *table->FDataCursor->GetPhysicalFieldDefinitionByNumber(fieldNum);
  FieldToken->DataSource = table;
  FieldToken->FieldNumber = fieldNum;
  FieldToken->SourceAlias.Assign(table->AliasName().View());
  FieldToken->DataType = field.DataType;
  FieldToken->SubType = field.SubType;
  FieldToken->SetDataSize(field.DataSize);
  FieldToken->DataDecimals = field.DataDecimals;
  // Read straight from the table's current record as the evaluate callback
  // reads it (ReadFieldIntoToken); a BLOB's contents lie elsewhere.
  if (field.DataType != ftBlob && !IsSystemFieldNum(fieldNum)) {
    TExpFieldBinding& binding = FieldToken->FieldBinding;
    binding.Form = field.DataType == ftString ? efText : efValue;
    binding.FieldNumber = fieldNum;
    binding.Offset = field.Offset;
    binding.Size = field.DataSize;
    binding.Callback = &TDataQuery::EvaluateSourceFieldCallback;
    binding.Owner = reinterpret_cast<std::intptr_t>(FieldToken->DataSource);
    binding.Record = &table->FCurRecordBuffer;
  }
  return true;
}

// VerifyConditionFieldCallback is with the IN sub-selects (execute/sub_selects.cpp).

bool TDataQuery::EvaluateSourceFieldCallback(std::intptr_t /*ClientData*/,
                                             const std::uint8_t* /*RecordData*/,
                                             TExpToken* FieldToken) {
  auto* table = dynamic_cast<TSourceTable*>(FieldToken->DataSource);
  if (table == nullptr || table->FDataCursor == nullptr || table->FCurRecordBuffer == nullptr) {
    FieldToken->IsNull = true;
    return true;
  }
  ReadFieldIntoToken(*table->FDataCursor, FieldToken->FieldNumber, table->FCurRecordBuffer.get(),
                     *FieldToken);
  return true;
}

bool TDataQuery::EvaluateResultFieldCallback(std::intptr_t ClientData,
                                             const std::uint8_t* RecordData,
                                             TExpToken* FieldToken) {
  TDataQuery* query = ClientQuery(ClientData);
  if (query->FResultTable == nullptr || RecordData == nullptr) {
    FieldToken->IsNull = true;
    return true;
  }
  ReadFieldIntoToken(*query->FResultTable, FieldToken->FieldNumber, RecordData, *FieldToken);
  return true;
}

void TDataQuery::EvaluateSourceRow(TExpToken* Tree) {
  EvaluateExpToken(Tree, nullptr, reinterpret_cast<std::intptr_t>(this),
                   &TDataQuery::EvaluateSourceFieldCallback, FLocaleID);
}

void TDataQuery::OpenSourceTables() {
  // Preparing and reading joins walk the tables' join tree, whose depth and
  // the graph queries' cost grow with the tables of the statement: the
  // bound holds before any table is opened.
  if (FSourceTables.size() > kMaxSourceTables) {
    const TSourceTable& extra = *FSourceTables[kMaxSourceTables];
    Verifier().GeneralError(extra.FLine, extra.FColumn,
                            "Too many tables in the statement (at most " +
                                std::to_string(kMaxSourceTables) + ")");
  }
  for (std::size_t i = 0; i < FSourceTables.size(); ++i) {
    TSourceTable& table = *FSourceTables[i];
    table.FJoinOrder = static_cast<std::uint16_t>(i + 1);
    table.Open(FWantLiveResult);
    if (i == 0 && !FLocaleIDSet) FLocaleID = table.FDataCursor->LocaleID();
  }
}

bool TDataQuery::IsSourceTable(const TSourceTable& Table) const {
  const TStatementDirectory* view = DataDirectory();
  const bool server = view != nullptr && view->IsServerSession();
  for (const auto& source : FSourceTables) {
    if (AnsiCompareText(source->TableName().View(), Table.TableName().View()) != 0) continue;
    if (SameDatabase(source->DirectoryName().View(), Table.DirectoryName().View(), server))
      return true;
  }
  return false;
}

void TDataQuery::OpenExtraTables() {
  for (const auto& table : FExtraTables)
    if (!table->CursorOpen()) table->Open(false);
}

void TDataQuery::InitializeSourceBuffers() {
  for (const auto& table : FSourceTables) table->InitializeCurRecordBuffer();
}

}  // namespace vortaq
