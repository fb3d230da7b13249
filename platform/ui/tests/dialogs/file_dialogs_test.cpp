// File dialogs: what the runner is asked, what Execute hands back, the
// working directory kept, settings that stay for the next use, and the
// filter form.
#include "ui/dialogs/file_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vortaq::ui {
namespace {
namespace file_dialogs_test {

namespace fs = std::filesystem;

class FileDialogsTest : public ::testing::Test {
 protected:
  void TearDown() override { FileDialogRunner() = nullptr; }
};

TEST_F(FileDialogsTest, ExecuteAsksTheRunnerAndKeepsTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  std::vector<TFileDialogRequest> asked;
  std::string answer = "/tmp/saida.csv";
  FileDialogRunner() = [&](const TFileDialogRequest& r) {
    asked.push_back(r);
    fs::current_path(fs::temp_directory_path());  // as a real dialog may
    return answer;
  };
  TSaveDialog save(nullptr);
  save.Title = "Salvar arquivo...";
  save.Filter = "Arquivos CSV|*.CSV";
  save.InitialDir = "desktop";
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/saida.csv");
  EXPECT_EQ(fs::current_path(), before);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, fdSave);
  EXPECT_EQ(asked[0].title, "Salvar arquivo...");
  EXPECT_EQ(asked[0].filter, "Arquivos CSV|*.CSV");
  EXPECT_EQ(asked[0].initialDir, "desktop");

  // Nothing chosen: false, and the last name and filter stay.
  answer.clear();
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/saida.csv");
  EXPECT_EQ(asked[1].filter, "Arquivos CSV|*.CSV");
  EXPECT_EQ(asked[1].fileName, "/tmp/saida.csv");
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(FileDialogsTest, EachKindOfDialogSaysWhatItIs) {
  std::vector<TFileDialogKind> kinds;
  FileDialogRunner() = [&](const TFileDialogRequest& r) {
    kinds.push_back(r.kind);
    return std::string("a");
  };
  TOpenDialog open(nullptr);
  TOpenPictureDialog picture(nullptr);
  open.Execute();
  picture.Execute();
  EXPECT_EQ(kinds, (std::vector<TFileDialogKind>{fdOpen, fdOpenPicture}));
}

TEST_F(FileDialogsTest, FiltersBecomeQtFilters) {
  EXPECT_EQ(QtFilterFromFilter("Todos os arquivos|*.*"), "Todos os arquivos (*.*)");
  EXPECT_EQ(QtFilterFromFilter("Arquivos XML|*.XML|Imagens|*.jpg;*.png"),
            "Arquivos XML (*.XML);;Imagens (*.jpg *.png)");
  EXPECT_EQ(QtFilterFromFilter(""), "");
}

}  // namespace file_dialogs_test
}  // namespace
}  // namespace vortaq::ui
