// The peer file service's environment on the data module (see ambiente_dm.h).
#include "shell/module/ambiente_dm.h"

#include <filesystem>

#include "components/sessions/vortaq_session.h"
#include "shell/module/dm.h"
#include "shell/settings/workstation.h"

namespace vortaq::shell {

// Reflects the session type that DataModuleCreate chose from the "path" row.
bool AmbienteDm::sessao_remota() const {
  return m_.sessao->SessionType() == components::stRemote;
}

// Opens the table if it is closed. Any standard exception becomes an empty text, so callers cannot
// tell a failure from an empty field.
std::string AmbienteDm::campo_path(const char* campo) const {
  try {
    if (!m_.tblpath->Active()) m_.tblpath->Open();
    return m_.tblpath->FieldByName(campo)->AsString();
  } catch (const std::exception&) {
    return "";
  }
}

std::string AmbienteDm::hostserver() const { return campo_path("hostserver"); }
std::string AmbienteDm::dados() const { return campo_path("dados"); }
// The folder the database was given, whereas dados() reads the row itself. DataModuleCreate copies
// one to the other only for a local session.
std::string AmbienteDm::pasta_dbdados() const { return m_.dbdados->Directory(); }
std::string AmbienteDm::pasta_dados_padrao() const { return shell::pasta_dados_padrao(); }
std::string AmbienteDm::pasta_trabalho() const { return std::filesystem::current_path().string(); }

}  // namespace vortaq::shell
