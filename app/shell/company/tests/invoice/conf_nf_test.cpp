// The electronic-invoice settings: the file created with the defaults and
// read back equal, a value that is not a number failing by name, and the
// settings table with the environment and the protocols this platform
// cannot give.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "shell/company/conf_nf.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace conf_nf_test {

using Versao = net::TlsSettings::Version;

// Checks how the stored invoice settings reach a ConfiguracaoNfe. configura_nfe works on
// confnf.xml in the system folder, creating it when absent, while aplica_conf_nf is given a ConfNf
// directly and needs no file. The tests look at the result and, for the protocols, at the lines
// handed to the logging callback. Each test that touches the disk uses a temporary folder, so no
// settings pass from one test to another.
TEST(ConfNf, AMissingFileIsCreatedWithTheDefaultsAndReadBackEqual) {
  vortaq::testing::TempFolder pasta;
  const std::filesystem::path arquivo = pasta.System() + "/confnf.xml";
  DadosLojaNfe loja{0, "1A2B", "", "SP", "loja@example.com"};
  ConfiguracaoNfe c;
  configura_nfe(loja, pasta.System(), c);
  ASSERT_TRUE(std::filesystem::exists(arquivo));
  EXPECT_EQ(carrega_conf_nf(arquivo), ConfNf{});
  EXPECT_EQ(c.ssl_crypt_lib, "CAPICOM");
  EXPECT_EQ(c.ssl_http_lib, "Indy");
  EXPECT_EQ(c.ssl_lib, "CAPICOM with the platform's SOAP");
  EXPECT_EQ(c.ssl_xml_sign_lib, "MSXML with CAPICOM");
  EXPECT_EQ(c.protocolo, "any");
  EXPECT_EQ(c.timeout, 10000);
  EXPECT_EQ(c.tentativas, 5);
  EXPECT_EQ(c.intervalo_tentativas, 1000);
  EXPECT_EQ(c.aguardar_consulta_ret, 0);
  EXPECT_EQ(c.ambiente, AmbienteNfe::kHomologacao);
  EXPECT_EQ(c.uf, "SP");
  EXPECT_EQ(c.serie_certificado, "1A2B");
  EXPECT_EQ(c.pasta_temp, std::filesystem::path(pasta.System()) / "temp");

  // Other values are kept as stored; the file is not rewritten.
  ConfNf outra;
  outra.TimeOut = 250;
  outra.AjustaAguardaConsultaRet = true;
  outra.retentativas = 9;
  grava_conf_nf(arquivo, outra);
  // The same c is passed again, so the values of the first call must be overwritten by the stored
  // ones.
  configura_nfe(loja, pasta.System(), c);
  EXPECT_EQ(carrega_conf_nf(arquivo), outra);
  EXPECT_EQ(c.timeout, 250);
  EXPECT_TRUE(c.ajusta_aguarda_consulta_ret);
}

// The texts cover a sign, letters, a decimal point and a leading space: anything but plain digits
// is refused.
TEST(ConfNf, AValueThatIsNotANumberFailsAndChangesNothing) {
  for (const char* texto : {"-5", "abc", "1.5", " 7"}) {
    SCOPED_TRACE(texto);
    vortaq::testing::TempFolder pasta;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before configura_nfe reads it.
    std::ofstream(pasta.System() + "/confnf.xml")
        << "<confnf><TimeOut>" << texto << "</TimeOut><Tentativas>2</Tentativas></confnf>";
    ConfiguracaoNfe c;
    // A value that is neither the default 10000 nor in the file shows whether c was touched.
    c.timeout = 77;
    try {
      configura_nfe({}, pasta.System(), c);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("O valor \"") + texto +
                                           "\" de TimeOut em confnf.xml não é um número.");
    }
    EXPECT_EQ(c.timeout, 77);
    // Tentativas holds a valid 2 in the file, yet it must not arrive either: one bad value keeps
    // the whole file from being applied.
    EXPECT_EQ(c.tentativas, 0);
  }
  // An empty value is 0.
  vortaq::testing::TempFolder pasta;
  std::ofstream(pasta.System() + "/confnf.xml") << "<confnf><TimeOut/></confnf>";
  EXPECT_EQ(carrega_conf_nf(pasta.System() + "/confnf.xml").TimeOut, 0);
}

TEST(ConfNf, TheProtocolsAndTheEnvironment) {
  // registrado tells whether one line is logged. Protocols 1, 2 and 6 keep their name but fall
  // back to kAny, and that is logged; 0 gives kAny as well but asks for it, so it stays silent.
  const struct {
    int protocolo;
    const char* nome;
    Versao versao;
    bool registrado;
  } casos[] = {
      {0, "any", Versao::kAny, false},     {1, "SSL 2", Versao::kAny, true},
      {2, "SSL 3", Versao::kAny, true},    {3, "TLS 1.0", Versao::kTls10, false},
      {4, "TLS 1.1", Versao::kTls11, false}, {5, "TLS 1.2", Versao::kTls12, false},
      {6, "SSH 2", Versao::kAny, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.protocolo);
    ConfNf conf;
    conf.NFCE_NFE_TLS_Protocolo = caso.protocolo;
    ConfiguracaoNfe c;
    std::vector<std::string> registro;
    aplica_conf_nf(conf, {}, "/w", c, [&](const std::string& l) { registro.push_back(l); });
    EXPECT_EQ(c.protocolo, caso.nome);
    EXPECT_EQ(c.versao_tls, caso.versao);
    EXPECT_EQ(registro.size(), caso.registrado ? 1U : 0U);
  }
  // Outside the table the setting stays as it was.
  ConfNf conf;
  // The table ends at 6, so 7 is the first number outside it. The values set on c beforehand must
  // survive the call, which also runs here without a callback.
  conf.NFCE_NFE_TLS_Protocolo = 7;
  conf.SSLHttpLib = 5;
  ConfiguracaoNfe c;
  c.protocolo = "TLS 1.2";
  c.ssl_http_lib = "WinHTTP";
  aplica_conf_nf(conf, {}, "/w", c);
  EXPECT_EQ(c.protocolo, "TLS 1.2");
  EXPECT_EQ(c.ssl_http_lib, "WinHTTP");

  // Operation 0 selects homologation, while 1 and 2 both select production. c is reused across the
  // rounds, so the environment has to be set anew by each call.
  for (const auto& [operacao, ambiente] :
       {std::pair{0, AmbienteNfe::kHomologacao}, std::pair{1, AmbienteNfe::kProducao},
        std::pair{2, AmbienteNfe::kProducao}}) {
    DadosLojaNfe loja;
    loja.operacao = operacao;
    aplica_conf_nf(ConfNf{}, loja, "/w", c);
    EXPECT_EQ(c.ambiente, ambiente) << operacao;
  }
}

}  // namespace conf_nf_test
}  // namespace
}  // namespace vortaq::shell
