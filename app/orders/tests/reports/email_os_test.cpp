// The e-mail copy of an order: the PDF written into the working folder
// under "PDF-<numero>.pdf" with the product's description and the line's
// own on the material line, the body and subject handed to the e-mail
// window, and the whole way through the program's e-mail window to the
// fake SMTP server, whose attachment decodes to the file's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orders/reports/impressao_os.h"
#include "orders/reports/impressao_qt.h"
#include "shell/integration/dmacbr.h"
#include "shell/mail/frmemailnfce.h"
#include "shell/module/dm.h"
#include "support/fake_smtp_server.h"
#include "support/ordem_impressa.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace email_os_test {

namespace fs = std::filesystem;

std::string Bytes(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The decoded bodies of a multipart message's parts.
std::vector<std::string> Partes(const std::string& mensagem) {
  const std::string marca = "boundary=\"";
  const std::size_t b = mensagem.find(marca);
  if (b == std::string::npos) return {};
  const std::size_t ini = b + marca.size();
  const std::string limite = "--" + mensagem.substr(ini, mensagem.find('"', ini) - ini);
  std::vector<std::string> partes;
  std::size_t p = mensagem.find(limite + "\r\n");
  while (p != std::string::npos) {
    const std::size_t inicio = p + limite.size() + 2;
    const std::size_t fim = mensagem.find("\r\n" + limite, inicio);
    if (fim == std::string::npos) break;
    const std::string parte = mensagem.substr(inicio, fim - inicio);
    partes.push_back(net::testing::DecodeBase64(parte.substr(parte.find("\r\n\r\n") + 4)));
    p = mensagem.find(limite + "\r\n", fim + 2);
  }
  return partes;
}

class EmailOrdem : public ImpressaoTeste {};

TEST_F(EmailOrdem, TheCopyIsWrittenAndHandedToTheWindow) {
  // The notes of the e-mail copy come from the disk.
  const std::string pasta_os = loja->DataFolder() + "/os";
  fs::create_directories(pasta_os);
  std::ofstream(pasta_os + "/os_obs_50.txt") << "Nota do disco.\r\n";
  shell::Tdm& dm = Ordem();
  envia_email_os(dm, Impressao());
  ASSERT_EQ(email.emails.size(), 1u);
  const EmailOs& e = email.emails[0];
  const std::string pdf = (fs::path(Pasta()) / "PDF-50.pdf").string();
  EXPECT_EQ(e.cliente, "900");
  EXPECT_EQ(e.tipo_de_email, 3);
  EXPECT_EQ(e.anexos, std::vector<std::string>{pdf});
  EXPECT_EQ(e.corpo, (std::vector<std::string>{"OS Nr. :50", " Data.: 30/04/2024",
                                                " Nome.: MARIA D'ÁVILA"}));
  EXPECT_EQ(e.assunto, "OS 50 OFICINA SÃO JOÃO");
  EXPECT_TRUE(saida.saidas.empty());
  const std::string texto = Texto(pdf);
  const std::string material = L("Material", 12) + " " + L("PF-1020", 13) + " " +
                               L("PASTILHA DE FREIO PASTILHA DIANTEIRA CERÂMICA", 45) + " JG" +
                               V("1,00") + " x " + V("180,12") + " = " + V("180,12");
  const std::string plano = L("CARTAO CREDITO", 15) + " 01/06/2024  " + V("210,56");
  for (const std::string& s : {material, kLinhasPadrao[0], kLinhasPadrao[2], plano,
                               std::string("Nota do disco."),
                               std::string("Funcionário Responsável: CARLOS MECÂNICO")})
    EXPECT_NE(texto.find(s), std::string::npos) << s << "\n" << texto;
  // No expenses or payments in the e-mail copy; the service file's notes
  // are not read.
  for (const std::string& s : {kLinhasPadrao[3], kLinhasPadrao[4],
                               std::string("orçamento das pastilhas")})
    EXPECT_EQ(texto.find(s), std::string::npos) << s;

  // Customer 1 gets no name line; a budget is called one.
  Sql("update os set codigo=1, status_baixar=2 where numero=50;");
  envia_email_os(Ordem(), Impressao());
  ASSERT_EQ(email.emails.size(), 2u);
  EXPECT_EQ(email.emails[1].corpo, (std::vector<std::string>{"OS Nr. :50", " Data.: 30/04/2024"}));
  EXPECT_NE(Texto(pdf).find("Orçamento número"), std::string::npos);
}

TEST_F(EmailOrdem, TheServerReceivesThePdfThroughTheProgramsWindow) {
  net::testing::FakeSmtpServer smtp;
  Sql("delete from confignf; insert into confignf (smtp_host,smtp_porta,smtp_user,smtp_ssl,smtp_tls)"
      " values ('127.0.0.1','" + std::to_string(smtp.port()) + "','loja@oficina.example',false,false);");
  shell::Tdm& dm = Ordem();
  shell::Tdmacbr integracao(nullptr, dm);
  JanelaEmailQt janela(dm, integracao);
  PortasImpressao p = Impressao();
  p.email = &janela;
  ui::ScriptedModalRunner janelas;
  std::string assunto;
  janelas.Expect([&](ui::TForm& f) {
    auto& j = dynamic_cast<shell::Tfrmemailnfce&>(f);
    assunto = j.edtassunto->Text();
    EXPECT_EQ(j.edtemail->Text(), "maria@example.com");
    j.btenviar->Click();
  });
  envia_email_os(dm, p);
  EXPECT_TRUE(janelas.Failures.empty());
  EXPECT_EQ(assunto, "OS 50 OFICINA SÃO JOÃO");
  const auto mails = smtp.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"maria@example.com"});
  EXPECT_NE(mails[0].data.find("PDF-50.pdf"), std::string::npos);
  const auto partes = Partes(mails[0].data);
  ASSERT_EQ(partes.size(), 2u) << mails[0].data;
  EXPECT_EQ(partes[0].rfind("OS Nr. :50<br>\r\n Data.: 30/04/2024<br>\r\n Nome.: MARIA D'ÁVILA<br>", 0), 0u)
      << partes[0];
  const std::string pdf = Bytes((fs::path(Pasta()) / "PDF-50.pdf").string());
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(partes[1], pdf);
}

}  // namespace email_os_test
}  // namespace
}  // namespace vortaq::orders::testing
