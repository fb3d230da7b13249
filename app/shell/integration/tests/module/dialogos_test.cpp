// The module's dialogs: titles, filters kept or replaced, the desktop
// folder, ".PDF" on the saved name, "" when nothing is chosen, the working
// directory kept; and the module's make-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/loja.h"

namespace vortaq::shell {
namespace {
namespace dialogos_test {

using testing::LojaTeste;
using Dialogos = LojaTeste;

TEST_F(Dialogos, SaveKeepsTheLastFilterUnlessGivenOneAndAppendsPdf) {
  Tdmacbr& integ = Inicia();
  const std::filesystem::path antes = std::filesystem::current_path();
  const struct {
    std::string nome, filtro, resposta;
    std::string filtroVisto, pastaVista, devolvido;
  } casos[] = {
      {"", "", "/tmp/a", "Arquivos XML|*.XML", pasta_desktop(), "/tmp/a.PDF"},
      {"OS-000042", "Arquivos PDF|*.PDF", "/tmp/OS-000042", "Arquivos PDF|*.PDF",
       pasta_desktop(), "/tmp/OS-000042.PDF"},
      {"x.jpg", "", "", "Arquivos PDF|*.PDF", pasta_desktop(), ""},
      {"", "Arquivos JPG|*.jpg", "/tmp/foto.jpg", "Arquivos JPG|*.jpg", pasta_desktop(),
       "/tmp/foto.jpg.PDF"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome + "|" + c.filtro);
    gravador->respostas = {c.resposta};
    gravador->dialogos.clear();
    EXPECT_EQ(integ.seleciona_arquivo_salvar(c.nome, c.filtro), c.devolvido);
    ASSERT_EQ(gravador->dialogos.size(), 1u);
    const ui::TFileDialogRequest& r = gravador->dialogos[0];
    EXPECT_EQ(r.kind, ui::fdSave);
    EXPECT_EQ(r.title, "Salvar arquivo...");
    EXPECT_EQ(r.fileName, c.nome);
    EXPECT_EQ(r.filter, c.filtroVisto);
    EXPECT_EQ(r.initialDir, c.pastaVista);
    EXPECT_EQ(std::filesystem::current_path(), antes);
  }
}

TEST_F(Dialogos, OpenAndPictureDialogsHandBackTheChoice) {
  Tdmacbr& integ = Inicia();
  gravador->respostas = {"/tmp/doc.pdf", "", "/tmp/foto.png"};
  EXPECT_EQ(integ.seleciona_arquivo_abrir("inicial.txt"), "/tmp/doc.pdf");
  EXPECT_EQ(integ.seleciona_arquivo_abrir(""), "");
  EXPECT_EQ(integ.seleciona_imagem("", "Imagens|*.jpg;*.png"), "/tmp/foto.png");
  ASSERT_EQ(gravador->dialogos.size(), 3u);
  EXPECT_EQ(gravador->dialogos[0].kind, ui::fdOpen);
  EXPECT_EQ(gravador->dialogos[0].title, "Abrir arquivo...");
  EXPECT_EQ(gravador->dialogos[0].fileName, "inicial.txt");
  EXPECT_EQ(gravador->dialogos[0].filter, "Todos os arquivos|*.*");
  EXPECT_EQ(gravador->dialogos[2].kind, ui::fdOpenPicture);
  EXPECT_EQ(gravador->dialogos[2].filter, "Imagens|*.jpg;*.png");
}

TEST_F(Dialogos, TheModuleIsTheProgramsOneAndHoldsItsParts) {
  Tdmacbr& integ = Inicia();
  EXPECT_EQ(dmacbr, &integ);
  EXPECT_TRUE(integ.tblendereco->Active());
  EXPECT_EQ(integ.tblendereco->RecordCount(), 0);
  EXPECT_EQ(integ.tblendereco->FieldCount(), 11);
  EXPECT_EQ(integ.valor_por_extenso(1234.5),
            "mil duzentos e trinta e quatro Reais e cinquenta Centavos");
  Para();
  EXPECT_EQ(dmacbr, nullptr);
}

}  // namespace dialogos_test
}  // namespace
}  // namespace vortaq::shell
