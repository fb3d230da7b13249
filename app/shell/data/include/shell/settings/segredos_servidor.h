// The workstation's secrets for its database server, kept out of the
// "path" row (which every program of the installation reads and whose
// fields are too short for a cipher): the file "servidor.senhas" of the
// working folder, readable and writable by its owner only (mode 0600),
// one "name=value" line each:
//   senha=        the user's password on the server
//   criptografia= the password the connection is enciphered with (empty:
//                 the engine's default)
//   criptografar= sim: the whole connection is enciphered, not only the
//                 log-in
// A value holds no line break. The file is written whole under another
// name and renamed over the old one, so a reader sees the old file or the
// new, never half of one.
#pragma once

#include <string>

namespace vortaq::shell {

struct SegredosServidor {
  std::string senha;
  std::string senha_criptografia;
  bool criptografar = false;
};

// The file's path in the working folder pasta.
std::string arquivo_segredos(const std::string& pasta);

// Reads the file of pasta into s; false, leaving s as it was, when there is
// none. A file others may read is made the owner's alone first. Raises
// std::runtime_error when it cannot be read.
bool le_segredos(const std::string& pasta, SegredosServidor& s);

// Writes s as the file of pasta. Raises std::runtime_error when a value
// holds a line break or the file cannot be written.
void grava_segredos(const std::string& pasta, const SegredosServidor& s);

}  // namespace vortaq::shell
