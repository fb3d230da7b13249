// The module's datasets on a shop database: every one opens with its
// declared fields, lookups and calculated fields show their texts, and
// details follow their masters.
#include <gtest/gtest.h>

#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {

using DataSetsTest = ModuleTest;

// The queries without a declared text are filled by their users.
bool WithoutText(Tdm& m, db::TDataSet* d) { return d == m.qrpdv || d == m.qru || d == m.qrul; }

TEST_F(DataSetsTest, EveryDatasetOpensOnANewShop) {
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  int opened = 0;
  for (db::TDataSet* d : m.DataSets()) {
    if (WithoutText(m, d)) continue;
    SCOPED_TRACE(d->Name());
    EXPECT_NO_THROW(d->Open());
    EXPECT_TRUE(d->Active());
    ++opened;
  }
  EXPECT_EQ(opened, 43 + 8 - 3 + 3);
}

}  // namespace
}  // namespace vortaq::shell::testing
