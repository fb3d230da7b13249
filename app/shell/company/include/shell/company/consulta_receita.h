// The federal company query protected by a captcha: a captcha picture, then
// the query of a CNPJ with the captcha's text.
//
// The service stands behind a gateway the shop provides at one base
// address, a workstation setting (settings/workstation.h): GET base +
// "/captcha" answers the PNG picture; POST base + "/consulta" with the form
// fields cnpj (as shown, masked) and captcha answers
// <consulta><status>…</status>…</consulta>, status "OK" with one element
// per field below (cnae2 repeated), "CAPTCHA" for a wrong captcha, anything
// else with its <mensagem>. Every failure raises std::runtime_error with a
// message for the user; a workstation without the address, or a gateway
// that does not answer at all, raises ConsultaCnpjNaoConfigurada.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace vortaq::shell {

struct EmpresaReceita {
  std::string tipo;
  std::string razao_social;
  std::string porte;
  // Opening date as the service gives it, "dd/mm/yyyy".
  std::string abertura;
  std::string fantasia;
  std::string endereco;
  std::string numero;
  std::string complemento;
  std::string bairro;
  std::string cidade;
  std::string uf;
  std::string cep;
  std::string situacao;
  std::string cnae1;
  std::vector<std::string> cnae2;
  std::string email;
  std::string telefone;
};

class CompanyQueryClient {
 public:
  virtual ~CompanyQueryClient() = default;
  // The PNG bytes of a new captcha.
  virtual std::string captcha() = 0;
  virtual EmpresaReceita query(const std::string& cnpj, const std::string& captcha) = 0;
};

inline constexpr const char* kCaptchaErrado =
    "Os caracteres da imagem não conferem. Digite-os novamente.";

// The query cannot run on this workstation: no gateway address, or none
// answering there.
class ConsultaCnpjNaoConfigurada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kConsultaCnpjNaoConfigurada =
    "A consulta de CNPJ na Receita Federal não está configurada nesta estação.";

class ReceitaCnpjClient : public CompanyQueryClient {
 public:
  // base: the gateway's address, read at every request (empty: none).
  explicit ReceitaCnpjClient(std::function<std::string()> base, net::HttpSettings http = {});
  explicit ReceitaCnpjClient(std::string base, net::HttpSettings http = {});
  std::string captcha() override;
  EmpresaReceita query(const std::string& cnpj, const std::string& captcha) override;

 private:
  // The gateway's address, or ConsultaCnpjNaoConfigurada.
  std::string base() const;
  // r of a request to base; raises for no reply or a failed one.
  void confere(const net::HttpResult& r, const std::string& base) const;

  std::function<std::string()> base_;
  net::HttpClient http_;
};

}  // namespace vortaq::shell
