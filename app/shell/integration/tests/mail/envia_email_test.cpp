// Sending e-mail with the shop's settings: the fake SMTP server receives the
// exact message (envelope, recipients with smtp_cc as a plain one, subject,
// the UTF-8 HTML text with its trailer byte for byte, attachments in order
// decoding to their bytes); the settings read anew for each message; three
// attempts; every failure false; and Python's own SMTP sink and e-mail
// parser as an independent check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "shell/mail/corpo_html.h"
#include "support/fake_smtp_server.h"
#include "support/loja.h"
#include "testing/case_table.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace envia_email_test {

using net::testing::DecodeBase64;
using net::testing::FakeSmtpOptions;
using net::testing::FakeSmtpServer;
using testing::LojaTeste;

// The trailer, written out here rather than taken from the code.
const std::string kAssinatura =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"></head>"
    "<body text=\"#000000\" bgcolor=\"#FFFFFF\"><br>Atenciosamente.<br>OFICINA SÃO JOÃO<br>"
    "<br>Email gerado automaticamente, favor não responder!"
    "<br>Sistema Quorvel, para mais informações (90)4000-1234<br></body></html>";

// The parts of a multipart message: headers and decoded body of each.
struct Parte {
  std::string cabecalho;
  std::string corpo;
};

std::vector<Parte> Partes(const std::string& mensagem) {
  const std::string marca = "boundary=\"";
  const std::size_t b = mensagem.find(marca);
  if (b == std::string::npos) return {};
  const std::string limite =
      "--" + mensagem.substr(b + marca.size(), mensagem.find('"', b + marca.size()) - b - marca.size());
  std::vector<Parte> partes;
  std::size_t p = mensagem.find(limite + "\r\n");
  while (p != std::string::npos) {
    const std::size_t inicio = p + limite.size() + 2;
    const std::size_t fim = mensagem.find("\r\n" + limite, inicio);
    if (fim == std::string::npos) break;
    const std::string parte = mensagem.substr(inicio, fim - inicio);
    const std::size_t corte = parte.find("\r\n\r\n");
    partes.push_back({parte.substr(0, corte), DecodeBase64(parte.substr(corte + 4))});
    p = mensagem.find(limite + "\r\n", fim + 2);
  }
  return partes;
}

class EnviaEmail : public LojaTeste {
 protected:
  void SetUp() override {
    LojaTeste::SetUp();
    Loja("delete from sistema; insert into sistema (codigo, fantasia) values (1, 'OFICINA SÃO JOÃO');");
    pdf = std::string("%PDF-1.4\0\x01\xff\r\n.\r\nfim", 20);
    foto = std::string(3000, '\0') + "\x89PNG";
    vortaq::testing::WriteSystemFile(Work() + "/OS-000042.pdf", pdf);
    vortaq::testing::WriteSystemFile(Work() + "/foto ção.png", foto);
  }

  // The settings row of confignf.
  void Configura(int porta, const std::string& cc, const std::string& ssl = "false",
                 const std::string& tls = "false", const std::string& senha = "segredo") {
    Loja("delete from confignf;");
    Loja("insert into confignf (smtp_host, smtp_porta, smtp_user, smtp_senha, smtp_cc, smtp_ssl,"
         " smtp_tls) values ('127.0.0.1', '" + std::to_string(porta) +
         "', 'loja@loja.example', '" + senha + "', '" + cc + "', " + ssl + ", " + tls + ");");
  }

  bool Envia(std::vector<std::string>& linhas, std::vector<std::string> anexos = {}) {
    return integracao->envia_email_html("OS 42 OFICINA SÃO JOÃO", "cliente@example.com", anexos,
                                        linhas);
  }

  std::string pdf;
  std::string foto;
};

TEST_F(EnviaEmail, TheServerReceivesTheExactMessage) {
  FakeSmtpOptions opcoes;
  opcoes.requireAuth = true;
  opcoes.user = "loja@loja.example";
  opcoes.password = "segredo";
  FakeSmtpServer servidor(opcoes);
  Configura(servidor.port(), "copia@example.com");
  Inicia();
  std::vector<std::string> linhas = {"Olá, segue a OS nº 42.", "", "Valor: R$ 10,00"};
  ASSERT_TRUE(Envia(linhas, {Work() + "/OS-000042.pdf", Work() + "/foto ção.png"}));
  EXPECT_EQ(linhas, (std::vector<std::string>{"Olá, segue a OS nº 42.<br>", "<br>",
                                              "Valor: R$ 10,00<br>"}));

  const auto mails = servidor.Mails();
  ASSERT_EQ(mails.size(), 1u);
  const auto& m = mails[0];
  EXPECT_EQ(m.user, "loja@loja.example");
  EXPECT_EQ(m.from, "loja@loja.example");
  EXPECT_EQ(m.to, (std::vector<std::string>{"cliente@example.com", "copia@example.com"}));
  EXPECT_EQ(m.data.find("\r\nCc:"), std::string::npos);
  EXPECT_EQ(m.data.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(m.data.find("\r\nTo: cliente@example.com,\r\n copia@example.com\r\n"),
            std::string::npos)
      << m.data;
  // "OS 42 OFICINA SÃO JOÃO" and the sender's name as UTF-8 encoded-words.
  EXPECT_NE(m.data.find("Subject: =?UTF-8?B?T1MgNDIgT0ZJQ0lOQSBTw4NPIEpPw4NP?="), std::string::npos)
      << m.data;
  EXPECT_NE(m.data.find("From: =?UTF-8?B?T0ZJQ0lOQSBTw4NPIEpPw4NP?=\r\n <loja@loja.example>"),
            std::string::npos)
      << m.data;

  const auto partes = Partes(m.data);
  ASSERT_EQ(partes.size(), 3u) << m.data;
  EXPECT_NE(partes[0].cabecalho.find("text/html; charset=UTF-8"), std::string::npos);
  EXPECT_EQ(partes[0].corpo,
            "Olá, segue a OS nº 42.<br>\r\n<br>\r\nValor: R$ 10,00<br>" + kAssinatura);
  EXPECT_NE(partes[1].cabecalho.find("OS-000042.pdf"), std::string::npos);
  EXPECT_EQ(partes[1].corpo, pdf);
  EXPECT_EQ(partes[2].corpo, foto);
}

TEST_F(EnviaEmail, EveryMessageReadsTheSettingsAnewAndStartsAfresh) {
  FakeSmtpServer primeiro;
  FakeSmtpServer segundo;
  Configura(primeiro.port(), "copia@example.com");
  Inicia();
  std::vector<std::string> linhas = {"um"};
  ASSERT_TRUE(Envia(linhas, {Work() + "/OS-000042.pdf"}));

  // Another workstation changes the settings meanwhile.
  components::TVORTAQTable outra(nullptr);
  outra.SetSessionName(modulo->tblconfignf->SessionName());
  outra.SetDatabaseName(modulo->tblconfignf->DatabaseName());
  outra.SetTableName("confignf");
  outra.Open();
  outra.Edit();
  outra.FieldByName("smtp_porta")->SetAsString(std::to_string(segundo.port()));
  outra.FieldByName("smtp_cc")->SetAsString("");
  outra.Post();
  outra.Close();

  std::vector<std::string> nenhuma;
  ASSERT_TRUE(Envia(nenhuma));
  ASSERT_EQ(primeiro.Mails().size(), 1u);
  const auto mails = segundo.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"cliente@example.com"});
  const auto partes = Partes(mails[0].data);
  ASSERT_EQ(partes.size(), 1u);
  // No lines still carry the signature block.
  EXPECT_EQ(partes[0].corpo, kAssinatura);
}

TEST_F(EnviaEmail, ABusyServerIsTriedThreeTimes) {
  for (const auto& [ocupadas, enviado] : {std::pair{2, true}, std::pair{3, false}}) {
    SCOPED_TRACE(ocupadas);
    FakeSmtpOptions opcoes;
    opcoes.busyConnections = ocupadas;
    FakeSmtpServer servidor(opcoes);
    Configura(servidor.port(), "");
    Inicia();
    std::vector<std::string> linhas = {"x"};
    EXPECT_EQ(Envia(linhas), enviado);
    EXPECT_EQ(servidor.connections(), 3);
    EXPECT_EQ(servidor.Mails().size(), enviado ? 1u : 0u);
    Para();
  }
}

TEST_F(EnviaEmail, EveryFailureGivesFalse) {
  int livre = 0;
  {
    FakeSmtpServer fechado;
    livre = fechado.port();
  }
  FakeSmtpOptions comSenha;
  comSenha.requireAuth = true;
  comSenha.user = "loja@loja.example";
  comSenha.password = "outra";
  FakeSmtpOptions comStartTls;
  comStartTls.offerStartTls = true;
  const struct {
    const char* nome;
    FakeSmtpOptions opcoes;
    bool servidor;
    const char* ssl;
    const char* tls;
    bool anexoPerdido;
  } casos[] = {
      {"nothing listening", {}, false, "false", "false", false},
      {"login refused", comSenha, true, "false", "false", false},
      {"STARTTLS broken", comStartTls, true, "false", "true", false},
      {"implicit TLS to a plain server", {}, true, "true", "false", false},
      {"a missing attachment", {}, true, "false", "false", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    FakeSmtpServer servidor(c.opcoes);
    Configura(c.servidor ? servidor.port() : livre, "", c.ssl, c.tls);
    Inicia();
    std::vector<std::string> linhas = {"x"};
    std::vector<std::string> anexos;
    if (c.anexoPerdido) anexos = {Work() + "/OS-000042.pdf", Work() + "/sumiu.pdf"};
    EXPECT_FALSE(Envia(linhas, anexos));
    EXPECT_TRUE(servidor.Mails().empty());
    if (c.anexoPerdido) {
      EXPECT_EQ(servidor.connections(), 0);
    }
    Para();
  }
  // No settings row at all.
  Loja("delete from confignf;");
  Inicia();
  std::vector<std::string> linhas;
  EXPECT_FALSE(Envia(linhas));
}

// Independent check: Python's standard library receives the message and its
// own e-mail parser reads every part back.
TEST_F(EnviaEmail, PythonsOwnParserReadsTheMessage) {
  const std::string saida = Work() + "/sink.txt";
  const std::string comando = "python3 '" NET_TEST_DATA_DIR "/mail_sink.py' '" + saida +
                              "' --auth loja@loja.example segredo";
  std::FILE* sink = ::popen(comando.c_str(), "r");
  ASSERT_NE(sink, nullptr);
  char linha[32] = {};
  const bool iniciou = std::fgets(linha, sizeof linha, sink) != nullptr;
  Configura(iniciou ? std::atoi(linha) : 1, "copia@example.com");
  Inicia();
  std::vector<std::string> linhas = {"Olá, segue a OS nº 42."};
  const bool enviado = iniciou && Envia(linhas, {Work() + "/OS-000042.pdf", Work() + "/foto ção.png"});
  EXPECT_EQ(::pclose(sink), 0);
  ASSERT_TRUE(enviado);

  std::map<std::string, std::vector<std::string>> itens;
  for (const auto& row : vortaq::testing::ReadCaseTable(Work(), "sink.txt")) {
    std::string bytes;
    const std::string hex = row.size() > 1 ? row[1] : "";
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    itens[row[0]].push_back(bytes);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(itens["login"], V{"loja@loja.example"});
  EXPECT_EQ(itens["envelope_from"], V{"loja@loja.example"});
  EXPECT_EQ(itens["envelope_to"], V{"cliente@example.com,copia@example.com"});
  EXPECT_EQ(itens["to"], V{"cliente@example.com,copia@example.com"});
  EXPECT_EQ(itens["from_name"], V{"OFICINA SÃO JOÃO"});
  EXPECT_EQ(itens["subject"], V{"OS 42 OFICINA SÃO JOÃO"});
  EXPECT_EQ(itens["html"], V{"Olá, segue a OS nº 42.<br>" + kAssinatura});
  EXPECT_EQ(itens["attachment_name"], (V{"OS-000042.pdf", "foto ção.png"}));
  EXPECT_EQ(itens["attachment_bytes"], (V{pdf, foto}));
  EXPECT_EQ(itens["defects"], V{""});
}

TEST(CorpoHtml, LinesGetBreaksAndTheSignatureFollows) {
  std::vector<std::string> linhas = {"a", "b"};
  EXPECT_EQ(corpo_html(linhas, "LOJA"),
            "a<br>\r\nb<br><html><head><meta http-equiv=\"content-type\" content=\"text/html; "
            "charset=UTF-8\"></head><body text=\"#000000\" bgcolor=\"#FFFFFF\"><br>Atenciosamente."
            "<br>LOJA<br><br>Email gerado automaticamente, favor não responder!<br>Sistema "
            "Quorvel, para mais informações (90)4000-1234<br></body></html>");
  EXPECT_EQ(linhas, (std::vector<std::string>{"a<br>", "b<br>"}));
}

}  // namespace envia_email_test
}  // namespace
}  // namespace vortaq::shell
