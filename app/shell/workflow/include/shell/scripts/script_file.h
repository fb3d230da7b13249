// The script file of one command run: the statements it writes, one per
// line, in a file of the temp folder that stays as the log of what ran.
//
// The name is the command's prefix, the moment the command started as
// "yyyy-mm-dd-hh-mm-ss-zzz" (milliseconds last), the command's own suffix
// and ".txt"; the file is created exclusively, and when a file of that
// name exists (two runs in one millisecond, or a file of another process)
// a counter "_2", "_3", ... goes before ".txt" until a new one is made. So
// a script never holds another run's statements, and a run never re-runs
// an earlier one's. It is made 0600: the statements carry the shop's data.
// Creating or writing it raises EInOutError.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "rules/clock.h"

namespace vortaq::shell {

class ScriptFile {
 public:
  // A new, empty script in pasta.
  static ScriptFile cria(const std::filesystem::path& pasta, std::string_view prefixo,
                         const Relogio& relogio, std::string_view sufixo = {});
  // The same in the temp folder with the system's clock.
  static ScriptFile cria(std::string_view prefixo, std::string_view sufixo = {});

  // Appends one statement and a line break.
  void grava(std::string_view instrucao) const;

  const std::filesystem::path& caminho() const { return caminho_; }
  std::string nome() const { return caminho_.filename().string(); }

 private:
  explicit ScriptFile(std::filesystem::path caminho) : caminho_(std::move(caminho)) {}
  std::filesystem::path caminho_;
};

// "yyyy-mm-dd-hh-mm-ss-zzz" of a moment.
std::string carimbo_script(const Instante& instante);

}  // namespace vortaq::shell
