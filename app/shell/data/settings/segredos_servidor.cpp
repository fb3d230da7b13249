/*
 * Keeps the server's passwords and the encryption switch in a small text file of name=value lines
 * inside a given folder. Reading fills the caller's struct only once the whole file has been
 * parsed, and reports a missing file by returning false, while other failures to reach or open it
 * throw. Writing goes through a second file that replaces the first by a rename, so a failed write
 * leaves the old secrets in place.
 */
#include "shell/settings/segredos_servidor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "rules/system_errors.h"

namespace vortaq::shell {

namespace {

// Marked noreturn because callers rely on it to end the function: the code after each call assumes
// success.
[[noreturn]] void FalhaSegredos(const std::string& arquivo, const std::string& motivo) {
  throw std::runtime_error("Não foi possível usar " + arquivo + ": " + motivo);
}

}  // namespace

std::string arquivo_segredos(const std::string& pasta) { return pasta + "/servidor.senhas"; }

bool le_segredos(const std::string& pasta, SegredosServidor& s) {
  const std::string arquivo = arquivo_segredos(pasta);
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) != 0) {
    // Only a missing file counts as "no secrets yet", and s is then left as the caller had it.
    if (errno == ENOENT) return false;
    FalhaSegredos(arquivo, texto_erro_sistema(errno));
  }
  // Any permission for group or others narrows the file to owner read and write, for example 0644
  // to 0600.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) ::chmod(arquivo.c_str(), S_IRUSR | S_IWUSR);
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) FalhaSegredos(arquivo, "o arquivo não pode ser lido");
  SegredosServidor lido;
  std::string linha;
  while (std::getline(in, linha)) {
    // Accepts files saved with CRLF line ends, whose "\r" would otherwise become part of a
    // password.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // Split at the first "=", so "senha=a=b" gives the value "a=b". Lines without one, and unknown
    // names, are skipped.
    const std::size_t igual = linha.find('=');
    if (igual == std::string::npos) continue;
    const std::string nome = linha.substr(0, igual), valor = linha.substr(igual + 1);
    if (nome == "senha") lido.senha = valor;
    if (nome == "criptografia") lido.senha_criptografia = valor;
    // Only the exact word "sim" turns encryption on.
    if (nome == "criptografar") lido.criptografar = valor == "sim";
  }
  // Replaces the whole struct, so a name absent from the file takes its default and not the
  // caller's earlier value.
  s = lido;
  return true;
}

void grava_segredos(const std::string& pasta, const SegredosServidor& s) {
  const std::string arquivo = arquivo_segredos(pasta);
  // A line break inside a value would end its line early, and the rest would be read back as a
  // separate line.
  for (const std::string* valor : {&s.senha, &s.senha_criptografia}) {
    if (valor->find_first_of("\r\n") != std::string::npos)
      FalhaSegredos(arquivo, "uma senha não pode ter quebra de linha");
  }
  std::ostringstream texto;
  texto << "senha=" << s.senha << "\ncriptografia=" << s.senha_criptografia
        << "\ncriptografar=" << (s.criptografar ? "sim" : "nao") << "\n";
  const std::string conteudo = texto.str();
  // A leftover from an interrupted write is removed first, because O_EXCL refuses a file that
  // already exists.
  const std::string novo = arquivo + ".novo";
  ::unlink(novo.c_str());
  // Made with the owner's mode from the start: never readable by others,
  // not even for a moment.
  const int fd = ::open(novo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) FalhaSegredos(arquivo, texto_erro_sistema(errno));
  // A short write counts as a failure. The fsync comes before the rename so that the new content
  // is on disk before it takes the old file's name.
  const bool escrito = ::write(fd, conteudo.data(), conteudo.size()) ==
                           static_cast<ssize_t>(conteudo.size()) &&
                       ::fsync(fd) == 0;
  // Saved now because close can change errno.
  const int erro = errno;
  ::close(fd);
  if (!escrito || std::rename(novo.c_str(), arquivo.c_str()) != 0) {
    ::unlink(novo.c_str());
    FalhaSegredos(arquivo, texto_erro_sistema(escrito ? errno : erro));
  }
}

}  // namespace vortaq::shell
