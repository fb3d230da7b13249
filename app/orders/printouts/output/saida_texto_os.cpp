// The settlement's text destination; the contract is in
// orders/printouts/saida_texto_os.h.
#include "orders/printouts/saida_texto_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/printing/texto_bruto.h"
#include "rules/texts.h"
#include "shell/scripts/temp_files.h"

namespace vortaq::orders {

namespace {

// Windows' codes: "access denied" (what a folder opened as a file gives)
// and "write fault" (the printer took the job and then failed it).
constexpr int kAcessoNegado = 5;
constexpr int kFalhaEscrita = 29;

void grava_caminho(const std::string& caminho, const std::string& bytes) {
  // A device is written as it is; truncating or creating belongs to files.
  struct stat info {};
  const bool especial = ::stat(caminho.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  if (especial && S_ISDIR(info.st_mode)) throw shell::EInOutError(kAcessoNegado);
  const int fd = ::open(caminho.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOCTTY | (especial ? 0 : O_CREAT | O_TRUNC), 0666);
  if (fd < 0) shell::levanta_erro_es(errno);
  std::size_t escritos = 0;
  while (escritos < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + escritos, bytes.size() - escritos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int erro = n < 0 ? errno : EIO;
      ::close(fd);
      shell::levanta_erro_es(erro);
    }
    escritos += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) shell::levanta_erro_es(errno);
}

}  // namespace

void grava_texto_destino(const std::string& nome, const std::string& bytes,
                         const print::RawPrintOptions& options) {
  const std::string destino = shell::Trim(nome);
  if (destino.empty()) return grava_caminho("os.txt", bytes);
  if (destino.find('/') != std::string::npos) return grava_caminho(destino, bytes);
  // A queue the scheduler does not have (or no scheduler at all) is not a
  // printer: the name is a file of the working directory.
  const print::RawPrintResult r =
      print::PrintRaw(print::RawTarget{print::RawTarget::Kind::kQueue, destino},
                      shell::kNomeTrabalhoTexto, bytes, options);
  if (r.status == print::RawPrintStatus::kPrinted) return;
  if (r.status == print::RawPrintStatus::kFailed) throw shell::EInOutError(kFalhaEscrita);
  grava_caminho(destino, bytes);
}

}  // namespace vortaq::orders
