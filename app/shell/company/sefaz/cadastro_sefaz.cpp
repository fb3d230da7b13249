// The taxpayer-register query (see shell/company/cadastro_sefaz.h).
#include "shell/company/cadastro_sefaz.h"

#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/http_client.h"
#include "shell/company/certificado.h"

namespace vortaq::shell {

namespace {

constexpr const char* kSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4";
constexpr const char* kNfe = "http://www.portalfiscal.inf.br/nfe";

// The name without its prefix.
const char* Local(const pugi::xml_node& n) {
  const char* nome = n.name();
  const char* dois = std::strrchr(nome, ':');
  return dois != nullptr ? dois + 1 : nome;
}

pugi::xml_node Filho(const pugi::xml_node& pai, const char* nome) {
  for (pugi::xml_node n : pai.children()) {
    if (std::strcmp(Local(n), nome) == 0) return n;
  }
  return {};
}

std::string Texto(const pugi::xml_node& pai, const char* nome) {
  return Filho(pai, nome).text().as_string();
}

std::int64_t Numero(const std::string& texto) {
  std::int64_t v = 0;
  for (const char c : texto) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::string envelope_consulta_cadastro(const std::string& uf, const std::string& cnpj) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node env = doc.append_child("soap12:Envelope");
  env.append_attribute("xmlns:soap12") = kSoap;
  pugi::xml_node dados = env.append_child("soap12:Body").append_child("nfeDadosMsg");
  dados.append_attribute("xmlns") = kWsdl;
  pugi::xml_node cons = dados.append_child("ConsCad");
  cons.append_attribute("xmlns") = kNfe;
  cons.append_attribute("versao") = "2.00";
  pugi::xml_node inf = cons.append_child("infCons");
  inf.append_child("xServ").text() = "CONS-CAD";
  inf.append_child("UF").text() = uf.c_str();
  inf.append_child("CNPJ").text() = cnpj.c_str();
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

std::vector<Contribuinte> le_retorno_cadastro(const std::string& resposta) {
  pugi::xml_document doc;
  if (!doc.load_string(resposta.c_str())) {
    throw std::runtime_error("A resposta da SEFAZ não pôde ser lida.");
  }
  pugi::xml_node ret = doc.find_node(
      [](const pugi::xml_node& n) { return std::strcmp(Local(n), "retConsCad") == 0; });
  const pugi::xml_node inf = Filho(ret, "infCons");
  if (!inf) {
    const pugi::xml_node falha = doc.find_node(
        [](const pugi::xml_node& n) { return std::strcmp(Local(n), "Text") == 0; });
    throw std::runtime_error(std::string("A SEFAZ não respondeu com a consulta cadastral") +
                             (falha ? std::string(": ") + falha.text().as_string() : "") + ".");
  }
  const std::string cstat = Texto(inf, "cStat");
  std::vector<Contribuinte> lista;
  // 111: one taxpayer, 112: several, 259: none in that unit.
  if (cstat == "259") return lista;
  if (cstat != "111" && cstat != "112") {
    throw std::runtime_error("SEFAZ: " + cstat + " - " + Texto(inf, "xMotivo"));
  }
  for (pugi::xml_node cad : inf.children()) {
    if (std::strcmp(Local(cad), "infCad") != 0) continue;
    Contribuinte c;
    c.ie = Texto(cad, "IE");
    c.ie_atual = Texto(cad, "IEAtual");
    c.cnpj = Texto(cad, "CNPJ");
    c.uf = Texto(cad, "UF");
    c.situacao = static_cast<int>(Numero(Texto(cad, "cSit")));
    c.nome = Texto(cad, "xNome");
    c.fantasia = Texto(cad, "xFant");
    const pugi::xml_node ender = Filho(cad, "ender");
    c.endereco = Texto(ender, "xLgr");
    c.numero = Texto(ender, "nro");
    c.complemento = Texto(ender, "xCpl");
    c.bairro = Texto(ender, "xBairro");
    c.cidade = Texto(ender, "xMun");
    c.cep = Numero(Texto(ender, "CEP"));
    lista.push_back(std::move(c));
  }
  return lista;
}

namespace {

// The NF-e 4.00 taxpayer-register service (CadConsultaCadastro4) of each
// authorising service, production and homologation, as the national NF-e
// portal lists them.
struct EnderecosCadastro {
  const char* producao;
  const char* homologacao;
};

constexpr EnderecosCadastro kSvrs{
    "https://cad.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx",
    "https://cad-homologacao.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx"};

// The units that offer the service and the one that serves each: its own
// SEFAZ, or the virtual one of RS (SVRS) for AC, ES, PB, RN and SC. The
// other units (AL, AP, CE, DF, MA, PA, PI, RJ, RO, RR, SE, TO) offer none.
const std::map<std::string, EnderecosCadastro>& EnderecosPorUf() {
  static const std::map<std::string, EnderecosCadastro> tabela{
      {"AC", kSvrs},
      {"AM",
       {"https://nfe.sefaz.am.gov.br/services2/services/CadConsultaCadastro4",
        "https://homnfe.sefaz.am.gov.br/services2/services/CadConsultaCadastro4"}},
      {"BA",
       {"https://nfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/CadConsultaCadastro4.asmx",
        "https://hnfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/"
        "CadConsultaCadastro4.asmx"}},
      {"ES", kSvrs},
      {"GO",
       {"https://nfe.sefaz.go.gov.br/nfe/services/CadConsultaCadastro4",
        "https://homolog.sefaz.go.gov.br/nfe/services/CadConsultaCadastro4"}},
      {"MG",
       {"https://nfe.fazenda.mg.gov.br/nfe2/services/CadConsultaCadastro4",
        "https://hnfe.fazenda.mg.gov.br/nfe2/services/CadConsultaCadastro4"}},
      {"MS",
       {"https://nfe.sefaz.ms.gov.br/ws/CadConsultaCadastro4",
        "https://hom.nfe.sefaz.ms.gov.br/ws/CadConsultaCadastro4"}},
      {"MT",
       {"https://nfe.sefaz.mt.gov.br/nfews/v2/services/CadConsultaCadastro4",
        "https://homologacao.sefaz.mt.gov.br/nfews/v2/services/CadConsultaCadastro4"}},
      {"PB", kSvrs},
      {"PE",
       {"https://nfe.sefaz.pe.gov.br/nfe-service/services/CadConsultaCadastro4",
        "https://nfehomolog.sefaz.pe.gov.br/nfe-service/services/CadConsultaCadastro4"}},
      {"PR",
       {"https://nfe.sefa.pr.gov.br/nfe/CadConsultaCadastro4",
        "https://homologacao.nfe.sefa.pr.gov.br/nfe/CadConsultaCadastro4"}},
      {"RN", kSvrs},
      {"RS", kSvrs},
      {"SC", kSvrs},
      {"SP",
       {"https://nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx",
        "https://homologacao.nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx"}},
  };
  return tabela;
}

}  // namespace

std::string endereco_cadastro_sefaz(const std::string& uf, AmbienteNfe ambiente) {
  const auto& tabela = EnderecosPorUf();
  const auto it = tabela.find(uf);
  if (it == tabela.end()) return {};
  return ambiente == AmbienteNfe::kProducao ? it->second.producao : it->second.homologacao;
}

SefazCadastroClient::SefazCadastroClient(EnderecoCadastro endereco)
    : endereco_(std::move(endereco)) {}

std::vector<Contribuinte> SefazCadastroClient::query(const std::string& uf,
                                                     const std::string& cnpj) {
  const ConfiguracaoNfe& c = configuracao;
  const std::string url = endereco_ ? endereco_(uf, c.ambiente) : std::string();
  if (url.empty()) {
    throw std::runtime_error("Não há endereço do serviço de consulta cadastral da SEFAZ para a "
                             "UF " + uf + ".");
  }
  net::HttpSettings s;
  s.connectTimeoutMs = c.timeout > 0 ? c.timeout : 10000;
  s.readTimeoutMs = s.connectTimeoutMs;
  s.followRedirects = false;
  s.headers = {std::string("Content-Type: application/soap+xml; charset=utf-8; action=\"") +
               kWsdl + "/consultaCadastro\""};
  s.tls.minVersion = c.versao_tls;
  s.tls.clientCertificateP12 =
      localiza_certificado(c.pasta_certificados, c.serie_certificado, c.senha_certificado)
          .string();
  s.tls.clientCertificatePassword = c.senha_certificado;
  s.tls.caFile = autoridades;
  const net::HttpClient http(s);
  const std::string corpo = envelope_consulta_cadastro(uf, cnpj);

  const int tentativas = c.tentativas > 0 ? c.tentativas : 1;
  net::HttpResult r;
  for (int i = 0; i < tentativas; ++i) {
    if (i > 0 && c.intervalo_tentativas > 0) {
      const std::chrono::milliseconds pausa(c.intervalo_tentativas);
      if (espera) {
        espera(pausa);
      } else {
        std::this_thread::sleep_for(pausa);
      }
    }
    r = http.Post(url, corpo);
    // A reply of the service, even a SOAP fault, is not tried again.
    if (r.ok || r.status != 0) break;
  }
  if (!r.ok && r.status == 0) {
    throw std::runtime_error("A SEFAZ não respondeu à consulta após " +
                             std::to_string(tentativas) + " tentativa(s): " + r.error + ".");
  }
  return le_retorno_cadastro(r.body);
}

}  // namespace vortaq::shell
