// Databases, transactions, backup and restore through the engine's own
// remote sessions against the server: what the client sees, the rights
// and handle checks, and where the server lets files be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "library/os/process.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "support/directory_tables.h"
#include "support/error_of.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace directory_requests_test {

using testing::ErrorOf;
using testing::RawClient;
using testing::ServerHarness;

// Gathers the texts of the progress and log callbacks. The engine gets the object's address as a
// TClientData value and the static functions cast it back, so the object must stay at one address
// for as long as a directory may still call them.
struct Lines {
  std::vector<std::string> steps, log;
  static bool Step(TClientData d, const std::string& text, std::uint16_t) {
    reinterpret_cast<Lines*>(d)->steps.push_back(text);
    return true;
  }
  static bool Log(TClientData d, const std::string& text) {
    reinterpret_cast<Lines*>(d)->log.push_back(text);
    return true;
  }
};

TEST(DirectoryRequests, ListingAndLookupsGoThroughTheServer) {
  ServerHarness h;
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  // A non-zero id shows that the directory stands for one opened at the server, not a local one.
  EXPECT_NE(loja->RemoteID(), 0u);
  std::vector<std::string> names;
  loja->ListTableNames(names, false);
  // Sorted first, so that the comparison does not depend on the order in which the server lists
  // its tables.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Clientes", "Ordens"}));
  // The table was made as "Clientes"; the lower-case name must find it too.
  EXPECT_TRUE(loja->DataTableExists("clientes", false, false));
  EXPECT_FALSE(loja->DataTableExists("Fornecedores", false, false));

  // The in-memory database needs no configuration; unknown and
  // unauthorised databases are refused alike.
  auto bia = h.Client("bia", "senha");
  EXPECT_NE(bia->OpenDataDirectory("MEMORY", "", false, false, true), nullptr);
  // "Outra" is a configured database that bia may not open and "Nada" is none at all. Both give
  // the same code, so the answer does not tell her which of them exists.
  EXPECT_EQ(ErrorOf([&] { bia->OpenDataDirectory("Nada", "", false, false, true); }), VORTAQ_REMOTENODB);
  EXPECT_EQ(ErrorOf([&] { bia->OpenDataDirectory("Outra", "", false, false, true); }), VORTAQ_REMOTENODB);
  // The server's log names the server in those errors.
  int named = 0;
  for (const std::string& text : h.LogTexts()) {
    EXPECT_EQ(text.find("server at ''"), std::string::npos) << text;
    // The comparison counts as 0 or 1, so named ends up as the number of log texts with this
    // wording: one for "Nada" and one for "Outra".
    named += text.find("does not exist on the database server at 'DBSRVR'") != std::string::npos;
  }
  EXPECT_EQ(named, 2);
  client->CloseDataDirectory(loja, false);
}

TEST(DirectoryRequests, HandlesAreOnlyGoodForTheSessionThatGotThem) {
  ServerHarness h;
  // Both connections log in as the same user with the same rights, so a handle refused to b is
  // refused because of the session and not because of what ann may do.
  RawClient a(h.engine, h.Port()), b(h.engine, h.Port());
  ASSERT_EQ(a.Connect(42900, false, "A", 1), 0);
  ASSERT_EQ(a.Login("ann", "segredo"), 0);
  ASSERT_EQ(b.Connect(42900, false, "B", 2), 0);
  ASSERT_EQ(b.Login("ann", "segredo"), 0);
  ASSERT_EQ(a.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  const std::int32_t handle = a.Reply().UnpackInt32();
  auto list = [&](RawClient& c, std::int32_t h2) {
    return c.Request(REQUEST_GETTABLENAMES, [&](TMessageWriter& w) { w.PackInt32(h2); });
  };
  EXPECT_EQ(list(a, handle), 0);
  EXPECT_EQ(list(b, handle), VORTAQ_REMOTEINVREQUEST);
  // Flipping the lowest bit gives a neighbouring number that was not handed out to this session;
  // zero is tried as well, as the value of an unset handle.
  EXPECT_EQ(list(a, handle ^ 1), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(list(a, 0), VORTAQ_REMOTEINVREQUEST);
  // Closed: the handle is gone.
  EXPECT_EQ(a.Request(REQUEST_CLOSEDATADIR, [&](TMessageWriter& w) { w.PackInt32(handle); }), 0);
  EXPECT_EQ(list(a, handle), VORTAQ_REMOTEINVREQUEST);
  // A count of names the message cannot hold.
  ASSERT_EQ(a.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  // The first handle was closed above, so a fresh one is needed: with the old one the request
  // would fail on the handle before the count came into question.
  const std::int32_t again = a.Reply().UnpackInt32();
  EXPECT_EQ(a.Request(REQUEST_STARTTRANS, [&](TMessageWriter& w) {
    w.PackInt32(again);
    // Announces 268,435,456 names while none follows. The request must end with an error code
    // instead of a reservation or a read for that many.
    w.PackInt32(0x10000000);
  }), VORTAQ_UNCOMPRESS);
}

TEST(DirectoryRequests, TransactionsLockAcrossSessionsAndCommitReleases) {
  ServerHarness h;
  auto first = h.Client();
  auto second = h.Client();
  TDataDirectory* a = first->OpenDataDirectory("Loja", "", false, false, true);
  TDataDirectory* b = second->OpenDataDirectory("Loja", "", false, false, true);

  // Restricted to one table: the other stays free.
  const std::vector<std::string> clientes{"Clientes"};
  const std::vector<std::string> ordens{"Ordens"};
  a->StartTransaction(false, &clientes);
  // The exact code is left open; what counts is that a second session cannot lock a table which
  // the first holds in its transaction.
  EXPECT_NE(ErrorOf([&] { b->StartTransaction(false, &clientes); }), 0);
  // An exception here would fail the test: a's transaction covers Clientes alone, and the start
  // just refused must not keep b from starting another on Ordens.
  b->StartTransaction(false, &ordens);
  b->RollbackTransaction(false);
  // Release-locks false still releases them.
  a->CommitTransaction(false, false, false);
  // The same start that was refused above now succeeds, which proves that a's commit let go of
  // Clientes.
  b->StartTransaction(false, &clientes);
  b->CommitTransaction(true, true, false);

  // A full transaction starts and ends over the wire as well.
  a->StartTransaction(false);
  EXPECT_TRUE(a->InTransaction());
  a->RollbackTransaction(false);
  EXPECT_FALSE(a->InTransaction());
  // b takes the whole database right after a's rollback, so a rollback must release the locks just
  // as a commit does.
  b->StartTransaction(false);
  b->RollbackTransaction(false);
}

TEST(DirectoryRequests, BackupAndRestoreTravelWithTheirProgressAndLog) {
  ServerHarness h;
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  Lines lines;
  loja->SetSteppedProgressCallback(reinterpret_cast<TClientData>(&lines), &Lines::Step);
  loja->SetLogCallback(reinterpret_cast<TClientData>(&lines), &Lines::Log);
  EXPECT_TRUE(loja->Backup("copia.bkp", "Copia de teste", 6, {"Clientes", "Ordens"}, true, true));
  // The backup was given a bare file name, and the server put it in the folder of the database,
  // not in its own working folder.
  EXPECT_TRUE(std::filesystem::exists(h.folder.System("loja/copia.bkp")));
  EXPECT_FALSE(lines.steps.empty());
  ASSERT_FALSE(lines.log.empty());
  EXPECT_NE(lines.log.front().find("Backup of database Loja started"), std::string::npos) << lines.log.front();

  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  EXPECT_TRUE(loja->BackupInfo("copia.bkp", description, when, tables));
  EXPECT_EQ(description, "Copia de teste");
  // Date values count days, so the bound tells a real present-day time from a zero or unset one.
  EXPECT_GT(when, 40000.0);
  EXPECT_EQ(tables.size(), 2u);

  // Empties both lists in place. The address registered with the directory stays the same, so the
  // callbacks need not be set again for the restore.
  lines = {};
  // The last two arguments are false and true: the step list must stay empty while the log list
  // fills, which shows that the two are asked for separately.
  EXPECT_TRUE(loja->Restore("copia.bkp", {"Clientes"}, false, true));
  EXPECT_TRUE(lines.steps.empty()) << "progress was not asked for";
  EXPECT_FALSE(lines.log.empty());
  // A failure of the work itself is a false result, not an error.
  EXPECT_FALSE(loja->BackupInfo("nao_existe.bkp", description, when, tables));
}

// The client's password hook: counts the questions and, when it may,
// hands the session the password (a request of its own, made while the
// server's question waits).
struct PasswordHook {
  TDataSession* session = nullptr;
  bool give = false;
  int asked = 0;
  static bool Ask(TClientData d) {
    auto* self = reinterpret_cast<PasswordHook*>(d);
    // Counted before the choice, so that a refused question shows up in the count as well.
    ++self->asked;
    if (!self->give) return false;
    self->session->AddPassword("chave");
    return true;
  }
};

TEST(DirectoryRequests, ATablePasswordIsAskedOfTheClientWhileTheRequestWaits) {
  ServerHarness h;
  h.MakeTable("Segredos", 2, "chave");
  auto client = h.Client();
  // Sets the session alone; give stays false and asked stays 0, so the first question will be
  // refused.
  PasswordHook hook{client.get()};
  client->SetPasswordCallback(reinterpret_cast<TClientData>(&hook), &PasswordHook::Ask);
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);

  EXPECT_FALSE(loja->Backup("s.bkp", "", 0, {"Segredos"}, false, false)) << "no password, no backup";
  EXPECT_EQ(hook.asked, 1);
  hook.give = true;
  // The refusal is not remembered: the same backup asks again, and this time the hook adds the
  // password before it answers true.
  EXPECT_TRUE(loja->Backup("s.bkp", "", 0, {"Segredos"}, false, false));
  EXPECT_EQ(hook.asked, 2);
  // The server's session keeps the password: no more questions.
  EXPECT_TRUE(loja->Backup("s2.bkp", "", 0, {"Segredos"}, false, false));
  EXPECT_EQ(hook.asked, 2);
  std::vector<std::string> names;
  loja->ListTableNames(names, false);
  // Clientes, Ordens and the added Segredos. A nested request or answer that left bytes unread, or
  // one reply too many, would spoil this later exchange.
  EXPECT_EQ(names.size(), 3u) << "the stream is still in step";
}

TEST(DirectoryRequests, WhileAQuestionWaitsNothingTheRequestUsesCanBeFreed) {
  ServerHarness h;
  h.MakeTable("Segredos", 1, "chave");
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  ASSERT_EQ(raw.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  const std::int32_t dir = raw.Reply().UnpackInt32();
  // No password has been given for Segredos, so the reply is not the result of the backup but a
  // question. The backup stays unfinished at the server until REQUEST_CALLBACKRESPONSE arrives.
  ASSERT_EQ(raw.Request(REQUEST_BACKUP, [&](TMessageWriter& w) {
    w.PackInt32(dir);
    w.PackText("s.bkp");
    w.PackText("");
    w.PackByte(0);
    w.PackInt32(1);
    w.PackText("Segredos");
    w.PackBoolean(false);
    w.PackBoolean(false);
  }), VORTAQ_REMOTECALLBACK);
  EXPECT_EQ(raw.Reply().UnpackWord(), CALLBACK_PASSWORD);
  // These would close the directory or end or replace the login and connection settings that the
  // waiting backup still relies on. They are refused, and the connection stays usable for the
  // requests below.
  for (const std::uint16_t code : {REQUEST_CLOSEDATADIR, REQUEST_LOGOUT, REQUEST_LOGIN, REQUEST_CONNECTPARAMS}) {
    EXPECT_EQ(raw.Request(code, [&](TMessageWriter& w) { w.PackInt32(dir); }), VORTAQ_REMOTEINVREQUEST) << code;
  }
  // Requests that free nothing are still served in the meantime, and with the same directory
  // handle.
  EXPECT_EQ(raw.Request(REQUEST_GETTABLENAMES, [&](TMessageWriter& w) { w.PackInt32(dir); }), 0);
  // The password has to come before the answer, since the answer sets the backup going again and
  // it then looks for the password.
  EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, [](TMessageWriter& w) { w.PackText("chave"); }), 0);
  ASSERT_EQ(raw.Request(REQUEST_CALLBACKRESPONSE, [](TMessageWriter& w) { w.PackByte(1); }), 0);
  // The reply to the callback's answer is the reply the backup request was still owed, so its
  // boolean is the result of the backup.
  EXPECT_TRUE(raw.Reply().UnpackBoolean()) << "the backup went on with the password";
  // The very request refused during the wait succeeds now, so the refusal lasts no longer than the
  // question.
  EXPECT_EQ(raw.Request(REQUEST_CLOSEDATADIR, [&](TMessageWriter& w) { w.PackInt32(dir); }), 0);
}

TEST(DirectoryRequests, RightsAndFilePlacesAreChecked) {
  ServerHarness h;
  auto bia = h.Client("bia", "senha");
  TDataDirectory* readOnly = bia->OpenDataDirectory("Loja", "", false, false, true);
  std::string d;
  double w = 0;
  std::vector<std::string> t;
  // bia may read Loja but not back it up. Reading a backup's description is refused like making or
  // restoring one, while listing the tables below still works.
  EXPECT_EQ(ErrorOf([&] { readOnly->Backup("b.bkp", "", 0, {}, false, false); }), VORTAQ_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { readOnly->BackupInfo("b.bkp", d, w, t); }), VORTAQ_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { readOnly->Restore("b.bkp", {}, false, false); }), VORTAQ_REMOTENOTAUTH);
  std::vector<std::string> names;
  readOnly->ListTableNames(names, false);
  EXPECT_EQ(names.size(), 2u);

  // An ordinary user's files stay inside the database's folder.
  auto ann = h.Client();
  TDataDirectory* loja = ann->OpenDataDirectory("Loja", "", false, false, true);
  // Five ways out of the folder: an absolute path, a parent step with a backslash, a path that
  // goes down one level and up two, a drive letter, and an empty name. "sub/../../fora.bkp" begins
  // inside the folder, so a look at the first part alone would let it through.
  for (const std::string& name : {h.folder.Engine("fora.bkp"), std::string("..\\fora.bkp"),
                                  std::string("sub/../../fora.bkp"), std::string("C:\\fora.bkp"), std::string()}) {
    EXPECT_EQ(ErrorOf([&] { loja->Backup(name, "", 0, {}, false, false); }), VORTAQ_REMOTENOTAUTH) << name;
  }
  // The refusal must come before anything is written. This has to be checked before the
  // administrator's backup below, which creates that very file.
  EXPECT_FALSE(std::filesystem::exists(h.folder.System("fora.bkp")));
  // In-memory databases write into the temporary folder.
  TDataDirectory* memory = ann->OpenDataDirectory("Memory", "", false, false, true);
  EXPECT_TRUE(memory->Backup("mem.bkp", "", 0, {}, false, false));
  EXPECT_TRUE(std::filesystem::exists(h.folder.System("tmp/mem.bkp")));

  // An administrator names any place.
  auto root = h.Client("root", "raiz");
  TDataDirectory* admin = root->OpenDataDirectory("Loja", "", false, false, true);
  // The same absolute path that ann was refused, so the difference lies in the user and not in the
  // name.
  EXPECT_TRUE(admin->Backup(h.folder.Engine("fora.bkp"), "", 0, {"Clientes"}, false, false));
  EXPECT_TRUE(std::filesystem::exists(h.folder.System("fora.bkp")));
}

TEST(DirectoryRequests, TheClientAsksAboutTheServerAndItsUser) {
  ServerHarness h;
  auto client = h.Client();
  EXPECT_EQ(client->GetRemoteServerName(), "DBSRVR");
  EXPECT_EQ(client->GetRemoteServerDescription(), "Servidor de testes");
  EXPECT_GT(client->GetRemoteUTCDateTime(), 40000.0);
  // One minute expressed in days, about 0.0007, leaves room for the time that passes between the
  // two readings.
  EXPECT_NEAR(client->GetRemoteDateTime(), OSGetLocalDateTime(), 1.0 / 24 / 60);
  // Starts with a stale entry to show that the call replaces the list instead of adding to it; the
  // procedure names below reuse the list for the same reason.
  std::vector<std::string> names{"velho"};
  client->GetRemoteDatabaseNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Loja", "Outra"}));
  client->GetRemoteProcedureNames(names);
  EXPECT_TRUE(names.empty());
  std::uint32_t rights = 0;
  client->GetRemoteDatabaseUser("Loja", "ann", rights);
  EXPECT_EQ(rights, kAllDatabaseRights);
  // bia does have rights on Loja, but ann is no administrator: asking about another user is
  // answered as if that user were not there. The password change below goes the same way.
  EXPECT_EQ(ErrorOf([&] { client->GetRemoteDatabaseUser("Loja", "bia", rights); }), VORTAQ_REMOTENODBUSER);
  EXPECT_EQ(ErrorOf([&] { client->ModifyRemoteUserPassword("bia", "x"); }), VORTAQ_REMOTENOUSER);
  client->ModifyRemoteUserPassword("ann", "trocada");
  EXPECT_TRUE(h.Config().LoginUser("ann", "trocada"));

  // A local session asks nothing.
  TDataSession local(h.engine);
  // Without a server the call still empties the list, so a caller does not take old names for an
  // answer.
  names = {"x"};
  local.GetRemoteDatabaseNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(local.GetRemoteServerName(), "");
}

TEST(DirectoryRequests, InMemoryTablesGoOnlyForTheProcessesOfTheNamedComputer) {
  ServerHarness h;
  // Counts the table files in one process's in-memory folder, asking the engine directly so that
  // the check does not pass through the server.
  auto memoryTables = [&](const std::string& folder) {
    std::vector<std::string> names;
    h.engine.GetFileNames(true, folder + "\\*" + h.engine.DataExtension(), false, names);
    return names.size();
  };
  // Computer "CAIXA1" process 1001 beside computer "CAIXA10" process 4242,
  // an older client's text with the two fields joined bare, and another
  // computer: the bare "CAIXA104242" reads as "CAIXA1" too, so it stays.
  const std::vector<std::string> folders{"CAIXA1#1001", "CAIXA10#4242", "CAIXA104242", "OUTRO#7"};
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& folder : folders) {
    // Makes the table inside the engine, in the folder named after the client's process. It
    // outlives the directory and the session that made it, as the count after both are closed
    // shows.
    TDataSession* local = h.engine.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* dir = local->OpenDataDirectory("Memory", folder, false, true, false);
    testing::MakeCustomers(*dir, "Rascunho", 1);
    local->CloseDataDirectory(dir, true);
    h.engine.CloseDataSession(local);
    ASSERT_EQ(memoryTables(folder), 1u) << folder;
    clients.push_back(std::make_unique<RawClient>(h.engine, h.Port()));
    // Connects under the folder's own text as computer name, so the tables at stake belong to
    // processes with a live session at the server.
    ASSERT_EQ(clients.back()->Connect(42900, false, folder, 1), 0);
    ASSERT_EQ(clients.back()->Login("ann", "segredo"), 0);
  }
  RawClient& raw = *clients.front();
  // A wildcard or a path step in the name would reach folders of other computers, and an empty
  // name would fit them all; each is refused, and the count after the loop shows that nothing was
  // removed.
  for (const char* bad : {"", "CAIXA*", "CAIXA1\\..", "?"}) {
    EXPECT_EQ(raw.Request(REQUEST_DELALLMEMTABLES, [&](TMessageWriter& w) { w.PackText(bad); }),
              VORTAQ_REMOTEINVREQUEST) << bad;
  }
  EXPECT_EQ(memoryTables("CAIXA1#1001"), 1u);
  // Lower case must match too. "CAIXA1" is also the beginning of "CAIXA10#4242", so the name has
  // to be compared with the whole part before the '#', not as a prefix.
  EXPECT_EQ(raw.Request(REQUEST_DELALLMEMTABLES, [](TMessageWriter& w) { w.PackText("caixa1"); }), 0);
  EXPECT_EQ(memoryTables("CAIXA1#1001"), 0u);
  EXPECT_EQ(memoryTables("CAIXA10#4242"), 1u);
  EXPECT_EQ(memoryTables("CAIXA104242"), 1u);
  EXPECT_EQ(memoryTables("OUTRO#7"), 1u);
  EXPECT_EQ(raw.Request(REQUEST_DELALLMEMTABLES, [](TMessageWriter& w) { w.PackText("CAIXA10"); }), 0);
  EXPECT_EQ(memoryTables("CAIXA10#4242"), 0u);
  EXPECT_EQ(memoryTables("OUTRO#7"), 1u);
}

TEST(DirectoryRequests, SessionAndUserRequests) {
  ServerHarness h;
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  ASSERT_EQ(raw.Request(REQUEST_GETDBNAMES), 0);
  // The reply holds the count first and then the names, and must be read in that order.
  ASSERT_EQ(raw.Reply().UnpackInt32(), 2);
  EXPECT_EQ(raw.Reply().UnpackText(), "Loja");
  // Database and user are both written in another case than configured, and are still found.
  EXPECT_EQ(raw.Request(REQUEST_GETDBUSER, [](TMessageWriter& w) {
    w.PackText("loja");
    w.PackText("ANN");
  }), 0);
  EXPECT_EQ(raw.Reply().UnpackInt32(), static_cast<std::int32_t>(kAllDatabaseRights));
  EXPECT_EQ(raw.Request(REQUEST_GETDBUSER, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackText("bia");
  }), VORTAQ_REMOTENODBUSER);
  EXPECT_EQ(raw.Request(REQUEST_GETDBUSER, [](TMessageWriter& w) {
    w.PackText("Nada");
    w.PackText("ann");
  }), VORTAQ_REMOTENODB);
  // bia exists, but ann may change her own password alone; the code is that of an unknown user.
  EXPECT_EQ(raw.Request(REQUEST_MODIFYUSERPASSWORD, [](TMessageWriter& w) {
    w.PackText("bia");
    w.PackText("nova");
  }), VORTAQ_REMOTENOUSER);
  EXPECT_EQ(raw.Request(REQUEST_MODIFYUSERPASSWORD, [](TMessageWriter& w) {
    w.PackText("Ann");
    w.PackText("nova");
  }), 0);
  EXPECT_TRUE(h.Config().LoginUser("ann", "nova"));
  EXPECT_EQ(raw.Request(REQUEST_SESSIONPARAMS, [](TMessageWriter& w) {
    w.PackBoolean(true);
    w.PackBoolean(false);
    w.PackByte(3);
    w.PackWord(250);
    w.PackByte(1);
    w.PackWord(10);
  }), 0);
  // Still answered after the password change above: a session that changes its own user's password
  // stays logged in.
  EXPECT_EQ(raw.Request(REQUEST_GETUTCDATETIME), 0);
  EXPECT_GT(raw.Reply().UnpackDouble(), 40000.0);
}

}  // namespace directory_requests_test
}  // namespace
}  // namespace vortaq
