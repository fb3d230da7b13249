// Running a script: when its file exists, the whole file becomes the SQL
// text of the shared query, which runs it statement by statement inside
// one transaction of the shop's database (every table), committed with
// the engine's flush; the query's text is cleared afterwards. A missing
// file runs nothing and starts no transaction (false). When a statement
// fails, those after it do not run, the transaction is rolled back, the
// query's text is cleared and the engine's error is raised again; the file
// stays in the temp folder in every case.
//
// antes, when given, runs inside the transaction before the file is read,
// holding the transaction lock: a check of what another workstation may
// have committed meanwhile, which raises to cancel the script (rolled
// back, nothing run), or which writes into the script the statements that
// depend on what it read. depois, when given, runs after the last
// statement, still inside the transaction: work that reads what the
// script wrote (an order's totals from its lines).
#pragma once

#include <filesystem>
#include <functional>

namespace vortaq::components {
class TVORTAQDatabase;
class TVORTAQQuery;
}  // namespace vortaq::components

namespace vortaq::shell {

class ScriptFile;

bool executa_script(const std::filesystem::path& arquivo, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta);
bool executa_script(const ScriptFile& script, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta);
bool executa_script(const ScriptFile& script, components::TVORTAQDatabase& banco,
                    components::TVORTAQQuery& consulta, const std::function<void()>& antes,
                    const std::function<void()>& depois = {});

}  // namespace vortaq::shell
