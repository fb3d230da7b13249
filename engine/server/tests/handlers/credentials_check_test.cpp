// A change of a user's password or rights reaches the sessions he already
// has open, on both ports, at their next request: a removal, a new
// password, a demotion or a database he may no longer read ends the
// session for good (answered, closed, not taken back by a reconnect, his
// connection given back); a smaller set of rights takes effect on the
// databases he has open; changes about others leave him alone. The same
// holds while a server callback waits for him: the requests he sends
// meanwhile and the request the callback interrupted end the same way, and
// a reconnect to a session whose user went is refused with 11287.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/admin_request_codes.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "server/protocol/request_codes.h"
#include "sql/statements/query_statement.h"
#include "support/error_of.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace credentials_check_test {

using testing::ErrorOf;
using testing::RawClient;
using testing::ServerHarness;

std::int32_t OpenLoja(RawClient& Raw) {
  EXPECT_EQ(Raw.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  return Raw.Reply().UnpackInt32();
}

int ListTables(RawClient& Raw, std::int32_t Dir) {
  return Raw.Request(REQUEST_GETTABLENAMES, [&](TMessageWriter& w) { w.PackInt32(Dir); });
}

int Backup(RawClient& Raw, std::int32_t Dir) {
  return Raw.Request(REQUEST_BACKUP, [&](TMessageWriter& w) {
    w.PackInt32(Dir);
    w.PackText("copia.bkp");
    w.PackText("");
    w.PackByte(0);
    w.PackInt32(1);
    w.PackText("Clientes");
    w.PackBoolean(false);
    w.PackBoolean(false);
  });
}

std::uint16_t CurConnections(ServerHarness& H, const std::string& User) {
  TConfigUser u;
  return H.Config().GetUser(User, u) ? u.CurConnections : 0;
}

TEST(CredentialsCheck, ADataPortSessionFollowsItsUsersPasswordAndRights) {
  struct Case {
    const char* what;
    std::function<bool(TConfiguration&)> change;
    int next;  // the result of the next request
  };
  const Case cases[] = {
      {"another user's new password", [](TConfiguration& c) { return c.ModifyUserPassword("bia", "x"); }, 0},
      {"another database's rights", [](TConfiguration& c) { return c.DeleteDatabaseUser("Outra", "ann"); }, 0},
      {"a new description, the same password", [](TConfiguration& c) { return c.ModifyUser("ann", "segredo", "caixa", false, 50); }, 0},
      {"a new password", [](TConfiguration& c) { return c.ModifyUserPassword("ann", "nova"); }, VORTAQ_REMOTEINVLOGIN},
      {"the user removed", [](TConfiguration& c) { return c.DeleteUser("ann"); }, VORTAQ_REMOTEINVLOGIN},
      {"removed and added again with the same password",
       // (his rights on Loja stay: they belong to the pattern)
       [](TConfiguration& c) { return c.DeleteUser("ann") && c.AddUser("ann", "segredo", "", false, 100); },
       VORTAQ_REMOTEINVLOGIN},
      {"the open database's rights revoked", [](TConfiguration& c) { return c.DeleteDatabaseUser("Loja", "ann"); },
       VORTAQ_REMOTENOTAUTH},
      {"the open database removed", [](TConfiguration& c) { return c.DeleteDatabase("Loja"); }, VORTAQ_REMOTENOTAUTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerHarness h;
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, false, "PDV", 1), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    const std::int32_t dir = OpenLoja(raw);
    ASSERT_EQ(ListTables(raw, dir), 0);

    ASSERT_TRUE(c.change(h.Config()));
    EXPECT_EQ(ListTables(raw, dir), c.next);
    if (c.next == 0) {
      EXPECT_EQ(ListTables(raw, dir), 0);
      EXPECT_EQ(h.server->GetServerSessionCount(), 1);
      continue;
    }
    // Ended for good: closed after the reply, freed, its count given back,
    // and no reconnect brings it back with the old credentials.
    EXPECT_TRUE(raw.ClosedByServer());
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
    EXPECT_EQ(CurConnections(h, "ann"), 0);
    RawClient again(h.engine, h.Port());
    EXPECT_EQ(again.Reconnect(raw.Handle(), "PDV", 1), VORTAQ_REMOTECONNECT);
    EXPECT_EQ(h.LogCount("Session ended, its user's password or rights changed"), 1);
  }
}

TEST(CredentialsCheck, FewerRightsTakeEffectOnTheDatabasesAlreadyOpen) {
  ServerHarness h;
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  const std::int32_t dir = OpenLoja(raw);
  ASSERT_EQ(Backup(raw, dir), 0);

  ASSERT_TRUE(h.Config().ModifyDatabaseUser("Loja", "ann", (1u << drRead) | (1u << drInsert)));
  EXPECT_EQ(Backup(raw, dir), VORTAQ_REMOTENOTAUTH);
  EXPECT_EQ(ListTables(raw, dir), 0) << "reading is still allowed";
  // Given back, they work again without opening the database anew.
  ASSERT_TRUE(h.Config().ModifyDatabaseUser("Loja", "ann", kAllDatabaseRights));
  EXPECT_EQ(Backup(raw, dir), 0);

  // The same for a reconnected session: the check goes with the session.
  const std::uint32_t handle = raw.Handle();
  EXPECT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(handle)));
  EXPECT_TRUE(raw.ClosedByServer());
  RawClient back(h.engine, h.Port());
  ASSERT_EQ(back.Reconnect(handle), 0);
  ASSERT_TRUE(h.Config().ModifyDatabaseUser("Loja", "ann", 1u << drRead));
  EXPECT_EQ(Backup(back, dir), VORTAQ_REMOTENOTAUTH);
  ASSERT_TRUE(h.Config().ModifyUserPassword("ann", "nova"));
  EXPECT_EQ(ListTables(back, dir), VORTAQ_REMOTEINVLOGIN);
}

TEST(CredentialsCheck, ASessionKeepsThePasswordItGaveItselfWhileTheUsersOthersEnd) {
  ServerHarness h;
  RawClient mine(h.engine, h.Port()), other(h.engine, h.Port());
  ASSERT_EQ(mine.Connect(42900, false, "PDV", 1), 0);
  ASSERT_EQ(mine.Login("ann", "segredo"), 0);
  ASSERT_EQ(other.Connect(42900, false, "PDV", 2), 0);
  ASSERT_EQ(other.Login("ann", "segredo"), 0);
  const std::int32_t dir = OpenLoja(mine);
  const std::int32_t otherDir = OpenLoja(other);

  ASSERT_EQ(mine.Request(REQUEST_MODIFYUSERPASSWORD, [](TMessageWriter& w) {
    w.PackText("ANN");
    w.PackText("nova");
  }), 0);
  EXPECT_EQ(ListTables(mine, dir), 0);
  EXPECT_EQ(ListTables(other, otherDir), VORTAQ_REMOTEINVLOGIN);
  EXPECT_TRUE(other.ClosedByServer());
  EXPECT_EQ(ListTables(mine, dir), 0);
}

struct AdminHarness : ServerHarness {
  AdminHarness() { server->StartAdminServer(); }
  std::uint16_t AdminPort() const { return server->AdminPort(); }
};

int AddAdministrator(RawClient& Raw, const std::string& Name) {
  return Raw.Request(REQUEST_ADDUSER, [&](TMessageWriter& w) {
    w.PackText(Name);
    w.PackText("senha");
    w.PackText("");
    w.PackBoolean(true);
    w.PackWord(10);
  });
}

TEST(CredentialsCheck, AnAdministrationSessionEndsWhenItsUserIsNoLongerAnAdministrator) {
  struct Case {
    const char* what;
    std::function<bool(TConfiguration&)> change;
    int next;
  };
  const Case cases[] = {
      {"another user's new password", [](TConfiguration& c) { return c.ModifyUserPassword("ann", "x"); }, 0},
      {"fewer connections, still an administrator", [](TConfiguration& c) { return c.ModifyUser("root", "raiz", "", true, 5); }, 0},
      {"demoted", [](TConfiguration& c) { return c.ModifyUser("root", "raiz", "", false, 100); }, VORTAQ_REMOTENOTADMIN},
      {"a new password", [](TConfiguration& c) { return c.ModifyUserPassword("root", "outra"); }, VORTAQ_REMOTEINVLOGIN},
      {"removed", [](TConfiguration& c) { return c.DeleteUser("root"); }, VORTAQ_REMOTEINVLOGIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdminHarness h;
    RawClient raw(h.engine, h.AdminPort());
    ASSERT_EQ(raw.Connect(42900, true, "ADM", 4), 0);
    ASSERT_EQ(raw.Login("root", "raiz"), 0);
    ASSERT_EQ(raw.Request(REQUEST_GETUSERNAMES), 0);

    ASSERT_TRUE(c.change(h.Config()));
    EXPECT_EQ(AddAdministrator(raw, "intruso"), c.next);
    TConfigUser added;
    EXPECT_EQ(h.Config().GetUser("intruso", added), c.next == 0);
    if (c.next == 0) {
      EXPECT_EQ(raw.Request(REQUEST_GETUSERNAMES), 0);
      continue;
    }
    EXPECT_TRUE(raw.ClosedByServer());
    EXPECT_EQ(CurConnections(h, "root"), 0);
    RawClient again(h.engine, h.AdminPort());
    EXPECT_EQ(again.Reconnect(raw.Handle(), "ADM", 4, true), VORTAQ_REMOTECONNECT);
    EXPECT_EQ(h.LogCount("Admin session ended, its user's password or rights changed"), 1);
  }
}

TEST(CredentialsCheck, AnAdministratorWhoChangesHisOwnPasswordStaysAndAReconnectKeepsTheCheck) {
  AdminHarness h;
  RawClient raw(h.engine, h.AdminPort());
  ASSERT_EQ(raw.Connect(42900, true, "ADM", 4), 0);
  ASSERT_EQ(raw.Login("root", "raiz"), 0);
  ASSERT_EQ(raw.Request(REQUEST_MODIFYUSER, [](TMessageWriter& w) {
    w.PackText("ROOT");
    w.PackText("nova raiz");
    w.PackText("");
    w.PackBoolean(true);
    w.PackWord(100);
  }), 0);
  EXPECT_EQ(raw.Request(REQUEST_GETUSERNAMES), 0);

  // Taken back over a new connection, demoted, it may do nothing more.
  const std::uint32_t handle = raw.Handle();
  raw.Socket().Close();
  RawClient back(h.engine, h.AdminPort());
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return CurConnections(h, "root") == 0; }));
  ASSERT_EQ(back.Reconnect(handle, "ADM", 4, true), 0);
  EXPECT_EQ(back.Request(REQUEST_GETUSERNAMES), 0);
  ASSERT_TRUE(h.Config().ModifyUser("root", "nova raiz", "", false, 100));
  EXPECT_EQ(AddAdministrator(back, "intruso"), VORTAQ_REMOTENOTADMIN);
  TConfigUser added;
  EXPECT_FALSE(h.Config().GetUser("intruso", added));
}

// --- While a callback waits ---------------------------------------------------------

// The data port's user runs an UPDATE with abort progress asked: the
// server calls back and waits; meanwhile an administrator changes his
// rights through the administration port.
TEST(CredentialsCheck, RightsChangedWhileAStatementsCallbackWaitsEndItsNestedAndInterruptedRequests) {
  struct Case {
    const char* what;
    std::uint16_t adminCode;
    std::function<void(TMessageWriter&)> items;
    int code;
    bool nested;  // a nested request first, else the answer at once
  };
  const Case cases[] = {
      {"removed, then a nested request", REQUEST_DELETEUSER, [](TMessageWriter& w) { w.PackText("ann"); },
       VORTAQ_REMOTEINVLOGIN, true},
      {"removed, then the answer", REQUEST_DELETEUSER, [](TMessageWriter& w) { w.PackText("ann"); },
       VORTAQ_REMOTEINVLOGIN, false},
      {"read taken away, then a nested request", REQUEST_DELETEDBUSER,
       [](TMessageWriter& w) {
         w.PackText("Loja");
         w.PackText("ann");
       },
       VORTAQ_REMOTENOTAUTH, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdminHarness h;
    RawClient admin(h.engine, h.AdminPort());
    ASSERT_EQ(admin.Connect(42900, true, "ADM", 4), 0);
    ASSERT_EQ(admin.Login("root", "raiz"), 0);

    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, false, "PDV", 1), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    const std::int32_t dir = OpenLoja(raw);
    ASSERT_EQ(raw.Request(REQUEST_CREATESTMT, [&](TMessageWriter& w) { w.PackInt32(dir); }), 0);
    const std::int32_t statement = raw.Reply().UnpackInt32();
    const std::string sql = "UPDATE Ordens SET Codigo = Codigo + 1";
    ASSERT_EQ(raw.Request(REQUEST_PREPARESTMT, [&](TMessageWriter& w) {
      w.PackInt32(statement);
      w.PackInt32(static_cast<std::int32_t>(sql.size()));
      w.Pack(sql.data(), static_cast<std::int32_t>(sql.size()));
      w.PackBoolean(false);
      w.PackInt32(-1);
      w.PackInt32(1);
      w.PackInt32(1);
    }), 0);
    ASSERT_EQ(raw.Request(REQUEST_EXECUTESTMT, [&](TMessageWriter& w) {
      w.PackInt32(statement);
      w.PackWord(0);
      w.PackBoolean(false);
      w.PackBoolean(true);  // abort progress
      w.PackBoolean(false);
      w.PackBoolean(false);
    }), VORTAQ_REMOTECALLBACK);
    ASSERT_EQ(raw.Reply().UnpackWord(), CALLBACK_ABORTPROGRESS);

    ASSERT_EQ(admin.Request(c.adminCode, c.items), 0);
    if (c.nested) {
      EXPECT_EQ(ListTables(raw, dir), c.code) << "the nested request";
    }
    if (raw.Socket().Connected() && !c.nested) {
      EXPECT_EQ(raw.Request(REQUEST_CALLBACKRESPONSE, [](TMessageWriter& w) { w.PackBoolean(false); }), c.code)
          << "the interrupted request";
    }
    EXPECT_TRUE(raw.ClosedByServer());
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
    EXPECT_EQ(h.LogCount("Session ended, its user's password or rights changed"), 1);
  }
}

bool AskTheCallback(TClientData ClientData, std::int32_t, const std::uint8_t*, std::int32_t) {
  (*reinterpret_cast<std::function<void()>*>(ClientData))();
  return true;
}

// The same through the engine's own client: a callback filter whose
// question comes while the user is removed; what the client asks inside
// its answer ends with 11287, and so does the filter's activation.
TEST(CredentialsCheck, AUserRemovedWhileACallbackFilterAsksGetsNothingMore) {
  ServerHarness h;
  h.MakeFilledTable("Pessoas", 5);
  auto session = h.Client();
  TDataDirectory* directory = session->OpenDataDirectory("Loja", "", false, false, true);
  TDataCursor people(*directory);
  people.SetTableName("Pessoas");
  people.OpenCursor();
  int asked = 0, nestedCode = -1;
  std::function<void()> ask = [&] {
    if (asked++ > 0) return;
    ASSERT_TRUE(h.Config().DeleteUser("ann"));
    nestedCode = ErrorOf([&] {
      TDataCursor more(*directory);
      more.SetTableName("Clientes");
      more.OpenCursor();
    });
  };
  TFilter* filter = nullptr;
  people.AddFilter(reinterpret_cast<TClientData>(&ask), nullptr, nullptr, &AskTheCallback, {}, filter);
  // The nested request's refusal closed the connection: the activation
  // ends without its reply.
  const std::uint16_t activation = ErrorOf([&] { people.ActivateFilter(filter); });
  EXPECT_TRUE(activation == VORTAQ_REMOTEINVLOGIN || activation == VORTAQ_REMOTECOMMLOST) << activation;
  EXPECT_EQ(nestedCode, VORTAQ_REMOTEINVLOGIN);
  EXPECT_EQ(asked, 1) << "no record was asked about after the removal";
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
}

// A broken session whose user went meanwhile: its reconnect is refused
// as its next request would have been, and the session ends.
TEST(CredentialsCheck, AReconnectToASessionWhoseUserWentIsRefusedWithTheLoginCode) {
  {
    ServerHarness h;
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, false, "PDV", 1), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    const std::uint32_t handle = raw.Handle();
    raw.Socket().Close();
    ASSERT_TRUE(ServerHarness::WaitUntil([&] { return CurConnections(h, "ann") == 0; }));
    ASSERT_TRUE(h.Config().DeleteUser("ann"));
    RawClient back(h.engine, h.Port());
    EXPECT_EQ(back.Reconnect(handle, "PDV", 1), VORTAQ_REMOTEINVLOGIN);
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
  }
  {
    AdminHarness h;
    RawClient raw(h.engine, h.AdminPort());
    ASSERT_EQ(raw.Connect(42900, true, "ADM", 4), 0);
    ASSERT_EQ(raw.Login("root", "raiz"), 0);
    ASSERT_TRUE(h.Config().AddUser("chefe", "senha", "", true, 10));
    const std::uint32_t handle = raw.Handle();
    raw.Socket().Close();
    ASSERT_TRUE(ServerHarness::WaitUntil([&] { return CurConnections(h, "root") == 0; }));
    ASSERT_TRUE(h.Config().ModifyUserPassword("root", "outra"));
    RawClient back(h.engine, h.AdminPort());
    EXPECT_EQ(back.Reconnect(handle, "ADM", 4, true), VORTAQ_REMOTEINVLOGIN);
    RawClient again(h.engine, h.AdminPort());
    EXPECT_EQ(again.Reconnect(handle, "ADM", 4, true), VORTAQ_REMOTECONNECT) << "the session ended";
  }
}

}  // namespace credentials_check_test
}  // namespace
}  // namespace vortaq
