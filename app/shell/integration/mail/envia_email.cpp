// Sending an e-mail with the shop's SMTP settings (see
// shell/integration/dmacbr.h).
#include <cstdlib>

#include "net/mail_message.h"
#include "shell/integration/dmacbr.h"
#include "shell/mail/corpo_html.h"
#include "shell/module/dm.h"
#include "rules/texts.h"

namespace vortaq::shell {

namespace {

std::string CampoEmail(db::TDataSet& tabela, const char* nome) {
  return Trim(tabela.FieldByName(nome)->AsString());
}

// The port's text as a number; anything else takes the security's usual
// port.
std::uint16_t Porta(const std::string& texto) {
  // At most five characters reach strtol, so the number fits a long. "587" gives 587; "70000"
  // passes here but fails the range test below and gives 0, as does "0" itself.
  if (texto.empty() || texto.size() > 5 || !e_numerico(texto)) return 0;
  const long n = std::strtol(texto.c_str(), nullptr, 10);
  return n > 0 && n <= 65535 ? static_cast<std::uint16_t>(n) : 0;
}

}  // namespace

bool Tdmacbr::envia_email_html(const std::string& assunto, const std::string& destinatario,
                               const std::vector<std::string>& anexos,
                               std::vector<std::string>& linhas) {
  try {
    db::TDataSet& nf = *dm_.tblconfignf;
    // Reopened so that settings changed since the last message count; tblsistema is opened only
    // when it is closed.
    nf.Close();
    nf.Open();
    if (!dm_.tblsistema->Active()) dm_.tblsistema->Open();

    // Works on a copy: the time-outs and certificates come from smtp_base, which stays unchanged
    // for the next message.
    net::SmtpSettings smtp = smtp_base;
    smtp.host = CampoEmail(nf, "smtp_host");
    smtp.port = Porta(CampoEmail(nf, "smtp_porta"));
    smtp.user = CampoEmail(nf, "smtp_user");
    // Read without CampoEmail, since leading spaces may belong to the password; only trailing ones
    // are dropped.
    smtp.password = nf.FieldByName("smtp_senha")->AsString();
    while (!smtp.password.empty() && smtp.password.back() == ' ') smtp.password.pop_back();
    // smtp_ssl is tested first, so it wins when both flags are set.
    smtp.security = texto_para_booleano(CampoEmail(nf, "smtp_ssl"))
                        ? net::SmtpSecurity::kImplicitTls
                    : texto_para_booleano(CampoEmail(nf, "smtp_tls")) ? net::SmtpSecurity::kStartTls
                                                                      : net::SmtpSecurity::kNone;
    smtp.attempts = 3;

    net::MailMessage mensagem;
    mensagem.fromAddress = smtp.user;
    mensagem.fromName = CampoEmail(*dm_.tblsistema, "fantasia");
    mensagem.to.push_back(destinatario);
    const std::string copia = CampoEmail(nf, "smtp_cc");
    if (!copia.empty()) mensagem.to.push_back(copia);
    mensagem.subject = assunto;
    mensagem.attachments = anexos;
    // Needs fromName filled above, as the signature prints it.
    mensagem.html = corpo_html(linhas, mensagem.fromName);
    // A send that fails without throwing also gives false, through sent.
    return net::SendMail(smtp, mensagem).sent;
  } catch (...) {
    // The window turns false into its message; nothing else is told.
    return false;
  }
}

}  // namespace vortaq::shell
