// The workstation folder's lock; the contract is in
// program/start/pasta_ocupada.h.
#include "program/start/pasta_ocupada.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "rules/system_errors.h"
#include "shell/workflow/ports.h"

namespace vortaq::shell {

namespace fs = std::filesystem;

namespace {

const char* const kPermissao =
    " Dê a este usuário permissão de leitura e gravação nela ou use outra pasta com --pasta.";
const char* const kOutraPasta =
    "Indique com --pasta uma pasta desta estação (a que ainda não existe é criada).";

}  // namespace

// Closing the descriptor drops the flock, and the system does the same when the process dies, so a
// crash leaves no lock behind. The file itself stays.
PastaOcupada::~PastaOcupada() { ::close(fd_); }

std::unique_ptr<PastaOcupada> PastaOcupada::ocupa(const std::string& pasta, std::string& motivo) {
  const fs::path raiz = fs::absolute(pasta);
  std::error_code erro;
  // The error is not looked at here: a folder that could not be made shows itself when the open
  // below fails.
  fs::create_directories(raiz, erro);
  const std::string arquivo = (raiz / kArquivoTrava).string();
  // No O_TRUNC, which would wipe the holder's pid before the lock is won. O_CLOEXEC keeps a
  // program started from this one from inheriting the descriptor and, with it, the lock.
  const int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Said of the folder the clerk named, with what to do: the lock file
    // inside it is the program's own business.
    const int e = errno;
    // The cause is already saved in e, since the filesystem calls from here on may change errno.
    std::error_code sem_tipo;
    if (fs::exists(raiz, sem_tipo) && !fs::is_directory(raiz, sem_tipo)) {
      motivo = raiz.string() + " é um arquivo, não uma pasta. " + kOutraPasta;
    } else if (e == ENOTDIR || e == ENOENT) {
      motivo = "Não foi possível usar a pasta " + raiz.string() + ": " + texto_erro_sistema(e) +
               ". " + kOutraPasta;
    } else {
      motivo = "Não foi possível usar a pasta " + raiz.string() + ": " + texto_erro_sistema(e) +
               "." + kPermissao;
    }
    return nullptr;
  }
  int r;
  // LOCK_NB answers at once instead of waiting for the other copy to end; a call cut short by a
  // signal is repeated.
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int e = errno;
    ::close(fd);
    motivo = e == EWOULDBLOCK
                 ? "O programa já está aberto nesta estação (pasta " + raiz.string() +
                       "). Use o que está aberto ou feche-o antes de abrir outro."
                 : "Não foi possível reservar a pasta " + raiz.string() + ": " +
                       texto_erro_sistema(e) + "." + kPermissao;
    return nullptr;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncated first so that a shorter pid, 123 over 45678, leaves no old digits. The flock is what
  // counts, so a failed write is ignored.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return std::unique_ptr<PastaOcupada>(new PastaOcupada(fd));
}

std::unique_ptr<PastaOcupada> ocupa_pasta(const std::string& pasta, Mensagens& mensagens) {
  std::string motivo;
  std::unique_ptr<PastaOcupada> ocupada = PastaOcupada::ocupa(pasta, motivo);
  // Said once, by the message window (an unattended run writes it to
  // stderr).
  if (!ocupada) mensagens.exibe_mensagem(motivo, 0);
  return ocupada;
}

}  // namespace vortaq::shell
