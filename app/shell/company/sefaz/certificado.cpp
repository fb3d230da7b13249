// The client certificate by its serial (see shell/company/certificado.h).
#include "shell/company/certificado.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace vortaq::shell {

namespace {

struct Livra {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
  void operator()(BIGNUM* b) const { BN_free(b); }
  void operator()(char* c) const { OPENSSL_free(c); }
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Keeps the hexadecimal digits, in upper case and without leading zeros, so "00:1a 2b" becomes
// "1A2B". A serial of zeros alone, or text without such digits, gives an empty string.
std::string Normaliza(const std::string& serie) {
  std::string s;
  for (const char c : serie) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  const auto zero = s.find_first_not_of('0');
  return zero == std::string::npos ? std::string() : s.substr(zero);
}

// The certificate of a PKCS#12 file; nullptr when it cannot be opened.
std::unique_ptr<X509, Livra> Certificado(const std::filesystem::path& arquivo,
                                         const std::string& senha) {
  std::unique_ptr<std::FILE, Livra> f(std::fopen(arquivo.c_str(), "rb"));
  if (!f) return nullptr;
  std::unique_ptr<PKCS12, Livra> p12(d2i_PKCS12_fp(f.get(), nullptr));
  if (!p12) return nullptr;
  EVP_PKEY* chave = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cadeia = nullptr;
  // A wrong password ends here as nullptr, just like a file that is no PKCS#12.
  if (PKCS12_parse(p12.get(), senha.c_str(), &chave, &cert, &cadeia) != 1) return nullptr;
  // The caller gets the certificate alone; the key and the chain are owned here so that they are
  // freed on return.
  std::unique_ptr<EVP_PKEY, Livra> k(chave);
  std::unique_ptr<STACK_OF(X509), Livra> c(cadeia);
  return std::unique_ptr<X509, Livra>(cert);
}

std::string Serie(X509* cert) {
  std::unique_ptr<BIGNUM, Livra> bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (!bn) return {};
  std::unique_ptr<char, Livra> hex(BN_bn2hex(bn.get()));
  return hex ? Normaliza(hex.get()) : std::string();
}

// Gives day/month/year in GMT, the zone of certificate times. tm counts months from 0 and years
// from 1900, so tm_mon 2 and tm_year 125 print as 03/2025.
std::string Data(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  // Room for any three integers, so no date is ever cut.
  char texto[40];
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900);
  return texto;
}

}  // namespace

std::filesystem::path localiza_certificado(const std::filesystem::path& pasta,
                                           const std::string& serie, const std::string& senha,
                                           std::chrono::system_clock::time_point agora) {
  const std::string procurada = Normaliza(serie);
  // Serie also returns an empty string when it cannot read a serial, so an empty search must stop
  // here or it would match such a certificate.
  if (procurada.empty()) {
    throw std::runtime_error(
        "Não foi informado o número de série do certificado digital nas configurações da "
        "NF-e.");
  }
  std::error_code erro;
  // With the error_code overloads a missing or unreadable folder ends the loop instead of
  // throwing, and the caller gets the "não foi encontrado" message.
  for (std::filesystem::directory_iterator it(pasta, erro), fim; !erro && it != fim;
       it.increment(erro)) {
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".pfx" && ext != ".p12") continue;
    const auto cert = Certificado(it->path(), senha);
    if (!cert || Serie(cert.get()) != procurada) continue;
    std::time_t t = std::chrono::system_clock::to_time_t(agora);
    // X509_cmp_time is negative also when both times are equal, so a certificate counts as expired
    // from the very second of notAfter.
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &t) < 0) {
      throw std::runtime_error("O certificado digital de série " + serie + " venceu em " +
                               Data(X509_get0_notAfter(cert.get())) + ".");
    }
    if (X509_cmp_time(X509_get0_notBefore(cert.get()), &t) > 0) {
      throw std::runtime_error("O certificado digital de série " + serie +
                               " só é válido a partir de " +
                               Data(X509_get0_notBefore(cert.get())) + ".");
    }
    return it->path();
  }
  throw std::runtime_error("O certificado digital de série " + serie +
                           " não foi encontrado em " + pasta.string() + ".");
}

}  // namespace vortaq::shell
