// The vortaq-dbadmin program run as a child process against the real
// vortaq-dbserver program on loopback ports: the administrator's password
// changed (the old one refused from then on), a user given rights on the
// shop's database alone (refused on another, and on the shop's once
// revoked), each change said on standard output, a session listed and
// disconnected, the log read, the encryption password found through the
// server's settings (a wrong one said to be so), and wrong
// command lines, unreadable passwords and an absent server told apart by
// their exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "support/error_of.h"
#include "support/served_shop.h"

namespace vortaq {
namespace {
namespace dbadmin_program_test {

using testing::ErrorOf;
using testing::ReadSystemFile;
using testing::WriteSystemFile;

constexpr char kAdminPassword[] = "outra-senha";  // ServedShop's

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

class DbAdminProgram : public ServedShop {
 protected:
  DbAdminProgram() { RegisterRemoteClient(); }

  int AdminPort() const {
    return testing::LoggedPort(ReadSystemFile(LogFile()), "administration port");
  }

  // Runs vortaq-dbadmin with Args after the connection options, the
  // administrator's password from the environment (Password, unless empty)
  // and Env added.
  TRun Admin(const std::vector<std::string>& Args, const std::string& Password = kAdminPassword,
             std::vector<std::string> Env = {}) {
    std::vector<std::string> args{"--address", "127.0.0.1", "--port", std::to_string(AdminPort())};
    args.insert(args.end(), Args.begin(), Args.end());
    Env.push_back(Password.empty() ? std::string("VORTAQ_ADMIN_PASSWORD")
                                   : "VORTAQ_ADMIN_PASSWORD=" + Password);
    Env.push_back("VORTAQ_WIRE_PASSWORD");
    const std::string folder = folder_.System("admin" + std::to_string(++runs_));
    std::filesystem::create_directories(folder);
    TRun r;
    r.Status = testing::ProgramProcess::RunToEnd(args, folder, Env, r.Out, r.Err, DBADMIN_PROGRAM);
    return r;
  }

  // A password file only its owner reads.
  std::string SecretFile(const std::string& Name, const std::string& Secret) {
    const std::string path = folder_.System(Name);
    WriteSystemFile(path, Secret + "\n");
    ::chmod(path.c_str(), 0600);
    return path;
  }

  // The engine error of opening Database as User, 0 when it opens.
  std::uint16_t OpenAs(const std::string& User, const std::string& Password,
                       const std::string& Database) {
    auto session = Login(User, Password);
    const std::uint16_t code = ErrorOf([&] {
      TDataDirectory* dir = session->OpenDataDirectory(Database, "", false, false, false);
      session->CloseDataDirectory(dir, false);
    });
    session->Logout();
    return code;
  }

  int runs_ = 0;
};

TEST_F(DbAdminProgram, ChangesTheAdministratorsPasswordAndRefusesTheOldOne) {
  auto server = Start();
  TRun r = Admin({"password", "Admin"}, kAdminPassword, {"VORTAQ_NEW_PASSWORD=nova senha do admin"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "Password of Admin changed.\n");
  // The rest of the user stays as it was.
  r = Admin({"password", "ann"}, "nova senha do admin", {"VORTAQ_NEW_PASSWORD=nova da ann"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(OpenAs("ann", "nova da ann", "Loja"), 0);

  r = Admin({"users"});
  EXPECT_EQ(r.Status, 3) << r.Out;
  EXPECT_NE(r.Err.find("11287"), std::string::npos) << r.Err;

  // The new one, from a file this time; the log records the refusal.
  r = Admin({"--password-file", SecretFile("admin.senha", "nova senha do admin"), "users"}, "");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("Admin\tadministrator\t"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("ann\tuser\t100\t"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("segredo"), std::string::npos) << "a password listed: " << r.Out;

  r = Admin({"log", "--last", "20"}, "nova senha do admin");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("leInvalidLogin"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Admin login"), std::string::npos) << r.Out;
}

TEST_F(DbAdminProgram, AUserGetsRightsOnTheShopsDatabaseOnly) {
  auto server = Start();
  const std::string outra = folder_.System("outra");
  const std::string newPassword = "VORTAQ_NEW_PASSWORD=senha do caixa";
  ASSERT_EQ(Admin({"add-database", "Outra", outra, "--description", "Outra loja"}).Status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(outra));
  TRun r = Admin({"add-user", "caixa", "--description", "Caixa da frente"}, kAdminPassword, {newPassword});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("User caixa added (user, at most 100 connections)"), std::string::npos) << r.Out;
  r = Admin({"grant", "Loja", "caixa", "read, insert,UPDATE"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "caixa may use Loja: read,insert,update\n");

  r = Admin({"rights", "Loja"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("caixa\tread,insert,update\n"), std::string::npos) << r.Out;
  r = Admin({"databases"});
  EXPECT_NE(r.Out.find("Outra\t"), std::string::npos) << r.Out;

  EXPECT_EQ(OpenAs("caixa", "senha do caixa", "Loja"), 0);
  // A database the user may not read is one the server does not name.
  EXPECT_EQ(OpenAs("caixa", "senha do caixa", "Outra"), VORTAQ_REMOTENODB);

  // A second grant changes the rights; a revoke takes them away.
  ASSERT_EQ(Admin({"grant", "Loja", "caixa", "all"}).Status, 0);
  EXPECT_NE(Admin({"rights", "Loja"}).Out.find("caixa\tall\n"), std::string::npos);
  r = Admin({"revoke", "Loja", "caixa"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "Rights of caixa on Loja removed.\n");
  EXPECT_EQ(OpenAs("caixa", "senha do caixa", "Loja"), VORTAQ_REMOTENODB);

  r = Admin({"remove-user", "caixa"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "User caixa removed.\n");
  EXPECT_EQ(ErrorOf([&] { Login("caixa", "senha do caixa"); }), VORTAQ_REMOTEINVLOGIN);
  // What the server refuses: exit 1 with its error.
  r = Admin({"remove-user", "caixa"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("11291"), std::string::npos) << r.Err;
}

TEST_F(DbAdminProgram, ListsASessionAndDisconnectsIt) {
  auto server = Start();
  auto ann = Login("ann", "segredo");
  TDataDirectory* dir = ann->OpenDataDirectory("Loja", "", false, false, false);
  (void)dir;

  TRun r = Admin({"sessions"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::istringstream lines(r.Out);
  std::string line, id;
  while (std::getline(lines, line)) {
    if (line.find("\tann\tconnected\t127.0.0.1\t") != std::string::npos) id = line.substr(0, line.find('\t'));
  }
  ASSERT_FALSE(id.empty()) << r.Out;

  r = Admin({"disconnect", id});
  ASSERT_EQ(r.Status, 0) << r.Err;
  r = Admin({"sessions"});
  EXPECT_NE(r.Out.find(id + "\tann\tdisconnected\t127.0.0.1\t"), std::string::npos) << r.Out;

  r = Admin({"disconnect", "987654"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no session 987654"), std::string::npos) << r.Err;
}

// A session's last connection is listed as it was, encrypted or plain,
// also once it has ended.
TEST_F(DbAdminProgram, AnEndedSessionShowsWhetherItWasEncrypted) {
  std::string ini = ReadSystemFile(folder_.System("dbserver.ini"));
  ini.replace(ini.find("[server]\n"), 9, "[server]\nencrypted_only = true\n");
  WriteSystemFile(folder_.System("dbserver.ini"), ini);
  auto server = Start();
  TDataSession ann(engine_);
  ann.SetIsRemote(true);
  ann.SetIsEncrypted(true);
  ann.SetTimeOut(30);
  TRemoteClient* client = ann.RemoteClient();
  client->SetAddress("127.0.0.1");
  client->SetPort(port_);
  client->SetUserName("ann");
  client->SetPassword("segredo");
  ann.Connect();
  ann.Login();

  TRun r = Admin({"sessions"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::size_t at = r.Out.find("\tann\tconnected\t127.0.0.1\tencrypted\t");
  ASSERT_NE(at, std::string::npos) << r.Out;
  const std::size_t start = r.Out.rfind('\n', at);
  const std::string id = r.Out.substr(start == std::string::npos ? 0 : start + 1,
                                      at - (start == std::string::npos ? 0 : start + 1));
  ASSERT_EQ(Admin({"disconnect", id}).Status, 0);
  r = Admin({"sessions"});
  EXPECT_NE(r.Out.find(id + "\tann\tdisconnected\t127.0.0.1\tencrypted\t"), std::string::npos) << r.Out;
}

// The administration port enciphers with the server's own encryption
// password, which the command reads from the file the server's settings
// name.
TEST_F(DbAdminProgram, FindsTheEncryptionPasswordThroughTheServersSettings) {
  const std::string wire = SecretFile("fio.senha", "chave propria do fio");
  std::string ini = ReadSystemFile(folder_.System("dbserver.ini"));
  ini.replace(ini.find("[server]\n"), 9, "[server]\nencryption_password_file = " + wire + "\n");
  WriteSystemFile(folder_.System("dbserver.ini"), ini);
  auto server = Start();

  TRun r = Admin({"--settings", folder_.System("dbserver.ini"), "users"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Without the server's password its replies cannot be read, and the
  // command says so rather than that data did not uncompress.
  r = Admin({"users"});
  EXPECT_EQ(r.Status, 3) << r.Out;
  EXPECT_NE(r.Err.find("the encryption password is not the server's"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("uncompressing"), std::string::npos) << r.Err;
}

TEST_F(DbAdminProgram, WrongCommandLinesAndMissingServersHaveTheirOwnExitCodes) {
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char* Says;
  };
  const std::string nowhere = folder_.System("no-such-file");
  const TCase cases[] = {
      {{}, 2, "no command given"},
      {{"shutdown"}, 2, "unknown command shutdown"},
      {{"password"}, 2, "password takes 1 argument(s)"},
      {{"--password", "KrTowel", "users"}, 2, "not taken from the command line"},
      {{"--port", "0", "users"}, 2, "--port takes a number from 1 to 65535"},
      {{"--password-file", nowhere, "users"}, 2, "cannot read the password file"},
      {{"--port", "1", "users"}, 3, "11280"},
  };
  for (const TCase& c : cases) {
    std::string text;
    for (const std::string& a : c.Args) text += a + " ";
    SCOPED_TRACE(text);
    std::string out, err;
    const std::string folder = folder_.System("run" + std::to_string(++runs_));
    std::filesystem::create_directories(folder);
    const int status = testing::ProgramProcess::RunToEnd(
        c.Args, folder, {"VORTAQ_ADMIN_PASSWORD=x", "VORTAQ_WIRE_PASSWORD"}, out, err, DBADMIN_PROGRAM);
    EXPECT_EQ(status, c.Status) << err;
    EXPECT_NE(err.find(c.Says), std::string::npos) << err;
  }
}

}  // namespace dbadmin_program_test
}  // namespace
}  // namespace vortaq
