// The taxpayer-register client against a fake SOAP service on loopback: the
// request of every federation unit valid by the service's schema, each
// unit's request at its own address (the address table mapped onto the
// fake), zero, one and several taxpayers, a rejection, a time-out after the
// attempts, and a certificate missing, unset or expired (a clear message, no
// request sent).
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <iterator>
#include <set>
#include <fstream>
#include <stdexcept>

#include "shell/company/cadastro_sefaz.h"
#include "support/certificados.h"
#include "support/fake_http_server.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace cadastro_sefaz_test {

using net::testing::FakeHttpResponse;
using net::testing::FakeHttpServer;
using std::chrono::hours;

// Builds the SOAP answer of the register service from a status code and ready-made taxpayer
// elements, so each test scripts just what differs. The fixture prepares a folder of certificates,
// a fake server and a client whose address function points at that server. A query first needs a
// valid certificate and an address, then posts its request, and the tests read both the returned
// list and the requests the fake recorded. Waits between attempts go to a list instead of
// sleeping. Two tests build clients of their own to exercise the real address table, one of them
// never reaching the fake.
std::string Retorno(const std::string& cstat, const std::string& cadastros) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4\">"
         "<retConsCad versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infCons>"
         "<verAplic>SP_NFE_PL009</verAplic><cStat>" +
         cstat + "</cStat><xMotivo>Motivo " + cstat +
         "</xMotivo><UF>SP</UF><CNPJ>11222333000181</CNPJ>" + cadastros +
         "</infCons></retConsCad></nfeResultMsg></soap:Body></soap:Envelope>";
}

// One taxpayer element for Retorno; several can be joined. The arguments are inserted as they are,
// so they must already be valid XML text. The street holds an escaped "&" to check that the client
// decodes it.
std::string Cadastro(const std::string& ie, const std::string& nome, const std::string& cep) {
  return "<infCad><IE>" + ie + "</IE><CNPJ>11222333000181</CNPJ><UF>SP</UF><cSit>1</cSit>"
         "<xNome>" + nome + "</xNome><xFant>FANTASIA</xFant><IEAtual>" + ie +
         "</IEAtual><ender><xLgr>RUA &amp; CIA</xLgr><nro>10</nro><xCpl>SALA 2</xCpl>"
         "<xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><CEP>" + cep +
         "</CEP></ender></infCad>";
}

// The client's functions capture this and read sefaz and esperas when they are called, not when
// they are built. A test may therefore change the configuration at any point before its query.
class CadastroSefaz : public ::testing::Test {
 protected:
  void SetUp() override {
    certificados = std::filesystem::path(pasta.System()) / "certificados";
    std::filesystem::create_directories(certificados);
    // A second valid certificate with the same password but another serial, so the choice must
    // rest on the serial and not on the first file that opens.
    testing::CriaCertificado(certificados / "outro.pfx", 0x99, "segredo", hours(-1), hours(24));
    testing::CriaCertificado(certificados / "loja.pfx", 0x1A2B, "segredo", hours(-1), hours(24));
    cliente.configuracao.pasta_certificados = certificados;
    // Written in lower case with a space on purpose: it has to match the serial 0x1A2B after both
    // are normalised.
    cliente.configuracao.serie_certificado = "1a 2b";
    cliente.configuracao.senha_certificado = "segredo";
    cliente.configuracao.tentativas = 3;
    cliente.configuracao.intervalo_tentativas = 1000;
    cliente.configuracao.timeout = 3000;
    // Replaces the real pause and notes its length in milliseconds, which lets the tests check the
    // waits without spending the time.
    cliente.espera = [this](std::chrono::milliseconds m) { esperas.push_back(m.count()); };
  }

  // Queries with a fixed CNPJ and returns the error text, or "no failure" when nothing is thrown.
  std::string Falha(const std::string& uf = "SP") {
    try {
      cliente.query(uf, "11222333000181");
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no failure";
  }

  vortaq::testing::TempFolder pasta;
  std::filesystem::path certificados;
  FakeHttpServer sefaz;
  SefazCadastroClient cliente{[this](const std::string& uf, AmbienteNfe a) {
    return sefaz.url() + "/" + uf + (a == AmbienteNfe::kProducao ? "/producao" : "/homologacao");
  }};
  std::vector<long> esperas;
};

TEST_F(CadastroSefaz, TheRequestOfEveryUnitIsValidByTheServiceSchema) {
  // The schema check runs an external program, so the test is skipped where xmllint is not
  // installed.
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  const char* ufs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA",
                       "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR", "RJ", "RN",
                       "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  // Status 259 stands for no taxpayer found, and the client turns it into an empty list rather
  // than an error. As the default answer it serves the queries of all units.
  sefaz.SetDefault({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, Retorno("259", "")});
  for (const char* uf : ufs) {
    SCOPED_TRACE(uf);
    EXPECT_TRUE(cliente.query(uf, "11222333000181").empty());
    const auto pedido = sefaz.Requests().back();
    EXPECT_EQ(pedido.target, std::string("/") + uf + "/homologacao");
    // A search instead of an equality, since parameters such as the charset may follow the media
    // type.
    EXPECT_NE(pedido.headers.at("content-type").find("application/soap+xml"), std::string::npos);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(pedido.body.c_str()));
    // pugixml does not resolve namespaces and compares names literally, so the soap12 prefix is
    // part of what is checked.
    const pugi::xml_node dados = doc.child("soap12:Envelope").child("soap12:Body").child("nfeDadosMsg");
    ASSERT_TRUE(dados);
    EXPECT_STREQ(dados.attribute("xmlns").value(),
                 "http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4");
    EXPECT_STREQ(dados.child("ConsCad").child("infCons").child_value("UF"), uf);
    pugi::xml_document cons;
    // The schema describes ConsCad and not the SOAP envelope, so the element is copied into a
    // document of its own. The copy takes just what ConsCad itself declares, which means its
    // namespace must be on that element.
    cons.append_copy(dados.child("ConsCad"));
    const std::string arquivo = pasta.System() + "/cons.xml";
    ASSERT_TRUE(cons.save_file(arquivo.c_str()));
    const std::string comando = "xmllint --noout --schema " SHELL_COMPANY_DATA_DIR
                                "/cons_cad_v2.00.xsd " + arquivo + " 2>/dev/null";
    // xmllint exits with 0 when the document is valid.
    EXPECT_EQ(std::system(comando.c_str()), 0);
  }
  // The schema is not a rubber stamp.
  std::ofstream(pasta.System() + "/ruim.xml")
      << "<ConsCad xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><infCons>"
         "<xServ>CONS-CAD</xServ><UF>sp</UF><CNPJ>112</CNPJ></infCons></ConsCad>";
  const std::string ruim = "xmllint --noout --schema " SHELL_COMPANY_DATA_DIR
                           "/cons_cad_v2.00.xsd " + pasta.System() + "/ruim.xml 2>/dev/null";
  // The lower-case unit and the three-digit CNPJ must be refused. The loop above has already shown
  // that the schema loads, so a non-zero exit here comes from the document.
  EXPECT_NE(std::system(ruim.c_str()), 0);
}

// Statuses 259, 111 and 112 answer with zero, one and two taxpayers; the list must have that size
// and keep the order of the answer.
TEST_F(CadastroSefaz, NoneOneAndSeveralTaxpayers) {
  const struct {
    std::string resposta;
    std::vector<std::string> nomes;
  } casos[] = {
      {Retorno("259", ""), {}},
      {Retorno("111", Cadastro("111222333444", "OFICINA UM LTDA", "1310100")), {"OFICINA UM LTDA"}},
      {Retorno("112", Cadastro("111222333444", "MATRIZ", "1310100") +
                          Cadastro("555666777888", "FILIAL", "20040002")),
       {"MATRIZ", "FILIAL"}},
  };
  for (const auto& caso : casos) {
    sefaz.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, caso.resposta});
    const auto lista = cliente.query("SP", "11222333000181");
    // Stops the test on a wrong size, because the loop below indexes caso.nomes by the length of
    // lista.
    ASSERT_EQ(lista.size(), caso.nomes.size());
    for (std::size_t i = 0; i < lista.size(); ++i) EXPECT_EQ(lista[i].nome, caso.nomes[i]);
  }
  sefaz.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                Retorno("111", Cadastro("111222333444", "OFICINA", "1310100"))});
  // at(0) throws on an empty list, so a lost taxpayer fails the test instead of reading past the
  // end.
  const Contribuinte c = cliente.query("SP", "11222333000181").at(0);
  EXPECT_EQ(c.ie_atual, "111222333444");
  EXPECT_EQ(c.endereco, "RUA & CIA");
  EXPECT_EQ(c.complemento, "SALA 2");
  EXPECT_EQ(c.cidade, "SAO PAULO");
  // The postal code is held as a number, so it is compared without a leading zero.
  EXPECT_EQ(c.cep, 1310100);
}

TEST_F(CadastroSefaz, ARejectionOrAFaultIsReportedWithoutRetrying) {
  // A status that is not a query result becomes an error built from the code and the reason, both
  // taken from the answer.
  sefaz.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, Retorno("215", "")});
  EXPECT_EQ(Falha(), "SEFAZ: 215 - Motivo 215");
  sefaz.Script({FakeHttpResponse::Action::kAnswer, 500, "Error", {},
                "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                "<soap:Body><soap:Fault><soap:Reason><soap:Text>Certificado revogado"
                "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>"});
  // With a SOAP fault the reason text is taken from the body, although the HTTP status is 500.
  EXPECT_EQ(Falha(), "A SEFAZ não respondeu com a consulta cadastral: Certificado revogado.");
  // Two queries gave two requests and no wait: an answer from the service, even a refusal, is
  // final although three attempts are configured.
  EXPECT_EQ(sefaz.Requests().size(), 2U);
  EXPECT_TRUE(esperas.empty());
}

TEST_F(CadastroSefaz, ATimeOutIsTriedAgainThenReported) {
  // Each of the three attempts runs into this limit, so it is cut from 3000 to keep the test
  // short.
  cliente.configuracao.timeout = 300;
  sefaz.SetDefault({FakeHttpResponse::Action::kNeverAnswer});
  const std::string m = Falha();
  // The tail of the message depends on the transport, so just its beginning is fixed; the count in
  // it comes from tentativas.
  EXPECT_EQ(m.rfind("A SEFAZ não respondeu à consulta após 3 tentativa(s): ", 0), 0U) << m;
  EXPECT_EQ(sefaz.Requests().size(), 3U);
  // Three attempts have two pauses between them; there is no wait after the last one.
  EXPECT_EQ(esperas, (std::vector<long>{1000, 1000}));
}

TEST_F(CadastroSefaz, AMissingUnsetOrExpiredCertificateSendsNothing) {
  // Valid from 48 to 24 hours ago, hence expired by a day. Its .p12 extension also makes the
  // search cover the second file type.
  testing::CriaCertificado(certificados / "vencido.p12", 0x77, "segredo", hours(-48), hours(-24));
  // A wrong password reads the same as a missing certificate, because a file that does not open is
  // skipped. The message of the expired one stops before the date, which changes with the day of
  // the run.
  const struct {
    std::string serie;
    std::string senha;
    std::string mensagem;
  } casos[] = {
      {"", "segredo",
       "Não foi informado o número de série do certificado digital nas configurações da NF-e."},
      {"ABCD", "segredo",
       "O certificado digital de série ABCD não foi encontrado em " + certificados.string() + "."},
      {"1A2B", "errada",
       "O certificado digital de série 1A2B não foi encontrado em " + certificados.string() + "."},
      {"77", "segredo", "O certificado digital de série 77 venceu em "},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.serie);
    cliente.configuracao.serie_certificado = caso.serie;
    cliente.configuracao.senha_certificado = caso.senha;
    // Compares the beginning of the message; the second call to Falha runs just when the check
    // fails, to show the full text.
    EXPECT_EQ(Falha().rfind(caso.mensagem, 0), 0U) << Falha();
  }
  // The certificate is looked up before anything is sent, so none of the four cases may reach the
  // service.
  EXPECT_TRUE(sefaz.Requests().empty());
}

// The table's address with its scheme and host put under the fake's:
// "https://host/path" is asked of the fake as "/host/path".
std::string NoFalso(const std::string& falso, const std::string& endereco) {
  const std::string esquema = "https://";
  // An empty address stays empty instead of becoming the bare address of the fake, so a unit
  // without a service is still seen as such by the client.
  if (endereco.rfind(esquema, 0) != 0) return {};
  return falso + "/" + endereco.substr(esquema.size());
}

TEST_F(CadastroSefaz, EachUnitsRequestGoesToItsOwnAddressInEachEnvironment) {
  SefazCadastroClient mapeado([this](const std::string& uf, AmbienteNfe a) {
    return NoFalso(sefaz.url(), endereco_cadastro_sefaz(uf, a));
  });
  // Takes over the valid certificate and its password, without which the query would stop before
  // choosing an address.
  mapeado.configuracao = cliente.configuracao;
  sefaz.SetDefault({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, Retorno("259", "")});
  const struct {
    const char* uf;
    AmbienteNfe ambiente;
    const char* alvo;
  } casos[] = {
      {"SP", AmbienteNfe::kProducao, "/nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx"},
      {"SP", AmbienteNfe::kHomologacao,
       "/homologacao.nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx"},
      {"MG", AmbienteNfe::kProducao, "/nfe.fazenda.mg.gov.br/nfe2/services/CadConsultaCadastro4"},
      {"BA", AmbienteNfe::kHomologacao,
       "/hnfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/CadConsultaCadastro4.asmx"},
      {"PR", AmbienteNfe::kProducao, "/nfe.sefa.pr.gov.br/nfe/CadConsultaCadastro4"},
      {"MT", AmbienteNfe::kHomologacao,
       "/homologacao.sefaz.mt.gov.br/nfews/v2/services/CadConsultaCadastro4"},
      // The units the virtual SEFAZ of RS serves share its address.
      {"SC", AmbienteNfe::kProducao,
       "/cad.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx"},
      {"RN", AmbienteNfe::kHomologacao,
       "/cad-homologacao.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.uf);
    // The environment is read from the configuration at each query, so one client can serve both.
    mapeado.configuracao.ambiente = caso.ambiente;
    EXPECT_TRUE(mapeado.query(caso.uf, "11222333000181").empty());
    // Guards the back() below, which needs at least one recorded request.
    ASSERT_FALSE(sefaz.Requests().empty());
    EXPECT_EQ(sefaz.Requests().back().target, caso.alvo);
  }
  // One request per case: no query was repeated or sent to a second address.
  EXPECT_EQ(sefaz.Requests().size(), std::size(casos));
}

// Of the 27 units, the 12 in sem must have no address in either environment and the other 15 must
// have both. A unit gaining or losing its service has to be moved in this list as well.
TEST_F(CadastroSefaz, EveryUnitHasBothAddressesOrNone) {
  const std::set<std::string> sem = {"AL", "AP", "CE", "DF", "MA", "PA",
                                     "PI", "RJ", "RO", "RR", "SE", "TO"};
  const char* ufs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA",
                       "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR", "RJ", "RN",
                       "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  for (const char* uf : ufs) {
    SCOPED_TRACE(uf);
    const std::string producao = endereco_cadastro_sefaz(uf, AmbienteNfe::kProducao);
    const std::string homologacao = endereco_cadastro_sefaz(uf, AmbienteNfe::kHomologacao);
    if (sem.count(uf) != 0) {
      EXPECT_EQ(producao, "");
      EXPECT_EQ(homologacao, "");
      continue;
    }
    // The https scheme is also what NoFalso relies on to map the address onto the fake.
    EXPECT_EQ(producao.rfind("https://", 0), 0U) << producao;
    EXPECT_EQ(homologacao.rfind("https://", 0), 0U) << homologacao;
    // Equal addresses would send test queries to production, or the reverse.
    EXPECT_NE(producao, homologacao);
  }
}

TEST_F(CadastroSefaz, AUnitWithoutAnAddressIsReported) {
  // Built without an address function, so it uses its own default addresses rather than the fake;
  // the query must fail before anything leaves the machine.
  SefazCadastroClient real;
  real.configuracao = cliente.configuracao;
  // Shows that the default environment has an address for a known unit, so the failure below is
  // due to the unit XX.
  EXPECT_FALSE(endereco_cadastro_sefaz("SP", AmbienteNfe::kHomologacao).empty());
  try {
    real.query("XX", "11222333000181");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Não há endereço do serviço de consulta cadastral da SEFAZ para a UF XX.");
  }
  // A unit that offers no service is told so, and nothing is sent.
  SefazCadastroClient mapeado([this](const std::string& uf, AmbienteNfe a) {
    return NoFalso(sefaz.url(), endereco_cadastro_sefaz(uf, a));
  });
  mapeado.configuracao = cliente.configuracao;
  try {
    // RJ is a real unit with an empty entry in the table, and it gets the same message as the
    // unknown XX.
    mapeado.query("RJ", "11222333000181");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Não há endereço do serviço de consulta cadastral da SEFAZ para a UF RJ.");
  }
  // This covers the mapped client, the one of the two that could have reached the fake.
  EXPECT_TRUE(sefaz.Requests().empty());
}

}  // namespace cadastro_sefaz_test
}  // namespace
}  // namespace vortaq::shell
