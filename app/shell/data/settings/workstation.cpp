#include "shell/settings/workstation.h"

#include <cstdlib>

#include "components/tables/vortaq_table.h"
#include "library/values/number_text.h"
#include "shell/module/ambiente_dm.h"
#include "shell/module/dm.h"
#include "shell/peer/servico_arquivos.h"
#include "rules/texts.h"

namespace vortaq::shell {

std::string pasta_dados_padrao() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    base = ".local/share";
  }
  return base + "/ordens-servico/dados";
}

std::string pasta_dados(const Tdm& m) {
  // One rule for the data folder: the file service's over this module.
  const AmbienteDm ambiente(m);
  return ServicoArquivos(ambiente).pasta_dados();
}

bool le_booleano_path(const Tdm& m, const std::string& campo) {
  return texto_para_booleano(m.tblpath->FieldByName(campo)->AsString());
}

int le_inteiro_path(const Tdm& m, const std::string& campo) {
  return StrToInt("0" + m.tblpath->FieldByName(campo)->AsString());
}

bool visualizar_impressao(Tdm& m) {
  m.tblpath->Close();
  m.tblpath->Open();
  return le_booleano_path(m, "preview");
}

std::string endereco_consulta_cnpj(Tdm& m) {
  // Its own view of "path", with the table's own fields: tblpath declares
  // only the columns every workstation's "path" has.
  components::TVORTAQTable path(nullptr);
  path.SetSessionName(m.tblpath->SessionName());
  path.SetDatabaseName(m.tblpath->DatabaseName());
  path.SetTableName(m.tblpath->TableName());
  path.SetReadOnly(true);
  path.Open();
  const db::TField* campo = path.FindField("consulta_cnpj");
  return campo == nullptr ? std::string() : Trim(campo->AsString());
}

bool pede_senhas(Tdm& m) {
  if (!m.tblconfigsenhas->Active()) m.tblconfigsenhas->Open();
  if (!m.tblconfigsenhas->Locate("programa", db::Variant(std::string("OS")), {})) return true;
  return m.tblconfigsenhas->FieldByName("senha")->AsBoolean();
}

}  // namespace vortaq::shell
