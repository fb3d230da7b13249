// Throw-away certificates (see support/certificados.h).
#include "support/certificados.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

namespace vortaq::shell::testing {

void CriaCertificado(const std::filesystem::path& arquivo, long serie, const std::string& senha,
                     std::chrono::hours de, std::chrono::hours ate) {
  EVP_PKEY* chave = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serie);
  X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(de.count()) * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(ate.count()) * 3600);
  X509_set_pubkey(cert, chave);
  X509_NAME* nome = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("OFICINA TESTE:00000000000191"),
                             -1, -1, 0);
  X509_set_issuer_name(cert, nome);
  X509_sign(cert, chave, EVP_sha256());
  PKCS12* p12 = PKCS12_create(senha.c_str(), "teste", chave, cert, nullptr, 0, 0, 0, 0, 0);
  std::FILE* f = std::fopen(arquivo.c_str(), "wb");
  const bool ok = p12 != nullptr && f != nullptr && i2d_PKCS12_fp(f, p12) == 1;
  if (f != nullptr) std::fclose(f);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(chave);
  if (!ok) throw std::runtime_error("the test certificate could not be written");
}

}  // namespace vortaq::shell::testing
