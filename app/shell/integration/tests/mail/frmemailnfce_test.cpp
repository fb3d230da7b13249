// The e-mail window: the address proposed for the customer, the cover
// panel, the attachments' buttons and their messages, the refused and the
// failed send (the window stays open), and F2 storing the address only
// after a successful send, never for customer 1. A picture of the window is
// kept under the build's artefacts folder for people to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/mail/frmemailnfce.h"
#include "support/fake_smtp_server.h"
#include "support/loja.h"
#include "ui/forms/keys.h"

namespace vortaq::shell {
namespace {
namespace frmemailnfce_test {

using net::testing::FakeSmtpServer;
using testing::LojaTeste;

class JanelaEmail : public LojaTeste {
 protected:
  void SetUp() override {
    LojaTeste::SetUp();
    Loja("delete from sistema; insert into sistema (codigo, fantasia) values (1, 'OFICINA');");
    Loja("insert into confignf (smtp_host, smtp_porta, smtp_user) values ('127.0.0.1', '" +
         std::to_string(servidor.port()) + "', 'loja@loja.example');");
    // Codes 1 to 4.
    Loja("insert into cliente (nome, email, email_nfe) values ('CONSUMIDOR', 'um@example.com', '');"
         "insert into cliente (nome, email, email_nfe) values ('JOSÉ', 'jose@example.com', '');"
         "insert into cliente (nome, email, email_nfe) values ('ANA', '', 'nfe@example.com');"
         "insert into cliente (nome, fantasia, email, email_nfe) values ('LUÍS CAÇÃO', "
         "'AUTO PEÇAS ÁGUA', 'a@example.com', 'c@example.com');");
  }

  // Shows the window for cliente with script as the user; the message
  // windows it opens are answered in turn with respostas (true: OK).
  void Mostra(const std::string& cliente, const std::function<void(Tfrmemailnfce&)>& script,
              const std::vector<bool>& respostas = {}) {
    Tfrmemailnfce janela(nullptr, *modulo, *integracao);
    janela.cliente = cliente;
    janela.assunto = "OS 42 OFICINA";
    janela.tipo_de_email = 3;
    janela.arquivos_anexo = {Work() + "/OS-000042.pdf"};
    janela.corpo = {"Segue a ordem de serviço.", "Obrigado."};
    janelas->Expect([&](ui::TForm& f) { script(dynamic_cast<Tfrmemailnfce&>(f)); });
    for (bool sim : respostas) Alerta(sim);
    janela.ShowModal();
  }

  std::string Emails(int codigo) {
    return Consulta("select email, email_nfe from cliente where codigo=" + std::to_string(codigo));
  }

  FakeSmtpServer servidor;
};

TEST_F(JanelaEmail, TheAddressProposedIsEmailNfeElseEmail) {
  vortaq::testing::WriteSystemFile(Work() + "/OS-000042.pdf", "pdf");
  Inicia();
  const struct {
    std::string cliente;
    std::string endereco;
    bool painel;
    std::string nome;
  } casos[] = {
      {"2", "jose@example.com", false, "JOSÉ"},
      {"3", "nfe@example.com", false, "ANA"},
      {"4", "c@example.com", false, "LUÍS CAÇÃO"},
      {"", "", true, "CONSUMIDOR"},
      {"99", "", false, "CONSUMIDOR"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cliente);
    Mostra(c.cliente, [&](Tfrmemailnfce& j) {
      EXPECT_EQ(j.lbltitulo->Caption(), "Envio de Email");
      EXPECT_EQ(j.Caption(), "Envio de email");
      EXPECT_EQ(j.edtemail->Text(), c.endereco);
      EXPECT_EQ(j.painel->Visible(), c.painel);
      EXPECT_EQ(j.dbnome->Caption(), c.nome);
      EXPECT_EQ(j.edtassunto->Text(), "OS 42 OFICINA");
      EXPECT_EQ(j.edtcorpo->Text(), "Segue a ordem de serviço.\nObrigado.");
      ASSERT_EQ(j.anexos->Count(), 1);
      // A later activation changes nothing.
      j.edtemail->SetText("outro@example.com");
      j.FormActivate(&j);
      EXPECT_EQ(j.edtemail->Text(), "outro@example.com");
      j.btcancelar->Click();
    });
  }
  EXPECT_TRUE(servidor.Mails().empty());
}

TEST_F(JanelaEmail, F2StoresTheAddressOnlyAfterASuccessfulSend) {
  vortaq::testing::WriteSystemFile(Work() + "/OS-000042.pdf", "pdf");
  Inicia();
  const struct {
    int cliente;
    std::string digitado;
    bool f2;
    std::string antes;
    std::string depois;
  } casos[] = {
      {2, "NOVO@Example.com", true, "jose@example.com|NULL", "jose@example.com|novo@example.com"},
      {3, "ana@example.com", true, "NULL|nfe@example.com", "ana@example.com|ana@example.com"},
      {1, "x@example.com", true, "um@example.com|NULL", "um@example.com|NULL"},
      {4, "z@example.com", false, "a@example.com|c@example.com", "a@example.com|c@example.com"},
  };
  std::size_t enviados = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cliente);
    EXPECT_EQ(Emails(c.cliente), c.antes + "\n");
    Mostra(std::to_string(c.cliente), [&](Tfrmemailnfce& j) {
      j.edtemail->SetFocus();
      j.edtemail->SetText("");
      j.SendText(c.digitado);
      if (c.f2) j.SendKey(ui::VK_F2);
      EXPECT_EQ(j.cbsalvar->Checked(), c.f2);
      // Enter in the address goes on to the subject, Enter there sends.
      j.SendKey(ui::VK_RETURN);
      EXPECT_EQ(j.ActiveControl(), j.edtassunto);
      j.SendKey(ui::VK_RETURN);
      EXPECT_NE(j.ModalResult(), ui::mrNone);
    });
    ++enviados;
    const auto mails = servidor.Mails();
    ASSERT_EQ(mails.size(), enviados);
    std::string minusculo = c.digitado;
    for (char& ch : minusculo) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(mails.back().to, std::vector<std::string>{minusculo});
    Para();
    EXPECT_EQ(Emails(c.cliente), c.depois + "\n");
    Inicia();
  }
}

TEST_F(JanelaEmail, AFailedOrRefusedSendKeepsTheWindowOpenAndStoresNothing) {
  vortaq::testing::WriteSystemFile(Work() + "/OS-000042.pdf", "pdf");
  Loja("update confignf set smtp_porta='1';");
  Inicia();
  // No address, then the failed send.
  Mostra("2", [&](Tfrmemailnfce& j) {
    j.edtemail->SetText("");
    j.btenviar->Click();
    EXPECT_EQ(j.ActiveControl(), j.edtemail);
    j.edtemail->SetText("novo@example.com");
    j.cbsalvar->SetChecked(true);
    j.btenviar->Click();
    EXPECT_EQ(j.ModalResult(), ui::mrNone);
    EXPECT_TRUE(j.IsShowing());
    j.edtemail->SetFocus();
    j.SendKey(ui::VK_ESCAPE);
  }, {false, false});
  EXPECT_EQ(alertas, (std::vector<std::string>{"Não foi informado email do destinatário !!",
                                               "Não foi possível enviar o email !!!"}));
  EXPECT_EQ(gravador->bipes, 2);
  Para();
  EXPECT_EQ(Emails(2), "jose@example.com|NULL\n");
}

TEST_F(JanelaEmail, AttachmentsAreAddedAndRemovedWithTheirMessages) {
  vortaq::testing::WriteSystemFile(Work() + "/OS-000042.pdf", "pdf");
  Inicia();
  gravador->respostas = {Work() + "/foto.png", ""};
  Mostra("", [&](Tfrmemailnfce& j) {
    j.btadicionar->Click();
    j.btadicionar->Click();
    ASSERT_EQ(j.anexos->Count(), 2);
    EXPECT_EQ(j.anexos->Items()[1], Work() + "/foto.png");
    j.anexos->SetItemIndex(0);
    j.btremover->Click();
    EXPECT_EQ(j.anexos->Count(), 2);
    j.anexos->SetItemIndex(0);
    j.btremover->Click();
    ASSERT_EQ(j.anexos->Count(), 1);
    EXPECT_EQ(j.anexos->Items()[0], Work() + "/foto.png");
    j.anexos->SetItemIndex(-1);
    j.btremover->Click();
    EXPECT_EQ(j.anexos->Count(), 1);
    j.anexos->SetItemIndex(0);
    j.btremover->Click();
    j.btremover->Click();
    EXPECT_EQ(j.anexos->Count(), 0);
    j.btcancelar->Click();
  }, {false /* "não": kept */, true, true /* nothing selected */, true, false /* empty */});
  ASSERT_EQ(gravador->dialogos.size(), 2u);
  EXPECT_EQ(gravador->dialogos[0].title, "Abrir arquivo...");
  EXPECT_EQ(gravador->dialogos[0].fileName, "");
  const std::string pergunta = "O item do anexo será excluído ?!";
  EXPECT_EQ(alertas, (std::vector<std::string>{pergunta, pergunta, pergunta, pergunta,
                                               "A lista de anexos está vazia!"}));
  EXPECT_EQ(gravador->bipes, 5);
}

TEST_F(JanelaEmail, APictureOfTheWindowIsKept) {
  vortaq::testing::WriteSystemFile(Work() + "/OS-000042.pdf", "pdf");
  Inicia();
  const std::filesystem::path pasta = SHELL_INTEGRATION_ARTEFACTS;
  std::filesystem::create_directories(pasta);
  for (const auto& [cliente, arquivo] : {std::pair<std::string, std::string>{"4", "frmemailnfce.png"},
                                         {"", "frmemailnfce_sem_cliente.png"}}) {
    Mostra(cliente, [&](Tfrmemailnfce& j) {
      j.edtcorpo->SetFocus();
      const QImage imagem = j.Widget()->grab().toImage();
      EXPECT_EQ(imagem.width(), j.ClientWidth());
      EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
      j.btcancelar->Click();
    });
  }
}

}  // namespace frmemailnfce_test
}  // namespace
}  // namespace vortaq::shell
