// A remote statement handle against a scripted server: the items it sends
// by server version, the replies it reads by statement kind, the callbacks
// it answers, the transactions it mirrors, malformed replies, and a free
// after the connection went.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "server/protocol/request_codes.h"
#include "sql/statements/query_statement.h"
#include "support/error_of.h"
#include "support/server_fixture.h"
#include "support/test_peer.h"

namespace vortaq {
namespace {
namespace remote_statement_test {

using testing::ErrorOf;
using testing::PeerExchange;
using testing::TestPeer;
using namespace std::string_literals;

// The four bytes of each handle all differ, so an item in the wrong byte order, or one handle sent
// in place of the other, fails its comparison.
constexpr std::int32_t kDirectoryHandle = 0x0A0B0C0D;
constexpr std::int32_t kStatementHandle = 0x01020304;

// Each cast keeps the low 8 bits of the shifted value, so the lowest byte comes first: 22 becomes
// 16 00 00 00 in hex. The braces make a string of exactly four characters, zero bytes included.
std::string Le32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// One request as the server got it: its code and its items as raw bytes in the order they came, so
// a test can check how many there are as well as what they hold.
struct Seen {
  std::uint16_t code = 0;
  std::vector<std::string> items;
};

class RemoteStatement : public ServerFixture {
 protected:
  // Opening a directory and creating a statement are answered here because the tests all need
  // both. Prepare and execute replies are left to each test, which must register them before the
  // statement sends the request.
  RemoteStatement() : peer_(engine_) {
    RegisterRemoteClient();
    peer_.handler = [this](PeerExchange& x) { Serve(x); };
    OnRequest(REQUEST_OPENDATADIR, [](PeerExchange& x) {
      x.Reply(0, [](TMessageWriter& w) {
        w.PackInt32(kDirectoryHandle);
        w.PackBoolean(false);
      });
    });
    OnRequest(REQUEST_CREATESTMT, [](PeerExchange& x) {
      x.Reply(0, [](TMessageWriter& w) { w.PackInt32(kStatementHandle); });
    });
  }
  // The session goes while the peer, the reply map and the mutex are still alive, since whatever
  // it sends on closing still runs through Serve.
  ~RemoteStatement() override { session_.reset(); }

  // A logged-in session against a server of Version, and its database.
  TDataDirectory& Open(std::int64_t Version) {
    // The earlier session ends before the peer takes on another version, so no session sees the
    // version change under it. The new version must be in place before Connect.
    session_.reset();
    peer_.version = Version;
    session_ = std::make_unique<TDataSession>(engine_);
    session_->SetIsRemote(true);
    session_->SetTimeOut(5);
    TRemoteClient* client = session_->RemoteClient();
    client->SetPort(peer_.Port());
    client->SetUserName("ann");
    client->SetPassword("segredo");
    session_->Connect();
    session_->Login();
    TDataDirectory* directory = session_->OpenDataDirectory("Vendas", "", true, false, false);
    // Drops what login and opening sent, so a test sees only the requests it causes itself.
    TakeSeen();
    return *directory;
  }

  // Runs for each request the peer hands over: it reads the items until nothing remains, cuts each
  // to the length Unpack returned, records them and then answers. A code without an entry in
  // replies_ is recorded but gets no reply from here.
  void Serve(PeerExchange& x) {
    Seen seen{x.Code(), {}};
    while (x.Request().RemainingSize() > 0) {
      std::string bytes(1024, '\0');
      const std::int32_t n = x.Request().Unpack(bytes.data(), 1024);
      seen.items.push_back(bytes.substr(0, static_cast<std::size_t>(n)));
    }
    // The reply is copied out under the lock and called after the lock is released. A handler can
    // spend several exchanges with the client, and one that called OnRequest with the lock held
    // would deadlock, as std::mutex is not recursive.
    std::function<void(PeerExchange&)> reply;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply goes out, so once a call on the client has returned, its request
      // is sure to be in the list.
      seen_.push_back(seen);
      auto it = replies_.find(seen.code);
      if (it != replies_.end()) reply = it->second;
    }
    if (reply) reply(x);
  }
  // Replaces an earlier reply for the same code, from the next request on. A handler that captures
  // test variables by reference must not be called after they are gone.
  void OnRequest(std::uint16_t Code, std::function<void(PeerExchange&)> Reply) {
    std::lock_guard lock(mutex_);
    replies_[Code] = std::move(Reply);
  }
  // The swap empties the list, so each call gives only the requests since the one before.
  std::vector<Seen> TakeSeen() {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    out.swap(seen_);
    return out;
  }
  // The items of the last request with Code.
  std::vector<std::string> ItemsOf(std::uint16_t Code) {
    // Drains the whole list, so requests with other codes are gone too: a test asks for each code
    // before it causes the next request. When none matches, last_ still holds the earlier answer.
    for (const Seen& s : TakeSeen()) {
      if (s.code == Code) last_ = s.items;
    }
    return last_;
  }

  // A prepare reply of a non-SELECT kind.
  static std::function<void(PeerExchange&)> Prepared(std::uint8_t Kind, std::int64_t Version,
                                                     std::int32_t Parameters, const std::string& Table) {
    // Captures copies, because the returned function runs later, when the caller's arguments may
    // be gone.
    return [=](PeerExchange& x) {
      x.Reply(0, [&](TMessageWriter& w) {
        w.PackByte(Kind);
        w.PackBoolean(true);
        w.PackBoolean(false);
        w.PackBoolean(false);
        // The two trailing fields depend on the version: at 40300 the reply has a table name but
        // no parameter count, at 40800 it has both. The count comes first.
        if (Version > 40300) w.PackInt32(Parameters);
        if (Version >= 40100) w.PackText(Table);
      });
    };
  }

  std::vector<std::string> last_;
  // Guards seen_ and replies_, which both Serve and the test body use.
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::map<std::uint16_t, std::function<void(PeerExchange&)>> replies_;
  TestPeer peer_;
  std::unique_ptr<TDataSession> session_;
};

TEST_F(RemoteStatement, ItemsAndRepliesFollowTheServersVersion) {
  struct Case {
    std::int64_t version;
    std::size_t prepareItems;  // handle, length, text, live, rows [, line, column]
    std::size_t executeItems;  // handle, count [, plan], three wants
    bool parametersCount;
    bool plan;
  };
  // The versions stand on either side of each change: 40300 and 40800 for the parameter count,
  // 40800 and 40900 for line and column, 41000 and 41100 for the plan.
  for (const Case c : {Case{40300, 5, 5, false, false}, Case{40800, 5, 5, true, false},
                       Case{40900, 7, 5, true, false}, Case{41000, 7, 5, true, false},
                       Case{41100, 7, 6, true, true}, Case{42900, 7, 6, true, true}}) {
    SCOPED_TRACE(c.version);
    TDataDirectory& directory = Open(c.version);
    OnRequest(REQUEST_PREPARESTMT, Prepared(qtUpdate, c.version, 2, "Itens"));
    OnRequest(REQUEST_EXECUTESTMT, [&](PeerExchange& x) {
      x.Reply(0, [&](TMessageWriter& w) {
        w.PackDouble(0.5);
        w.PackInt32(7);
        if (c.plan) {
          // The plan travels as a length and then its bytes, here 18: two lines of seven
          // characters, each with CR LF. The client gives it back both as this one text and as a
          // list of two lines.
          const std::string plan = "linha 1\r\nlinha 2\r\n";
          w.PackInt32(static_cast<std::int32_t>(plan.size()));
          w.Pack(plan.data(), static_cast<std::int32_t>(plan.size()));
        }
      });
    });
    {
      // The inner block ends the statement before the check for the free request below.
      TQueryStatement statement(directory);
      EXPECT_EQ(statement.RemoteID(), kStatementHandle);
      EXPECT_EQ(ItemsOf(REQUEST_CREATESTMT), std::vector<std::string>{Le32(kDirectoryHandle)});
      statement.SetWantLiveResult(true);
      statement.PrepareStatement("UPDATE Itens SET a = ?", 4, 9);
      const auto prepare = ItemsOf(REQUEST_PREPARESTMT);
      ASSERT_EQ(prepare.size(), c.prepareItems);
      EXPECT_EQ(prepare[0], Le32(kStatementHandle));
      // The length counts the 22 characters of the SQL text, with no terminator.
      EXPECT_EQ(prepare[1], Le32(22));
      EXPECT_EQ(prepare[2], "UPDATE Itens SET a = ?");
      EXPECT_EQ(prepare[3], "\x01");
      // The rows item is -1 in 32 bits; this test sets no number of rows.
      EXPECT_EQ(prepare[4], Le32(0xFFFFFFFF));
      if (c.prepareItems == 7) {
        EXPECT_EQ(prepare[5], Le32(4));
        EXPECT_EQ(prepare[6], Le32(9));
      }
      EXPECT_EQ(statement.StatementType(), qtUpdate);
      EXPECT_EQ(statement.ParametersCount(), c.parametersCount ? 2 : 0);
      EXPECT_EQ(statement.TableName(), "Itens");

      // Starts as a non-null pointer that is never followed, and the plan as "old", so the checks
      // show that a change clears the result and that the plan is overwritten, with nothing on
      // servers that send none.
      TDataCursor* result = reinterpret_cast<TDataCursor*>(1);
      std::string plan = "old";
      statement.ExecuteStatement(result, {}, true, &plan, true, false, true);
      EXPECT_EQ(result, nullptr);
      const auto execute = ItemsOf(REQUEST_EXECUTESTMT);
      ASSERT_EQ(execute.size(), c.executeItems);
      // The s suffix keeps both zero bytes; as a plain literal this would compare as an empty
      // string.
      EXPECT_EQ(execute[1], "\0\0"s);
      // Counted from the end, because the plan item, when there is one, sits between the count and
      // the three wants. They repeat the last three arguments of the call: true, false, true.
      EXPECT_EQ(execute[execute.size() - 3], "\x01");
      EXPECT_EQ(execute[execute.size() - 2], "\0"s);
      EXPECT_EQ(execute[execute.size() - 1], "\x01");
      EXPECT_EQ(statement.RowsAffected(), 7);
      EXPECT_EQ(statement.ExecutionTime(), 0.5);
      EXPECT_EQ(plan, c.plan ? "linha 1\r\nlinha 2\r\n" : "");
      EXPECT_EQ(statement.Plan().size(), c.plan ? 2u : 0u);
    }
    EXPECT_EQ(ItemsOf(REQUEST_FREESTMT), std::vector<std::string>{Le32(kStatementHandle)});
  }
}

// The client data is the address of this object, which each callback casts back, so it must
// outlive the statement. All three write to one list, which also shows their order.
struct Answers {
  std::vector<std::string> seen;
  static void Abort(TStatementClientData d, std::uint16_t percent, bool& abort) {
    reinterpret_cast<Answers*>(d)->seen.push_back("abort " + std::to_string(percent));
    abort = true;
  }
  static void Step(TStatementClientData d, std::string& step, std::uint16_t percent) {
    reinterpret_cast<Answers*>(d)->seen.push_back(step + " " + std::to_string(percent));
  }
  static void Log(TStatementClientData d, std::string& line) {
    reinterpret_cast<Answers*>(d)->seen.push_back("log " + line);
  }
};

TEST_F(RemoteStatement, CallbacksAreAnsweredAndAnUnsetOneEchoesTheServersValues) {
  TDataDirectory& directory = Open(42900);
  OnRequest(REQUEST_PREPARESTMT, Prepared(qtDelete, 42900, 0, "Itens"));
  std::vector<std::string> answers;
  OnRequest(REQUEST_EXECUTESTMT, [&](PeerExchange& x) {
    // The server offers false and the callback sets true, so the byte that comes back is 1. A
    // missing answer would be recorded as "none".
    TMessageReader* a = x.Callback(CALLBACK_ABORTPROGRESS, [](TMessageWriter& w) {
      w.PackWord(40);
      w.PackBoolean(false);
    }, true);
    answers.push_back(a != nullptr ? std::to_string(a->UnpackByte()) : "none");
    x.Callback(CALLBACK_STEPPEDPROGRESS, [](TMessageWriter& w) {
      w.PackText("Verificando");
      w.PackWord(60);
    }, false);
    x.Callback(CALLBACK_LOG, [](TMessageWriter& w) { w.PackText("tudo certo"); }, false);
    // The test sets no callback for this one, so the client must send back the two flags it was
    // given, true and false, which are recorded as "10".
    a = x.Callback(CALLBACK_DATALOST, [](TMessageWriter& w) {
      w.PackByte(2);
      w.PackText("campo");
      w.PackBoolean(true);
      w.PackBoolean(false);
    }, true);
    if (a != nullptr) {
      const int proceed = a->UnpackByte();
      const int stop = a->UnpackByte();
      answers.push_back(std::to_string(proceed) + std::to_string(stop));
    }
    // No plan was asked for, so the reply ends after the row count even at a version that knows
    // plans.
    x.Reply(0, [](TMessageWriter& w) {
      w.PackDouble(0);
      w.PackInt32(3);
    });
  });
  Answers seen;
  {
    TQueryStatement statement(directory);
    const auto data = reinterpret_cast<TStatementClientData>(&seen);
    statement.SetAbortProgressCallback(data, &Answers::Abort);
    statement.SetSteppedProgressCallback(data, &Answers::Step);
    statement.SetLogCallback(data, &Answers::Log);
    statement.PrepareStatement("DELETE FROM Itens");
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false, nullptr, true, true, true);
    EXPECT_EQ(statement.RowsAffected(), 3);
  }
  // The data-lost callback leaves no entry here, as nothing was set for it; the others appear in
  // the order the server sent them.
  EXPECT_EQ(seen.seen, (std::vector<std::string>{"abort 40", "Verificando 60", "log tudo certo"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"1", "10"}));
}

TEST_F(RemoteStatement, TransactionsAreMirroredWithTheTablesTheServerNames) {
  TDataDirectory& directory = Open(42900);
  std::uint8_t kind = qtStartTransaction;
  // Builds the reply anew for each request, so it carries the value kind has at that moment. The
  // test changes kind before each prepare, and the execute handler reads the same variable.
  OnRequest(REQUEST_PREPARESTMT, [&](PeerExchange& x) { Prepared(kind, 42900, 0, "")(x); });
  OnRequest(REQUEST_EXECUTESTMT, [&](PeerExchange& x) {
    x.Reply(0, [&](TMessageWriter& w) {
      w.PackDouble(0);
      w.PackInt32(0);
      // Only the reply to a start carries a table count, here 0; replies to commit and rollback
      // end after the row count.
      if (kind == qtStartTransaction) {
        w.PackInt32(0);
      }
    });
  });
  TQueryStatement statement(directory);
  TDataCursor* result = nullptr;
  statement.PrepareStatement("START TRANSACTION");
  statement.ExecuteStatement(result);
  EXPECT_TRUE(directory.InTransaction());
  kind = qtCommit;
  statement.PrepareStatement("COMMIT");
  statement.ExecuteStatement(result);
  EXPECT_FALSE(directory.InTransaction());
  kind = qtStartTransaction;
  statement.PrepareStatement("START TRANSACTION");
  statement.ExecuteStatement(result);
  EXPECT_TRUE(directory.InTransaction());
  kind = qtRollback;
  statement.PrepareStatement("ROLLBACK");
  statement.ExecuteStatement(result);
  EXPECT_FALSE(directory.InTransaction());
  // Nothing but the statement's own requests went out.
  for (const Seen& s : TakeSeen()) {
    EXPECT_TRUE(s.code == REQUEST_CREATESTMT || s.code == REQUEST_PREPARESTMT || s.code == REQUEST_EXECUTESTMT)
        << s.code;
  }
}

TEST_F(RemoteStatement, MalformedRepliesRaiseAndLeaveTheHandleUsable) {
  TDataDirectory& directory = Open(42900);
  // One handle goes through all the cases, so each case also shows that the failure before it left
  // the handle fit for another prepare.
  TQueryStatement statement(directory);
  struct Case {
    const char* what;
    std::function<void(PeerExchange&)> prepare;
  };
  const std::vector<Case> cases = {
      {"a reply without the flags", [](PeerExchange& x) { x.Reply(0, [](TMessageWriter& w) { w.PackByte(2); }); }},
      {"a kind byte two bytes wide",
       [](PeerExchange& x) { x.Reply(0, [](TMessageWriter& w) { w.PackWord(2); }); }},
      {"a SELECT without its result",
       [](PeerExchange& x) {
         // Ends where the next case goes on with the result's name, so the client runs out of
         // items while reading the result.
         x.Reply(0, [](TMessageWriter& w) {
           w.PackByte(qtSelect);
           w.PackBoolean(false);
           w.PackBoolean(false);
           w.PackBoolean(false);
           w.PackInt32(0);
           w.PackInt32(5);
         });
       }},
      {"a SELECT whose table claims 60000 fields",
       [](PeerExchange& x) {
         x.Reply(0, [](TMessageWriter& w) {
           w.PackByte(qtSelect);
           w.PackBoolean(false);
           w.PackBoolean(false);
           w.PackBoolean(false);
           w.PackInt32(0);
           w.PackInt32(5);
           w.PackText("Resultado");
           for (int i = 0; i < 4; ++i) w.PackBoolean(false);
           w.PackBoolean(false);
           w.PackBoolean(false);
           // Every count in the header far beyond its limit.
           const std::vector<std::uint8_t> header(512, 0xEA);
           w.Pack(header.data(), 512);
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnRequest(REQUEST_PREPARESTMT, c.prepare);
    // The peer never looks at the SQL text, so only the scripted reply decides the outcome.
    EXPECT_EQ(ErrorOf([&] { statement.PrepareStatement("SELECT 1"); }), VORTAQ_UNCOMPRESS);
  }
  // A sound reply afterwards is read as usual.
  OnRequest(REQUEST_PREPARESTMT, Prepared(qtInsert, 42900, 1, "Itens"));
  statement.PrepareStatement("INSERT INTO Itens VALUES (?)");
  EXPECT_EQ(statement.ParametersCount(), 1);
  // An absurd count of transaction tables.
  OnRequest(REQUEST_PREPARESTMT, Prepared(qtStartTransaction, 42900, 0, ""));
  OnRequest(REQUEST_EXECUTESTMT, [](PeerExchange& x) {
    x.Reply(0, [](TMessageWriter& w) {
      w.PackDouble(0);
      w.PackInt32(0);
      // Claims 2147483647 tables and sends no names, so the count has to be refused rather than
      // used as a size.
      w.PackInt32(0x7FFFFFFF);
    });
  });
  statement.PrepareStatement("START TRANSACTION");
  TDataCursor* result = nullptr;
  EXPECT_EQ(ErrorOf([&] { statement.ExecuteStatement(result); }), VORTAQ_UNCOMPRESS);
  // The refused reply must not leave the directory marked as in a transaction.
  EXPECT_FALSE(directory.InTransaction());
}

TEST_F(RemoteStatement, FreeingAfterTheConnectionWentRaisesNothing) {
  TDataDirectory& directory = Open(42900);
  // Created while the normal handler still answers, so there is a remote handle to free; only then
  // is the handler replaced by one that drops the connection.
  auto statement = std::make_unique<TQueryStatement>(directory);
  peer_.handler = [](PeerExchange& x) { x.Drop(); };
  EXPECT_NO_THROW(statement.reset());
  // The directory's list no longer holds it.
  EXPECT_EQ(directory.QueryStatementCount(), 0u);
}

}  // namespace remote_statement_test
}  // namespace
}  // namespace vortaq
