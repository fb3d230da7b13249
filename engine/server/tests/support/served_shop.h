// The shop's database served by the real vortaq-dbserver program for the
// tests that drive it from outside: a scratch folder with the database
// "Loja" (tables Clientes and Ordens), the user ann (password "segredo")
// and any further users with every right on Loja, the settings file with
// free loopback ports, and Start(), which runs the program as a child
// with the default wire password and waits for its data port, and Login(),
// a data-port session of a user.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "support/directory_tables.h"
#include "support/program_process.h"
#include "support/server_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq {

class ServedShop : public ServerFixture {
 protected:
  static constexpr const char* kConfigPassword = "chave da configuracao";

  // Users: name and password pairs added beside ann.
  explicit ServedShop(const std::vector<std::pair<std::string, std::string>>& Users = {}) {
    engine_.Initialize("vortaq.lck");
    std::filesystem::create_directories(folder_.System("loja"));
    TDataSession* local = engine_.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* dir = local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
    testing::MakeCustomers(*dir, "Clientes", 3);
    testing::MakeCustomers(*dir, "Ordens", 2);
    local->CloseDataDirectory(dir, true);
    engine_.CloseDataSession(local);
    TConfiguration config(engine_, &nolog_);
    config.SetFileName(ConfigFile());
    config.SetPassword(kConfigPassword);
    config.ReadFromFile();
    config.ModifyUserPassword(kDefaultAdminName, "outra-senha");
    bool directoryError = false;
    config.AddDatabase("Loja", "Loja de testes", folder_.System("loja"), directoryError);
    std::vector<std::pair<std::string, std::string>> users{{"ann", "segredo"}};
    users.insert(users.end(), Users.begin(), Users.end());
    for (const auto& [name, password] : users) {
      config.AddUser(name, password, "", false, 100);
      config.AddDatabaseUser("Loja", name, kAllDatabaseRights);
    }
    testing::WriteSystemFile(folder_.System("dbserver.ini"), "[server]\n"
                                                             "main_address = 127.0.0.1\n"
                                                             "admin_address = 127.0.0.1\n"
                                                             "main_port = 0\n"
                                                             "admin_port = 0\n"
                                                             "main_thread_cache = 4\n"
                                                             "config_file = " +
                                                                 ConfigFile() +
                                                                 "\n"
                                                                 "[log]\n"
                                                                 "text = " +
                                                                 LogFile() + "\n");
  }
  ~ServedShop() override { engine_.Reset(); }

  std::string LogFile() const { return folder_.System("server.log"); }
  std::string ConfigFile() const { return folder_.System("dbsrvr.scf"); }

  std::unique_ptr<testing::ProgramProcess> Start() {
    // A small quarantine keeps the sanitizer's freed memory out of the
    // resident set a test may watch.
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto p = std::make_unique<testing::ProgramProcess>(
        std::vector<std::string>{"--settings", folder_.System("dbserver.ini")}, folder_.System(),
        std::vector<std::string>{std::string("VORTAQ_CONFIG_PASSWORD=") + kConfigPassword, "VORTAQ_WIRE_PASSWORD",
                                 std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                     ":quarantine_size_mb=16"});
    EXPECT_TRUE(testing::WaitForText(LogFile(), "Listening:")) << testing::ReadSystemFile(LogFile()) << p->Stderr();
    port_ = static_cast<std::uint16_t>(testing::LoggedPort(testing::ReadSystemFile(LogFile()), "data port"));
    return p;
  }

  // A session of the data port logged in as User (the program registers
  // the remote client first).
  std::unique_ptr<TDataSession> Login(const std::string& User, const std::string& Password) {
    auto session = std::make_unique<TDataSession>(engine_);
    session->SetIsRemote(true);
    session->SetTimeOut(30);
    TRemoteClient* client = session->RemoteClient();
    client->SetAddress("127.0.0.1");
    client->SetPort(port_);
    client->SetUserName(User);
    client->SetPassword(Password);
    session->Connect();
    session->Login();
    return session;
  }

  // The configuration as the program left it on disk.
  std::unique_ptr<TConfiguration> StoredConfiguration() {
    auto config = std::make_unique<TConfiguration>(engine_, &nolog_);
    config->SetFileName(ConfigFile());
    config->SetPassword(kConfigPassword);
    config->ReadFromFile();
    return config;
  }

  testing::TempFolder folder_;
  struct NoLog final : TServerLogSink {
    void LogEvent(TLogCategory, TLogEventType, const std::string&) override {}
  } nolog_;
  std::uint16_t port_ = 0;
};

}  // namespace vortaq
