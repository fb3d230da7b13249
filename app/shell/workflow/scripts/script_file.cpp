// Script files with names that never repeat; the contract is in
// shell/scripts/script_file.h.
#include "shell/scripts/script_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "rules/texts.h"
#include "shell/scripts/temp_files.h"

namespace vortaq::shell {

std::string carimbo_script(const Instante& i) {
  return zeros_esquerda(i.data.ano, 4) + "-" + zeros_esquerda(i.data.mes, 2) + "-" +
         zeros_esquerda(i.data.dia, 2) + "-" + zeros_esquerda(i.hora.hora, 2) + "-" +
         zeros_esquerda(i.hora.minuto, 2) + "-" + zeros_esquerda(i.hora.segundo, 2) + "-" +
         zeros_esquerda(i.milissegundos, 3);
}

ScriptFile ScriptFile::cria(const std::filesystem::path& pasta, std::string_view prefixo,
                            const Relogio& relogio, std::string_view sufixo) {
  const std::string base =
      std::string(prefixo) + carimbo_script(relogio.agora()) + std::string(sufixo);
  for (int contador = 1;; ++contador) {
    std::string nome = base;
    if (contador != 1) {
      nome += '_';
      nome += std::to_string(contador);
    }
    nome += ".txt";
    std::filesystem::path caminho = pasta / nome;
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return ScriptFile(std::move(caminho));
    }
    if (errno != EEXIST) levanta_erro_es(errno);
  }
}

ScriptFile ScriptFile::cria(std::string_view prefixo, std::string_view sufixo) {
  return cria(pasta_temp(), prefixo, relogio_do_sistema(), sufixo);
}

void ScriptFile::grava(std::string_view instrucao) const {
  acrescenta_linha(caminho_, instrucao);
}

}  // namespace vortaq::shell
