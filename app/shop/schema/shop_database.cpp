// A folder opened as a database of the default session, and SQL on it.
#include "shop/schema/shop_database.h"

#include <atomic>
#include <charconv>
#include <exception>

#include "components/databases/vortaq_database.h"
#include "components/queries/vortaq_query.h"
#include "cursor/cursor/data_cursor.h"
#include "db/fields/field.h"
#include "db/values/engine_text.h"

namespace vortaq::shop {
namespace {

// The counter is atomic and steps before it is read: the first name is "shop_1", and no two
// objects in the process share one, even on the same folder or from several threads.
std::string UniqueName() {
  static std::atomic<int> next{0};
  return "shop_" + std::to_string(++next);
}

// With no precision given, to_chars writes the fewest digits that read back as the same double, so
// 0.1 stays "0.1". It adds no terminator, hence the end taken from result.ptr.
std::string ShortestText(double Value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, Value);
  return std::string(text, result.ptr);
}

}  // namespace

ShopDatabase::ShopDatabase(const std::string& Folder) : folder_(Folder), name_(UniqueName()) {
  database_ = std::make_unique<components::TVORTAQDatabase>(nullptr);
  database_->SetDatabaseName(name_);
  database_->SetDirectory(Folder);
  database_->Open();
}

ShopDatabase::~ShopDatabase() { database_.reset(); }

// The query comes back unexecuted and finds its database by name, so use it while this object is
// alive.
std::unique_ptr<components::TVORTAQQuery> ShopDatabase::Query(const std::string& Sql) {
  auto query = std::make_unique<components::TVORTAQQuery>(nullptr);
  query->SetDatabaseName(name_);
  // The application's texts hold no parameters; a ":" in a value is text.
  query->SetParamCheck(false);
  query->SetSQLText(Sql);
  return query;
}

void ShopDatabase::Run(const std::string& Sql) {
  auto query = Query(Sql);
  query->ExecSQL();
  if (query->Active()) query->Close();
}

void ShopDatabase::RunInTransaction(const std::string& Sql) {
  database_->StartTransaction();
  try {
    Run(Sql);
  } catch (...) {
    // The failing statement may already have ended the transaction, so a rollback is asked for
    // only while one is open; the first error then goes on to the caller.
    if (database_->InTransaction()) database_->Rollback();
    throw;
  }
  database_->Commit(true);
}

// One line per row, fields parted by "|": the values 1, null and 0.5 give "1|NULL|0.5". No rows
// give an empty text.
std::string ShopDatabase::Dump(const std::string& Select) {
  auto query = Query(Select);
  query->Open();
  std::string out;
  for (query->First(); !query->Eof(); query->Next()) {
    const auto& fields = query->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
      const db::TField* field = fields[i];
      if (i > 0) out += '|';
      if (field->IsNull())
        out += "NULL";
      else if (field->DataType() == db::ftFloat)
        out += ShortestText(field->AsFloat());
      else
        out += field->AsString();
    }
    out += '\n';
  }
  query->Close();
  return out;
}

// Only the first field of the first row counts; no row and a null both give 0.
double ShopDatabase::Number(const std::string& Select) {
  auto query = Query(Select);
  query->Open();
  double value = 0;
  if (!query->Eof() && !query->Fields()[0]->IsNull()) value = query->Fields()[0]->AsFloat();
  query->Close();
  return value;
}

bool ShopDatabase::HasTable(const std::string& Table) {
  TDataCursor cursor(*database_->Handle());
  cursor.SetTableName(db::ToEngineText(Table));
  try {
    cursor.OpenCursor();
  } catch (const std::exception&) {
    return false;
  }
  cursor.CloseCursor(false);
  return true;
}

std::vector<std::string> ShopDatabase::IndexNames(const std::string& Table) {
  TDataCursor cursor(*database_->Handle());
  cursor.SetTableName(db::ToEngineText(Table));
  cursor.OpenCursor();
  std::vector<std::string> names;
  // An empty name stands for the primary index, as in the schema's own lists; one the engine made
  // by itself is left out.
  if (!cursor.GetAutoPrimaryIndex()) names.push_back("");
  for (std::uint8_t i = 1; i <= cursor.GetIndexCount(); ++i)
    names.push_back(db::FromEngineText(cursor.GetIndexDefinition(i)->IndexName.Str()));
  cursor.CloseCursor(false);
  return names;
}

}  // namespace vortaq::shop
