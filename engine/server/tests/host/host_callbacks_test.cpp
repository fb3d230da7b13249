// The program's procedure calls: a configured procedure runs through the
// handler the program was given, with the caller's parameters in and the
// handler's out; without a handler the caller gets the engine's 11300
// naming the procedure and its session stays good.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/sessions/parameter_list.h"
#include "server/host/event_command.h"
#include "server/host/host_callbacks.h"
#include "server/host/host_log.h"
#include "server/host/log_record_store.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace host_callbacks_test {

using testing::ServerHarness;

// One integer parameter holding Value.
TParameterList OneInteger(std::int32_t Value) {
  TParameterList list;
  TFieldDefinition def{};
  def.FieldNum = 1;
  def.FieldName.Assign("Valor");
  def.DataType = ftInteger;
  def.DataSize = 4;
  list.Definitions.push_back(def);
  list.Data.resize(5);
  list.Data[0] = 1;
  std::memcpy(list.Data.data() + 1, &Value, 4);
  return list;
}

std::int32_t IntegerOf(const TParameterList& List) {
  std::int32_t value = 0;
  std::memcpy(&value, List.Data.data() + List.Definitions.at(0).Offset + 1, 4);
  return value;
}

// The program's host side around an in-process server. The host objects
// outlive the server, whose threads call them.
struct Host {
  explicit Host(THostProcedureHandler Procedures)
      : events("", std::chrono::seconds(1)),
        callbacks(log, records, events, std::move(Procedures)) {
    std::string error;
    EXPECT_TRUE(log.Open(harness.folder.System("server.log"), error)) << error;
    EXPECT_TRUE(records.Open("", 100, error)) << error;
    callbacks.Register(harness.engine);
    harness.Config().AddProcedure("Fechamento", "fecha o caixa");
    harness.Config().AddProcedureUser("Fechamento", "ann", prExecuteRight);
  }
  ~Host() {
    harness.engine.Reset();
    THostCallbacks::Unregister(harness.engine);
  }

  THostLog log;
  TLogRecordStore records;
  TEventCommand events;
  THostCallbacks callbacks;
  ServerHarness harness;
};

TEST(HostCallbacks, AProcedureRunsThroughTheHandlerItWasGiven) {
  std::string ran;
  Host host([&](const std::string& Name, TServerProcedureParams& Params) {
    ran = Name;
    Params.Output = OneInteger(IntegerOf(Params.Input) + 1);
  });
  auto client = host.harness.Client();
  TParameterList out;
  client->CallRemoteProcedure("Fechamento", OneInteger(41), out);
  EXPECT_EQ(ran, "Fechamento");
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_EQ(IntegerOf(out), 42);
}

TEST(HostCallbacks, WithoutAHandlerACallIsRefusedNamingTheProcedure) {
  Host host({});
  auto client = host.harness.Client();
  TParameterList out = OneInteger(7);
  std::string message;
  try {
    client->CallRemoteProcedure("Fechamento", OneInteger(41), out);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11300);
    message = e.what();
  }
  EXPECT_NE(message.find("'Fechamento'"), std::string::npos) << message;
  EXPECT_EQ(out.Count(), 0u);
  // The refusal ends only that call.
  EXPECT_NO_THROW(client->Logout());
}

}  // namespace host_callbacks_test
}  // namespace
}  // namespace vortaq
