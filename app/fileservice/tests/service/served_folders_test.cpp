// The served folders keep every path inside them: ".." and absolute paths
// elsewhere are refused, and so is a symbolic link anywhere below a served
// folder (a folder or a file), while the served folder is reached both by
// its database's name and by its absolute path. Of a database's folder
// only the document folders' files are read or written, never its tables.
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

// Fixture with two sibling folders under one temporary folder: loja, served under the name
// "tn61-k", and fora, which is not served. A path that climbs out of loja therefore lands on
// something that really exists, so a refusal cannot be mistaken for a missing target.
class Pastas : public ::testing::Test {
 protected:
  Pastas() {
    // Members are initialised before this body runs, so the paths and the ServedFolders object are
    // already there when the tree is filled.
    fs::create_directories(loja + "/os");
    fs::create_directories(loja + "/os/antigas");
    fs::create_directories(loja + "/imagens");
    fs::create_directories(loja + "/documentos");
    fs::create_directories(loja + "/backup");
    fs::create_directories(fora);
    WriteSystemFile(loja + "/os/nota.txt", "nota");
    // A table at the top of the served folder and one in backup: both exist, so the tests can tell
    // a refusal from a missing file.
    WriteSystemFile(loja + "/cidades.dat", "tabela");
    WriteSystemFile(loja + "/backup/funcion.dat", "senhas");
    WriteSystemFile(fora + "/segredo.txt", "segredo");
    // Both links point at existing targets outside loja. If links were followed, opening either
    // one would succeed and the tests would notice.
    fs::create_directory_symlink(fora, loja + "/atalho");
    fs::create_symlink(fora + "/segredo.txt", loja + "/os/ligado.txt");
  }
  // Declaration order matters: loja and fora are built from temp, and pastas from loja. Moving
  // temp below them would use it before it is constructed.
  TempFolder temp;
  const std::string loja = temp.System("loja");
  const std::string fora = temp.System("fora");
  ServedFolders pastas{{{"tn61-k", loja}}};
};

// Each case gives a folder's spelling and the answer expected. The name and the absolute path are
// interchangeable, "\" and "/" both separate, and "." or a trailing separator changes nothing.
// Folders that exist are still refused when they are not document folders (backup) or lie deeper
// than one (os\antigas), and "OS" does not match "os".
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
      {"tn61-k\\imagens", Reach::kOk},
      {"tn61-k\\documentos", Reach::kOk},
      {"tn61-k\\backup", Reach::kRefused},
      {"tn61-k\\nada", Reach::kRefused},
      {"tn61-k\\os\\antigas", Reach::kRefused},
      {"tn61-k\\OS", Reach::kRefused},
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
    // A fresh descriptor for each case, so a valid one left by an earlier success cannot hide a
    // refusal that opened nothing.
    Descriptor d;
    EXPECT_EQ(pastas.OpenFolder(c.pasta, d), c.esperado);
    // The descriptor is valid exactly when the answer is kOk; a refusal must not hand back an open
    // folder.
    EXPECT_EQ(d.valid(), c.esperado == Reach::kOk);
  }
}

TEST_F(Pastas, AFileNameIsOneNameAndALinkIsNeverRead) {
  std::string bytes;
  // The third argument is the largest size accepted. "nota" has 4 bytes, so a limit of 100 reads
  // it and the limit of 3 below gives kTooLarge.
  EXPECT_EQ(pastas.ReadFile("tn61-k\\os", "nota.txt", 100, bytes), Reach::kOk);
  EXPECT_EQ(bytes, "nota");
  EXPECT_EQ(pastas.ReadFile("tn61-k\\os", "nota.txt", 3, bytes), Reach::kTooLarge);
  // A well-formed name with no file behind it is kMissing, which callers can tell apart from the
  // kRefused of a name that is not acceptable at all.
  EXPECT_EQ(pastas.ReadFile("tn61-k\\os", "falta.txt", 100, bytes), Reach::kMissing);
  for (const char* nome : {"ligado.txt", "../../fora/segredo.txt", "..\\nota.txt", "os/nota.txt",
                           ".", "..", "", "a\nb"}) {
    SCOPED_TRACE(nome);
    // Emptied first because the reads above left text in it; the check below then proves that a
    // refused read puts nothing there.
    bytes.clear();
    EXPECT_EQ(pastas.ReadFile("tn61-k\\os", nome, 100, bytes), Reach::kRefused);
    EXPECT_EQ(bytes, "");
  }
  Descriptor d;
  long long tamanho = 0;
  // The name is acceptable and the entry exists, but it is a folder, so the answer is kRefused and
  // not kMissing.
  EXPECT_EQ(pastas.OpenFile("tn61-k\\os", "antigas", d, tamanho), Reach::kRefused) << "a folder";
}

// The database's own files (its tables) and those of any folder but the
// document folders are neither read nor written, however they are named.
TEST_F(Pastas, NoFileOutsideTheDocumentFoldersIsReadOrWritten) {
  // Writes a single byte and reports success, so if a refused path did reach the callback, the
  // table's text would no longer match below.
  const auto escreve = [](int fd) { return ::write(fd, "x", 1) == 1; };
  const struct {
    std::string pasta;
    const char* arquivo;
  } casos[] = {
      {"tn61-k", "cidades.dat"},
      {loja, "cidades.dat"},
      {"tn61-k\\", "cidades.dat"},
      {"tn61-k\\.", "cidades.dat"},
      {"tn61-k\\os\\..", "cidades.dat"},
      {"tn61-k\\backup", "funcion.dat"},
      {loja + "/backup", "funcion.dat"},
      {"tn61-k\\os\\antigas", "velha.txt"},
  };
  // The spellings of the top folder include "tn61-k\os\..", which resolves back to it. The last
  // case names a file that was never created: the answer is still kRefused, so the folder decides
  // before the file's absence does.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pasta + " " + c.arquivo);
    std::string bytes;
    EXPECT_EQ(pastas.ReadFile(c.pasta, c.arquivo, 100, bytes), Reach::kRefused);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(pastas.WriteFile(c.pasta, c.arquivo, escreve), Reach::kRefused);
  }
  // The answers alone would not show a write that happened before the refusal, so the disk itself
  // is compared with what the fixture wrote.
  EXPECT_EQ(ReadSystemFile(loja + "/cidades.dat"), "tabela");
  EXPECT_EQ(ReadSystemFile(loja + "/backup/funcion.dat"), "senhas");
  EXPECT_FALSE(fs::exists(loja + "/os/antigas/velha.txt"));
  // The same callback succeeds in the three document folders, which shows that the refusals above
  // come from the folder and not from the callback.
  for (const char* pasta : {"tn61-k\\os", "tn61-k\\imagens", "tn61-k\\documentos"}) {
    SCOPED_TRACE(pasta);
    EXPECT_EQ(pastas.WriteFile(pasta, "novo.txt", escreve), Reach::kOk);
  }
}

// While the disk's free space is below the margin nothing is written, and
// reading goes on.
TEST_F(Pastas, NoWriteWhileTheDiskIsBelowTheMargin) {
  // A second object over the same folder, with a margin of 2^60 bytes, which the free space of an
  // ordinary disk does not reach. Every write through it then meets the full-disk case without
  // filling anything.
  const ServedFolders cheio{{{"tn61-k", loja}}, std::int64_t{1} << 60};
  EXPECT_EQ(cheio.WriteFile("tn61-k\\os", "nota.txt", [](int fd) { return ::write(fd, "y", 1) == 1; }),
            Reach::kNoSpace);
  std::string bytes;
  EXPECT_EQ(cheio.ReadFile("tn61-k\\os", "nota.txt", 100, bytes), Reach::kOk);
  EXPECT_EQ(bytes, "nota");
  // The whole folder is listed, not just the target, so a temporary file under any name would
  // show. The names are sorted because a directory iterator gives no particular order.
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(loja + "/os")) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"antigas", "ligado.txt", "nota.txt"})) << "no scrap left";
}

TEST_F(Pastas, AWriteReplacesALinkInsteadOfWritingThroughIt) {
  const auto escreve = [](const std::string& texto) {
    // The text is captured by copy because the returned callback outlives the argument it was made
    // from. A short write counts as a failure.
    return [texto](int fd) { return ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()); };
  };
  // The link's own entry is replaced: the target outside keeps its text, and the name now belongs
  // to a regular file holding "novo".
  EXPECT_EQ(pastas.WriteFile("tn61-k\\os", "ligado.txt", escreve("novo")), Reach::kOk);
  EXPECT_EQ(ReadSystemFile(fora + "/segredo.txt"), "segredo");
  EXPECT_FALSE(fs::is_symlink(loja + "/os/ligado.txt"));
  EXPECT_EQ(ReadSystemFile(loja + "/os/ligado.txt"), "novo");

  // Three ways to the outside folder: through a link, by its absolute path, and by climbing out of
  // the served one.
  for (const std::string& pasta : {std::string("tn61-k\\atalho"), fora, loja + "/../fora"}) {
    SCOPED_TRACE(pasta);
    EXPECT_EQ(pastas.WriteFile(pasta, "x.txt", escreve("x")), Reach::kRefused);
  }
  EXPECT_EQ(pastas.WriteFile("tn61-k\\os", "../x.txt", escreve("x")), Reach::kRefused);
  EXPECT_EQ(fs::directory_iterator(fora)->path().filename(), "segredo.txt");
  // With the name checked above, a count of one proves that no x.txt, nor any temporary file, was
  // left outside.
  EXPECT_EQ(std::distance(fs::directory_iterator(fora), fs::directory_iterator()), 1);

  // A write that fails part way leaves the old file and no scrap.
  EXPECT_EQ(pastas.WriteFile("tn61-k\\os", "nota.txt", [](int fd) {
              // Four bytes are written and then failure is reported. "meio" is as long as "nota",
              // so only the comparison of contents below can tell whether the old file survived.
              return ::write(fd, "meio", 4) == 4 && false;
            }),
            Reach::kRefused);
  EXPECT_EQ(ReadSystemFile(loja + "/os/nota.txt"), "nota");
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(loja + "/os")) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  // ligado.txt is still listed, now as the regular file written earlier in this test.
  EXPECT_EQ(nomes, (std::vector<std::string>{"antigas", "ligado.txt", "nota.txt"}));
}

}  // namespace served_folders_test
}  // namespace
}  // namespace vortaq::fileservice
