/*
 * Gives each data-module test a scratch workstation and takes it down afterwards. SetUp creates
 * both databases and then moves the working directory, so a test calls Start only once these are
 * in place. EditPath and RunShop reach the same folders through database objects of their own.
 * Errors caught at start-up collect in Raised and Errors, which FirstEngineCode and the tests read
 * back.
 */
#include "support/module_fixture.h"

#include "components/engine/engine_unit.h"
#include "components/errors/engine_errors.h"
#include "components/tables/vortaq_table.h"
#include "shop/schema/create_shop.h"

namespace vortaq::shell::testing {

void ModuleTest::SetUp() {
  components::InitializeComponentsUnit();
  ASSERT_TRUE(folder_.ok());
  shop::CreateShopDatabase(Dados());
  shop::CreateLocalTables(Work(), Dados());
  saved_ = std::filesystem::current_path();
  std::filesystem::current_path(Work());
}

void ModuleTest::TearDown() {
  // The module goes first, while the working directory and the components unit it started under
  // still stand.
  module_.reset();
  std::filesystem::current_path(saved_);
  components::FinalizeComponentsUnit();
}

void ModuleTest::EditPath(const std::function<void(db::TDataSet& path)>& change) {
  shop::ShopDatabase local(Work());
  components::TVORTAQTable path(nullptr);
  path.SetDatabaseName(local.DatabaseName());
  path.SetTableName("path");
  path.Open();
  path.Edit();
  change(path);
  path.Post();
  path.Close();
}

void ModuleTest::RunShop(const std::string& sql) {
  shop::ShopDatabase shop(Dados());
  shop.Run(sql);
}

Tdm& ModuleTest::Start() {
  module_ = std::make_unique<Tdm>(nullptr, [this](std::exception_ptr e) {
    Raised.push_back(e);
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      Errors.push_back(x.what());
    }
  });
  return *module_;
}

int ModuleTest::FirstEngineCode() const {
  if (Raised.empty()) return 0;
  try {
    // An exception_ptr hides its type, so it is rethrown to let the catch clauses sort it.
    std::rethrow_exception(Raised.front());
  } catch (const components::EVORTAQEngineError& e) {
    return e.ErrorCode();
  } catch (...) {
  }
  return 0;
}

}  // namespace vortaq::shell::testing
