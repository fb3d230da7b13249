// PostgreSQL as a benchmark peer: a private cluster in a scratch folder
// (initdb, pg_ctl) listening on a free loopback port, as our server does,
// with PostgreSQL's own defaults (fsync and synchronous commit on),
// stopped when the object goes. Run as root, the cluster runs as the user
// "nobody".
//
// Only built with libpq (VORTAQ_BENCH_LIBPQ); the server benchmarks use it.
#pragma once

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vortaq::bench {

class PostgresPeer {
 public:
  // Folder must not exist yet; its parent must.
  explicit PostgresPeer(const std::filesystem::path& Folder) : folder_(Folder) {
    std::filesystem::create_directories(folder_);
    // The server's user must reach its folder inside the scratch folder.
    std::filesystem::permissions(folder_.parent_path(), std::filesystem::perms::owner_all |
                                                            std::filesystem::perms::group_exec |
                                                            std::filesystem::perms::others_exec);
    const std::string owner = geteuid() == 0 ? "chown -R nobody " + folder_.string() + " && " : "";
    const std::string as =
        geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const std::string data = (folder_ / "data").string();
    const std::string init = owner + as + "initdb -A trust -U bench -D " + data + " >" +
                             (folder_ / "initdb.log").string() + " 2>&1";
    if (std::system(init.c_str()) != 0) {
      error_ = "initdb failed (see " + (folder_ / "initdb.log").string() + ")";
      return;
    }
    const std::string port = std::to_string(FreePort());
    const std::string start = as + "pg_ctl -w -D " + data + " -l " + (folder_ / "pg.log").string() +
                              " -o \"-k " + folder_.string() +
                              " -c listen_addresses=127.0.0.1 -c max_connections=100 -p " + port +
                              "\" start >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) {
      error_ = "pg_ctl start failed (see " + (folder_ / "pg.log").string() + ")";
      return;
    }
    started_ = true;
    stop_ = as + "pg_ctl -w -D " + data + " -m fast stop >/dev/null 2>&1";
    conninfo_ = "host=127.0.0.1 port=" + port + " user=bench dbname=postgres";
  }
  ~PostgresPeer() {
    if (started_) (void)std::system(stop_.c_str());
  }
  PostgresPeer(const PostgresPeer&) = delete;
  PostgresPeer& operator=(const PostgresPeer&) = delete;

  // Empty when the cluster runs.
  const std::string& Error() const { return error_; }
  // A new connection; the caller finishes it. Error set when refused.
  PGconn* Connect() {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    if (PQstatus(c) != CONNECTION_OK && error_.empty()) error_ = PQerrorMessage(c);
    return c;
  }

 private:
  // A loopback port nobody listens on now.
  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    int port = 54329;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port = ntohs(a.sin_port);
    }
    close(s);
    return port;
  }

  std::filesystem::path folder_;
  std::string error_;
  std::string stop_;
  std::string conninfo_;
  bool started_ = false;
};

}  // namespace vortaq::bench
