/*
 * Checks how the engine turns an error code and a set of names into text and exceptions. A code
 * and a TErrorNames go either to GetErrorString, which returns the bare message, or to RaiseError,
 * which throws an EVORTAQEngineError whose text puts a prefix with the code before that message.
 * The expected texts are spelled out in full, so rewording a message means changing it here too.
 * The operating system error number takes another path: it is set beforehand and picked up by the
 * next raise, so the order of calls matters there.
 */
#include "base/engine_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vortaq {
namespace {
namespace engine_error_test {

TEST(EngineError, MessageFillsNamesInTableOrder) {
  TErrorNames n;
  n.IndexName = "ByName";
  n.TableName = "customer";
  try {
    RaiseError(VORTAQ_KEYVIOL, n);
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9729);
    EXPECT_STREQ(e.what(),
                 "VORTAQ Engine Error # 9729 Duplicate key found in the index 'ByName' of the "
                 "table 'customer'");
  }
}

// GetErrorString returns the text without the "VORTAQ Engine Error # ..." prefix that the raised
// exceptions carry.
TEST(EngineError, FilterErrorCarriesMessageLineAndColumn) {
  TErrorNames n;
  n.TableName = "t";
  n.Message = "Missing ) in filter expression";
  n.Line = 1;
  n.Column = 5;
  EXPECT_EQ(GetErrorString(VORTAQ_INVALIDFILTER, n),
            "Filter error for the table 't' - Missing ) in filter expression at line 1, column 5");
}

// Every name gets a different value, so a placeholder filled from the wrong field changes the
// text: 11288 must yield 'usr', 'db' and 'srv' in just those places.
TEST(EngineError, EachKindOfNameFillsItsOwnPlaceholder) {
  TErrorNames n;
  n.RemoteName = "srv";
  n.UserName = "usr";
  n.DatabaseName = "db";
  n.TableName = "tbl";
  n.FieldName = "fld";
  n.IndexName = "idx";
  n.Message = "msg";
  n.ProcedureName = "proc";
  n.EventName = "evt";
  n.Line = 3;
  n.Column = 9;
  // An empty constant marks a code that has a message but no symbolic name, as with 11300 and
  // 11307.
  struct Case {
    std::uint16_t code;
    const char* constant;
    const char* message;
  };
  const Case cases[] = {
      {9480, "VORTAQ_DATABASEFULL", "The database 'db' is full and cannot contain any more tables"},
      {10023, "VORTAQ_INVALIDIDXDESC",
       "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'"},
      {11016, "VORTAQ_OSENOMEM",
       "There is insufficient operating system memory available for the current operation"},
      {11279, "VORTAQ_REMOTEUNKNOWN",
       "An unknown error ('msg') occurred with the connection to the database server at 'srv', "
       "please check the server log"},
      {11288, "VORTAQ_REMOTENOTAUTH",
       "The user 'usr' is not authorized to perform this operation with the database 'db' on the "
       "database server at 'srv'"},
      {11297, "VORTAQ_REMOTENODBUSER",
       "The database user 'usr' does not exist for the database 'db' on the database server at "
       "'srv'"},
      {11300, "", "The procedure 'proc' does not exist on the database server at 'srv'"},
      {11307, "", "The event 'evt' already exists on the database server at 'srv'"},
      {11309, "VORTAQ_IMPORTERROR",
       "An error occurred during the import into the table 'tbl' - msg"},
      {11949, "VORTAQ_SQLPARSE", "SQL parsing error - msg at line 3, column 9"},
      {12292, "VORTAQ_SEARCHCOLREQD",
       "Invalid field 'fld' specified for the index 'idx' in the table 'tbl'"},
      {15002, "VORTAQ_UNCOMPRESS", "Error uncompressing data"},
  };
  for (const Case& c : cases) {
    // The code is streamed into the failure output because all rows share these two checks.
    EXPECT_EQ(GetErrorString(c.code, n), c.message) << c.code;
    EXPECT_EQ(TranslateErrorConstant(c.code), c.constant) << c.code;
  }
}

TEST(EngineError, UnknownCodesAndCodesWithoutMessage) {
  EXPECT_EQ(GetErrorString(1, {}), "An unknown error occurred");
  EXPECT_EQ(TranslateErrorConstant(1), "");
  // Message and constant are looked up independently: 11284 has a constant but falls back to the
  // unknown-error text, while 11300 is the reverse.
  EXPECT_EQ(TranslateErrorConstant(11284), "VORTAQ_REMOTECALLBACK");
  EXPECT_EQ(GetErrorString(11284, {}), "An unknown error occurred");
  EXPECT_EQ(TranslateErrorConstant(11300), "");
}

TEST(EngineError, LongMessagesAreCutTo254) {
  TErrorNames n;
  // The name alone exceeds the limit, so the result can be 254 characters long only if the
  // finished message is cut.
  n.TableName = std::string(400, 'x');
  EXPECT_EQ(GetErrorString(VORTAQ_EOF, n).size(), 254u);
}

TEST(EngineError, PendingOSNumberIsTakenOnceByTheNextRaise) {
  TErrorNames n;
  n.TableName = "t.dat";
  // The number must be set before the raise; it then shows up both in OSErrorNumber() and in the
  // message text.
  SetPendingOSErrorNumber(1117);
  try {
    RaiseError(VORTAQ_OSUNKNOWN, n);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.OSErrorNumber(), 1117);
    EXPECT_NE(
        std::string(e.what()).find("error 1117 occurred with the table or backup file 't.dat'"),
        std::string::npos);
  }
  // No number is set again, so 0 here proves that the first raise cleared the pending one and a
  // later error can't report a stale number.
  try {
    RaiseError(VORTAQ_OSUNKNOWN, n);
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.OSErrorNumber(), 0);
  }
}

// Handlers of database errors and generic guards both see an engine
// failure, with its message.
TEST(EngineError, IsADatabaseErrorAndAStdException) {
  const std::string text = "VORTAQ Engine Error # 8706 End of table 't' unexpectedly encountered";
  TErrorNames n;
  n.TableName = "t";
  try {
    RaiseError(VORTAQ_EOF, n);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), text);
  }
  try {
    RaiseError(VORTAQ_EOF, n);
    FAIL();
  } catch (const std::exception& e) {
    // One side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(e.what(), text);
  }
}

// An engine error keeps its own code, here 9729, while a foreign exception such as
// std::runtime_error maps to 11047.
TEST(EngineError, OtherExceptionsConvertTo11047) {
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), 11047);
  EXPECT_EQ(ConvertExceptionToCode(EVORTAQEngineError(9729, {}, 0, 0)), 9729);
}

}  // namespace engine_error_test
}  // namespace
}  // namespace vortaq
