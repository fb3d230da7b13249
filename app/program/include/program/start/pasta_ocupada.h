// One program per workstation folder. The folder's scratch tables
// ("venda1", "venda2") and its "temp" belong to one running program: a
// second copy on the same folder would empty the first one's settlement.
//
// The program holds an exclusive lock on the file "ordens-servico.trava"
// in the folder for as long as it lives. The lock is the kernel's (flock),
// so it goes with the process however the process ends, a SIGKILL
// included: a dead program never keeps the folder taken. The file itself
// stays; its text is the pid of the last program that took it, for
// whoever looks. The descriptor is not inherited by programs this one
// executes.
#pragma once

#include <memory>
#include <string>

namespace vortaq::shell {

class Mensagens;

inline constexpr const char* kArquivoTrava = "ordens-servico.trava";

// The folder taken while this object lives.
class PastaOcupada {
 public:
  ~PastaOcupada();
  PastaOcupada(const PastaOcupada&) = delete;
  PastaOcupada& operator=(const PastaOcupada&) = delete;

  // The folder (made when missing) taken for this process; nothing when
  // another live program holds it or the lock cannot be taken, with the
  // reason in motivo (a text for the clerk).
  static std::unique_ptr<PastaOcupada> ocupa(const std::string& pasta, std::string& motivo);

 private:
  explicit PastaOcupada(int fd) : fd_(fd) {}
  int fd_;
};

// The program's start: the folder taken, or the reason shown in the
// message window (once: an unattended run writes it to stderr), and
// nothing. System errors read in Portuguese whatever the locale.
std::unique_ptr<PastaOcupada> ocupa_pasta(const std::string& pasta, Mensagens& mensagens);

}  // namespace vortaq::shell
