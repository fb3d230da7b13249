// The shop's programs run as child processes for the tests: the database
// server and the file service from their settings files (each on free
// loopback ports, read back from its log), any program run to its end
// with its output kept, the workstations run as an ordinary user, and a
// port kept for their uploads.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vortaq::fileservice::testing {

class ProgramaFilho {
 public:
  // Starts program with args; its stdout and stderr go to saida.
  ProgramaFilho(const std::string& programa, const std::vector<std::string>& args,
                const std::string& saida);
  // SIGTERM, then waits (SIGKILL after 10 s).
  ~ProgramaFilho();
  ProgramaFilho(const ProgramaFilho&) = delete;
  ProgramaFilho& operator=(const ProgramaFilho&) = delete;
  bool vivo() const;
  // Stops it with SIGTERM; its exit status (-1: it had to be killed).
  int para();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The port after "<rotulo> 127.0.0.1:" in the log file, waiting up to 60 s
// for it; 0 when it never came.
int PortaNoLog(const std::string& log, const std::string& rotulo);

// Runs program with args and the environment entries env ("NOME=valor")
// added to this one's, to its end (killed after 180 s); its exit status,
// with stdout and stderr together in saida.
int Executa(const std::string& programa, const std::vector<std::string>& args,
            const std::vector<std::string>& env, std::string& saida);

// The user a workstation runs as: an ordinary one. A test run as root
// runs it as nobody (65534) through setpriv when setpriv is there; any
// other test runs it as its own user.
class UsuarioComum {
 public:
  UsuarioComum();
  // False when the workstation runs as this process's user.
  bool trocado() const { return trocado_; }
  uid_t uid() const { return uid_; }
  // Gives the folder to that user.
  void entrega(const std::string& pasta) const;
  // The program and arguments that run programa with args as that user.
  std::pair<std::string, std::vector<std::string>> roda(const std::string& programa,
                                                        const std::vector<std::string>& args) const;

 private:
  bool trocado_ = false;
  uid_t uid_ = 0;
};

}  // namespace vortaq::fileservice::testing
