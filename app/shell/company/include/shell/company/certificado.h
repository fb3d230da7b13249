// The client certificate of the taxpayer register. The program names it by
// its serial number (confignf.serie); here it is the PKCS#12 file (".pfx" or
// ".p12") in the certificates folder whose certificate has that serial,
// opened with confignf.senha.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace vortaq::shell {

// The file of the certificate of serial (hexadecimal; case, blanks and ":"
// ignored) in pasta. Raises std::runtime_error with a message for the user
// when no serial is set, no file holds it, or it is not valid at agora
// (expired or not yet valid).
std::filesystem::path localiza_certificado(
    const std::filesystem::path& pasta, const std::string& serie, const std::string& senha,
    std::chrono::system_clock::time_point agora = std::chrono::system_clock::now());

}  // namespace vortaq::shell
