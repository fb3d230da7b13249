// The module's creation handler: the two sessions and databases set up from
// the workstation's "path" row.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "library/values/number_text.h"
#include "server/client/remote_connection.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/settings/espera_servidor.h"
#include "shell/settings/lock_waits.h"
#include "shell/settings/segredos_servidor.h"
#include "shell/settings/table_cache.h"

namespace vortaq::shell {

namespace {

void RegistraSenhas(TVORTAQSession& s) {
  s.AddPassword(kSenhaTabelas1);
  s.AddPassword(kSenhaTabelas2);
}

// The secrets of the working folder; a password still in the row (written
// before it moved out) is used, and moved to the secrets file.
SegredosServidor segredos_do_inicio(TVORTAQTable& path) {
  const std::string pasta = std::filesystem::current_path().string();
  SegredosServidor segredos;
  le_segredos(pasta, segredos);
  const std::string pw = path.FieldByName("pw")->AsString();
  if (pw.empty()) return segredos;
  segredos.senha = pw;
  try {
    grava_segredos(pasta, segredos);
    path.Edit();
    path.FieldByName("pw")->SetAsString("");
    path.Post();
  } catch (...) {
    // The row stays as it was and the next start tries again; this one
    // still logs in.
    if (path.State() != db::dsBrowse) path.Cancel();
  }
  return segredos;
}

}  // namespace

void Tdm::DataModuleCreate() {
  try {
    // 1. A temp folder that cannot be made shows up when a file is written
    //    there, not here.
    pasta_temp_ = (std::filesystem::current_path() / "temp").string();
    std::error_code ignorado;
    std::filesystem::create_directory(pasta_temp_, ignorado);
    aplica_espera_trava(*sessao, espera_trava());
    aplica_cache_tabelas();
    // 2-4. The always-local session and the workstation's own table.
    slocal->Open();
    RegistraSenhas(*slocal);
    tblpath->Open();
    // 5.
    sessao->SetPrivateDir(pasta_temp_);
    // 6. Only "TRUE" in any case is local; an empty field is remote.
    if (texto_para_booleano(tblpath->FieldByName("local")->AsString())) {
      // 7. The connection fields are not read.
      sessao->SetSessionType(components::stLocal);
      sessao->Open();
      RegistraSenhas(*sessao);
      dbdados->SetDirectory(tblpath->FieldByName("dados")->AsString());
    } else {
      // 8.
      sessao->SetSessionType(components::stRemote);
      sessao->SetRemoteAddress(tblpath->FieldByName("ipserver")->AsString());
      sessao->SetRemoteHost(tblpath->FieldByName("hostserver")->AsString());
      sessao->SetRemotePort(StrToInt(tblpath->FieldByName("portabanco")->AsString()));
      sessao->SetRemoteUser(tblpath->FieldByName("user")->AsString());
      const SegredosServidor segredos = segredos_do_inicio(*tblpath);
      sessao->SetRemotePassword(segredos.senha);
      if (!segredos.senha_criptografia.empty())
        sessao->SetRemoteEncryptionPassword(segredos.senha_criptografia);
      sessao->SetRemoteEncryption(segredos.criptografar);
      // A server that accepts and never answers is given up in seconds.
      if (const int espera = le_espera_servidor(std::getenv(kVariavelEsperaServidor)); espera > 0)
        sessao->SetRemoteConnectTimeout(static_cast<std::uint16_t>(espera));
      dbdados->SetRemoteDatabase(tblpath->FieldByName("banco")->AsString());
      // The engine's sessions reach a server only through the client the
      // program registers; once is enough, again is harmless.
      RegisterRemoteClient();
      sessao->Open();
      RegistraSenhas(*sessao);
    }
    // 9-10.
    dbdados->Open();
    tbllistaserv->CreateDataSet();
    tbllistaservmo->CreateDataSet();
    tbllistaservfunc->CreateDataSet();
  } catch (...) {
    falha_inicio = std::current_exception();
    erro_(falha_inicio);
  }
}

}  // namespace vortaq::shell
