// A database server in this process, on free loopback ports, for running
// the components against: a server engine of its own (the components'
// engine stays a client) whose configuration, in a scratch folder of its
// own, serves a folder as the database "Loja" to the user ann (password
// "segredo", every right) and knows the administrator root ("raiz"). The
// data port is listening; the administration port when asked.
//
// The session-type parameter of the component fixtures: with the
// environment variable VORTAQ_SESSION_TYPE set to "remote", RemoteRun()
// is true and the fixtures that honour it open their databases through
// such a server instead of on the folder.
#pragma once

#include <cstdint>
#include <string>

#include "components/sessions/vortaq_session.h"
#include "core/engine/data_engine.h"
#include "core/sessions/remote_client.h"
#include "testing/temp_folder.h"

namespace vortaq {
class TDatabaseServer;
}

namespace vortaq::components::testing {

bool RemoteRun();

class ServedFolder {
 public:
  // Folder: the system path of the folder served as "Loja".
  explicit ServedFolder(const std::string& Folder, bool AdminPort = false);
  ~ServedFolder();
  ServedFolder(const ServedFolder&) = delete;
  ServedFolder& operator=(const ServedFolder&) = delete;

  std::uint16_t MainPort() const;
  std::uint16_t AdminPort() const;

  // Points an inactive session at the data port as ann, or at the
  // administration port (enciphered) as root.
  void Aim(TVORTAQSession& Session, bool Admin = false) const;

  TDataEngine engine;
  TDatabaseServer* server = nullptr;

 private:
  TRemoteClientFactory previousClient_;
  ::vortaq::testing::TempFolder own_;
};

}  // namespace vortaq::components::testing
