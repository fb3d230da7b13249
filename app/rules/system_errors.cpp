// The system's error numbers in Portuguese; the contract is in
// rules/system_errors.h.
#include "rules/system_errors.h"

#include <cerrno>

namespace vortaq::shell {

namespace {

struct ErroSistema {
  int numero;
  const char* texto;
};

constexpr ErroSistema kErros[] = {
    {0, "sem erro"},
    {EPERM, "operação não permitida"},
    {ENOENT, "arquivo ou pasta não encontrado"},
    {EINTR, "operação interrompida"},
    {EIO, "erro de leitura ou gravação no disco"},
    {ENXIO, "dispositivo não encontrado"},
    {EBADF, "arquivo inválido"},
    {EAGAIN, "recurso ocupado no momento; tente de novo"},
    {ENOMEM, "memória insuficiente"},
    {EACCES, "permissão negada"},
    {EBUSY, "arquivo ou dispositivo ocupado"},
    {EEXIST, "o arquivo já existe"},
    {EXDEV, "o arquivo está em outro disco"},
    {ENODEV, "dispositivo não encontrado"},
    {ENOTDIR, "uma parte do caminho não é uma pasta"},
    {EISDIR, "é uma pasta, não um arquivo"},
    {EINVAL, "argumento inválido"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {EMFILE, "arquivos abertos demais neste programa"},
    {ETXTBSY, "o arquivo está em uso"},
    {EFBIG, "arquivo grande demais"},
    {ENOSPC, "não há espaço no disco"},
    {EROFS, "o disco só permite leitura"},
    {EMLINK, "ligações demais para o arquivo"},
    {EPIPE, "a conexão foi fechada"},
    {ENAMETOOLONG, "nome de arquivo longo demais"},
    {ENOTEMPTY, "a pasta não está vazia"},
    {ELOOP, "atalhos demais no caminho"},
    {EDQUOT, "a cota de disco do usuário acabou"},
    {ESTALE, "o arquivo da rede não está mais disponível"},
    {ENOTCONN, "não há conexão"},
    {EADDRINUSE, "endereço já em uso"},
    {ENETDOWN, "a rede está fora do ar"},
    {ENETUNREACH, "rede inalcançável"},
    {ECONNABORTED, "a conexão foi abortada"},
    {ECONNRESET, "a conexão foi interrompida pelo outro lado"},
    {ETIMEDOUT, "o tempo de espera esgotou"},
    {ECONNREFUSED, "conexão recusada"},
    {EHOSTDOWN, "o computador está desligado"},
    {EHOSTUNREACH, "computador inalcançável"},
    {ENOLCK, "não há travas disponíveis"},
    {ENOSYS, "operação não suportada pelo sistema"},
    {EOPNOTSUPP, "operação não suportada"},
};

class CategoriaErroSistema final : public std::error_category {
 public:
  const char* name() const noexcept override { return "sistema"; }
  std::string message(int numero) const override { return texto_erro_sistema(numero); }
  std::error_condition default_error_condition(int numero) const noexcept override {
    return std::generic_category().default_error_condition(numero);
  }
};

}  // namespace

std::string texto_erro_sistema(int numero) {
  for (const ErroSistema& e : kErros)
    if (e.numero == numero) return e.texto;
  return "erro do sistema " + std::to_string(numero);
}

const std::error_category& categoria_erro_sistema() {
  static const CategoriaErroSistema categoria;
  return categoria;
}

}  // namespace vortaq::shell
