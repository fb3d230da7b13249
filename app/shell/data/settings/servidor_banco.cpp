#include "shell/settings/servidor_banco.h"

#include <charconv>

#include "shell/settings/segredos_servidor.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/sql_values.h"

namespace vortaq::shell {

void aponta_servidor(const std::string& pasta, const ServidorBanco& s) {
  using shop::sql::Text;
  // First the secrets: a row pointing at a server without them would log
  // in with an empty password.
  grava_segredos(pasta, {s.senha, s.senha_criptografia, s.criptografar});
  shop::ShopDatabase local(pasta);
  // The data module reads the first row only; a workstation has one.
  local.Run("UPDATE path SET local=FALSE, ipserver=" + Text(s.endereco) +
            ", hostserver=" + Text(s.host) + ", portabanco=" + Text(std::to_string(s.porta)) +
            ", user=" + Text(s.usuario) + ", pw='', banco=" + Text(s.banco) +
            (s.dados.empty() ? std::string() : ", dados=" + Text(s.dados)) + ";");
}

bool le_endereco_servidor(const std::string& texto, ServidorBanco& s) {
  const std::size_t dois_pontos = texto.rfind(':');
  const std::string endereco = texto.substr(0, dois_pontos);
  if (endereco.empty()) return false;
  int porta = s.porta;
  if (dois_pontos != std::string::npos) {
    const std::string numero = texto.substr(dois_pontos + 1);
    const char* fim = numero.data() + numero.size();
    const auto [p, erro] = std::from_chars(numero.data(), fim, porta);
    if (erro != std::errc() || p != fim || numero.empty() || porta < 1 || porta > 65535)
      return false;
  }
  s.endereco = endereco;
  s.porta = porta;
  return true;
}

}  // namespace vortaq::shell
