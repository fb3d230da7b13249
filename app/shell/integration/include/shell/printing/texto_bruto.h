// The bytes of a raw text print: every line followed by CR LF, in the
// workstation's 8-bit code page (Windows-1252; a character it cannot hold
// becomes "?"). No line is cut or changed otherwise; no lines give no bytes.
#pragma once

#include <string>
#include <vector>

namespace vortaq::shell {

inline constexpr const char* kNomeTrabalhoTexto = "Ordem de Serviços";

std::string bytes_texto_bruto(const std::vector<std::string>& linhas);

}  // namespace vortaq::shell
