// The company query with captcha (see shell/company/consulta_receita.h).
#include "shell/company/consulta_receita.h"

#include <pugixml.hpp>

#include <stdexcept>
#include <utility>

namespace vortaq::shell {

namespace {

constexpr char kPng[] = "\x89PNG\r\n\x1a\n";

}  // namespace

ReceitaCnpjClient::ReceitaCnpjClient(std::function<std::string()> base, net::HttpSettings http)
    : base_(std::move(base)), http_(std::move(http)) {}

ReceitaCnpjClient::ReceitaCnpjClient(std::string base, net::HttpSettings http)
    : ReceitaCnpjClient([base] { return base; }, std::move(http)) {}

std::string ReceitaCnpjClient::base() const {
  std::string b = base_ ? base_() : std::string();
  while (!b.empty() && (b.back() == '/' || b.back() == ' ')) b.pop_back();
  while (!b.empty() && b.front() == ' ') b.erase(0, 1);
  if (b.empty()) throw ConsultaCnpjNaoConfigurada(kConsultaCnpjNaoConfigurada);
  return b;
}

void ReceitaCnpjClient::confere(const net::HttpResult& r, const std::string& base) const {
  if (r.ok) return;
  // Nothing listens at the address: the gateway is not there.
  if (r.unreachable) {
    throw ConsultaCnpjNaoConfigurada(std::string(kConsultaCnpjNaoConfigurada) +
                                     " Nada responde em " + base + ".");
  }
  throw std::runtime_error("A consulta de CNPJ não respondeu: " + r.error + ".");
}

std::string ReceitaCnpjClient::captcha() {
  const std::string b = base();
  const net::HttpResult r = http_.Get(b + "/captcha");
  confere(r, b);
  if (r.body.compare(0, 8, kPng, 8) != 0) {
    throw std::runtime_error("A consulta de CNPJ não enviou a imagem de verificação.");
  }
  return r.body;
}

EmpresaReceita ReceitaCnpjClient::query(const std::string& cnpj, const std::string& texto) {
  const std::string form =
      "cnpj=" + net::PercentEncode(cnpj) + "&captcha=" + net::PercentEncode(texto);
  const std::string b = base();
  const net::HttpResult r = http_.Post(b + "/consulta", form);
  confere(r, b);
  pugi::xml_document doc;
  const pugi::xml_node raiz = doc.load_string(r.body.c_str()) ? doc.child("consulta")
                                                              : pugi::xml_node();
  if (!raiz) throw std::runtime_error("A resposta da consulta de CNPJ não pôde ser lida.");
  const std::string status = raiz.child("status").text().as_string();
  if (status == "CAPTCHA") throw std::runtime_error(kCaptchaErrado);
  if (status != "OK") {
    const std::string m = raiz.child("mensagem").text().as_string();
    throw std::runtime_error(m.empty() ? "A consulta de CNPJ falhou." : m);
  }
  const auto t = [&](const char* nome) { return std::string(raiz.child(nome).text().as_string()); };
  EmpresaReceita e;
  e.tipo = t("tipo");
  e.razao_social = t("razao_social");
  e.porte = t("porte");
  e.abertura = t("abertura");
  e.fantasia = t("fantasia");
  e.endereco = t("endereco");
  e.numero = t("numero");
  e.complemento = t("complemento");
  e.bairro = t("bairro");
  e.cidade = t("cidade");
  e.uf = t("uf");
  e.cep = t("cep");
  e.situacao = t("situacao");
  e.cnae1 = t("cnae1");
  for (pugi::xml_node n : raiz.children("cnae2")) e.cnae2.emplace_back(n.text().as_string());
  e.email = t("email");
  e.telefone = t("telefone");
  return e;
}

}  // namespace vortaq::shell
