// The workstation's electronic-invoice settings ("confnf.xml" in the working
// directory) and configura_nfe, which applies them with the shop's fields to
// the settings the taxpayer-register client works with.
//
// The file is XML of our own: a root <confnf> with one element per field,
// each holding the field's text. It is created with the defaults when it is
// missing and never rewritten afterwards. Every stored text is read as the
// integer of "0" followed by it (an empty text is 0); a text that is not a
// number then (a negative one included) fails with a message naming the
// field, before anything is applied.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "net/http_client.h"

namespace vortaq::shell {

// One row of tblconf_nf, as read.
struct ConfNf {
  int AguardarConsultaRet = 0;
  bool AjustaAguardaConsultaRet = false;
  int IntervaloTentativas = 1000;
  int Tentativas = 5;
  int TimeOut = 10000;
  int SSLCryptLib = 2;
  int SSLHttpLib = 4;
  int SSLLib = 3;
  int SSLXmlSignLib = 3;
  // Stored only.
  int retentativas = 3;
  int NFCE_NFE_TLS_Protocolo = 0;

  bool operator==(const ConfNf&) const = default;
};

inline constexpr const char* kArquivoConfNf = "confnf.xml";

// Writes conf to arquivo in the file's layout; raises when it cannot.
void grava_conf_nf(const std::filesystem::path& arquivo, const ConfNf& conf);
// Reads arquivo, creating it with the defaults first when it is missing.
// Raises (std::runtime_error, message for the user) when the file cannot be
// read or a value is not a number.
ConfNf carrega_conf_nf(const std::filesystem::path& arquivo);

enum class AmbienteNfe { kProducao, kHomologacao };

// What the shop's tables give to the settings: confignf.operacao, serie and
// senha (the certificate file's password), sistema.uf and email.
struct DadosLojaNfe {
  int operacao = 0;
  std::string serie;
  std::string senha;
  std::string uf;
  std::string email;
};

// The invoice component's settings this program uses. The library and
// protocol names are those of the settings table; a stored value outside
// its row leaves the name as it was.
struct ConfiguracaoNfe {
  std::string ssl_crypt_lib = "none";
  std::string ssl_http_lib = "none";
  std::string ssl_lib = "none";
  std::string ssl_xml_sign_lib = "none";
  std::string protocolo = "any";
  // What the TLS layer of this platform is asked for: SSL 2, SSL 3 and
  // SSH 2 cannot be had here and become "any" (logged).
  net::TlsSettings::Version versao_tls = net::TlsSettings::Version::kAny;

  int aguardar_consulta_ret = 0;
  bool ajusta_aguarda_consulta_ret = false;
  int intervalo_tentativas = 0;
  int tentativas = 0;
  int timeout = 0;
  bool mostra_janelas = false;

  std::string uf;
  AmbienteNfe ambiente = AmbienteNfe::kHomologacao;
  std::string serie_certificado;
  std::string senha_certificado;
  // Where the PKCS#12 files of the certificates are looked for.
  std::filesystem::path pasta_certificados;

  std::string versao = "4.00";
  int modelo = 55;
  std::filesystem::path pasta_temp;
  std::filesystem::path pasta_schemas;
  std::string email_danfe;
  int margem_esquerda = 8;
  int margem_direita = 4;
};

// Logs what the platform cannot honour; std::clog when empty.
using RegistroNfe = std::function<void(const std::string&)>;

// Applies conf and loja to componente. pasta is the working directory.
void aplica_conf_nf(const ConfNf& conf, const DadosLojaNfe& loja,
                    const std::filesystem::path& pasta, ConfiguracaoNfe& componente,
                    const RegistroNfe& registro = {});

// Loads pasta/"confnf.xml" (creating it when missing) and applies it.
void configura_nfe(const DadosLojaNfe& loja, const std::filesystem::path& pasta,
                   ConfiguracaoNfe& componente, const RegistroNfe& registro = {});

}  // namespace vortaq::shell
