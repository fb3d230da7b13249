// Throw-away client certificates for the tests: a self-signed certificate
// with a chosen serial and validity, written as a PKCS#12 file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace vortaq::shell::testing {

// Writes arquivo; the certificate is valid from now + de to now + ate.
void CriaCertificado(const std::filesystem::path& arquivo, long serie, const std::string& senha,
                     std::chrono::hours de, std::chrono::hours ate);

}  // namespace vortaq::shell::testing
