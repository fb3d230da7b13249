// A workstation in a scratch folder: the working directory moved there for
// the test, with the local tables ("path" naming a local shop) and the
// shop's database in its "dados" folder; the data module started on it
// with its start-up errors recorded.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/datasets/data_set.h"
#include "shell/module/dm.h"
#include "shop/schema/shop_database.h"
#include "testing/temp_folder.h"

namespace vortaq::shell::testing {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The working directory and the shop's folder (system paths).
  std::string Work() const { return folder_.System(); }
  std::string Dados() const { return folder_.System("dados"); }

  // Changes the first row of "path" (the module must not be running).
  void EditPath(const std::function<void(db::TDataSet& path)>& change);
  // Runs SQL on the shop's folder (the module must not be running).
  void RunShop(const std::string& sql);

  // Makes the data module; its start-up errors go to Errors.
  Tdm& Start();
  void Stop() { module_.reset(); }

  // The recorded errors' messages, and the first one's engine code (0 when
  // it is not an engine error or there is none).
  std::vector<std::string> Errors;
  std::vector<std::exception_ptr> Raised;
  int FirstEngineCode() const;

  std::unique_ptr<Tdm> module_;

 private:
  vortaq::testing::TempFolder folder_;
  std::filesystem::path saved_;
};

}  // namespace vortaq::shell::testing
