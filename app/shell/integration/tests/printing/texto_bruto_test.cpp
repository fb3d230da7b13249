// Raw text prints: the job's bytes against a golden byte file through the
// file back-end and a print queue, the workstation's printer taken for an
// empty name, and "Impressora não encontrada" for a printer that cannot be
// opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/printing/texto_bruto.h"
#include "support/fake_ipp_server.h"
#include "support/loja.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace texto_bruto_test {

using testing::LojaTeste;
using TextoBruto = LojaTeste;

const std::vector<std::string> kLinhas = {"ORDEM DE SERVIÇO Nº 42", "Cliente: JOSÉ \"Z\"", "",
                                          "Total: R$ 1.234,50 €"};

std::string Golden() {
  return vortaq::testing::ReadSystemFile(std::string(SHELL_INTEGRATION_DATA_DIR) +
                                         "/texto_bruto.prn");
}

TEST(BytesTextoBruto, EveryLineEndsInCrLfInTheWindowsCodePage) {
  ASSERT_FALSE(Golden().empty());
  EXPECT_EQ(bytes_texto_bruto(kLinhas), Golden());
  EXPECT_EQ(bytes_texto_bruto({}), "");
  EXPECT_EQ(bytes_texto_bruto({"日本"}), "??\r\n");
}

TEST_F(TextoBruto, AFilePrinterGetsTheGoldenBytes) {
  Tdmacbr& integ = Inicia();
  const std::string arquivo = Work() + "/impressora.prn";
  integ.imprime_texto_bruto(kLinhas, arquivo);
  EXPECT_EQ(vortaq::testing::ReadSystemFile(arquivo), Golden());
  EXPECT_TRUE(gravador->mensagens.empty());
}

TEST_F(TextoBruto, AnEmptyNameTakesTheWorkstationsPrinterAndAQueueGetsOneRawJob) {
  print::testing::FakeIppServer agendador({"Balcao80"});
  Path([](db::TDataSet& p) { p.FieldByName("OS_Nome_Impressora_80mm")->SetAsString("Balcao80"); });
  Tdmacbr& integ = Inicia();
  integ.impressao.cupsServer = agendador.server();
  integ.imprime_texto_bruto(kLinhas, "");
  integ.imprime_texto_bruto({}, "");
  const auto trabalhos = agendador.Jobs();
  ASSERT_EQ(trabalhos.size(), 2u);
  EXPECT_EQ(trabalhos[0].queue, "Balcao80");
  EXPECT_EQ(trabalhos[0].name, "Ordem de Serviços");
  EXPECT_EQ(trabalhos[0].format, "application/vnd.cups-raw");
  EXPECT_EQ(trabalhos[0].data, Golden());
  // No lines still make a job, empty.
  EXPECT_EQ(trabalhos[1].data, "");
  EXPECT_TRUE(gravador->mensagens.empty());
}

TEST_F(TextoBruto, APrinterThatCannotBeOpenedIsReportedAndGetsNothing) {
  print::testing::FakeIppServer agendador({"Balcao80"});
  Tdmacbr& integ = Inicia();
  integ.impressao.cupsServer = agendador.server();
  // No queue of that name; a folder that is missing; no name anywhere.
  for (const std::string& nome : std::vector<std::string>{"Inexistente", Work() + "/nao/existe.prn", ""}) {
    gravador->mensagens.clear();
    integ.imprime_texto_bruto(kLinhas, nome);
    EXPECT_EQ(gravador->mensagens, std::vector<std::string>{"Impressora não encontrada"}) << nome;
  }
  EXPECT_TRUE(agendador.Jobs().empty());
}

}  // namespace texto_bruto_test
}  // namespace
}  // namespace vortaq::shell
