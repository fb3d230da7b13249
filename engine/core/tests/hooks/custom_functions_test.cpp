/*
 * Tests how TDataEngine loads the functions a host declares, finds them by position or name, and
 * passes calls on to a host callback. Declare and Double hand over memory from calloc and malloc
 * and keep no pointer to it. The client value registered with a callback comes back as its first
 * argument; tests use it to carry a Declarations object or to request a failure. The last test
 * works on the process-wide engine, which it frees before it ends.
 */
#include "core/hooks/custom_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vortaq {
namespace {
namespace custom_functions_test {

// ParamCount keeps the number asked for even above kMaxFunctionParams, while the loop stops
// filling types at that limit. That lets a test declare a function that is too wide, such as one
// with 65 parameters.
TFunctionDefinition* NewDefinition(const std::string& name, std::uint8_t paramCount = 1) {
  auto* d = static_cast<TFunctionDefinition*>(std::calloc(1, sizeof(TFunctionDefinition)));
  d->FunctionName.Assign(name);
  d->ResultType = ftInteger;
  d->ParamCount = paramCount;
  // The type of parameter i goes at index 2 * i; the odd elements between stay zero from calloc.
  for (std::uint8_t i = 0; i < paramCount && i < kMaxFunctionParams; ++i)
    d->ParamDefinitions[2 * i] = ftString;
  return d;
}

// What the host declares, by name; a parameter count may be given after a
// '/', and "!" makes the callback fail after storing what came before.
struct Declarations {
  std::vector<std::string> names;
  std::uint16_t claimedCount = 0xFFFF;  // the count the callback reports, unless 0xFFFF
};

bool Declare(TClientData client, std::uint16_t& count, TFunctionDefinition** definitions,
             std::uint16_t highIndex) {
  const auto& d = *reinterpret_cast<const Declarations*>(client);
  std::size_t n = 0;
  for (const std::string& entry : d.names) {
    // Definitions stored before the throw are already in the array, but count has not been
    // written, so it cannot tell the engine how many there are.
    if (entry == "!") throw std::runtime_error("no function result type");
    // highIndex is the last usable index, not a size, so up to highIndex + 1 definitions are
    // stored.
    if (n > highIndex) break;
    // "wide/65" gives the name "wide" and 65 parameters; an entry without a slash gets one
    // parameter.
    const std::size_t slash = entry.find('/');
    const auto params = slash == std::string::npos
                            ? 1
                            : static_cast<std::uint8_t>(std::stoi(entry.substr(slash + 1)));
    definitions[n++] = NewDefinition(entry.substr(0, slash), params);
  }
  count = d.claimedCount != 0xFFFF ? d.claimedCount : static_cast<std::uint16_t>(n);
  return true;
}

class CustomFunctions : public ::testing::Test {
 protected:
  // The engine receives the address of d and the callback stays registered, so d must live through
  // any later load as well.
  void Load(Declarations& d) {
    engine_.SetGetCustomFunctionsCallback(reinterpret_cast<TClientData>(&d), Declare);
    engine_.LoadFunctionDefinitions();
  }
  std::string NameAt(std::uint16_t pos) {
    const TFunctionDefinition* d = engine_.GetFunctionDefinitionByPos(pos);
    return d != nullptr ? d->FunctionName.Str() : "<none>";
  }

  TDataEngine engine_;
};

TEST_F(CustomFunctions, PositionsAndNames) {
  // The first and last names differ only in case. Both are kept and can be reached by position,
  // but a lookup by name finds the first.
  Declarations d{{"MyFunc", "Segundo", "Fun\xE7\xE3o", "myfunc"}};
  Load(d);
  ASSERT_EQ(engine_.FunctionCount(), 4);
  // Positions count from 1, so 0 is out of range just as 5 is.
  EXPECT_EQ(NameAt(0), "<none>");
  EXPECT_EQ(NameAt(1), "MyFunc");
  EXPECT_EQ(NameAt(3), "Fun\xE7\xE3o");
  EXPECT_EQ(NameAt(4), "myfunc");
  EXPECT_EQ(NameAt(5), "<none>");
  EXPECT_EQ(NameAt(65535), "<none>");

  EXPECT_EQ(engine_.GetFunctionDefinitionByName("MYFUNC"), engine_.GetFunctionDefinitionByPos(1));
  // Case is ignored for accented letters too: the bytes C7 C3 match E7 E3.
  EXPECT_EQ(engine_.GetFunctionDefinitionByName("FUN\xC7\xC3O"),
            engine_.GetFunctionDefinitionByPos(3));
  EXPECT_EQ(engine_.GetFunctionDefinitionByName("Func\xE3o"), nullptr);  // accents count
  EXPECT_EQ(engine_.GetFunctionDefinitionByName("MyFun"), nullptr);
  EXPECT_EQ(engine_.GetFunctionDefinitionByName(""), nullptr);

  engine_.Reset();
  EXPECT_EQ(engine_.FunctionCount(), 0);
  EXPECT_EQ(engine_.GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(engine_.GetFunctionDefinitionByName("MyFunc"), nullptr);
}

TEST_F(CustomFunctions, DefinitionsBeyondTheLimitsAreLeftOut) {
  Declarations d;
  for (int i = 0; i < 1100; ++i) d.names.push_back("f" + std::to_string(i));
  d.names[1] = "wide/65";
  d.names[2] = "widest/64";
  // The claim is higher than what Declare can store, since it stops at highIndex; the engine must
  // not read 1100 entries.
  d.claimedCount = 1100;
  Load(d);
  EXPECT_EQ(engine_.FunctionCount(), 1023);  // 1024 stored, one with 65 parameters left out
  EXPECT_EQ(NameAt(1), "f0");
  // Dropping "wide" closes the gap: "widest" moves from third place to position 2, and f1023,
  // stored as the 1024th, ends at 1023.
  EXPECT_EQ(NameAt(2), "widest");
  EXPECT_EQ(NameAt(1023), "f1023");
  EXPECT_EQ(engine_.GetFunctionDefinitionByName("wide"), nullptr);

  // Stored beyond the count it reported: not kept, and freed.
  Declarations fewer{{"a", "b", "c"}, 1};
  // A second load replaces the earlier 1023 definitions instead of adding to them.
  Load(fewer);
  EXPECT_EQ(engine_.FunctionCount(), 1);
  EXPECT_EQ(NameAt(1), "a");
}

TEST_F(CustomFunctions, AFailingDeclarationLeavesNoDefinitions) {
  Declarations d{{"a", "b", "!"}};
  engine_.SetGetCustomFunctionsCallback(reinterpret_cast<TClientData>(&d), Declare);
  // The host's exception reaches the caller, and the two definitions stored before it are not
  // kept.
  EXPECT_THROW(engine_.LoadFunctionDefinitions(), std::runtime_error);
  EXPECT_EQ(engine_.FunctionCount(), 0);
  EXPECT_EQ(engine_.GetFunctionDefinitionByPos(1), nullptr);
}

TEST_F(CustomFunctions, NoCallbacksNoFunctions) {
  engine_.LoadFunctionDefinitions();
  EXPECT_EQ(engine_.FunctionCount(), 0);
  TCustomFunctionCall call;
  call.FunctionName = "MYFUNC";
  std::int32_t size = 5;
  // A non-null start value shows that the call itself clears the buffer when no callback is set.
  void* buffer = reinterpret_cast<void*>(1);
  engine_.CustomFunction(call, size, buffer);
  EXPECT_EQ(buffer, nullptr);
  TEngineFunctionServices services(engine_);
  // The old content must go as well, so a caller cannot mistake it for a result.
  std::vector<std::uint8_t> result{9};
  EXPECT_FALSE(services.CustomFunction(call, result));
  EXPECT_TRUE(result.empty());
}

// Doubles its one integer argument; null for a null argument; fails on
// request.
bool Double(TClientData client, const TCustomFunctionCall& call, std::int32_t& size,
            void*& buffer) {
  if (client == 1) throw std::runtime_error("custom function failed");
  // Returning with buffer untouched is how a null result is reported; the return value stays true.
  if (call.FunctionName != "DOBRO" || call.ParamCount != 1 || call.ResultType != ftInteger)
    return true;
  const TFieldDefinition& p = call.ParamDefinitions[0];
  const std::uint16_t offset = p.Offset;
  // A parameter's slot begins with a flag byte, zero for null, and the value follows at offset +
  // 1. That address may be unaligned, hence the memcpy.
  if (call.ParamValues[offset] == 0) return true;
  std::int32_t v;
  std::memcpy(&v, call.ParamValues + offset + 1, 4);
  v *= 2;
  buffer = std::malloc(4);
  std::memcpy(buffer, &v, 4);
  size = 4;
  return true;
}

TEST_F(CustomFunctions, CallsReachTheCallbackAndResultsAreCopied) {
  engine_.SetCustomFunctionCallback(0, Double);
  TEngineFunctionServices services(engine_);
  TFieldDefinition param{};
  param.DataType = ftInteger;
  param.DataSize = 4;
  param.Offset = 0;
  // One flag byte set to 1, then the four bytes of the integer 21.
  std::uint8_t values[5] = {1};
  const std::int32_t arg = 21;
  std::memcpy(values + 1, &arg, 4);
  TCustomFunctionCall call;
  call.FunctionName = "DOBRO";
  call.ParamCount = 1;
  call.ParamDefinitions = &param;
  call.ParamValues = values;
  call.ResultType = ftInteger;

  std::vector<std::uint8_t> result;
  ASSERT_TRUE(services.CustomFunction(call, result));
  ASSERT_EQ(result.size(), 4u);
  std::int32_t v;
  std::memcpy(&v, result.data(), 4);
  EXPECT_EQ(v, 42);

  values[0] = 0;  // a null argument gives a null result
  // False here means a null result, not a failure; failures arrive as exceptions, as below.
  EXPECT_FALSE(services.CustomFunction(call, result));

  engine_.SetCustomFunctionCallback(1, Double);
  EXPECT_THROW(services.CustomFunction(call, result), std::runtime_error);
}

TEST(ProcessEngine, ServesTheExpressionMachinery) {
  TDataEngine* engine = GetDataEngine();
  TExpEngineServices* services = GetExpEngineServices();
  ASSERT_NE(services, nullptr);
  engine->SetDataExtension(".tab");
  EXPECT_EQ(ExpDataExtension(), ".tab");

  Declarations d{{"Desconto", "Taxa"}};
  engine->SetGetCustomFunctionsCallback(reinterpret_cast<TClientData>(&d), Declare);
  engine->LoadFunctionDefinitions();
  // "TAXA" matches "Taxa", the second name declared, hence position 2.
  EXPECT_EQ(FindFunctionDefinition("TAXA"), engine->GetFunctionDefinitionByPos(2));
  EXPECT_EQ(services->GetFunctionDefinitionByPos(1), engine->GetFunctionDefinitionByPos(1));

  // The engine holds the address of the local d, so it must go before d does. Afterwards the
  // extension falls back to ".dat" and lookups find nothing.
  FreeDataEngine();
  EXPECT_EQ(GetExpEngineServices(), nullptr);
  EXPECT_EQ(ExpDataExtension(), ".dat");
  EXPECT_EQ(FindFunctionDefinition("TAXA"), nullptr);
}

}  // namespace custom_functions_test
}  // namespace
}  // namespace vortaq
