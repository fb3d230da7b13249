/*
 * Starts programs as child processes with stdout and stderr sent to one file, and waits for them
 * by polling against a deadline. ProgramaFilho keeps a long-running child until it is stopped,
 * while Executa runs one to its end and hands back its output; both go through the same launch and
 * wait helpers. A server's port is learned by rereading its log until the line appears.
 * UsuarioComum starts nothing itself: it rewrites a command line that the caller then passes to
 * Executa.
 */
#include "workstations/service_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "testing/temp_folder.h"

extern char** environ;

namespace vortaq::fileservice::testing {

namespace {

pid_t Lanca(const std::string& programa, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& saida) {
  std::vector<std::string> texto_args{programa};
  texto_args.insert(texto_args.end(), args.begin(), args.end());
  // These pointers refer into texto_args, so it must be complete before this loop and stay
  // unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : texto_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> texto_env = env;
  // The inherited entries go after the caller's, so a lookup that stops at the first match, as
  // getenv does, finds the caller's value when a name occurs twice.
  for (char** e = environ; *e != nullptr; ++e) texto_env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : texto_env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open: stderr then shares stdout's file offset, and neither stream overwrites
  // the other.
  posix_spawn_file_actions_adddup2(&acoes, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&acoes);
  return pid;
}

// The exit status, waiting up to millis; -1 (and the child killed) past it.
int Espera(pid_t pid, int millis) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > fim) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal gives 128 plus its number: SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramaFilho::ProgramaFilho(const std::string& programa, const std::vector<std::string>& args,
                             const std::string& saida)
    : pid_(Lanca(programa, args, {}, saida)) {}

ProgramaFilho::~ProgramaFilho() { para(); }

bool ProgramaFilho::vivo() const {
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

int ProgramaFilho::para() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    status_ = Espera(pid_, 10000);
    // Makes a second stop harmless: the destructor after an explicit para() sends no signal, and
    // the stored status is returned again.
    pid_ = -1;
  }
  return status_;
}

int PortaNoLog(const std::string& log, const std::string& rotulo) {
  const std::string marca = rotulo + " 127.0.0.1:";
  // 3000 rounds of 20 ms make the 60 s.
  for (int i = 0; i < 3000; ++i) {
    const std::string texto = vortaq::testing::ReadSystemFile(log);
    if (const auto p = texto.find(marca); p != std::string::npos)
      return std::atoi(texto.c_str() + p + marca.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

namespace {
constexpr uid_t kNinguem = 65534;
constexpr const char* kSetpriv = "/usr/bin/setpriv";
}  // namespace

UsuarioComum::UsuarioComum() {
  trocado_ = ::geteuid() == 0 && ::access(kSetpriv, X_OK) == 0;
  uid_ = trocado_ ? kNinguem : ::geteuid();
}

void UsuarioComum::entrega(const std::string& pasta) const {
  if (trocado_ && ::chown(pasta.c_str(), kNinguem, kNinguem) != 0) ::perror(pasta.c_str());
}

std::pair<std::string, std::vector<std::string>> UsuarioComum::roda(
    const std::string& programa, const std::vector<std::string>& args) const {
  if (!trocado_) return {programa, args};
  // setpriv replaces itself with the program, keeping the pid, so a kill on timeout reaches the
  // program itself.
  std::vector<std::string> todos{"--reuid=" + std::to_string(kNinguem),
                                 "--regid=" + std::to_string(kNinguem), "--clear-groups", programa};
  todos.insert(todos.end(), args.begin(), args.end());
  return {kSetpriv, todos};
}

int Executa(const std::string& programa, const std::vector<std::string>& args,
            const std::vector<std::string>& env, std::string& saida) {
  // Two threads of one test may call this at once with the same pid; the clock count tells their
  // files apart.
  const std::string arquivo = "/tmp/vortaq-fs-saida-" + std::to_string(::getpid()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const pid_t pid = Lanca(programa, args, env, arquivo);
  if (pid < 0) return -1;
  const int status = Espera(pid, 180000);
  // Read even after a timeout, so a killed program's output still reaches the caller beside the
  // -1.
  saida = vortaq::testing::ReadSystemFile(arquivo);
  ::unlink(arquivo.c_str());
  return status;
}

}  // namespace vortaq::fileservice::testing
