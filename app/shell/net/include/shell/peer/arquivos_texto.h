// Text files of the notes on this machine, and the local form of a path.
// Files hold the 8-bit code page; the application's texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// The path with "/" for every "\" (the callers build "pasta\os").
std::string caminho_local(std::string_view caminho);

// Creates or empties the file and writes the text in the code page (a
// character it lacks becomes "?"), adding no line break; true. A file that
// cannot be written raises std::system_error, its text in Portuguese
// ("Não foi possível gravar o arquivo …: permissão negada").
bool salva_texto_arquivo(const std::string& texto, const std::string& caminho);

// The whole file as lines, each (the last one too) followed by "\n"; lines
// end at CR LF, LF or CR. The empty text when the file does not exist.
std::string le_texto_arquivo(const std::string& caminho);

}  // namespace vortaq::shell
