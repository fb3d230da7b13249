#include "shell/lookup/servico_consulta.h"

#include <charconv>
#include <utility>

#include "rules/documents/state_registration.h"
#include "shell/peer/cliente_http.h"
#include "shell/peer/requisicoes.h"
#include "shell/peer/valor_da_tag.h"
#include "rules/request_key.h"
#include "rules/texts.h"

namespace vortaq::shell {

namespace {

// The whole text as a 32-bit integer, else 0.
std::int32_t Inteiro(const std::string& texto) {
  std::int32_t valor = 0;
  const char* fim = texto.data() + texto.size();
  const auto [ate, erro] = std::from_chars(texto.data(), fim, valor);
  if (erro != std::errc() || ate != fim) return 0;
  return valor;
}

}  // namespace

ServicoConsulta::ServicoConsulta(std::string host, std::uint16_t porta, GeradorChave chave)
    : host_(std::move(host)), porta_(porta), chave_(std::move(chave)) {
  if (!chave_) chave_ = [] { return gera_chave_requisicao(); };
}

std::string ServicoConsulta::requisicao(const std::string& texto) const {
  const std::string url = "http://" + host_ + ":" + std::to_string(porta_);
  // The body is sent as its Content-Type says: the UTF-8 text URL-encoded,
  // so accents reach the service as they were typed.
  const net::HttpResult r = cria_cliente_http().Post(url, net::PercentEncode(texto_utf8(texto)));
  if (r.unreachable || r.status == 0) sem_resposta_ = true;
  if (!r.ok) return std::string(kRespostaFalha);
  return texto_da_resposta(r.body);
}

bool ServicoConsulta::avisa_sem_resposta() const {
  if (!sem_resposta_ || avisou_) return false;
  avisou_ = true;
  return true;
}

void ServicoConsulta::consulta_participante(const std::string& cnpj,
                                            TCadastro_cliente& cliente) const {
  const std::string resposta = requisicao("<wbx><req><chave>" + chave_() +
                                          "</chave><tpreq>PART</tpreq><cnpj>" + cnpj +
                                          "</cnpj></req></wbx>");
  if (!status_ok(resposta)) return;
  auto tag = [&resposta](const char* nome) { return valor_da_tag(nome, resposta); };
  cliente.codigo = Inteiro(tag("codigo"));
  cliente.cnpj = tag("cnpj");
  cliente.nome = tag("xNome");
  cliente.fantasia = tag("xFant");
  cliente.endereco = tag("xLgr");
  cliente.numero = tag("nro");
  cliente.complemento = tag("xCpl");
  cliente.bairro = tag("xBairro");
  cliente.cidade = tag("xMun");
  cliente.uf = tag("UF");
  cliente.cep = tag("CEP");
  cliente.fone = tag("fone");
  cliente.ie = tag("IE");
  try {
    // "ISENTO" has no numerals to keep: it stays as read, like a
    // registration without a mask of its unit.
    const std::string numeros = somente_numeros(formata_ie(cliente.ie, cliente.uf));
    if (!numeros.empty()) cliente.ie = numeros;
  } catch (const std::exception&) {
  }
}

void ServicoConsulta::consulta_cep(const std::string& cep, const std::string& uf,
                                   TEndereco& endereco) const {
  if (cep.empty()) {
    endereco.definido = false;
    return;
  }
  const std::string parteUf = uf_valida(uf) ? "<uf>" + uf + "</uf>" : std::string();
  const std::string resposta = requisicao("<wbx><req><chave>" + chave_() +
                                          "</chave><tpreq>CEP</tpreq><cep>" + cep + "</cep>" +
                                          parteUf + "</req></wbx>");
  if (!status_ok(resposta)) {
    endereco.definido = false;
    return;
  }
  auto tag = [&resposta](const char* nome) { return valor_da_tag(nome, resposta); };
  endereco.definido = true;
  endereco.logradouro = tag("xLgr");
  endereco.numero = tag("nro");
  endereco.complemento = tag("xCpl");
  endereco.bairro = tag("xBairro");
  endereco.cidade = tag("xMun");
  endereco.uf = tag("UF");
  endereco.cep = tag("CEP");
  endereco.longitude = tag("longitude");
  endereco.latitude = tag("latitude");
}

}  // namespace vortaq::shell
