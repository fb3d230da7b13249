/*
 * Tests the trigger and error hooks of TDataEngine: what reaches a callback, what it may change,
 * and what happens when it throws. Both callbacks log their calls in a Seen object reached through
 * the client value, and the tests check that log afterwards. While a hook runs, its session is
 * marked as inside the engine; afterwards the mark returns to what it was before, whether the hook
 * returned or threw.
 */
#include "core/hooks/record_hooks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"

namespace vortaq {
namespace {
namespace record_hooks_test {

// What a hook saw of one call.
struct Seen {
  std::vector<std::uint8_t> types;
  // Has to be recorded by the callback, because the mark is already restored when Trigger or Error
  // returns.
  std::vector<bool> insideDuringCall;
  std::vector<std::int32_t> recordNumbers;
  std::vector<std::string> errors;
  // Makes a callback throw only after it has logged the call, so failed calls appear in the lists
  // too.
  bool raise = false;
  std::uint8_t answer = kErrorFail;
};

bool OnTrigger(TClientData client, std::uint8_t type, TDataSession* session, TDataDirectory*,
               TDataCursor*, std::int32_t recordNumber, void* record, const void* oldRecord) {
  auto& seen = *reinterpret_cast<Seen*>(client);
  seen.types.push_back(type);
  // A call without a session is logged as false.
  seen.insideDuringCall.push_back(session != nullptr && session->InsideEngine());
  seen.recordNumbers.push_back(recordNumber);
  if (seen.raise) throw std::runtime_error("trigger refused");
  // A before-insert trigger fills in a value from the old image.
  if (type == kTriggerBeforeInsert)
    static_cast<char*>(record)[0] = *static_cast<const char*>(oldRecord);
  return true;
}

bool OnError(TClientData client, std::uint8_t type, TDataSession* session, TDataDirectory*,
             TDataCursor*, std::int32_t recordNumber, void*, const std::exception& e,
             std::uint8_t& response) {
  auto& seen = *reinterpret_cast<Seen*>(client);
  seen.types.push_back(type);
  seen.insideDuringCall.push_back(session != nullptr && session->InsideEngine());
  seen.recordNumbers.push_back(recordNumber);
  seen.errors.push_back(e.what());
  if (seen.raise) throw std::runtime_error("hook failed");
  // Not reached when the hook throws, so response then keeps the caller's value.
  response = seen.answer;
  return true;
}

class RecordHooks : public ::testing::Test {
 protected:
  TDataEngine engine_;
  // Initialised from engine_, so it must stay declared after it.
  TDataSession* session_ = engine_.StartDataSession();
  Seen seen_;
  TClientData client_ = reinterpret_cast<TClientData>(&seen_);
};

TEST_F(RecordHooks, WithoutCallbacksNothingHappens) {
  char record[4] = "abc";
  engine_.Trigger(kTriggerBeforeInsert, session_, nullptr, nullptr, -1, record, "x");
  EXPECT_STREQ(record, "abc");
  // An arbitrary start value; without a callback Error must leave it as it is.
  std::uint8_t response = 7;
  engine_.Error(kErrorInsert, session_, nullptr, nullptr, -1, record, std::runtime_error("e"),
                response);
  EXPECT_EQ(response, 7);
  EXPECT_FALSE(session_->InsideEngine());
}

TEST_F(RecordHooks, TriggersRunInsideTheEngineAndMayChangeTheRecord) {
  engine_.SetTriggerCallback(client_, OnTrigger);
  char record[4] = "abc";
  engine_.Trigger(kTriggerBeforeInsert, session_, nullptr, nullptr, -1, record, "Z");
  // Only a before-insert call copies from the old image, so this one leaves the record as "Zbc".
  engine_.Trigger(kTriggerAfterDelete, session_, nullptr, nullptr, 17, record, "Z");
  EXPECT_STREQ(record, "Zbc");
  // Written as plain numbers, this also pins the values hosts receive: 0 for before insert, 5 for
  // after delete.
  EXPECT_EQ(seen_.types, (std::vector<std::uint8_t>{0, 5}));
  EXPECT_EQ(seen_.recordNumbers, (std::vector<std::int32_t>{-1, 17}));
  EXPECT_EQ(seen_.insideDuringCall, (std::vector<bool>{true, true}));
  EXPECT_FALSE(session_->InsideEngine());
}

TEST_F(RecordHooks, TheOutermostCallerKeepsItsMark) {
  engine_.SetTriggerCallback(client_, OnTrigger);
  // Stands for a hook fired by code already inside the engine. Clearing the mark after the hook,
  // instead of restoring it, would make the outer caller look as if it had left.
  session_->SetInsideEngine(true);
  char record[4] = "abc";
  engine_.Trigger(kTriggerAfterUpdate, session_, nullptr, nullptr, 3, record, record);
  EXPECT_TRUE(session_->InsideEngine());

  seen_.raise = true;
  EXPECT_THROW(engine_.Trigger(kTriggerBeforeUpdate, session_, nullptr, nullptr, 3, record, record),
               std::runtime_error);
  EXPECT_TRUE(session_->InsideEngine());
  session_->SetInsideEngine(false);
  // The same throw from an unmarked session must end unmarked, so the restore works in both
  // directions.
  EXPECT_THROW(engine_.Trigger(kTriggerBeforeUpdate, session_, nullptr, nullptr, 3, record, record),
               std::runtime_error);
  EXPECT_FALSE(session_->InsideEngine());
}

TEST_F(RecordHooks, ErrorHooksAnswerFailAbortOrRetry) {
  engine_.SetErrorCallback(client_, OnError);
  char record[4] = "abc";
  const std::uint8_t answers[] = {kErrorFail, kErrorAbort, kErrorRetry};
  for (std::uint8_t answer : answers) {
    seen_.answer = answer;
    // Reset for each pass, so an answer from the previous pass cannot carry over.
    std::uint8_t response = kErrorFail;
    engine_.Error(kErrorDelete, session_, nullptr, nullptr, 8, record,
                  EVORTAQEngineError(VORTAQ_KEYVIOL, {}, 0, 0), response);
    EXPECT_EQ(response, answer);
    EXPECT_FALSE(session_->InsideEngine());
  }
  EXPECT_EQ(seen_.insideDuringCall, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(seen_.types, (std::vector<std::uint8_t>{3, 3, 3}));
  // The error was built without index or table names, so the message shows empty quotes in their
  // places.
  EXPECT_EQ(seen_.errors[0],
            "VORTAQ Engine Error # 9729 Duplicate key found in the index '' of "
            "the table ''");

  seen_.raise = true;
  std::uint8_t response = kErrorFail;
  // An exception from the hook itself leaves Error and is not turned into a response.
  EXPECT_THROW(engine_.Error(kErrorInsert, session_, nullptr, nullptr, -1, record,
                             std::runtime_error("x"), response),
               std::runtime_error);
  EXPECT_FALSE(session_->InsideEngine());
}

TEST_F(RecordHooks, HooksWithoutASessionStillRun) {
  engine_.SetTriggerCallback(client_, OnTrigger);
  char record[4] = "abc";
  // With no session there is no mark to set, but the callback must still be called.
  engine_.Trigger(kTriggerAfterInsert, nullptr, nullptr, nullptr, 1, record, record);
  EXPECT_EQ(seen_.insideDuringCall, std::vector<bool>{false});
}

TEST(SilentAbort, IsAnExceptionOfItsOwnKind) {
  try {
    throw EAbort();
  } catch (const EVORTAQEngineError&) {
    FAIL() << "an abort is no engine error";
  } catch (const std::exception& e) {
    EXPECT_NE(dynamic_cast<const EAbort*>(&e), nullptr);
    // An abort has no code of its own and converts to the unknown one, so code that must recognise
    // it has to test the type.
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), VORTAQ_OSUNKNOWN);
  }
}

}  // namespace record_hooks_test
}  // namespace
}  // namespace vortaq
