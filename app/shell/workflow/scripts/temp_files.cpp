// The temp folder and its log files; the contract is in
// shell/scripts/temp_files.h.
#include "shell/scripts/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "library/os/paths.h"
#include "library/os/private_folder.h"
#include "library/text/code_page.h"

namespace vortaq::shell {

// Appends text lines to log files in a "temp" folder under the current directory and resolves a
// private folder from it, turning failures into an EInOutError that carries a number. Both folder
// functions start from pasta_temp, which reads the current directory on each call, so changing
// directory moves them. Log lines go from grava_log_temp to acrescenta_linha, whose failing system
// calls pass errno to levanta_erro_es.
EInOutError::EInOutError(int codigo)
    : std::runtime_error("I/O error " + std::to_string(codigo)), codigo_(codigo) {}

void levanta_erro_es(int erro) {
  switch (erro) {
    case ENOENT:
    case ENOTDIR:
      throw EInOutError(3);
    case EACCES:
    case EPERM:
    case EROFS:
      throw EInOutError(5);
    case EEXIST:
      throw EInOutError(80);
    case ENOSPC:
    case EFBIG:
      throw EInOutError(101);
    default:
      // An errno without a case keeps its own number, so EIO is raised with the value of EIO.
      throw EInOutError(erro);
  }
}

std::filesystem::path pasta_temp() {
  return std::filesystem::current_path() / "temp";
}

std::filesystem::path pasta_privada() {
  const std::filesystem::path temp = pasta_temp();
  std::string propria, motivo;
  if (!OSPrivateFolder(SystemPathToEnginePath(temp.string()), propria, motivo)) {
    throw EInOutError(5);
  }
  std::string sistema;
  if (!EnginePathToSystemPath(propria, sistema)) throw EInOutError(5);
  while (sistema.size() > 1 && sistema.back() == '/') sistema.pop_back();
  return sistema;
}

void acrescenta_linha(const std::filesystem::path& caminho, std::string_view linha) {
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) levanta_erro_es(errno);
  std::string bytes = Utf8ToAnsi(linha);
  bytes += '\n';
  std::size_t escritos = 0;
  // A single write may take only part of the bytes, so each pass resumes after those already
  // written.
  while (escritos < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + escritos, bytes.size() - escritos);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      const int erro = errno;
      ::close(fd);
      levanta_erro_es(erro);
    }
    escritos += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) levanta_erro_es(errno);
}

void grava_log_temp(std::string_view linha, std::string_view arquivo) {
  acrescenta_linha(pasta_temp() / std::string(arquivo), linha);
}

}  // namespace vortaq::shell
