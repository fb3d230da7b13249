// The CSV export of a grid: the file's bytes (titles and edit texts each
// followed by ";", CR LF, Windows-1252, values unquoted), ".csv" always
// appended, the save dialog's folder and filter, the working directory
// kept, the message, and the dataset left on its last row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/datasets/data_source.h"
#include "db/fields/numeric_fields.h"
#include "db/memory/client_data_set.h"
#include "shell/export/texto_csv.h"
#include "support/loja.h"
#include "testing/temp_folder.h"
#include "ui/data/db_grid.h"
#include "ui/forms/form.h"

namespace vortaq::shell {
namespace {
namespace exporta_csv_test {

using testing::LojaTeste;

class ExportaCsv : public LojaTeste {
 protected:
  void SetUp() override {
    LojaTeste::SetUp();
    dados.FieldDefs().Add("codigo", db::ftInteger);
    dados.FieldDefs().Add("nome", db::ftString, 40);
    dados.FieldDefs().Add("valor", db::ftFloat);
    dados.FieldDefs().Add("status", db::ftString, 1);
    dados.CreateDataSet();
    static_cast<db::TFloatField*>(dados.FieldByName("valor"))->DisplayFormat = "R$ #,##0.00";
    // The grid's handler: display and edit texts differ.
    dados.FieldByName("status")->OnGetText = [](db::TField* f, std::string& texto, bool exibe) {
      texto = exibe ? "Aberta" : "situação " + f->AsString();
    };
    dados.AppendRecord({db::Variant(1), db::Variant("JOSÉ; DA SILVA"), db::Variant(1234.5),
                        db::Variant("A")});
    dados.AppendRecord({db::Variant(2), db::Variant(), db::Variant(0.1), db::Variant("B")});
    dados.AppendRecord({db::Variant(3), db::Variant("MARIA \"BIA\""), db::Variant(-2.0),
                        db::Variant("C")});
    dados.First();
    fonte.SetDataSet(&dados);
    grade = new ui::TDBGrid(&janela);
    grade->SetParent(&janela);
    grade->AddColumn("codigo", "Código", 60);
    grade->AddColumn("nome", "Nome", 200);
    grade->AddColumn("valor", "Valor", 80);
    grade->AddColumn("status", "Situação", 80);
    grade->AddColumn("sumiu", "* * *", 80);
    grade->SetDataSource(&fonte);
  }

  db::TClientDataSet dados{nullptr};
  db::TDataSource fonte{nullptr};
  ui::TForm janela;
  ui::TDBGrid* grade = nullptr;
};

const char kEsperado[] =
    "C\xF3" "digo;Nome;Valor;Situa\xE7\xE3o;* * *;\r\n"
    "1;JOS\xC9; DA SILVA;1234,5;situa\xE7\xE3o A;;\r\n"
    "2;;0,1;situa\xE7\xE3o B;;\r\n"
    "3;MARIA \"BIA\";-2;situa\xE7\xE3o C;;\r\n";

TEST_F(ExportaCsv, TheChosenNameGetsCsvAppendedAndTheGridsEditTexts) {
  Tdmacbr& integ = Inicia();
  const std::filesystem::path antes = std::filesystem::current_path();
  const struct {
    std::string escolha;
    std::string arquivo;
  } casos[] = {
      {Work() + "/lista", Work() + "/lista.csv"},
      {Work() + "/lista.csv", Work() + "/lista.csv.csv"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.escolha);
    gravador->respostas = {c.escolha};
    gravador->dialogos.clear();
    alertas.clear();
    Alerta();
    dados.First();
    integ.exporta_grade_csv(*grade);
    ASSERT_EQ(gravador->dialogos.size(), 1u);
    EXPECT_EQ(gravador->dialogos[0].kind, ui::fdSave);
    EXPECT_EQ(gravador->dialogos[0].filter, "Arquivos CSV|*.CSV");
    EXPECT_EQ(gravador->dialogos[0].initialDir, pasta_desktop());
    EXPECT_EQ(std::filesystem::current_path(), antes);
    EXPECT_EQ(vortaq::testing::ReadSystemFile(c.arquivo), kEsperado);
    EXPECT_TRUE(dados.Eof());
    EXPECT_EQ(dados.FieldByName("codigo")->AsInteger(), 3);
    EXPECT_EQ(alertas, std::vector<std::string>{"Os dados foram exportados para " + c.arquivo});
  }
  EXPECT_TRUE(gravador->erros.empty());
}

TEST_F(ExportaCsv, NoChoiceWritesNothing) {
  Tdmacbr& integ = Inicia();
  gravador->respostas = {""};
  dados.SetRecNo(2);
  integ.exporta_grade_csv(*grade);
  EXPECT_EQ(gravador->dialogos.size(), 1u);
  EXPECT_EQ(dados.FieldByName("codigo")->AsInteger(), 2);
  for (const auto& e : std::filesystem::directory_iterator(Work())) {
    EXPECT_NE(e.path().extension(), ".csv") << e.path();
  }
}

TEST(TextoCsv, AnEmptyDatasetGivesTheTitlesOnly) {
  db::TClientDataSet vazio(nullptr);
  vazio.FieldDefs().Add("a", db::ftString, 5);
  vazio.CreateDataSet();
  EXPECT_EQ(texto_csv(vazio, {{"A", "a"}, {"B", "b"}}), "A;B;\r\n");
}

}  // namespace exporta_csv_test
}  // namespace
}  // namespace vortaq::shell
