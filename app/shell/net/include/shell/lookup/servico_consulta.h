// The look-up service: a company by its CNPJ (PART) and an address by its
// CEP, each one POST of a request text to "http://" + host + ":" + port,
// carrying a request key made for it; the body is the text in UTF-8,
// URL-encoded (application/x-www-form-urlencoded, as the client announces). The look-ups never
// raise and show nothing: a failed POST or a status other than "OK" leaves the record as it was (an
// address not definido). A request that nothing answered is remembered, so that the window can say
// so once (avisa_sem_resposta).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/lookup/registros.h"

namespace vortaq::shell {

// The service's address as the program holds it (host_wbx_ws).
inline constexpr const char* kHostWbxWs = "127.0.0.1";

// What the window says, once, when nothing answers at the service's address.
inline constexpr const char* kConsultaNaoResponde =
    "O serviço de consulta de CNPJ e CEP não responde nesta estação.";

class ServicoConsulta {
 public:
  // The key of each request; gera_chave_requisicao by default.
  using GeradorChave = std::function<std::string()>;

  explicit ServicoConsulta(std::string host = kHostWbxWs, std::uint16_t porta = 19007,
                           GeradorChave chave = {});

  // Posts a request text (UTF-8, URL-encoded on the wire); the reply text
  // or kRespostaFalha.
  std::string requisicao(const std::string& texto) const;

  // The company of cnpj (digits only). On "OK": codigo (0 when not a
  // number), cnpj, nome, fantasia, endereco, numero, complemento, bairro,
  // cidade, uf, cep, fone and ie from the reply; ie then takes the numerals
  // of its mask for the uf, or stays as read when it has none. consultou and
  // encontrou are left alone.
  void consulta_participante(const std::string& cnpj, TCadastro_cliente& cliente) const;

  // The address of cep; uf goes along only when it is one of the 27
  // abbreviations in capitals. An empty cep is not definido, with no
  // request.
  void consulta_cep(const std::string& cep, const std::string& uf, TEndereco& endereco) const;

  // True once, the first time it is asked after a request that nothing
  // answered (no connection, or no reply at all); false ever after, and
  // while every request has had a reply, even "FALHA".
  bool avisa_sem_resposta() const;

 private:
  std::string host_;
  std::uint16_t porta_;
  GeradorChave chave_;
  mutable bool sem_resposta_ = false;
  mutable bool avisou_ = false;
};

}  // namespace vortaq::shell
