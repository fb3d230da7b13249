// The served folders keep every path inside them: ".." and absolute paths
// elsewhere are refused, and so is a symbolic link anywhere below a served
// folder (a folder or a file), while the served folder is reached both by
// its database's name and by its absolute path.
#include "fileservice/served_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "testing/temp_folder.h"

namespace vortaq::fileservice {
namespace {
namespace served_folders_test {

namespace fs = std::filesystem;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

class Pastas : public ::testing::Test {
 protected:
  Pastas() {
    fs::create_directories(loja + "/os");
    fs::create_directories(fora);
    WriteSystemFile(loja + "/os/nota.txt", "nota");
    WriteSystemFile(fora + "/segredo.txt", "segredo");
    fs::create_directory_symlink(fora, loja + "/atalho");
    fs::create_symlink(fora + "/segredo.txt", loja + "/os/ligado.txt");
  }
  TempFolder temp;
  const std::string loja = temp.System("loja");
  const std::string fora = temp.System("fora");
  ServedFolders pastas{{{"tn61-k", loja}}};
};

TEST_F(Pastas, AFolderIsReachedOnlyInsideAServedOne) {
  const struct {
    std::string pasta;
    Reach esperado;
  } casos[] = {
      {"tn61-k", Reach::kOk},
      {"tn61-k\\os", Reach::kOk},
      {"tn61-k/./os/", Reach::kOk},
      {loja, Reach::kOk},
      {loja + "\\os", Reach::kOk},
      {"tn61-k\\nada", Reach::kMissing},
      {"tn61-k\\os\\..\\..\\fora", Reach::kRefused},
      {loja + "/../fora", Reach::kRefused},
      {"..", Reach::kRefused},
      {fora, Reach::kRefused},
      {"/etc", Reach::kRefused},
      {"/", Reach::kRefused},
      {"outro\\os", Reach::kRefused},
      {"tn61-k\\atalho", Reach::kRefused},
      {"tn61-k\\os\\nota.txt", Reach::kRefused},
      {"tn61-k\\os\x01", Reach::kRefused},
      {"", Reach::kRefused},
      {"tn61-k\\" + std::string(5000, 'a'), Reach::kRefused},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pasta);
    Descriptor d;
    EXPECT_EQ(pastas.OpenFolder(c.pasta, d), c.esperado);
    EXPECT_EQ(d.valid(), c.esperado == Reach::kOk);
  }
}

TEST_F(Pastas, AFileNameIsOneNameAndALinkIsNeverRead) {
  std::string bytes;
  EXPECT_EQ(pastas.ReadFile("tn61-k\\os", "nota.txt", 100, bytes), Reach::kOk);
  EXPECT_EQ(bytes, "nota");
  EXPECT_EQ(pastas.ReadFile("tn61-k\\os", "nota.txt", 3, bytes), Reach::kTooLarge);
  EXPECT_EQ(pastas.ReadFile("tn61-k\\os", "falta.txt", 100, bytes), Reach::kMissing);
  for (const char* nome : {"ligado.txt", "../../fora/segredo.txt", "..\\nota.txt", "os/nota.txt",
                           ".", "..", "", "a\nb"}) {
    SCOPED_TRACE(nome);
    bytes.clear();
    EXPECT_EQ(pastas.ReadFile("tn61-k\\os", nome, 100, bytes), Reach::kRefused);
    EXPECT_EQ(bytes, "");
  }
  Descriptor d;
  long long tamanho = 0;
  EXPECT_EQ(pastas.OpenFile("tn61-k", "os", d, tamanho), Reach::kRefused) << "a folder";
}

TEST_F(Pastas, AWriteReplacesALinkInsteadOfWritingThroughIt) {
  const auto escreve = [](const std::string& texto) {
    return [texto](int fd) { return ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()); };
  };
  EXPECT_EQ(pastas.WriteFile("tn61-k\\os", "ligado.txt", escreve("novo")), Reach::kOk);
  EXPECT_EQ(ReadSystemFile(fora + "/segredo.txt"), "segredo");
  EXPECT_FALSE(fs::is_symlink(loja + "/os/ligado.txt"));
  EXPECT_EQ(ReadSystemFile(loja + "/os/ligado.txt"), "novo");

  for (const std::string& pasta : {std::string("tn61-k\\atalho"), fora, loja + "/../fora"}) {
    SCOPED_TRACE(pasta);
    EXPECT_EQ(pastas.WriteFile(pasta, "x.txt", escreve("x")), Reach::kRefused);
  }
  EXPECT_EQ(pastas.WriteFile("tn61-k\\os", "../x.txt", escreve("x")), Reach::kRefused);
  EXPECT_EQ(fs::directory_iterator(fora)->path().filename(), "segredo.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(fora), fs::directory_iterator()), 1);

  // A write that fails part way leaves the old file and no scrap.
  EXPECT_EQ(pastas.WriteFile("tn61-k\\os", "nota.txt", [](int fd) {
              return ::write(fd, "meio", 4) == 4 && false;
            }),
            Reach::kRefused);
  EXPECT_EQ(ReadSystemFile(loja + "/os/nota.txt"), "nota");
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(loja + "/os")) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"ligado.txt", "nota.txt"}));
}

}  // namespace served_folders_test
}  // namespace
}  // namespace vortaq::fileservice
