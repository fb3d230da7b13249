// The electronic-invoice settings file and configura_nfe (see
// shell/company/conf_nf.h).
#include "shell/company/conf_nf.h"

#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <iostream>
#include <stdexcept>

namespace vortaq::shell {

namespace {

using Versao = net::TlsSettings::Version;

struct Campo {
  const char* nome;
  int ConfNf::*inteiro;
  bool ConfNf::*logico;
};

constexpr std::array<Campo, 11> kCampos{{
    {"AguardarConsultaRet", &ConfNf::AguardarConsultaRet, nullptr},
    {"AjustaAguardaConsultaRet", nullptr, &ConfNf::AjustaAguardaConsultaRet},
    {"IntervaloTentativas", &ConfNf::IntervaloTentativas, nullptr},
    {"Tentativas", &ConfNf::Tentativas, nullptr},
    {"TimeOut", &ConfNf::TimeOut, nullptr},
    {"SSLCryptLib", &ConfNf::SSLCryptLib, nullptr},
    {"SSLHttpLib", &ConfNf::SSLHttpLib, nullptr},
    {"SSLLib", &ConfNf::SSLLib, nullptr},
    {"SSLXmlSignLib", &ConfNf::SSLXmlSignLib, nullptr},
    {"retentativas", &ConfNf::retentativas, nullptr},
    {"NFCE_NFE_TLS_Protocolo", &ConfNf::NFCE_NFE_TLS_Protocolo, nullptr},
}};

// The integer of "0" + texto, as the settings are read.
int Inteiro(const char* campo, const std::string& texto) {
  const std::string numero = "0" + texto;
  int valor = 0;
  const auto [fim, erro] = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
  if (erro != std::errc() || fim != numero.data() + numero.size()) {
    throw std::runtime_error("O valor \"" + texto + "\" de " + campo + " em " + kArquivoConfNf +
                             " não é um número.");
  }
  return valor;
}

// The name in row valor of a column of the settings table; nullptr outside.
const char* Linha(const std::initializer_list<const char*>& nomes, int valor) {
  if (valor < 0 || valor >= static_cast<int>(nomes.size())) return nullptr;
  return *(nomes.begin() + valor);
}

void Aplica(std::string& alvo, const char* nome) {
  if (nome != nullptr) alvo = nome;
}

}  // namespace

void grava_conf_nf(const std::filesystem::path& arquivo, const ConfNf& conf) {
  pugi::xml_document doc;
  pugi::xml_node raiz = doc.append_child("confnf");
  for (const Campo& c : kCampos) {
    const int valor = c.inteiro != nullptr ? conf.*c.inteiro : (conf.*c.logico ? 1 : 0);
    raiz.append_child(c.nome).text().set(valor);
  }
  if (!doc.save_file(arquivo.c_str(), "  ")) {
    throw std::runtime_error("Não foi possível gravar " + arquivo.string() + ".");
  }
}

ConfNf carrega_conf_nf(const std::filesystem::path& arquivo) {
  std::error_code erro;
  if (!std::filesystem::exists(arquivo, erro)) grava_conf_nf(arquivo, ConfNf{});
  pugi::xml_document doc;
  const pugi::xml_parse_result lido = doc.load_file(arquivo.c_str());
  const pugi::xml_node raiz = doc.child("confnf");
  if (!lido || !raiz) {
    throw std::runtime_error("Não foi possível ler " + arquivo.string() + ".");
  }
  ConfNf conf;
  for (const Campo& c : kCampos) {
    const int valor = Inteiro(c.nome, raiz.child(c.nome).text().as_string());
    if (c.inteiro != nullptr) {
      conf.*c.inteiro = valor;
    } else {
      conf.*c.logico = valor != 0;
    }
  }
  return conf;
}

void aplica_conf_nf(const ConfNf& conf, const DadosLojaNfe& loja,
                    const std::filesystem::path& pasta, ConfiguracaoNfe& componente,
                    const RegistroNfe& registro) {
  ConfiguracaoNfe& c = componente;
  Aplica(c.ssl_crypt_lib, Linha({"none", "OpenSSL", "CAPICOM", "WinCrypt"}, conf.SSLCryptLib));
  Aplica(c.ssl_http_lib,
         Linha({"none", "WinINet", "WinHTTP", "OpenSSL", "Indy"}, conf.SSLHttpLib));
  Aplica(c.ssl_lib, Linha({"none", "OpenSSL", "CAPICOM", "CAPICOM with the platform's SOAP",
                           "WinCrypt", "custom"},
                          conf.SSLLib));
  Aplica(c.ssl_xml_sign_lib,
         Linha({"none", "XMLSec", "MSXML", "MSXML with CAPICOM", "LibXml2"}, conf.SSLXmlSignLib));
  const int p = conf.NFCE_NFE_TLS_Protocolo;
  if (const char* nome = Linha({"any", "SSL 2", "SSL 3", "TLS 1.0", "TLS 1.1", "TLS 1.2",
                                "SSH 2"},
                               p)) {
    c.protocolo = nome;
    static constexpr Versao kVersoes[] = {Versao::kAny,   Versao::kAny,   Versao::kAny,
                                          Versao::kTls10, Versao::kTls11, Versao::kTls12,
                                          Versao::kAny};
    c.versao_tls = kVersoes[p];
    if (p == 1 || p == 2 || p == 6) {
      const std::string aviso = std::string("confnf: the protocol ") + nome +
                                " cannot be had on this platform; any protocol is used";
      if (registro) {
        registro(aviso);
      } else {
        std::clog << aviso << '\n';
      }
    }
  }

  c.aguardar_consulta_ret = conf.AguardarConsultaRet;
  c.ajusta_aguarda_consulta_ret = conf.AjustaAguardaConsultaRet;
  c.intervalo_tentativas = conf.IntervaloTentativas;
  c.tentativas = conf.Tentativas;
  c.timeout = conf.TimeOut;
  c.mostra_janelas = false;
  c.uf = loja.uf;
  c.ambiente = loja.operacao != 0 ? AmbienteNfe::kProducao : AmbienteNfe::kHomologacao;
  c.serie_certificado = loja.serie;
  c.senha_certificado = loja.senha;
  c.pasta_certificados = pasta / "certificados";

  c.versao = "4.00";
  c.modelo = 55;
  c.pasta_temp = pasta / "temp";
  c.pasta_schemas = pasta / "Schemas";
  c.email_danfe = loja.email;
  if (c.margem_esquerda == 0) c.margem_esquerda = 5;
  if (c.margem_direita == 0) c.margem_direita = 5;
}

void configura_nfe(const DadosLojaNfe& loja, const std::filesystem::path& pasta,
                   ConfiguracaoNfe& componente, const RegistroNfe& registro) {
  const ConfNf conf = carrega_conf_nf(pasta / kArquivoConfNf);
  aplica_conf_nf(conf, loja, pasta, componente, registro);
}

}  // namespace vortaq::shell
