// The program's note port over the peer file service in a local session:
// the order's note round-trips through its file, and a note that cannot be
// written is a plain false.
#include "orders/windows/portas_programa.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/peer/ambiente.h"
#include "shell/peer/servico_arquivos.h"
#include "testing/temp_folder.h"

namespace vortaq::orders::testing {
namespace {
namespace portas_programa_test {

struct Local final : shell::AmbienteArquivos {
  std::string pasta;
  bool sessao_remota() const override { return false; }
  std::string hostserver() const override { return "127.0.0.1"; }
  std::string dados() const override { return pasta; }
  std::string pasta_dbdados() const override { return pasta; }
  std::string pasta_dados_padrao() const override { return pasta; }
  std::string pasta_trabalho() const override { return pasta; }
};

TEST(NotasServicoArquivos, TheNoteRoundTripsThroughItsFileInTheOsFolder) {
  vortaq::testing::TempFolder pasta;
  ASSERT_TRUE(pasta.ok());
  Local ambiente;
  ambiente.pasta = pasta.System();
  shell::ServicoArquivos servico(ambiente);
  NotasServicoArquivos notas(servico);
  const std::string os = notas.pasta_dados() + "\\os";

  EXPECT_FALSE(notas.grava_texto("sem pasta", os, "os_obs_7.txt"));
  EXPECT_EQ(notas.le_texto(os, "os_obs_7.txt"), "");

  std::filesystem::create_directories(pasta.System("os"));
  EXPECT_TRUE(notas.grava_texto("Cliente pede orçamento.\nLigar antes.", os, "os_obs_7.txt"));
  EXPECT_TRUE(std::filesystem::exists(pasta.System("os/os_obs_7.txt")));
  EXPECT_EQ(notas.le_texto(os, "os_obs_7.txt"), "Cliente pede orçamento.\nLigar antes.\n");
}

}  // namespace portas_programa_test
}  // namespace
}  // namespace vortaq::orders::testing
