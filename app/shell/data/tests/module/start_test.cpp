// The data module's start-up on a workstation folder: the kind of the main
// session from "path", the steps that stop it, and what stays open.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "core/engine/data_engine.h"
#include "db/datasets/application.h"
#include "shell/settings/lock_waits.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {
namespace start_test {

using StartTest = ModuleTest;

// Codes compared with FirstEngineCode: the first when the session cannot reach its server, the
// second when the database's folder does not exist.
constexpr int kCannotConnect = 11280;
constexpr int kFolderMissing = 11293;

// Checks the three working lists together. They stay closed even when the database's opening is
// the only step that failed, so open lists are the mark of a start that got past it.
void ExpectListsCreated(Tdm& m, bool created) {
  EXPECT_EQ(m.tbllistaserv->Active(), created);
  EXPECT_EQ(m.tbllistaservmo->Active(), created);
  EXPECT_EQ(m.tbllistaservfunc->Active(), created);
}

// Follows one local start from the open sessions to the end of the module, and checks what must
// stay closed as closely as what must be open.
TEST_F(StartTest, LocalStartOpensTheShopsDatabaseAndNothingElse) {
  Tdm& m = Start();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  // The global dm points at the module while it lives; the end of this test checks that it is null
  // again after Stop.
  EXPECT_EQ(dm, &m);
  EXPECT_TRUE(m.slocal->Active());
  EXPECT_TRUE(m.sessao->Active());
  EXPECT_EQ(m.sessao->SessionType(), components::stLocal);
  EXPECT_TRUE(m.dbdados->Connected());
  EXPECT_TRUE(m.tblpath->Active());
  ExpectListsCreated(m, true);
  // Both table passwords, in both sessions.
  for (TVORTAQSession* s : {m.slocal, m.sessao}) {
    // The exact count matters as well as the two checks below, since it would reveal a password
    // added twice or an extra one.
    EXPECT_EQ(s->Handle()->PasswordCount(), 2u);
    EXPECT_TRUE(s->Handle()->CheckForPassword(kSenhaTabelas1));
    EXPECT_TRUE(s->Handle()->CheckForPassword(kSenhaTabelas2));
  }
  // The temp folder of the working directory, made at start, is the main
  // session's private folder.
  EXPECT_EQ(m.pasta_temp(), (std::filesystem::current_path() / "temp").string());
  EXPECT_TRUE(std::filesystem::is_directory(m.pasta_temp()));
  EXPECT_EQ(m.sessao->PrivateDir(), m.pasta_temp());
  // The local session keeps the relative name, while the main session was given the full path.
  EXPECT_EQ(m.slocal->PrivateDir(), "temp");
  // Each window opens what it uses.
  for (db::TDataSet* d : m.DataSets()) {
    // These four were checked as open above; each other data set of the module must be closed.
    if (d == m.tblpath || d == m.tbllistaserv || d == m.tbllistaservmo || d == m.tbllistaservfunc)
      continue;
    EXPECT_FALSE(d->Active()) << d->Name();
  }
  EXPECT_FALSE(m.pesquisa_prod);
  EXPECT_FALSE(m.pesquisa_cli);
  EXPECT_FALSE(m.qr_descricao);
  // Another workstation's transaction is waited for about a second, here
  // and on a server, not the engine's minutes.
  const components::TVORTAQEngine& motor = *components::GetEngineComponent();
  // (The fixture's engine runs already: the running engine's own values.)
  const int pausa = motor.Handle()->TransLockWaitTime();
  // The engine counts whole pauses, so the product can miss the wanted time by part of a pause; a
  // difference of up to one pause is accepted.
  EXPECT_NEAR(motor.Handle()->TransLockRetries() * pausa, espera_trava().tentativa_ms, pausa);
  // The first attempt is followed by the retries, hence the 1 added to the retry count. Unlike the
  // engine's figure, this one must match exactly.
  EXPECT_EQ((m.sessao->LockRetryCount() + 1) * m.sessao->LockWaitTime(), espera_trava().tentativa_ms);
  Stop();
  EXPECT_EQ(dm, nullptr);
}

// A "path" row that is not local reaches for the server, here a name that
// never resolves: the start stops at the session's opening with the
// engine's error, after the server's settings were taken from the row.
TEST_F(StartTest, NullOrFalseLocalGivesTheRemoteKind) {
  // The empty string stands for a null field in this loop; the edit below turns it into Clear.
  for (const char* local : {"", "False"}) {
    SCOPED_TRACE(local);
    EditPath([&](db::TDataSet& p) {
      if (*local == '\0')
        p.FieldByName("local")->Clear();
      else
        p.FieldByName("local")->SetAsString(local);
      // Each setting gets a value of its own, different from the defaults, so that a field copied
      // to the wrong property is noticed.
      p.FieldByName("ipserver")->SetAsString("10.0.0.7");
      p.FieldByName("hostserver")->SetAsString("servidor.invalid");
      p.FieldByName("portabanco")->SetAsString("12010");
      p.FieldByName("user")->SetAsString("caixa");
      p.FieldByName("pw")->SetAsString("segredo");
      p.FieldByName("banco")->SetAsString("oficina");
    });
    // The second pass must count only its own errors, so the lists filled by the first one are
    // emptied.
    Errors.clear();
    Raised.clear();
    Tdm& m = Start();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(FirstEngineCode(), kCannotConnect) << Errors.front();
    EXPECT_EQ(m.sessao->SessionType(), components::stRemote);
    EXPECT_FALSE(m.sessao->Active());
    EXPECT_EQ(m.sessao->RemoteAddress(), "10.0.0.7");
    EXPECT_EQ(m.sessao->RemoteHost(), "servidor.invalid");
    EXPECT_EQ(m.sessao->RemotePort(), 12010);
    EXPECT_EQ(m.sessao->RemoteUser(), "caixa");
    EXPECT_EQ(m.sessao->RemotePassword(), "segredo");
    EXPECT_EQ(m.dbdados->RemoteDatabase(), "oficina");
    EXPECT_TRUE(m.sessao->RemotePing());
    EXPECT_EQ(m.sessao->RemoteEncryptionPassword(), "brimwastoke");
    EXPECT_FALSE(m.dbdados->Connected());
    // The failure closes nothing that was opened before it: "path" can still be read.
    EXPECT_TRUE(m.tblpath->Active());
    ExpectListsCreated(m, false);
    Stop();
  }
}

// Fills the connection fields of a local row and expects the session to keep its defaults.
TEST_F(StartTest, LocalStartReadsNoConnectionField) {
  EditPath([](db::TDataSet& p) {
    // The odd mix of capitals shows that the comparison with "true" ignores case.
    p.FieldByName("local")->SetAsString("tRuE");
    p.FieldByName("ipserver")->SetAsString("10.0.0.7");
    p.FieldByName("hostserver")->SetAsString("servidor");
    // A text that cannot become a number: if a local start read the port, the conversion would
    // fail and Errors would not be empty.
    p.FieldByName("portabanco")->SetAsString("não é porta");
    p.FieldByName("user")->SetAsString("caixa");
    p.FieldByName("pw")->SetAsString("segredo");
    p.FieldByName("banco")->SetAsString("oficina");
  });
  Tdm& m = Start();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_TRUE(m.dbdados->Connected());
  EXPECT_EQ(m.sessao->RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(m.sessao->RemoteHost(), "");
  EXPECT_EQ(m.sessao->RemotePort(), 12005);
  EXPECT_EQ(m.sessao->RemoteUser(), "");
  EXPECT_EQ(m.sessao->RemotePassword(), "");
  EXPECT_EQ(m.dbdados->RemoteDatabase(), "tn61-k");
}

// The settings are taken from the row in order, so an error at the port leaves the kind and the
// address set and the user untouched.
TEST_F(StartTest, EmptyPortStopsAtTheConversion) {
  EditPath([](db::TDataSet& p) {
    p.FieldByName("local")->SetAsString("False");
    p.FieldByName("ipserver")->SetAsString("10.0.0.7");
    p.FieldByName("portabanco")->Clear();
    p.FieldByName("user")->SetAsString("caixa");
  });
  Tdm& m = Start();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors.front(), "'' is not a valid integer value");
  // The conversion error does not come from the engine, so there is no engine code to report.
  EXPECT_EQ(FirstEngineCode(), 0);
  EXPECT_FALSE(m.sessao->Active());
  EXPECT_EQ(m.sessao->SessionType(), components::stRemote);
  EXPECT_EQ(m.sessao->RemoteAddress(), "10.0.0.7");
  // Nothing after the port was read.
  EXPECT_EQ(m.sessao->RemoteUser(), "");
  EXPECT_FALSE(m.dbdados->Connected());
  ExpectListsCreated(m, false);
}

TEST_F(StartTest, MissingPathFailsAtItsOpeningAndStartUpGoesOn) {
  for (const auto& entry : std::filesystem::directory_iterator(Work())) {
    const std::string name = entry.path().filename().string();
    // The position 0 limits the search to the start of the name, so this removes the files of the
    // "path" table and leaves the other tables in place.
    if (name.rfind("path.", 0) == 0) std::filesystem::remove(entry.path());
  }
  Tdm& m = Start();
  // Exactly one error: the steps that depend on "path" are skipped and do not fail one after the
  // other.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(FirstEngineCode(), 0) << Errors.front();
  EXPECT_TRUE(m.slocal->Active());
  EXPECT_FALSE(m.tblpath->Active());
  // The main session stays closed and of its declared kind.
  EXPECT_FALSE(m.sessao->Active());
  EXPECT_EQ(m.sessao->SessionType(), components::stLocal);
  EXPECT_EQ(m.sessao->PrivateDir(), "temp");
  EXPECT_FALSE(m.dbdados->Connected());
  ExpectListsCreated(m, false);
}

TEST_F(StartTest, MissingDataFolderFailsAtTheDatabase) {
  EditPath([&](db::TDataSet& p) { p.FieldByName("dados")->SetAsString(Work() + "/nenhuma"); });
  Tdm& m = Start();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(FirstEngineCode(), kFolderMissing) << Errors.front();
  // The session opened before the folder was needed, so only the database and what follows it are
  // missing.
  EXPECT_TRUE(m.sessao->Active());
  EXPECT_FALSE(m.dbdados->Connected());
  ExpectListsCreated(m, false);
}

TEST_F(StartTest, OnlyTheFirstPathRowCounts) {
  {
    // The block closes this session before the module starts. The added row would make the start
    // remote with a folder that does not exist, so either effect would show up as an error.
    shop::ShopDatabase local(Work());
    local.Run("INSERT INTO path (dados, local) VALUES ('/nenhuma', FALSE);");
  }
  Tdm& m = Start();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_TRUE(m.dbdados->Connected());
}

TEST_F(StartTest, AStartFailureGoesToTheFrameworksErrorBoxByDefault) {
  EditPath([](db::TDataSet& p) { p.FieldByName("local")->SetAsString("False"); });
  std::vector<std::string> shown;
  // The handler receives the exception as a pointer and has to throw it again to reach its text.
  db::Application().OnException = [&](db::TObject*, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      shown.push_back(x.what());
    }
  };
  // The module is built directly instead of through Start, so the failure arrives at the handler
  // set above. The constructor itself must not throw.
  Tdm m(nullptr);
  // The handler refers to the local list, so it is removed before that list goes out of scope.
  db::Application().OnException = nullptr;
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_FALSE(m.sessao->Active());
}

}  // namespace start_test
}  // namespace
}  // namespace vortaq::shell::testing
