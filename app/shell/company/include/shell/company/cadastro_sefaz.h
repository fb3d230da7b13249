// The SEFAZ taxpayer register: the query of a CNPJ in one federation unit
// (SOAP 1.2, NF-e web service 4.00 "CadConsultaCadastro4", request
// ConsCad 2.00), over TLS with the client certificate that the settings name
// by its serial.
//
// query answers the taxpayers listed (none when the register does not know
// the CNPJ in that unit) or raises std::runtime_error with a message for the
// user: no certificate, an expired one, no answer within the time-out after
// every attempt, a reply that is not the register's, a rejection (its code
// and reason).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/company/conf_nf.h"

namespace vortaq::shell {

// One taxpayer of the register's answer (infCad).
struct Contribuinte {
  std::string ie;
  std::string ie_atual;
  std::string cnpj;
  std::string uf;
  int situacao = 0;
  std::string nome;
  std::string fantasia;
  std::string endereco;
  std::string numero;
  std::string complemento;
  std::string bairro;
  std::string cidade;
  // The register sends the CEP as a number; 0 when absent.
  std::int64_t cep = 0;
};

class TaxpayerRegisterClient {
 public:
  virtual ~TaxpayerRegisterClient() = default;
  // uf: two capitals; cnpj: its digits.
  virtual std::vector<Contribuinte> query(const std::string& uf, const std::string& cnpj) = 0;
};

// The request body (the SOAP envelope) of a query.
std::string envelope_consulta_cadastro(const std::string& uf, const std::string& cnpj);
// The taxpayers of a reply body; raises as query does.
std::vector<Contribuinte> le_retorno_cadastro(const std::string& resposta);

// The service's address for a unit and an environment: every unit that
// offers the service has both (its own SEFAZ's, or the virtual SEFAZ of
// RS's for the units it serves); empty for a unit that offers none, whose
// query is refused with "Não há endereço do serviço de consulta cadastral
// da SEFAZ para a UF XX.".
using EnderecoCadastro = std::function<std::string(const std::string& uf, AmbienteNfe)>;
std::string endereco_cadastro_sefaz(const std::string& uf, AmbienteNfe ambiente);

class SefazCadastroClient : public TaxpayerRegisterClient {
 public:
  explicit SefazCadastroClient(EnderecoCadastro endereco = endereco_cadastro_sefaz);

  // What configura_nfe left in the component; read by every query.
  ConfiguracaoNfe configuracao;
  // The authorities trusted for the service; empty: the system's.
  std::string autoridades;
  // Waits between attempts; std::this_thread::sleep_for when empty.
  std::function<void(std::chrono::milliseconds)> espera;

  std::vector<Contribuinte> query(const std::string& uf, const std::string& cnpj) override;

 private:
  EnderecoCadastro endereco_;
};

}  // namespace vortaq::shell
