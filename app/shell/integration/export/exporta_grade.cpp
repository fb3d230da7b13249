// The CSV export of a grid through the save dialog (see
// shell/integration/dmacbr.h).
#include <filesystem>
#include <fstream>

#include "db/classes/exceptions.h"
#include "shell/export/texto_csv.h"
#include "shell/integration/dmacbr.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

void Tdmacbr::exporta_grade_csv(ui::TDBGrid& grade) {
  ui::TSaveDialog& d = *Selecionar_arquivo_salvar;
  d.InitialDir = pasta_desktop();
  d.Filter = "Arquivos CSV|*.CSV";
  if (!d.Execute()) return;
  // A FileName of "notas" is written as "notas.csv".
  const std::string nome = d.FileName + ".csv";

  std::vector<ColunaCsv> colunas;
  for (int i = 0; i < grade.ColumnCount(); ++i) {
    colunas.push_back({grade.Columns(i).Title, grade.Columns(i).FieldName});
  }
  db::TDataSet* dados = grade.DataSet();
  // Checked before the file is opened, so a grid without a dataset leaves an earlier export
  // untouched.
  if (dados == nullptr) throw db::EDatabaseError("A grade não tem dados para exportar");
  std::string texto;
  // The linked controls must not follow texto_csv row by row; both ways out enable them again.
  dados->DisableControls();
  try {
    texto = texto_csv(*dados, colunas);
  } catch (...) {
    dados->EnableControls();
    throw;
  }
  dados->EnableControls();

  // Binary mode keeps the CR LF pairs as texto_csv built them.
  std::ofstream arquivo(std::filesystem::path(nome), std::ios::binary | std::ios::trunc);
  arquivo << texto;
  arquivo.close();
  // Tested after the close, so a failed open, write or last flush all end here.
  if (!arquivo) throw db::EFCreateError("Não foi possível gravar o arquivo " + nome);
  ui::exibe_mensagem("Os dados foram exportados para " + nome, 0);
}

}  // namespace vortaq::shell
