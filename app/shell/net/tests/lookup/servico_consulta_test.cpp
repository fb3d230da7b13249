// The PART and CEP look-ups against a fake look-up service on loopback,
// and against nothing listening.
#include "shell/lookup/servico_consulta.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QByteArray>
#include <cctype>
#include <cstring>

#include "net/http_client.h"
#include "shell/peer/valor_da_tag.h"
#include "support/fake_http_server.h"
#include "testing/loopback_server.h"

namespace vortaq::shell {
namespace {
namespace servico_consulta_test {

using net::testing::FakeHttpResponse;
using net::testing::FakeHttpServer;

// The request text the service reads: the body, URL-decoded.
std::string Enviado(const FakeHttpServer& servico, std::size_t i) {
  return net::PercentDecode(servico.Requests().at(i).body, true);
}

FakeHttpResponse Resposta(const std::string& corpo) {
  return {FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "<wbx><resp>" + corpo + "</resp></wbx>"};
}

class Consulta : public ::testing::Test {
 protected:
  FakeHttpServer servico;
  ServicoConsulta consulta{"127.0.0.1", servico.port(), [] { return std::string("CHAVE"); }};
};

TEST_F(Consulta, PartSendsTheKeyAndFillsTheRecordFieldByField) {
  servico.Script(Resposta(
      "<status>OK</status><codigo>42</codigo><cnpj>11222333000181</cnpj><xNome>Oficina &amp; Cia"
      "</xNome><xFant>Oficina</xFant><xLgr>Rua A</xLgr><nro>10</nro><xCpl>fundos</xCpl>"
      "<xBairro>Centro</xBairro><xMun>Campinas</xMun><UF>SP</UF><CEP>13010000</CEP>"
      "<fone>1933334444</fone><IE>110.042.490.114</IE>"));
  TCadastro_cliente c;
  c.email = "fica";
  consulta.consulta_participante("11222333000181", c);
  EXPECT_EQ(Enviado(servico, 0),
            "<wbx><req><chave>CHAVE</chave><tpreq>PART</tpreq><cnpj>11222333000181</cnpj>"
            "</req></wbx>");
  EXPECT_EQ(servico.Requests().at(0).headers.at("user-agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
  EXPECT_EQ(c.codigo, 42);
  EXPECT_EQ(c.cnpj, "11222333000181");
  EXPECT_EQ(c.nome, "Oficina &amp; Cia");
  EXPECT_EQ(c.fantasia, "Oficina");
  EXPECT_EQ(c.endereco, "Rua A");
  EXPECT_EQ(c.numero, "10");
  EXPECT_EQ(c.complemento, "fundos");
  EXPECT_EQ(c.bairro, "Centro");
  EXPECT_EQ(c.cidade, "Campinas");
  EXPECT_EQ(c.uf, "SP");
  EXPECT_EQ(c.cep, "13010000");
  EXPECT_EQ(c.fone, "1933334444");
  EXPECT_EQ(c.ie, "110042490114");
  EXPECT_EQ(c.email, "fica");
  EXPECT_FALSE(c.consultou);
  EXPECT_FALSE(c.encontrou);
}

TEST_F(Consulta, PartReadsCodeAndRegistrationCautiously) {
  struct Caso {
    const char* codigo;
    const char* ie;
    const char* uf;
    int codigoLido;
    const char* ieLida;
  } casos[] = {
      {"12a", "ISENTO", "SP", 0, "ISENTO"},
      {"", "12.3", "XX", 0, "12.3"},
      {"-7", "110042490114", "SP", -7, "110042490114"},
      {"99999999999", "", "SP", 0, ""},
  };
  for (const auto& k : casos) {
    servico.Script(Resposta(std::string("<status>OK</status><codigo>") + k.codigo +
                            "</codigo><IE>" + k.ie + "</IE><UF>" + k.uf + "</UF>"));
    TCadastro_cliente c;
    consulta.consulta_participante("1", c);
    EXPECT_EQ(c.codigo, k.codigoLido) << k.codigo;
    EXPECT_EQ(c.ie, k.ieLida) << k.ie;
  }
}

TEST_F(Consulta, AFailedLookUpLeavesTheRecordsAsTheyWere) {
  const FakeHttpResponse falhas[] = {
      Resposta("<status>ok</status><xNome>X</xNome><xLgr>Y</xLgr>"),
      Resposta("<xNome>X</xNome>"),
      {FakeHttpResponse::Action::kAnswer, 500, "Internal Server Error", {},
       "<wbx><resp><status>OK</status><xNome>X</xNome><xLgr>Y</xLgr></resp></wbx>"},
      {FakeHttpResponse::Action::kReset},
  };
  for (const auto& f : falhas) {
    servico.Script(f);
    TCadastro_cliente c;
    c.nome = "antes";
    consulta.consulta_participante("1", c);
    EXPECT_EQ(c.nome, "antes");
    servico.Script(f);
    TEndereco e;
    e.definido = true;
    e.logradouro = "antes";
    consulta.consulta_cep("13010000", "SP", e);
    EXPECT_FALSE(e.definido);
    EXPECT_EQ(e.logradouro, "antes");
  }
}

TEST_F(Consulta, CepSendsTheUnitOnlyWhenItIsOneOfTheTwentySeven) {
  struct Caso {
    const char* uf;
    const char* parte;
  } casos[] = {{"SP", "<uf>SP</uf>"}, {"DF", "<uf>DF</uf>"}, {"sp", ""}, {"", ""}, {"XX", ""},
               {"SPX", ""}};
  for (const auto& k : casos) {
    servico.Script(Resposta("<status>NAO</status>"));
    TEndereco e;
    consulta.consulta_cep("13010-000", k.uf, e);
    EXPECT_EQ(Enviado(servico, servico.Requests().size() - 1),
              std::string("<wbx><req><chave>CHAVE</chave><tpreq>CEP</tpreq><cep>13010-000</cep>") +
                  k.parte + "</req></wbx>")
        << k.uf;
  }
}

TEST_F(Consulta, CepFillsTheAddressAndAnEmptyCepAsksNothing) {
  servico.Script(Resposta(
      "<status>OK</status><xLgr>Rua B</xLgr><nro>s/n</nro><xCpl>c</xCpl><xBairro>Vila</xBairro>"
      "<xMun>Jundiaí</xMun><UF>SP</UF><CEP>13201000</CEP><longitude>-46.88</longitude>"
      "<latitude>-23.18</latitude>"));
  TEndereco e;
  consulta.consulta_cep("13201000", "SP", e);
  EXPECT_TRUE(e.definido);
  EXPECT_EQ(e.logradouro, "Rua B");
  EXPECT_EQ(e.numero, "s/n");
  EXPECT_EQ(e.complemento, "c");
  EXPECT_EQ(e.bairro, "Vila");
  EXPECT_EQ(e.cidade, "Jundiaí");
  EXPECT_EQ(e.uf, "SP");
  EXPECT_EQ(e.cep, "13201000");
  EXPECT_EQ(e.longitude, "-46.88");
  EXPECT_EQ(e.latitude, "-23.18");

  const auto antes = servico.Requests().size();
  consulta.consulta_cep("", "SP", e);
  EXPECT_FALSE(e.definido);
  EXPECT_EQ(servico.Requests().size(), antes);
}

// Accented letters reach the service as typed: the UTF-8 text URL-encoded,
// as the form Content-Type says, every byte of the body 7-bit; a malformed
// byte goes as one "?".
TEST_F(Consulta, TheRequestTravelsAsUtf8UrlEncoded) {
  servico.Script(Resposta("<status>NAO</status>"));
  TEndereco e;
  consulta.consulta_cep("S\xc3\xa3o Jo\xc3\xa3o 1\xc2\xba \xe2\x82\xac&<x\xff", "", e);
  const std::string corpo = servico.Requests().at(0).body;
  EXPECT_EQ(servico.Requests().at(0).headers.at("content-type"),
            "application/x-www-form-urlencoded");
  for (const char c : corpo) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%-._~", c) != nullptr)
        << corpo;
  }
  EXPECT_NE(corpo.find("%3Ccep%3ES%C3%A3o%20Jo%C3%A3o%201%C2%BA%20%E2%82%AC%26%3Cx%3F%3C%2Fcep%3E"),
            std::string::npos)
      << corpo;
  EXPECT_EQ(Enviado(servico, 0),
            "<wbx><req><chave>CHAVE</chave><tpreq>CEP</tpreq><cep>S\xc3\xa3o Jo\xc3\xa3o "
            "1\xc2\xba \xe2\x82\xac&<x?</cep></req></wbx>");
}

// Nothing at the address is told once, whichever look-up met it first and
// however many follow; a service that answers, even with a failure or an
// error status, is never reported as silent.
TEST(ConsultaSemResposta, NothingListeningIsToldOnceAndAnAnswerNever) {
  ServicoConsulta ausente("127.0.0.1", vortaq::testing::UnusedLoopbackPort());
  EXPECT_FALSE(ausente.avisa_sem_resposta()) << "nothing asked yet";
  TCadastro_cliente c;
  c.nome = "antes";
  ausente.consulta_participante("11222333000181", c);
  EXPECT_EQ(c.nome, "antes");
  EXPECT_TRUE(ausente.avisa_sem_resposta());
  EXPECT_FALSE(ausente.avisa_sem_resposta());
  TEndereco e;
  ausente.consulta_cep("13010000", "SP", e);
  EXPECT_FALSE(e.definido);
  EXPECT_FALSE(ausente.avisa_sem_resposta()) << "told once a run";

  ServicoConsulta cep_primeiro("127.0.0.1", vortaq::testing::UnusedLoopbackPort());
  cep_primeiro.consulta_cep("13010000", "SP", e);
  EXPECT_TRUE(cep_primeiro.avisa_sem_resposta());

  FakeHttpServer servico;
  ServicoConsulta presente("127.0.0.1", servico.port());
  for (const FakeHttpResponse& r :
       {Resposta("<status>FALHA</status>"),
        FakeHttpResponse{
            FakeHttpResponse::Action::kAnswer, 500, "Internal Server Error", {}, ""}}) {
    servico.Script(r);
    presente.consulta_participante("11222333000181", c);
    servico.Script(r);
    presente.consulta_cep("13010000", "SP", e);
    EXPECT_FALSE(presente.avisa_sem_resposta());
  }
}

TEST(ConsultaChave, EachRequestCarriesAFreshKeyOfTheServicesShape) {
  FakeHttpServer servico;
  ServicoConsulta consulta("127.0.0.1", servico.port());
  TEndereco e;
  consulta.consulta_cep("1", "", e);
  const std::string chave = valor_da_tag("chave", Enviado(servico, 0));
  ASSERT_EQ(chave.size(), 32u);
  const std::string texto =
      QByteArray::fromBase64(QByteArray::fromStdString(chave)).toStdString();
  ASSERT_EQ(texto.size(), 22u);
  EXPECT_EQ(texto.substr(9, 5), "OSWBX");
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17, 18, 19, 20, 21}) {
    EXPECT_TRUE(texto[i] >= '0' && texto[i] <= '9') << texto;
  }
}

}  // namespace servico_consulta_test
}  // namespace
}  // namespace vortaq::shell
