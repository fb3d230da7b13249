#include "server/admin/administrator_recovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/engine/data_engine.h"
#include "server/config/configuration.h"
#include "server/host/host_settings.h"

namespace vortaq {

namespace {

class TCollectingSink final : public TServerLogSink {
 public:
  void LogEvent(TLogCategory, TLogEventType, const std::string& Text) override { Texts += " " + Text; }
  std::string Texts;
};

// Something accepts connections on Address (the loopback when empty) and
// Port within a second.
bool Answers(const std::string& Address, std::int32_t Port) {
  if (Port <= 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(Port));
  const std::string host = Address.empty() || Address == "0.0.0.0" ? "127.0.0.1" : Address;
  if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof(error);
    connected = ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

}  // namespace

bool RecoverAdministrator(const std::string& SettingsPath, const std::string& User,
                          const std::function<std::string()>& NewPassword, std::string& Done,
                          std::string& Error) {
  THostSettings settings;
  if (!ReadHostSettings(SettingsPath, settings, Error)) return false;
  THostSecrets secrets;
  std::vector<std::string> warnings;
  if (!ReadSecrets(settings, secrets, Error, warnings)) return false;
  if (User.empty() || User.size() > 255) {
    Error = "a user name has 1 to 255 characters";
    return false;
  }

  TCollectingSink sink;
  TConfiguration config(*GetDataEngine(), &sink);
  config.SetFileName(settings.ConfigFile);
  const std::string file = config.FileName();
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) {
    Error = file + ": " + std::strerror(errno) +
            (errno == ENOENT ? std::string(" (without a configuration file the server starts with the default "
                                           "administrator \"") + kDefaultAdminName + "\")"
                             : std::string());
    return false;
  }
  const uid_t me = ::geteuid();
  if (me != 0 && me != before.st_uid) {
    Error = file + " belongs to user id " + std::to_string(before.st_uid) +
            ": run this as root (sudo) or as that user, on the server's machine";
    return false;
  }
  for (const auto& [address, port] : {std::pair{settings.AdminAddress, settings.AdminPort},
                                      std::pair{settings.MainAddress, settings.MainPort}}) {
    if (Answers(address, port)) {
      Error = "the server is running (port " + std::to_string(port) +
              " answers) and would write its own copy over the change: stop it first "
              "(systemctl stop vortaq-dbserver)";
      return false;
    }
  }
  config.SetPassword(secrets.ConfigPassword);
  config.ReadFromFile();
  if (config.FileWasUnreadable()) {
    Error = file + ": cannot be read with the configuration password the settings give (" +
            (settings.ConfigPasswordFile.empty() ? std::string("VORTAQ_CONFIG_PASSWORD or the default")
                                                 : settings.ConfigPasswordFile) +
            ")";
    return false;
  }

  const std::string password = NewPassword();
  TConfigUser existing;
  const bool present = config.GetUser(User, existing);
  // An administrator allowed no connection could not log in with it.
  const std::uint16_t connections =
      present && existing.MaxConnections > 0 ? existing.MaxConnections : TConfigUser{}.MaxConnections;
  const bool changed = present ? config.ModifyUser(User, password, existing.Description, true, connections)
                               : config.AddUser(User, password, "", true, connections);
  if (!changed || config.IsDirty()) {
    Error = file + ": could not be saved" + sink.Texts;
    return false;
  }
  if (me == 0) {
    // Saved by root: the service's user must still read both files.
    const std::string backup = file.substr(0, file.size() - 4) + ".scb";
    for (const std::string& path : {file, backup}) {
      if (!std::filesystem::exists(path)) continue;
      if (::chown(path.c_str(), before.st_uid, before.st_gid) != 0 ||
          ::chmod(path.c_str(), before.st_mode & 07777) != 0) {
        Error = path + ": saved, but its owner could not be given back (" + std::strerror(errno) +
                "): chown it to user id " + std::to_string(before.st_uid);
        return false;
      }
    }
  }
  Done = "User " + User + (present ? " is" : " added as") + " an administrator with the new password" +
         (present && existing.MaxConnections == 0
              ? " and at most " + std::to_string(connections) + " connections (it had none)"
              : std::string()) +
         " in " + file + "; start the server again (systemctl start vortaq-dbserver).";
  return true;
}

}  // namespace vortaq
