// The clerk's words for each way a server refuses the start, from the
// engine error the session raised: a table of codes, the two lines each
// gives, and the failures that are not the server's (no message).
#include "program/start/falha_servidor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/engine_error.h"

namespace vortaq::shell {
namespace {
namespace falha_servidor_test {

std::exception_ptr Erro(std::uint16_t codigo, const std::string& mensagem = {}) {
  TErrorNames names;
  names.RemoteName = "10.0.0.2";
  names.Message = mensagem;
  return std::make_exception_ptr(EVORTAQEngineError(codigo, names, 0, 0));
}

TEST(FalhaServidor, CadaRecusaDoServidorComSuasPalavras) {
  const DestinoServidor destino{"10.0.0.2", 12005, "balcao", "tn61-k"};
  const std::string servidor = "servidor de banco de dados 10.0.0.2:12005";
  const struct {
    std::exception_ptr falha;
    std::string linha1, linha2;
  } casos[] = {
      {Erro(VORTAQ_REMOTECONNECT), "Não foi possível conectar com o " + servidor + ".",
       "Verifique se o servidor está ligado e se o endereço e a porta estão certos. (erro 11280)"},
      {Erro(VORTAQ_REMOTEINVLOGIN), "O " + servidor + " recusou a entrada do usuário \"balcao\".",
       "Usuário, senha ou senha de criptografia incorretos. (erro 11287)"},
      {Erro(VORTAQ_REMOTELOGINLOCKED, "42"), "O " + servidor + " recusou a entrada do usuário \"balcao\".",
       "Muitas tentativas de entrada deste computador; tente de novo em 42 s. (erro 11316)"},
      {Erro(VORTAQ_REMOTELOGINLOCKED), "O " + servidor + " recusou a entrada do usuário \"balcao\".",
       "Muitas tentativas de entrada deste computador; tente de novo mais tarde. (erro 11316)"},
      {Erro(VORTAQ_REMOTENODB), "O " + servidor + " não abre o banco \"tn61-k\".",
       "O banco não existe lá ou o usuário \"balcao\" não tem acesso a ele. (erro 11294)"},
      {Erro(VORTAQ_KEYVIOL), "", ""},
      {std::make_exception_ptr(std::runtime_error("outra")), "", ""},
      {nullptr, "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linha2);
    const MensagemFalha m = mensagem_falha_servidor(c.falha, destino);
    EXPECT_EQ(m.linha1, c.linha1);
    EXPECT_EQ(m.linha2, c.linha2);
  }
}

}  // namespace falha_servidor_test
}  // namespace
}  // namespace vortaq::shell
