/*
 * Exercises the list of custom function declarations, both standing alone and attached to an
 * engine component. Items with one name share a declaration, and BuildFunctionDefinitions turns
 * the declarations into the fixed-size records the engine reads when it becomes active. The tests
 * cover naming and sharing, comparison and copying, the record contents, the refusal of incomplete
 * or surplus declarations, and the lock on changes while the engine is active. Lists built with
 * nullptr have no engine behind them.
 */
#include "components/functions/vortaq_functions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/classes/exceptions.h"
#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {
namespace vortaq_functions_test {

using testing::EngineErrorOf;
using testing::ErrorOf;

// The engine's function record that the declarations fill: name at 0 (a
// length byte and 128 characters), result type 129, sub-type 130,
// parameter count 131, then the 64 type pairs.
static_assert(sizeof(TFunctionDefinition) == 260);
// The parts add up as 129 + 1 + 1 + 1 + 128 = 260, which leaves no room for padding. Changing a
// field's size or order stops the build here.
static_assert(offsetof(TFunctionDefinition, FunctionName) == 0);
static_assert(sizeof(TFunctionDefinition::FunctionName) == 129);
static_assert(offsetof(TFunctionDefinition, ResultType) == 129);
static_assert(offsetof(TFunctionDefinition, ResultSubType) == 130);
static_assert(offsetof(TFunctionDefinition, ParamCount) == 131);
static_assert(offsetof(TFunctionDefinition, ParamDefinitions) == 132);
static_assert(sizeof(TFunctionDefinition::ParamDefinitions) == 128);

using Functions = testing::UnitTest;


// The slots the engine hands to BuildFunctionDefinitions, freed like the
// engine frees them.
struct Slots {
  // Value-initialised to null, so slots that were never filled can be passed to free harmlessly,
  // and a test can see where filling stopped.
  std::array<TFunctionDefinition*, kMaxFunctionDefinitions> at{};
  ~Slots() {
    for (TFunctionDefinition* d : at) std::free(d);
  }
};

TEST_F(Functions, ItemsOfOneNameShareTheFirstOnesDeclaration) {
  TVORTAQFunctions& functions = *Engine().Functions();
  TVORTAQFunction* first = functions.CreateFunction(db::ftInteger, "Upper2");
  // Names are matched without regard to case, so this item joins the first one's declaration.
  // While it shares, Name answers with the first spelling, and setting its result type writes
  // through to the first item.
  TVORTAQFunction* second = functions.CreateFunction(db::ftInteger, "UPPER2");
  EXPECT_EQ(second->GetDefiningFunction(), first);
  EXPECT_EQ(second->Name(), "Upper2");
  second->SetResultType(db::ftString);
  EXPECT_EQ(first->ResultType(), db::ftString);
  EXPECT_EQ(functions.FindFunction("upper2"), first);
  EXPECT_EQ(functions.FunctionByName("UPPER2"), first);
  // The defining item going hands the declaration to the next one.
  delete first;
  // The survivor now defines itself and answers with the spelling it was created with, so each
  // item must keep its own name even while it shares another's declaration.
  EXPECT_EQ(second->GetDefiningFunction(), second);
  EXPECT_EQ(second->Name(), "UPPER2");
}

// Renaming a duplicate renames that item, never the earlier declaration it
// shared.
TEST_F(Functions, RenamingASharingItemLeavesTheFirstAlone) {
  TVORTAQFunctions& functions = *Engine().Functions();
  TVORTAQFunction* first = functions.CreateFunction(db::ftFloat, "f");
  TVORTAQFunction* second = functions.CreateFunction(db::ftFloat, "f");
  // The new name matches no earlier item, so the second item becomes its own definer. The later
  // change to ftDate therefore stays with it and the first item keeps ftFloat.
  second->SetName("g");
  EXPECT_EQ(first->Name(), "f");
  EXPECT_EQ(second->Name(), "g");
  EXPECT_EQ(second->GetDefiningFunction(), second);
  second->SetResultType(db::ftDate);
  EXPECT_EQ(first->ResultType(), db::ftFloat);
}

TEST_F(Functions, UnknownNamesAreNotFound) {
  TVORTAQFunctions& functions = *Engine().Functions();
  functions.CreateFunction(db::ftInteger, "Soma");
  EXPECT_EQ(functions.FindFunction("Somar"), nullptr);
  EXPECT_EQ(ErrorOf([&] { functions.FunctionByName("Somar"); }), "Function 'Somar' not found");
}

TEST_F(Functions, EqualityComparesNamesExactlyAndResultTypes) {
  TVORTAQFunctions a(nullptr), b(nullptr);
  // Only a gets a parameter, so the later equality also shows that parameter lists play no part in
  // the comparison.
  a.CreateFunction(db::ftInteger, "Upper2")->Params()->CreateFunctionParam(db::ftString);
  b.CreateFunction(db::ftInteger, "UPPER2");
  EXPECT_FALSE(a.IsEqual(b));
  // Unlike the lookups, IsEqual is case-sensitive: "UPPER2" and "Upper2" differ until the spelling
  // is made the same.
  b.Items(0)->SetName("Upper2");
  EXPECT_TRUE(a.IsEqual(b));  // parameters are not compared
  b.Items(0)->SetResultType(db::ftSmallint);
  EXPECT_FALSE(a.IsEqual(b));
}

TEST_F(Functions, AssignCopiesNamesTypesAndParameters) {
  TVORTAQFunctions source(nullptr);
  TVORTAQFunction* f = source.CreateFunction(db::ftMemo, "Junta");
  f->Params()->CreateFunctionParam(db::ftString);
  f->Params()->CreateFunctionParam(db::ftCurrency);
  source.CreateFunction(db::ftBoolean, "Junta");  // shares the first declaration
  Engine().SetFunctions(&source);
  TVORTAQFunctions& copy = *Engine().Functions();
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.IsEqual(source));
  // The source's second item was created with ftBoolean under an existing name, which replaced the
  // ftMemo of the shared declaration. Item 0 of the copy therefore shows ftBoolean, yet keeps the
  // two parameters given to the first item.
  EXPECT_EQ(copy.Items(0)->ResultType(), db::ftBoolean);
  EXPECT_TRUE(copy.Items(0)->Params()->IsEqual(*f->Params()));
  EXPECT_EQ(copy.Items(1)->GetDefiningFunction(), copy.Items(0));
  EXPECT_EQ(copy.Items(0)->DisplayName(), "Junta");
  // With an empty name, DisplayName falls back to the class name.
  copy.Items(0)->SetName("");
  EXPECT_EQ(copy.Items(0)->DisplayName(), "TVORTAQFunction");
}

TEST_F(Functions, DefinitionsCarryNamesAndEngineTypes) {
  TVORTAQFunctions& functions = *Engine().Functions();
  // The name is longer than the record can hold: of 140 characters the first 128 arrive, and the
  // build cuts the rest without raising an error.
  TVORTAQFunction* f = functions.CreateFunction(db::ftMemo, std::string(140, 'n'));
  f->Params()->CreateFunctionParam(db::ftCurrency);
  f->Params()->CreateFunctionParam(db::ftAutoInc);
  f->Params()->CreateFunctionParam(db::ftTypedBinary);
  functions.CreateFunction(db::ftFixedChar, "Vazia");
  Slots slots;
  ASSERT_EQ(functions.BuildFunctionDefinitions(slots.at.data(), 1023), 2);
  const TFunctionDefinition& d = *slots.at[0];
  EXPECT_EQ(d.FunctionName.Str(), std::string(128, 'n'));
  EXPECT_EQ(d.ResultType, 3);
  EXPECT_EQ(d.ResultSubType, 22);
  EXPECT_EQ(d.ParamCount, 3);
  // Each parameter takes two bytes, type then sub-type: ftCurrency gives 7, 21, ftAutoInc gives 6,
  // 29 and ftTypedBinary gives 3, 0. The bytes behind the last pair in use must be zero.
  const std::uint8_t pairs[6] = {7, 21, 6, 29, 3, 0};
  EXPECT_EQ(std::memcmp(d.ParamDefinitions, pairs, 6), 0);
  for (std::size_t i = 6; i < sizeof d.ParamDefinitions; ++i) EXPECT_EQ(d.ParamDefinitions[i], 0);
  EXPECT_EQ(slots.at[1]->FunctionName.Str(), "Vazia");
  EXPECT_EQ(slots.at[1]->ResultType, 1);
  EXPECT_EQ(slots.at[1]->ResultSubType, 31);
  EXPECT_EQ(slots.at[1]->ParamCount, 0);
  // Two declarations fill slots 0 and 1, and the next slot stays untouched.
  EXPECT_EQ(slots.at[2], nullptr);
}

TEST_F(Functions, IncompleteDeclarationsAreRefused) {
  struct Case {
    std::string name;
    db::TFieldType result;
    std::vector<db::TFieldType> params;
    std::string error;
  };
  const Case cases[] = {
      {"SemTipo", db::ftUnknown, {}, "No function result type for function 'SemTipo'"},
      {"Variante", db::ftVariant, {}, "No function result type for function 'Variante'"},
      {"Par",
       db::ftInteger,
       {db::ftString, db::ftUnknown},
       "Function parameter data type missing for function 'Par'"},
      {"Muitos",
       db::ftInteger,
       std::vector<db::TFieldType>(65, db::ftInteger),
       "Too many parameters for function 'Muitos': at most 64 are allowed"},
  };
  // Each case gets its own list and slots, so a refused declaration cannot influence the next one.
  // The slots are released at the end of the pass even if some were allocated before the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVORTAQFunctions functions(nullptr);
    TVORTAQFunction* f = functions.CreateFunction(c.result, c.name);
    for (db::TFieldType p : c.params) f->Params()->CreateFunctionParam(p);
    Slots slots;
    EXPECT_EQ(ErrorOf([&] { functions.BuildFunctionDefinitions(slots.at.data(), 1023); }),
              c.error);
  }
  // Exactly 64 parameters fit.
  TVORTAQFunctions functions(nullptr);
  TVORTAQFunction* f = functions.CreateFunction(db::ftInteger, "Cheio");
  for (int i = 0; i < 64; ++i) f->Params()->CreateFunctionParam(db::ftSmallint);
  Slots slots;
  ASSERT_EQ(functions.BuildFunctionDefinitions(slots.at.data(), 1023), 1);
  EXPECT_EQ(slots.at[0]->ParamCount, 64);
  // The 64th parameter has index 63, so its pair lies at bytes 126 and 127, the very end of the
  // array: type 5 and sub-type 0 for ftSmallint.
  EXPECT_EQ(slots.at[0]->ParamDefinitions[127], 0);
  EXPECT_EQ(slots.at[0]->ParamDefinitions[126], 5);
}

// The declarations reach the engine when it starts; more than it has room
// for are refused before any slot is written, and the engine stays
// inactive.
TEST_F(Functions, ActivationLoadsAtMost1024Declarations) {
  TVORTAQEngine& engine = Engine();
  TVORTAQFunctions& functions = *engine.Functions();
  for (int i = 0; i < 1024; ++i)
    functions.CreateFunction(db::ftInteger, "F" + std::to_string(i))
        ->Params()
        ->CreateFunctionParam(db::ftString);
  engine.SetActive(true);
  EXPECT_EQ(engine.Handle()->FunctionCount(), 1024);
  // The last declaration, F1023, is looked up in lower case, which shows both that the list was
  // loaded to its end and that the engine's own lookup ignores case.
  const TFunctionDefinition* last = engine.Handle()->GetFunctionDefinitionByName("f1023");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->ResultType, 6);
  EXPECT_EQ(last->ParamCount, 1);
  engine.SetActive(false);
  // Deactivating empties the engine's table, while the component's list keeps its 1024 items,
  // which is why one more declaration now exceeds the limit.
  EXPECT_EQ(engine.Handle()->FunctionCount(), 0);

  functions.CreateFunction(db::ftInteger, "F1024");
  EXPECT_EQ(ErrorOf([&] { engine.SetActive(true); }),
            "Too many custom functions: at most 1024 can be declared");
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.Handle()->FunctionCount(), 0);
}

TEST_F(Functions, DeclarationsChangeOnlyWhileTheEngineIsInactive) {
  TVORTAQEngine& engine = Engine();
  TVORTAQFunctions& functions = *engine.Functions();
  TVORTAQFunction* f = functions.CreateFunction(db::ftInteger, "Dobro");
  TVORTAQFunctionParam* p = f->Params()->CreateFunctionParam(db::ftInteger);
  // This list has no engine, so it can be filled freely and serves as the source for the
  // assignments attempted below.
  TVORTAQFunctions other(nullptr);
  other.CreateFunction(db::ftFloat, "Outra")->Params()->CreateFunctionParam(db::ftFloat);
  engine.SetActive(true);
  const std::string active = "Cannot perform this operation when the engine is active";
  const std::function<void()> changes[] = {
      [&] { functions.CreateFunction(db::ftInteger, "Triplo"); },
      [&] { functions.Assign(&other); },
      [&] { f->SetName("Dobro2"); },
      [&] { f->SetResultType(db::ftFloat); },
      [&] { f->Params()->CreateFunctionParam(db::ftFloat); },
      [&] { p->Assign(other.Items(0)->Params()->Items(0)); },
      [&] { f->Params()->Assign(other.Items(0)->Params()); },
      [&] { f->SetParams(other.Items(0)->Params()); },
      [&] { p->SetDataType(db::ftFloat); },
      [&] { f->Assign(other.Items(0)); },
  };
  // The changes run one after another on the same objects. Each must be refused with the same
  // message, whether it starts from the list, a function, its parameter list or a single
  // parameter.
  for (const auto& change : changes) EXPECT_EQ(ErrorOf(change), active);
  // Unchanged values are accepted.
  EXPECT_NO_THROW(f->SetName("Dobro"));
  // Even with the engine active, setting the value already held raises nothing, so the setters
  // must tell a real change from a repeated one before refusing.
  EXPECT_NO_THROW(f->SetResultType(db::ftInteger));
  EXPECT_NO_THROW(p->SetDataType(db::ftInteger));
  // Neither the refused creation nor the refused list assignment left an item behind.
  EXPECT_EQ(functions.Count(), 1);
  engine.SetActive(false);
  EXPECT_NO_THROW(functions.CreateFunction(db::ftInteger, "Triplo"));
}

}  // namespace vortaq_functions_test
}  // namespace
}  // namespace vortaq::components
