// Grid layout files: written and read back whole; a missing, unreadable or
// malformed file reads as no layout.
#include "ui/layouts/grid_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vortaq::ui {
namespace {

namespace fs = std::filesystem;

class GridLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("grid_layout_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir;
};

TEST_F(GridLayoutTest, SavedLayoutsReadBackWhole) {
  const TGridLayout layout = {
      {"numero", "Numero", 60},
      {"descid1cl", "* * *", 0},
      {"nome", "Nome\tcom tab\\barra\ne linha", 250},
      {"descsituacao", "Situação", 120},
  };
  const std::string path = (dir / "gridos.cnf").string();
  SaveGridLayout(path, layout);
  EXPECT_EQ(LoadGridLayout(path), layout);
  EXPECT_FALSE(fs::exists(path + ".new"));
  SaveGridLayout(path, {layout[0]});  // overwrites
  EXPECT_EQ(LoadGridLayout(path), (TGridLayout{layout[0]}));
}

TEST_F(GridLayoutTest, BadFilesReadAsNoLayout) {
  const char* bad[] = {
      "",
      "vortaq grid layout 1\n",                      // no column
      "vortaq grid layout 2\nnumero\t60\tNumero\n",  // another form
      "numero\t60\tNumero\n",                        // no first line
      "vortaq grid layout 1\nnumero\t60\n",          // no title
      "vortaq grid layout 1\nnumero\tsessenta\tNumero\n",
      "vortaq grid layout 1\nnumero\t-1\tNumero\n",
      "vortaq grid layout 1\nnumero\t100001\tNumero\n",
      "vortaq grid layout 1\nnumero\t60x\tNumero\n",
      "vortaq grid layout 1\n\t60\tSem campo\n",
      "vortaq grid layout 1\nnumero\t60\tNumero\\q\n",  // unknown escape
      "\x00\x01\x02binary",
  };
  int i = 0;
  for (const char* text : bad) {
    EXPECT_EQ(LoadGridLayout(Write("bad" + std::to_string(i++) + ".cnf", text)), std::nullopt)
        << text;
  }
  EXPECT_EQ(LoadGridLayout((dir / "missing.cnf").string()), std::nullopt);
  EXPECT_EQ(LoadGridLayout(dir.string()), std::nullopt);  // a folder
}

TEST_F(GridLayoutTest, CrLfLinesAndBlankLinesAreRead) {
  const auto layout =
      LoadGridLayout(Write("crlf.cnf", "vortaq grid layout 1\r\nnumero\t60\tNumero\r\n\r\n"));
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->at(0), (TGridColumnLayout{"numero", "Numero", 60}));
}

TEST_F(GridLayoutTest, AFileThatCannotBeWrittenRaisesAndLeavesNoTemporary) {
  EXPECT_THROW(SaveGridLayout((dir / "sem_pasta" / "gridos.cnf").string(), {{"n", "N", 1}}),
               std::runtime_error);
  fs::create_directories(dir / "gridos.cnf" / "ocupado");  // a folder where the file goes
  const std::string path = (dir / "gridos.cnf").string();
  EXPECT_THROW(SaveGridLayout(path, {{"numero", "Numero", 60}}), std::runtime_error);
  EXPECT_FALSE(fs::exists(path + ".new"));
}

}  // namespace
}  // namespace vortaq::ui
