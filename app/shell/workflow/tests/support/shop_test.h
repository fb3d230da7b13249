// A test over a fresh ShopDb: the components unit started for the test, a
// scratch database folder and private folder, and a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testing/temp_folder.h"
#include "support/shop_db.h"

namespace vortaq::shell::testing {

class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    components::InitializeComponentsUnit();
    ASSERT_TRUE(pasta.ok());
    ASSERT_TRUE(privada.ok());
    ASSERT_TRUE(temp.ok());
    loja = std::make_unique<ShopDb>(pasta.System(), privada.System(), true);
  }
  void TearDown() override {
    loja.reset();
    components::FinalizeComponentsUnit();
  }

  ::vortaq::testing::TempFolder pasta, privada, temp;
  std::unique_ptr<ShopDb> loja;
};

}  // namespace vortaq::shell::testing
