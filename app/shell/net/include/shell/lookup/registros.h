// The records the company and address look-ups fill. The caller starts each
// from its default (texts empty, false, 0) before a query.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq::shell {

// A company or person as the queries give it back.
struct TCadastro_cliente {
  bool consultou = false;
  bool encontrou = false;
  std::int32_t codigo = 0;
  std::string cnpj;
  std::string ie;
  std::string im;
  std::string cnae;
  std::string nome;
  std::string fantasia;
  std::string endereco;
  std::string numero;
  std::string complemento;
  std::string bairro;
  std::string cep;
  std::int32_t id_cidade = 0;
  std::string cidade;
  std::string uf;
  std::string fone;
  std::string email;
  std::string email_nfe;
  std::string email_financeiro;
  std::string placa;
  std::string uf_placa;
  std::string rntc;
  // Day numbers of the engine's calendar; 0 when not filled.
  std::int32_t dt_nascim_abertura = 0;
  std::int32_t dt_baixa = 0;
  std::string regime_apuracao;
  std::string obs_geral;
  std::int32_t consult_SEFAZ_cStat = 0;
  std::string consult_SEFAZ_Motivo;
};

// An address found by its CEP.
struct TEndereco {
  bool definido = false;
  std::string cep;
  std::string logradouro;
  std::string numero;
  std::string complemento;
  std::string bairro;
  std::string cidade;
  std::string uf;
  std::string latitude;
  std::string longitude;
};

}  // namespace vortaq::shell
