/*
 * Checks how error codes become messages, constant names and exceptions, and how a system error
 * number travels with them. That number waits in a pending slot, filled by SetPendingOSErrorNumber
 * or OSError, until the next RaiseError moves it into the exception.
 */
#include "core/engine_error.h"

#include <gtest/gtest.h>

#include "library/os_errors.h"

#include <stdexcept>
#include <string>

namespace vortaq {
namespace {

TEST(EngineError, MessageFillsNamesInTableOrder) {
  TErrorNames n;
  n.IndexName = "ByName";
  n.TableName = "customer";
  try {
    RaiseError(VORTAQ_KEYVIOL, n);
    // Ends the test if nothing was raised; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9729);
    EXPECT_STREQ(e.what(),
                 "VORTAQ Engine Error # 9729 Duplicate key found in the index 'ByName' of the "
                 "table 'customer'");
  }
}

TEST(EngineError, FilterErrorCarriesMessageLineAndColumn) {
  TErrorNames n;
  n.TableName = "t";
  n.Message = "Missing ) in filter expression";
  n.Line = 1;
  n.Column = 5;
  EXPECT_EQ(GetErrorString(VORTAQ_INVALIDFILTER, n),
            "Filter error for the table 't' - Missing ) in filter expression at line 1, column 5");
}

TEST(EngineError, UnknownCodesAndCodesWithoutMessage) {
  EXPECT_EQ(GetErrorString(1, {}), "An unknown error occurred");
  EXPECT_EQ(TranslateErrorConstant(1), "");
  // 11284 has a constant name but no message text, so the two lookups differ for it.
  EXPECT_EQ(TranslateErrorConstant(11284), "VORTAQ_REMOTECALLBACK");
  EXPECT_EQ(GetErrorString(11284, {}), "An unknown error occurred");
  EXPECT_EQ(TranslateErrorConstant(11300), "");
}

TEST(EngineError, LongMessagesAreCutTo254) {
  TErrorNames n;
  n.TableName = std::string(400, 'x');
  EXPECT_EQ(GetErrorString(VORTAQ_EOF, n).size(), 254u);
}

TEST(EngineError, PendingOSNumberIsTakenOnceByTheNextRaise) {
  TErrorNames n;
  n.TableName = "t.dat";
  SetPendingOSErrorNumber(1117);
  try {
    RaiseError(VORTAQ_OSUNKNOWN, n);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.OSErrorNumber(), 1117);
    EXPECT_NE(
        std::string(e.what()).find("error 1117 occurred with the table or backup file 't.dat'"),
        std::string::npos);
  }
  // The first raise emptied the slot, so the same call now reports 0.
  try {
    RaiseError(VORTAQ_OSUNKNOWN, n);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.OSErrorNumber(), 0);
  }
}

TEST(EngineError, OtherExceptionsConvertTo11047) {
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), 11047);
  EXPECT_EQ(ConvertExceptionToCode(EVORTAQEngineError(9729, {}, 0, 0)), 9729);
}

TEST(EngineError, OSErrorMapsAndCarriesTheSystemNumber) {
  struct Case {
    std::uint32_t last;
    std::uint16_t code;
  } cases[] = {{2, VORTAQ_OSENOENT}, {32, VORTAQ_OSEACCES}, {1117, VORTAQ_OSUNKNOWN}};
  for (const Case& c : cases) {
    OSSetLastError(c.last);
    // OSError has to run between setting the system error and raising, as it picks the number up
    // for RaiseError. 1117 maps to the unknown code, so there the number is what still identifies
    // the error.
    EXPECT_EQ(OSError(), c.code);
    try {
      RaiseError(c.code, {});
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.OSErrorNumber(), static_cast<std::int32_t>(c.last));
    }
  }
}

}  // namespace
}  // namespace vortaq
