// The two company query windows and their wrappers, driven headless with
// fake clients: the SEFAZ window's messages, its failure report that clears
// the results, the CEP keeping its leading zero, an answer without
// taxpayers; the captcha window's captcha, its silent refusal, a wrong
// captcha reaching the error box, cancel, its word in place of the captcha
// when the workstation has no gateway; the fields the wrappers copy.
// A picture of each window is kept under the build's artefacts folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "shell/company/consultas_empresa.h"
#include "shell/company/frmbuscacnpjsefaz.h"
#include "shell/company/frmconsultacnpjcaptcha.h"
#include "support/fake_http_server.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/application.h"
#include "ui/forms/keys.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell {
namespace {
namespace janelas_test {

class SefazFalsa : public TaxpayerRegisterClient {
 public:
  std::vector<Contribuinte> resposta;
  std::string falha;
  std::vector<std::string> pedidos;
  std::vector<Contribuinte> query(const std::string& uf, const std::string& cnpj) override {
    pedidos.push_back(uf + ":" + cnpj);
    if (!falha.empty()) throw std::runtime_error(falha);
    return resposta;
  }
};

class ReceitaFalsa : public CompanyQueryClient {
 public:
  int captchas = 0;
  std::vector<std::string> pedidos;
  std::string captcha() override {
    ++captchas;
    QImage imagem(120, 40, QImage::Format_RGB32);
    imagem.fill(Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imagem.save(&buffer, "PNG");
    return bytes.toStdString();
  }
  EmpresaReceita query(const std::string& cnpj, const std::string& texto) override {
    pedidos.push_back(cnpj + ":" + texto);
    if (texto != "AB12") throw std::runtime_error(kCaptchaErrado);
    EmpresaReceita e;
    e.tipo = "MATRIZ";
    e.razao_social = "OFICINA  DO  ZÉ LTDA";
    e.fantasia = "OFICINA DO ZÉ";
    e.abertura = "01/02/2003";
    e.endereco = "RUA DAS FLORES";
    e.numero = "10";
    e.bairro = "CENTRO";
    e.cidade = "SÃO PAULO";
    e.uf = "SP";
    e.cep = "01310-100";
    e.situacao = "ATIVA";
    e.cnae1 = "45.20-0-01";
    e.cnae2 = {"45.30-7-03", "47.44-0-99"};
    e.email = "ze@example.com";
    e.telefone = "(11) 5555-0000";
    return e;
  }
};

Contribuinte Oficina() {
  Contribuinte c;
  c.ie = "111222333444";
  c.nome = "OFICINA UM LTDA";
  c.fantasia = "OFICINA UM";
  c.endereco = "AV PAULISTA";
  c.numero = "1000";
  c.complemento = "SALA 2";
  c.bairro = "BELA VISTA";
  c.cidade = "SAO PAULO";
  c.cep = 1310100;
  return c;
}

int argc = 1;
char arg0[] = "shell_company_test";
char* argv[] = {arg0, nullptr};
std::unique_ptr<QApplication> app;

// The application lives from before the first test to after the last, and
// is gone before the process's own exit.
class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }
};

[[maybe_unused]] ::testing::Environment* const ambiente =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

class Janelas : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::TApplication& a = ui::Application();
    a.ErrorBox = [this](const std::string& m) { erros.push_back(m); };
    a.BeepHook = [this] { ++bipes; };
    janelas = std::make_unique<ui::ScriptedModalRunner>();
    servicos.sefaz = &sefaz;
    servicos.receita = &receita;
    servicos.configura = [this] {
      ++configurou;
      if (!falha_configura.empty()) throw std::runtime_error(falha_configura);
    };
  }
  void TearDown() override {
    EXPECT_EQ(janelas->Pending(), 0);
    EXPECT_TRUE(janelas->Failures.empty());
    janelas.reset();
    ui::TApplication& a = ui::Application();
    a.ErrorBox = nullptr;
    a.BeepHook = nullptr;
  }
  // The next message window: its text is kept, and it is dismissed.
  void Alerta() {
    janelas->Expect([this](ui::TForm& f) {
      auto& a = dynamic_cast<ui::Tfrmalerta&>(f);
      alertas.push_back(a.alerta1->Caption());
      a.btcancela->Click();
    });
  }
  void AlertaMemo() {
    janelas->Expect([this](ui::TForm& f) {
      auto& a = dynamic_cast<ui::Tfrmalerta2&>(f);
      alertas.push_back(a.alerta2->Caption() + "|" + a.obs->Text());
      a.btcancela->Click();
    });
  }
  void Foto(ui::TForm& j, const char* arquivo) {
    const std::filesystem::path pasta = SHELL_COMPANY_ARTEFACTS;
    std::filesystem::create_directories(pasta);
    const QImage imagem = j.Widget()->grab().toImage();
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
  }

  std::unique_ptr<ui::ScriptedModalRunner> janelas;
  std::vector<std::string> erros;
  std::vector<std::string> alertas;
  int bipes = 0;
  int configurou = 0;
  std::string falha_configura;
  SefazFalsa sefaz;
  ReceitaFalsa receita;
  ServicosConsultaEmpresa servicos;
};

TEST_F(Janelas, SefazFillsTheFirstTaxpayerWithTheCepsLeadingZero) {
  Contribuinte segundo = Oficina();
  segundo.nome = "FILIAL";
  sefaz.resposta = {Oficina(), segundo};
  TCadastro_cliente cliente;
  janelas->Expect([&](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmbuscacnpjsefaz&>(f);
    EXPECT_EQ(j.Caption(), "Consulta CNPJ na SEFAZ");
    j.edtcnpj->SetFocus();
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.ActiveControl(), j.edtuf);
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.edtcep->Text(), "01310100");
    EXPECT_EQ(j.edtnome->Text(), "OFICINA UM LTDA");
    Foto(j, "frmbuscacnpjsefaz.png");
    j.btconfirmar->Click();
  });
  consulta_cnpj_sefaz("11222333000181", "SP", cliente, servicos);
  EXPECT_EQ(sefaz.pedidos, (std::vector<std::string>{"SP:11222333000181"}));
  EXPECT_EQ(configurou, 1);
  EXPECT_TRUE(cliente.consultou);
  EXPECT_EQ(cliente.cep, "01310100");
  EXPECT_EQ(cliente.ie, "111222333444");
  EXPECT_EQ(cliente.nome, "OFICINA UM LTDA");
  EXPECT_EQ(cliente.fantasia, "OFICINA UM");
  EXPECT_EQ(cliente.endereco, "AV PAULISTA");
  EXPECT_EQ(cliente.numero, "1000");
  EXPECT_EQ(cliente.complemento, "SALA 2");
  EXPECT_EQ(cliente.bairro, "BELA VISTA");
  EXPECT_EQ(cliente.cidade, "SAO PAULO");
  EXPECT_EQ(cliente.uf, "SP");
  EXPECT_EQ(cliente.cnpj, "11222333000181");
}

TEST_F(Janelas, SefazMessagesAndFailures) {
  TCadastro_cliente cliente;
  janelas->Expect([&](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmbuscacnpjsefaz&>(f);
    // Only digits and Backspace reach the CNPJ.
    j.edtcnpj->SetFocus();
    j.edtcnpj->SetText("");
    j.SendText("11.a222");
    EXPECT_EQ(j.edtcnpj->Text(), "11222");
    // Incomplete, invalid, then confirm before any query.
    j.edtuf->SetText("");
    Alerta();
    j.btconsultar->Click();
    j.edtuf->SetText("SP");
    Alerta();
    j.btconsultar->Click();
    Alerta();
    j.btconfirmar->Click();
    EXPECT_EQ(j.ModalResult(), ui::mrNone);
    // An answer without taxpayers changes nothing.
    j.edtcnpj->SetText("11222333000181");
    j.edtnome->SetText("ANTES");
    j.btconsultar->Click();
    EXPECT_EQ(j.edtnome->Text(), "ANTES");
    // A failure of the settings or of the query is reported, and clears.
    falha_configura = "O valor \"-1\" de TimeOut em confnf.xml não é um número.";
    AlertaMemo();
    j.btconsultar->Click();
    EXPECT_EQ(j.edtnome->Text(), "");
    falha_configura.clear();
    sefaz.resposta = {Oficina()};
    j.btconsultar->Click();
    EXPECT_EQ(j.edtnome->Text(), "OFICINA UM LTDA");
    sefaz.falha = "O certificado digital de série 77 venceu em 01/01/2020.";
    AlertaMemo();
    j.btconsultar->Click();
    EXPECT_EQ(j.edtnome->Text(), "");
    EXPECT_EQ(j.edtcep->Text(), "");
    EXPECT_EQ(j.edtie->Text(), "");
    j.edtnome->SetText("X");
    j.edtcnpj->SetFocus();
    j.SendKey(ui::VK_ESCAPE);
  });
  consulta_cnpj_sefaz("", "", cliente, servicos);
  EXPECT_EQ(alertas, (std::vector<std::string>{
                         "Falta dados para efetuar a consulta !", "O CNPJ digitado é inválido !",
                         "Não foi realizada nenhuma consulta !",
                         "* * *|O valor \"-1\" de TimeOut em confnf.xml não é um número.",
                         "* * *|O certificado digital de série 77 venceu em 01/01/2020."}));
  EXPECT_EQ(bipes, 5);
  EXPECT_FALSE(cliente.consultou);
  EXPECT_EQ(cliente.nome, "");
  EXPECT_EQ(cliente.uf, "");
  EXPECT_EQ(cliente.cnpj, "11222333000181");
}

TEST_F(Janelas, CaptchaQueryFillsTheResults) {
  TCadastro_cliente cliente;
  cliente.ie = "123";
  janelas->Expect([&](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmconsultacnpjcaptcha&>(f);
    EXPECT_EQ(j.Caption(), "Consulta CNPJ");
    EXPECT_EQ(receita.captchas, 1);
    EXPECT_FALSE(j.Imagem->Empty());
    EXPECT_EQ(j.edtcnpj->Text(), "11.222.333/0001-81");
    // Without a captcha nothing happens.
    j.btconsultar->Click();
    EXPECT_TRUE(receita.pedidos.empty());
    j.edtcaptcha->SetFocus();
    j.SendText("ab12");
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.EditRazaoSocial->Text(), "OFICINA DO ZÉ LTDA");
    EXPECT_EQ(j.ListCNAE2->Count(), 2);
    Foto(j, "frmconsultacnpjcaptcha.png");
    j.btnovacaptcha->Click();
    EXPECT_EQ(receita.captchas, 2);
    EXPECT_EQ(j.edtcaptcha->Text(), "");
    j.btconfirmar->Click();
  });
  consulta_cnpj_receita("11222333000181", cliente, servicos);
  EXPECT_EQ(receita.pedidos, (std::vector<std::string>{"11.222.333/0001-81:AB12"}));
  EXPECT_TRUE(cliente.consultou);
  EXPECT_EQ(cliente.ie, "");
  EXPECT_EQ(cliente.nome, "OFICINA DO ZÉ LTDA");
  EXPECT_EQ(cliente.fantasia, "OFICINA DO ZÉ");
  EXPECT_EQ(cliente.cep, "01310-100");
  EXPECT_EQ(cliente.cidade, "SÃO PAULO");
  EXPECT_EQ(cliente.fone, "(11) 5555-0000");
  EXPECT_EQ(cliente.email, "ze@example.com");
}

TEST_F(Janelas, AWrongCaptchaReachesTheErrorBoxAndCancelKeepsTheCnpj) {
  TCadastro_cliente cliente;
  janelas->Expect([&](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmconsultacnpjcaptcha&>(f);
    j.edtcaptcha->SetFocus();
    j.SendText("XXXX");
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.EditRazaoSocial->Text(), "");
    Alerta();
    j.btconfirmar->Click();
    EXPECT_EQ(j.ModalResult(), ui::mrNone);
    j.SendKey(ui::VK_ESCAPE);
  });
  consulta_cnpj_receita("11222333000181", cliente, servicos);
  EXPECT_EQ(erros, (std::vector<std::string>{kCaptchaErrado}));
  EXPECT_EQ(alertas, (std::vector<std::string>{"Não foi realizada nenhuma consulta !"}));
  EXPECT_FALSE(cliente.consultou);
  EXPECT_EQ(cliente.cnpj, "11.222.333/0001-81");
}

// A workstation without the gateway's address, then one naming an address
// where nothing listens: the window says the query is not configured (no
// error box, no connection error), and "Consultar" waits; once the gateway
// answers, "Nova CAPTCHA" brings the captcha back.
TEST_F(Janelas, WithoutItsGatewayTheCaptchaWindowSaysTheQueryIsNotConfigured) {
  std::string endereco;
  ReceitaCnpjClient real([&] { return endereco; });
  servicos.receita = &real;
  std::string fechado;
  {
    net::testing::FakeHttpServer ninguem;
    fechado = ninguem.url();
  }
  net::testing::FakeHttpServer gateway;
  TCadastro_cliente cliente;
  janelas->Expect([&](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmconsultacnpjcaptcha&>(f);
    EXPECT_TRUE(j.aviso->Visible());
    EXPECT_EQ(j.aviso->Caption(), kConsultaCnpjNaoConfigurada);
    EXPECT_FALSE(j.Imagem->Visible());
    EXPECT_FALSE(j.edtcaptcha->Visible());
    EXPECT_FALSE(j.btconsultar->Enabled());

    endereco = fechado;
    j.btnovacaptcha->Click();
    EXPECT_EQ(j.aviso->Caption(), std::string(kConsultaCnpjNaoConfigurada) +
                                      " Nada responde em " + fechado + ".");
    Foto(j, "frmconsultacnpjcaptcha_nao_configurada.png");

    endereco = gateway.url();
    gateway.Script({net::testing::FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                    ReceitaFalsa().captcha()});
    j.btnovacaptcha->Click();
    EXPECT_FALSE(j.aviso->Visible());
    EXPECT_TRUE(j.Imagem->Visible());
    EXPECT_FALSE(j.Imagem->Empty());
    EXPECT_TRUE(j.btconsultar->Enabled());
    j.SendKey(ui::VK_ESCAPE);
  });
  consulta_cnpj_receita("11222333000181", cliente, servicos);
  EXPECT_TRUE(erros.empty()) << ::testing::PrintToString(erros);
  EXPECT_FALSE(cliente.consultou);
}

}  // namespace janelas_test
}  // namespace
}  // namespace vortaq::shell
