/*
 * Follows a failure through TDataEngine: a system or socket number is noted as pending, RaiseError
 * gets a code and a set of names, and an exception with the finished text comes out. The engine
 * also records the raise, and GetErrorString builds its text from that record, so several tests
 * compare the two. A raise uses up the pending numbers. The system number is kept outside the
 * engine object and apart for each thread, so it can outlive the engine of the test that set it.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/os/errors.h"
#include "library/values/rtl_errors.h"
#include "support/test_data.h"

namespace vortaq {
namespace {
namespace engine_errors_test {

TErrorNames GoldenNames() {
  TErrorNames n;
  n.RemoteName = "srv.example";
  n.UserName = "ana";
  n.DatabaseName = "oficina";
  n.TableName = "clientes";
  n.FieldName = "Nome";
  n.IndexName = "PorNome";
  n.Message = "detalhe do erro";
  n.ProcedureName = "Fechamento";
  n.EventName = "Backup Noturno";
  n.Line = 12;
  n.Column = 34;
  return n;
}

// Every code raised through the engine, with every kind of name given, fills
// exactly the placeholders of its message, in their order.
TEST(EngineErrors, GoldenTableOfEveryMessage) {
  const auto rows = testing::ReadDataTable("engine_error_messages.tsv");
  // The row count is pinned so that a lost or unread row fails the test instead of quietly
  // shrinking it. The three columns are the code, the name of its constant and the message text.
  ASSERT_EQ(rows.size(), 114u);
  TDataEngine e;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const auto code = static_cast<std::uint16_t>(std::stoi(row[0]));
    // Set again for each row, because the raise below takes the pending number and leaves zero.
    SetPendingOSErrorNumber(1117);
    try {
      e.RaiseError(code, GoldenNames());
      // Reached only if RaiseError returned instead of throwing; it ends the test.
      FAIL() << code;
    } catch (const EVORTAQEngineError& x) {
      EXPECT_EQ(x.ErrorCode(), code);
      EXPECT_EQ(std::string(x.what()), "VORTAQ Engine Error # " + row[0] + " " + row[2]);
      EXPECT_EQ(x.OSErrorNumber(), 1117);
    }
    // Relies on the raise just made, whose names are still in the record. The text is the same as
    // in the exception but without the prefix and the number.
    EXPECT_EQ(e.GetErrorString(code), row[2]) << code;
    EXPECT_EQ(TDataEngine::TranslateErrorConstant(code), row[1]) << code;
  }
}

// A code with no entry gets a general text, while its constant name is empty. The list includes
// both ends of the 16-bit range, 0 and 65535.
TEST(EngineErrors, CodesWithoutAnEntry) {
  TDataEngine e;
  for (std::uint16_t code : {0, 1, 8704, 11311, 65535}) {
    EXPECT_EQ(e.GetErrorString(code), "An unknown error occurred") << code;
    EXPECT_EQ(TDataEngine::TranslateErrorConstant(code), "") << code;
  }
  EXPECT_EQ(TDataEngine::TranslateErrorConstant(0), "");
}

TEST(EngineErrors, RaiseRecordsTheLastErrorAndTakesThePendingNumbersOnce) {
  TDataEngine e;
  OSSetLastError(1117);
  // OSError both translates the system's last number and leaves it pending. 1117 has no code of
  // its own, so it gives the general one, and the number itself then appears in the message.
  EXPECT_EQ(e.OSError(), VORTAQ_OSUNKNOWN);
  EXPECT_EQ(e.OSErrorNumber(), 1117);
  e.SetSocketErrorNumber(10054);
  TErrorNames n;
  n.TableName = "c:\\dados\\clientes.dat";
  try {
    e.RaiseError(VORTAQ_OSUNKNOWN, n);
  } catch (const EVORTAQEngineError& x) {
    EXPECT_STREQ(x.what(),
                 "VORTAQ Engine Error # 11047 An unknown operating system error 1117 occurred "
                 "with the table or backup file 'c:\\dados\\clientes.dat'");
    EXPECT_EQ(x.OSErrorNumber(), 1117);
    EXPECT_EQ(x.SocketErrorNumber(), 10054);
  }
  EXPECT_EQ(e.LastErrorNumber(), VORTAQ_OSUNKNOWN);
  EXPECT_EQ(e.LastOSErrorNumber(), 1117);
  EXPECT_EQ(e.LastSocketErrorNumber(), 10054);
  EXPECT_EQ(e.LastErrorTableName(), "c:\\dados\\clientes.dat");
  // Both pending numbers are used up by the raise, so they can't be attached to a later error that
  // has nothing to do with them.
  EXPECT_EQ(e.OSErrorNumber(), 0);
  EXPECT_EQ(e.SocketErrorNumber(), 0);

  // A second raise without a new failure carries no numbers, and clears
  // every name of the record.
  n = {};
  n.Message = "x";
  EXPECT_THROW(e.RaiseError(VORTAQ_SQLEXEC, n), EVORTAQEngineError);
  EXPECT_EQ(e.LastOSErrorNumber(), 0);
  EXPECT_EQ(e.LastSocketErrorNumber(), 0);
  EXPECT_EQ(e.LastErrorTableName(), "");
  EXPECT_EQ(e.LastErrorMessage(), "x");
}

// Several system numbers may share one code, as 5, 32 and 183 do with 11013. Those without a
// mapping, such as 33, give 11047. The last entry has bit 29 set, and that bit must survive in the
// reported number.
TEST(EngineErrors, MappedOperatingSystemErrorsGiveTheirCodes) {
  TDataEngine e;
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {2, 11010}, {3, 11010}, {4, 11012},  {5, 11013},  {32, 11013}, {183, 11013},
      {6, 11014}, {8, 11016}, {15, 11023}, {17, 11025}, {33, 11047}, {0x20000000u | 71, 11047},
  };
  for (const auto& [number, code] : cases) {
    OSSetLastError(number);
    EXPECT_EQ(e.OSError(), code) << number;
    EXPECT_EQ(static_cast<std::uint32_t>(e.OSErrorNumber()), number);
  }
  // The loop never raises, so the last number would still be pending after this test; it is
  // cleared by hand.
  SetPendingOSErrorNumber(0);
}

// A write error says why when the system told it; the reason travels as
// the error's message, which a remote client receives with the names.
TEST(EngineErrors, AWriteErrorNamesTheConditionOfItsSystemError) {
  // Number is the system error to set up, 0 for none, and Message is what the caller passes. A
  // caller's message wins over the system's reason: a full disk with "dado" ends in "- dado".
  struct Case {
    const char* Name;
    std::uint32_t Number;
    const char* Message;
    const char* Text;
  } cases[] = {
      {"a full disk", kOSErrorDiskFull, "",
       "Error writing to the table or backup file 'clientes' - the disk is full"},
      {"the file-size limit", kOSErrorFileTooLarge, "",
       "Error writing to the table or backup file 'clientes' - the file would pass the largest "
       "size the system allows"},
      {"another system error", kOSErrorIODevice, "",
       "Error writing to the table or backup file 'clientes'"},
      {"no system error", 0, "", "Error writing to the table or backup file 'clientes'"},
      {"a message given", kOSErrorDiskFull, "dado",
       "Error writing to the table or backup file 'clientes' - dado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataEngine e;
    OSSetLastError(c.Number);
    // With no system error OSError is not called, so nothing is pending, the raise of the case
    // before having used up its number. The raise below passes the same code in all cases, so only
    // the pending number and the message make the texts differ.
    if (c.Number != 0) {
      EXPECT_EQ(e.OSError(), c.Number == kOSErrorIODevice ? 11047 : 9218);
    }
    TErrorNames n;
    n.TableName = "clientes";
    n.Message = c.Message;
    try {
      e.RaiseError(VORTAQ_WRITEERR, n);
    } catch (const EVORTAQEngineError& x) {
      EXPECT_EQ(x.what(), "VORTAQ Engine Error # 9218 " + std::string(c.Text));
      // The pending number is gone by now, so the reason has to come from the record.
      EXPECT_EQ(e.GetErrorString(VORTAQ_WRITEERR), c.Text);
    }
  }
}

TEST(EngineErrors, RecordAndMessageAreShortTexts) {
  TDataEngine e;
  TErrorNames n;
  n.IndexName = std::string(300, 'i');
  n.TableName = "t";
  EXPECT_THROW(e.RaiseError(VORTAQ_KEYVIOL, n), EVORTAQEngineError);
  EXPECT_EQ(e.LastErrorIndexName().size(), 255u);

  // The fixed part before the name has 34 characters and the kept name 255, more than the buffer
  // holds. The text is cut to 254 characters plus the terminator. Filling with z first means that
  // no leftover zero can pass for that terminator.
  char buffer[255];
  std::memset(buffer, 'z', sizeof buffer);
  e.GetErrorString(VORTAQ_KEYVIOL, buffer);
  EXPECT_EQ(std::strlen(buffer), 254u);
  EXPECT_EQ(std::string(buffer, 37), "Duplicate key found in the index 'iii");

  // A shorter text over a longer one must end at its own terminator, with none of the old
  // characters showing.
  e.GetErrorString(VORTAQ_COMPRESS, buffer);
  EXPECT_STREQ(buffer, "Error compressing data");
}

// Only an engine error carries a code of its own; other exceptions give 11047. The last case is
// caught as std::exception, so the code must be found from the object's real type.
TEST(EngineErrors, ConvertExceptionToCode) {
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(EConvertError("'x' is not a valid integer value")),
            11047);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::runtime_error("x")), 11047);
  TDataEngine e;
  try {
    e.RaiseError(VORTAQ_KEYVIOL);
  } catch (const std::exception& x) {
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(x), 9729);
  }
}

// Threads that fail at the same moment each raise with their own names and
// their own pending operating-system number.
TEST(EngineErrors, ConcurrentRaisersKeepTheirOwnNamesAndNumbers) {
  constexpr int kThreads = 8;
  // Must not exceed 1000, because the round number takes the last three digits of each error
  // number and would otherwise run into the thread's part.
  constexpr int kRounds = 200;
  TDataEngine e;
  // Holds each thread until all eight have a number pending, so that the raises overlap. A thread
  // that left the loop early would leave the others waiting.
  std::barrier sync(kThreads);
  // Each thread writes only its own element, so no lock is needed, and the main thread reads them
  // after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string table = "tabela" + std::to_string(t) + "_" + std::to_string(round);
        // From 1000 on: no system error with a condition of its own.
        const std::int32_t number = 0x20000000 | ((t + 1) * 1000 + round);
        // Thread 2 in round 57 sets 3057 with bit 29 added and expects the table name tabela2_57
        // with it.
        OSSetLastError(static_cast<std::uint32_t>(number));
        const std::int32_t code = e.OSError();
        sync.arrive_and_wait();
        TErrorNames n;
        n.TableName = table;
        try {
          e.RaiseError(static_cast<std::uint16_t>(code), n);
        } catch (const EVORTAQEngineError& x) {
          const std::string expected =
              "VORTAQ Engine Error # 11047 An unknown operating system "
              "error " +
              std::to_string(number) + " occurred with the table or backup file '" + table + "'";
          if (x.TableName() != table || x.OSErrorNumber() != number || x.what() != expected)
            ++mismatches[t];
        }
        // Zero here, although other threads may have numbers pending at this moment.
        if (e.OSErrorNumber() != 0) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  // The record holds one whole raise: a table name with the number that
  // went with it.
  const std::string table = e.LastErrorTableName();
  // Which raise came last isn't fixed, so the name is worked out from the number. The mask drops
  // bit 29 and keeps the rest, at most 8199. For 3057, 3057 / 1000 - 1 is thread 2 and 3057 % 1000
  // is round 57, giving tabela2_57.
  const std::int32_t number = e.LastOSErrorNumber() & 0xFFFFF;
  EXPECT_EQ(table,
            "tabela" + std::to_string(number / 1000 - 1) + "_" + std::to_string(number % 1000));
}

}  // namespace engine_errors_test
}  // namespace
}  // namespace vortaq
