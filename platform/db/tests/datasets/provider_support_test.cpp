// The framework's answers to the provider slots: key fields by flag,
// indexes reduced to the types asked for, and the update error built from
// any exception.
#include "db/datasets/provider_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "support/memory_table.h"

namespace vortaq::db {
namespace {
namespace provider_support_test {

// Runs the provider-support helpers on small inputs: a client dataset filled by MakeTable,
// hand-built index definitions and a standard exception. Each test builds its own objects, so no
// state passes between them. The flags are set here on valor first and codigo second, yet the
// result is "codigo;valor", so the list does not follow the order of flagging.
TEST(ProviderSupportDefaults, KeyFieldsAreTheFieldsFlaggedAsKey) {
  TClientDataSet ds(nullptr);
  testing::MakeTable(ds);
  EXPECT_EQ(PSFlaggedKeyFields(ds), "");
  ds.FieldByName("valor")->ProviderFlags.Include(pfInKey);
  ds.FieldByName("codigo")->ProviderFlags.Include(pfInKey);
  EXPECT_EQ(PSFlaggedKeyFields(ds), "codigo;valor");
}

TEST(ProviderSupportDefaults, IndexesAreReducedToTheTypesAskedFor) {
  struct Case {
    TIndexOptions Types;
    std::vector<std::string> Kept;
  };
  // An index stays when it has at least one of the types asked for: pk is both primary and unique,
  // so {ixPrimary} alone keeps it. An empty set keeps all four, while a type that no index has
  // leaves none.
  const std::vector<Case> cases = {
      {{}, {"pk", "uq", "plain", "desc"}},
      {{ixPrimary}, {"pk"}},
      {{ixPrimary, ixUnique}, {"pk", "uq"}},
      {{ixDescending}, {"desc"}},
      {{ixExpression}, {}},
  };
  for (const Case& c : cases) {
    // Built again for each case because the reduction removes entries from the collection itself.
    TIndexDefs defs(nullptr);
    defs.Add("pk", "codigo", {ixPrimary, ixUnique});
    defs.Add("uq", "nome", {ixUnique});
    defs.Add("plain", "valor", {});
    defs.Add("desc", "valor", {ixDescending});
    PSReduceIndexDefs(defs, c.Types);
    std::vector<std::string> kept;
    for (int i = 0; i < defs.Count(); ++i) kept.push_back(defs.Items(i)->Name());
    EXPECT_EQ(kept, c.Kept) << c.Types.Bits();
  }
}

TEST(ProviderSupportDefaults, TheUpdateErrorCarriesTheMessageAndThePreviousCode) {
  const auto original = std::make_exception_ptr(std::runtime_error("falhou"));
  auto first = PSDefaultUpdateException(original, nullptr);
  EXPECT_STREQ(first->what(), "falhou");
  EXPECT_EQ(first->Context(), "");
  EXPECT_EQ(first->ErrorCode(), 0);
  EXPECT_EQ(first->PreviousError(), 0);
  EXPECT_EQ(first->OriginalException(), original);
  // The code 77 of the earlier error comes back as PreviousError; with a null previous error it
  // was 0.
  const EUpdateError previous("antes", "", 77, 0, nullptr);
  EXPECT_EQ(PSDefaultUpdateException(original, &previous)->PreviousError(), 77);
}

}  // namespace provider_support_test
}  // namespace
}  // namespace vortaq::db
