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

std::string le_script(const std::filesystem::path& arquivo) {
  std::ifstream entrada(arquivo, std::ios::binary);
  if (!entrada) levanta_erro_es(errno);
  const std::string bytes{std::istreambuf_iterator<char>(entrada),
                          std::istreambuf_iterator<char>()};
  return AnsiToUtf8(bytes);
}

bool executa(const std::filesystem::path& arquivo, components::TVORTAQDatabase& banco,
             components::TVORTAQQuery& consulta, const std::function<void()>& antes,
             const std::function<void()>& depois) {
  std::error_code erro;
  if (!std::filesystem::is_regular_file(arquivo, erro)) return false;
  // Without a hook the file is read before the transaction starts, so a
  // file that cannot be read starts none.
  std::string texto;
  if (!antes) texto = le_script(arquivo);
  try {
    em_transacao(banco, [&] {
      if (antes) {
        antes();
        texto = le_script(arquivo);
      }
      consulta.SetSQLText(texto);
      consulta.ExecSQL();
      if (depois) depois();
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
  return executa(arquivo, banco, consulta, {}, {});
}

bool executa_script(const ScriptFile& script, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta) {
  return executa(script.caminho(), banco, consulta, {}, {});
}

bool executa_script(const ScriptFile& script, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta, const std::function<void()>& antes,
                    const std::function<void()>& depois) {
  return executa(script.caminho(), banco, consulta, antes, depois);
}

}  // namespace vortaq::shell
