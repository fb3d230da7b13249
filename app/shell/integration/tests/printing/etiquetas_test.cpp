// Labels: the command files of the four printer languages against golden
// files written by hand from the makers' command references, the rows for
// a quantity, the cut and padded texts, the component's settings, and the
// commands reaching the port the settings name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/printing/etiquetadora.h"
#include "shell/printing/etiquetas.h"
#include "support/loja.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace etiquetas_test {

std::string Golden(const std::string& nome) {
  return vortaq::testing::ReadSystemFile(std::string(SHELL_INTEGRATION_DATA_DIR) + "/" + nome);
}

TEtiqueta_produto Etiqueta(int qtde) {
  TEtiqueta_produto e;
  e.titulo = "OFICINA SÃO JOÃO LTDA";
  e.ref = "000042";
  e.barra = "000042";
  e.descricao = "MOTO G8 TELA";
  e.marca = "MOTOROLA";
  e.preco = 12.5;
  e.qtde = qtde;
  return e;
}

TEST(Etiquetas, EachLanguageWritesTheCommandsOfItsReference) {
  const struct {
    LinguagemEtiqueta linguagem;
    int dpi;
    const char* golden;
  } casos[] = {
      {LinguagemEtiqueta::EPL2, 203, "etiqueta_epl2.prn"},
      {LinguagemEtiqueta::PPLA, 600, "etiqueta_ppla.prn"},
      {LinguagemEtiqueta::PPLB, 600, "etiqueta_pplb.prn"},
      {LinguagemEtiqueta::ZPL2, 203, "etiqueta_zpl2.prn"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.golden);
    const std::string esperado = Golden(c.golden);
    ASSERT_FALSE(esperado.empty());
    EXPECT_EQ(comandos_etiqueta(c.linguagem, c.dpi, textos_da_fileira(Etiqueta(4)), 2), esperado);
  }
}

TEST(Etiquetas, RowsAreTheQuantityDividedByThreeRoundedUp) {
  const std::pair<int, int> casos[] = {{0, 0}, {-2, 0}, {1, 1}, {2, 1}, {3, 1},
                                       {4, 2}, {6, 2},  {7, 3}, {300, 100}};
  for (const auto& [qtde, fileiras] : casos) {
    EXPECT_EQ(fileiras_de_etiquetas(qtde), fileiras) << qtde;
  }
}

TEST(Etiquetas, TitleAndDescriptionAreCutOrPaddedAndRefKeptAsItIs) {
  TEtiqueta_produto e;
  e.titulo = "CURTO";
  e.ref = "  REF 1  ";
  e.descricao = "UMA DESCRIÇÃO BEM MAIS LONGA QUE VINTE E CINCO";
  const auto textos = textos_da_fileira(e);
  ASSERT_EQ(textos.size(), 9u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(textos[i * 3].texto, "CURTO          ");
    EXPECT_EQ(textos[i * 3 + 1].texto, "  REF 1  ");
    EXPECT_EQ(textos[i * 3 + 2].texto, "UMA DESCRIÇÃO BEM MAIS LO");
  }
  // Fonts and positions, label by label (vertical, horizontal).
  const int esperado[9][3] = {{2, 170, 20},  {2, 90, 40},  {1, 50, 30},
                              {2, 170, 380}, {2, 90, 395}, {1, 50, 375},
                              {2, 170, 730}, {2, 90, 750}, {1, 50, 730}};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(textos[i].fonte, esperado[i][0]) << i;
    EXPECT_EQ(textos[i].vertical, esperado[i][1]) << i;
    EXPECT_EQ(textos[i].horizontal, esperado[i][2]) << i;
  }
}

TEST(Etiquetas, DataIsPlainAsciiWithEachLanguagesEscapes) {
  const std::vector<TextoEtiqueta> texto = {{"AÇÃO \"X\" \\ 5_^~ € ok", 1, 10, 10}};
  const struct {
    LinguagemEtiqueta linguagem;
    const char* dado;
  } casos[] = {
      {LinguagemEtiqueta::EPL2, "\"ACAO \\\"X\\\" \\\\ 5_^~ ? ok\""},
      {LinguagemEtiqueta::PPLB, "\"ACAO \\\"X\\\" \\\\ 5_^~ ? ok\""},
      {LinguagemEtiqueta::PPLA, "ACAO \"X\" \\ 5_^~ ? ok\r"},
      {LinguagemEtiqueta::ZPL2, "^FDACAO \"X\" \\ 5_5F_5E_7E ? ok^FS"},
  };
  for (const auto& c : casos) {
    const std::string comandos = comandos_etiqueta(c.linguagem, 203, texto, 1);
    EXPECT_NE(comandos.find(c.dado), std::string::npos) << comandos;
  }
}

TEST(Etiquetadora, ModelsOneToFourSetLanguageResolutionAndPortOthersKeepThem) {
  TComponenteEtiquetadora c;
  EXPECT_EQ(c.linguagem, LinguagemEtiqueta::ZPL2);
  EXPECT_EQ(c.porta, "COM1");
  EXPECT_FALSE(c.ativa);
  const struct {
    int modelo;
    const char* porta;
    LinguagemEtiqueta linguagem;
    int dpi;
    const char* portaFinal;
  } casos[] = {
      {1, "COM2", LinguagemEtiqueta::EPL2, 203, "COM2"},
      {0, "LPT1", LinguagemEtiqueta::EPL2, 203, "COM2"},
      {2, "LPT1", LinguagemEtiqueta::PPLA, 600, "LPT1"},
      {5, "COM9", LinguagemEtiqueta::PPLA, 600, "LPT1"},
      {3, "/dev/usb/lp0", LinguagemEtiqueta::PPLB, 600, "/dev/usb/lp0"},
      {4, "zebra", LinguagemEtiqueta::ZPL2, 203, "zebra"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.modelo);
    c.Configura({k.porta, 9600, k.modelo});
    EXPECT_EQ(c.linguagem, k.linguagem);
    EXPECT_EQ(c.dpi, k.dpi);
    EXPECT_EQ(c.porta, k.portaFinal);
    EXPECT_TRUE(c.limpa_memoria);
    EXPECT_TRUE(c.milimetros);
    EXPECT_EQ(c.temperatura, 10);
  }
}

TEST(Etiquetadora, PortNamesBecomeDevicesPathsOrQueues) {
  using K = print::RawTarget::Kind;
  const struct {
    const char* porta;
    K tipo;
    const char* nome;
  } casos[] = {
      {"COM1", K::kPath, "/dev/ttyS0"},   {"com3:", K::kPath, "/dev/ttyS2"},
      {"LPT1", K::kPath, "/dev/lp0"},     {"LPT2:", K::kPath, "/dev/lp1"},
      {"COM0", K::kQueue, "COM0"},        {"COMX", K::kQueue, "COMX"},
      {"/dev/ttyUSB0", K::kPath, "/dev/ttyUSB0"}, {"Zebra_GC420", K::kQueue, "Zebra_GC420"},
  };
  for (const auto& c : casos) {
    const print::RawTarget t = destino_da_porta(c.porta);
    EXPECT_EQ(t.kind, c.tipo) << c.porta;
    EXPECT_EQ(t.name, c.nome) << c.porta;
  }
}

using testing::LojaTeste;
using ImprimeEtiqueta = LojaTeste;

TEST_F(ImprimeEtiqueta, TheCommandsGoToThePortAndAMissingPortRaises) {
  Tdmacbr& integ = Inicia();
  const std::string porta = Work() + "/etiquetas.prn";
  integ.imprime_etiqueta_produto({porta, 9600, 1}, Etiqueta(4));
  EXPECT_EQ(vortaq::testing::ReadSystemFile(porta), Golden("etiqueta_epl2.prn"));
  EXPECT_FALSE(integ.etiquetadora.ativa);

  // Model 0 keeps the earlier model and port.
  std::filesystem::remove(porta);
  integ.imprime_etiqueta_produto({"/nao/existe", 9600, 0}, Etiqueta(4));
  EXPECT_EQ(vortaq::testing::ReadSystemFile(porta), Golden("etiqueta_epl2.prn"));

  // No labels, nothing written.
  std::filesystem::remove(porta);
  integ.imprime_etiqueta_produto({porta, 9600, 4}, Etiqueta(0));
  EXPECT_FALSE(std::filesystem::exists(porta));

  try {
    integ.imprime_etiqueta_produto({"/nao/existe/porta", 9600, 4}, Etiqueta(1));
    ADD_FAILURE() << "a missing port printed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Não foi possível escrever na porta da etiquetadora /nao/existe/porta: a porta não "
              "existe ou não pode ser aberta.");
  }
  EXPECT_FALSE(integ.etiquetadora.ativa);
}

TEST_F(ImprimeEtiqueta, TheWorkstationNamesThePortAndModel) {
  const std::string porta = Work() + "/zebra.prn";
  Path([&](db::TDataSet& p) {
    p.FieldByName("porta_etiquetadora")->SetAsString(porta);
    p.FieldByName("modelo_etiquetadora")->SetAsInteger(2);
  });
  Tdmacbr& integ = Inicia();
  const TEtiquetadora estacao = integ.etiquetadora_da_estacao();
  EXPECT_EQ(estacao.porta, porta);
  EXPECT_EQ(estacao.modelo, 2);
  EXPECT_EQ(estacao.baud, 9600);
  integ.imprime_etiqueta_produto(estacao, Etiqueta(6));
  EXPECT_EQ(vortaq::testing::ReadSystemFile(porta), Golden("etiqueta_ppla.prn"));
}

}  // namespace etiquetas_test
}  // namespace
}  // namespace vortaq::shell
