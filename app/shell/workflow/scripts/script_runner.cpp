// Running a script in one transaction; the contract is in
// shell/scripts/script_runner.h.
#include "shell/scripts/script_runner.h"

#include <fstream>
#include <iterator>
#include <string>

#include "components/databases/vortaq_database.h"
#include "components/queries/vortaq_query.h"
#include "library/text/code_page.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"

namespace vortaq::shell {

namespace {

bool executa(const std::filesystem::path& arquivo, components::TVORTAQDatabase& banco,
             components::TVORTAQQuery& consulta, const std::function<void()>& antes) {
  std::error_code erro;
  if (!std::filesystem::is_regular_file(arquivo, erro)) return false;
  std::ifstream entrada(arquivo, std::ios::binary);
  if (!entrada) levanta_erro_es(errno);
  const std::string bytes{std::istreambuf_iterator<char>(entrada),
                          std::istreambuf_iterator<char>()};
  const std::string texto = AnsiToUtf8(bytes);
  if (!antes) consulta.SetSQLText(texto);
  try {
    em_transacao(banco, [&] {
      if (antes) {
        antes();
        consulta.SetSQLText(texto);
      }
      consulta.ExecSQL();
    });
  } catch (...) {
    consulta.SetSQLText("");
    throw;
  }
  consulta.SetSQLText("");
  return true;
}

}  // namespace

bool executa_script(const std::filesystem::path& arquivo, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta) {
  return executa(arquivo, banco, consulta, {});
}

bool executa_script(const ScriptFile& script, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta) {
  return executa(script.caminho(), banco, consulta, {});
}

bool executa_script(const ScriptFile& script, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta, const std::function<void()>& antes) {
  return executa(script.caminho(), banco, consulta, antes);
}

}  // namespace vortaq::shell
