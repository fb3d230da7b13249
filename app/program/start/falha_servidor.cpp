// The start's server failures in the clerk's words (see falha_servidor.h).
#include "program/start/falha_servidor.h"

#include "base/engine_error.h"
#include "shell/module/dm.h"

namespace vortaq::shell {

MensagemFalha mensagem_falha_servidor(std::exception_ptr falha, const DestinoServidor& destino) {
  if (!falha) return {};
  std::uint16_t codigo = 0;
  std::string detalhe;
  try {
    std::rethrow_exception(falha);
  } catch (const EVORTAQEngineError& e) {
    codigo = e.ErrorCode();
    detalhe = e.ErrorMessage();
  } catch (...) {
    return {};
  }
  const std::string servidor =
      "servidor de banco de dados " + destino.endereco + ":" + std::to_string(destino.porta);
  const std::string suporte = " (erro " + std::to_string(codigo) + ")";
  switch (codigo) {
    case VORTAQ_REMOTECONNECT:
    case VORTAQ_REMOTECOMMLOST:
      return {"Não foi possível conectar com o " + servidor + ".",
              "Verifique se o servidor está ligado e se o endereço e a porta estão certos." +
                  suporte};
    case VORTAQ_REMOTENOLOGIN:
    case VORTAQ_REMOTEINVLOGIN:
      // Not a wrong password: none was given, and the clerk must learn how.
      if (destino.sem_senha)
        return {"O " + servidor + " recusou a entrada do usuário \"" + destino.usuario +
                    "\": nenhuma senha foi dada.",
                "Dê a senha com ORDENS_SERVICO_SENHA_BANCO=<senha> ou --senha-arquivo <arquivo>, "
                "junto com --servidor." +
                    suporte};
      return {"O " + servidor + " recusou a entrada do usuário \"" + destino.usuario + "\".",
              "Usuário, senha ou senha de criptografia incorretos." + suporte};
    case VORTAQ_REMOTELOGINLOCKED: {
      // The seconds the lock-out lasts travel as the error's message.
      const bool numero = !detalhe.empty() && detalhe.size() < 7 &&
                          detalhe.find_first_not_of("0123456789") == std::string::npos;
      return {"O " + servidor + " recusou a entrada do usuário \"" + destino.usuario + "\".",
              "Muitas tentativas de entrada deste computador; tente de novo " +
                  (numero ? "em " + detalhe + " s." : std::string("mais tarde.")) + suporte};
    }
    case VORTAQ_UNCOMPRESS:
      // An enciphered connection whose replies do not decipher: the two
      // ends use different encryption passwords.
      return {"O " + servidor + " respondeu de forma ilegível para a estação.",
              "A senha de criptografia da estação não é a do servidor." + suporte};
    case VORTAQ_REMOTEENCRYPTREQ:
      return {"O " + servidor + " só aceita conexões criptografadas.",
              // With its own encryption password the server refuses the
              // engine's default one, which is all --criptografia sim gives.
              "Dê à estação a senha de criptografia do servidor (--senha-criptografia-arquivo) "
              "ou use --criptografia sim." + suporte};
    case VORTAQ_REMOTEINVDB:
    case VORTAQ_REMOTENODB:
    case VORTAQ_REMOTENOTAUTH:
      return {"O " + servidor + " não abre o banco \"" + destino.banco + "\".",
              "O banco não existe lá ou o usuário \"" + destino.usuario + "\" não tem acesso a ele." +
                  suporte};
    default:
      return {};
  }
}

MensagemFalha mensagem_falha_servidor(const Tdm& m) {
  if (!m.falha_inicio || m.sessao->SessionType() != components::stRemote) return {};
  DestinoServidor d;
  d.endereco = m.sessao->RemoteAddress().empty() ? m.sessao->RemoteHost() : m.sessao->RemoteAddress();
  d.porta = m.sessao->RemotePort();
  d.usuario = m.sessao->RemoteUser();
  d.banco = m.dbdados->RemoteDatabase();
  d.sem_senha = m.sessao->RemotePassword().empty();
  return mensagem_falha_servidor(m.falha_inicio, d);
}

}  // namespace vortaq::shell
