// The company query client against a fake captcha service on loopback: the
// picture, the form it posts, the answer read, and a wrong captcha, a reply
// that is not a picture, a service that does not answer in time, and a
// gateway not configured or not there.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "shell/company/consulta_receita.h"
#include "support/fake_http_server.h"

namespace vortaq::shell {
namespace {
namespace consulta_receita_test {

using net::testing::FakeHttpResponse;
using net::testing::FakeHttpServer;

// Runs a call and returns the text of its runtime_error, so that a failure can be compared like a
// value. The tests script an answer on the fake server, call captcha or query on the client, and
// then check the result, the error text or the requests the server recorded. Answers are scripted
// before the call that consumes them. The last test uses a stricter helper that also tells the
// "not configured" exception from other failures.
std::string Falha(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no failure";
}

TEST(ConsultaReceita, CaptchaThenQuery) {
  FakeHttpServer servico;
  ReceitaCnpjClient cliente(servico.url());
  // The length is given explicitly and covers the eight bytes of the PNG signature; the text after
  // it shows that the body comes back whole.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
  servico.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, png});
  EXPECT_EQ(cliente.captcha(), png);
  servico.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                  "<consulta><status>OK</status><razao_social>A &amp; B LTDA</razao_social>"
                  "<cnae1>45.20-0-01</cnae1><cnae2>1</cnae2><cnae2>2</cnae2>"
                  "<cep>01310-100</cep></consulta>"});
  const EmpresaReceita e = cliente.query("11.222.333/0001-81", "AB 12");
  EXPECT_EQ(e.razao_social, "A & B LTDA");
  // Repeated cnae2 elements are gathered in document order.
  EXPECT_EQ(e.cnae2, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(e.cep, "01310-100");
  const auto pedidos = servico.Requests();
  ASSERT_EQ(pedidos.size(), 2U);
  EXPECT_EQ(pedidos[0].method, "GET");
  EXPECT_EQ(pedidos[0].target, "/captcha");
  EXPECT_EQ(pedidos[1].target, "/consulta");
  // The form is percent-encoded: "/" becomes %2F and the space %20, not "+", while dots and the
  // hyphen stay as they are.
  EXPECT_EQ(pedidos[1].body, "cnpj=11.222.333%2F0001-81&captcha=AB%2012");
}

TEST(ConsultaReceita, Failures) {
  FakeHttpServer servico;
  net::HttpSettings http;
  // A short read time-out keeps the case of the silent service from holding up the test.
  http.readTimeoutMs = 300;
  ReceitaCnpjClient cliente(servico.url(), http);
  const auto consulta = [&] { cliente.query("11.222.333/0001-81", "X"); };
  servico.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                  "<consulta><status>CAPTCHA</status></consulta>"});
  EXPECT_EQ(Falha(consulta), kCaptchaErrado);
  servico.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                  "<consulta><status>ERRO</status><mensagem>CNPJ inexistente</mensagem></consulta>"});
  EXPECT_EQ(Falha(consulta), "CNPJ inexistente");
  // The status is 200, so the refusal has to come from the content not being a picture.
  servico.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "<html>"});
  EXPECT_EQ(Falha([&] { cliente.captcha(); }),
            "A consulta de CNPJ não enviou a imagem de verificação.");
  servico.Script({FakeHttpResponse::Action::kNeverAnswer});
  // Just the beginning is compared, because the rest carries the detail of the transport failure.
  EXPECT_EQ(Falha(consulta).rfind("A consulta de CNPJ não respondeu: ", 0), 0U);
}

// No address, or nothing listening at it: "not configured", told apart
// from a gateway that fails.
TEST(ConsultaReceita, AGatewayNotConfiguredOrNotThere) {
  std::string endereco;
  // The client takes a function here instead of a fixed address, so changing endereco takes effect
  // on its next call.
  ReceitaCnpjClient cliente([&] { return endereco; });
  const auto nao_configurada = [&](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const ConsultaCnpjNaoConfigurada& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("other failure: ") + e.what();
    }
    return "no failure";
  };
  const auto captcha = [&] { cliente.captcha(); };
  const auto consulta = [&] { cliente.query("11.222.333/0001-81", "X"); };
  // Blanks alone, or a lone "/", count as no address at all.
  for (const std::string vazio : {"", "  ", "/"}) {
    endereco = vazio;
    EXPECT_EQ(nao_configurada(captcha), kConsultaCnpjNaoConfigurada);
    EXPECT_EQ(nao_configurada(consulta), kConsultaCnpjNaoConfigurada);
  }
  {
    // The server lives just for this block; its address is kept and used once nothing listens
    // there any more.
    FakeHttpServer fechado;
    endereco = fechado.url();
  }
  const std::string nada = std::string(kConsultaCnpjNaoConfigurada) + " Nada responde em " +
                           endereco + ".";
  EXPECT_EQ(nao_configurada(captcha), nada);
  EXPECT_EQ(nao_configurada(consulta), nada);
  // A trailing "/" of the setting is not doubled.
  FakeHttpServer servico;
  endereco = servico.url() + "/";
  // A gateway that answers with 500 is there, so this must not be reported as not configured.
  servico.Script({FakeHttpResponse::Action::kAnswer, 500, "Erro", {}, ""});
  EXPECT_EQ(nao_configurada(captcha).rfind("other failure: A consulta de CNPJ não respondeu", 0),
            0U);
  // One recorded request also shows that the failed call was not repeated.
  ASSERT_EQ(servico.Requests().size(), 1U);
  EXPECT_EQ(servico.Requests()[0].target, "/captcha");
}

}  // namespace consulta_receita_test
}  // namespace
}  // namespace vortaq::shell
