// Support of the tests that run windows over a shop: a recorder of the
// boxes, beeps and file dialogs the program opens, and a workstation in a
// scratch folder (the working directory moved there, the local tables
// naming a shop in its "dados" folder, the demo shop's rows when asked) with
// a local peer file service over it. Each test program keeps its own
// QApplication environment; the data module is started by the fixture
// that needs it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/datasets/data_set.h"
#include "shell/module/dm.h"
#include "shell/peer/ambiente.h"
#include "shell/peer/servico_arquivos.h"
#include "testing/temp_folder.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/form.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {

// Records every error box, message box and beep, and answers the file
// dialogs with the names queued in respostas ("" for none chosen),
// recording each request and the working directory it ran in. A dialog
// leaves the working directory elsewhere, as the real one can.
class Gravador {
 public:
  Gravador();
  ~Gravador();
  Gravador(const Gravador&) = delete;
  Gravador& operator=(const Gravador&) = delete;

  std::vector<std::string> erros;
  std::vector<std::string> mensagens;
  int bipes = 0;
  std::vector<ui::TFileDialogRequest> dialogos;
  std::vector<std::string> respostas;
  std::vector<std::filesystem::path> pastas;
};

// The file service's view of a local workstation.
struct AmbienteLocal : AmbienteArquivos {
  std::string dbdados;
  std::string trabalho;
  bool sessao_remota() const override { return false; }
  std::string hostserver() const override { return ""; }
  std::string dados() const override { return ""; }
  std::string pasta_dbdados() const override { return dbdados; }
  std::string pasta_dados_padrao() const override { return dbdados; }
  std::string pasta_trabalho() const override { return trabalho; }
};

class EstacaoTeste : public ::testing::Test {
 protected:
  // demo: the shop starts with the demo shop's rows; pastas: the folders
  // of "dados" the tests write to.
  explicit EstacaoTeste(bool demo = false, std::vector<std::string> pastas = {});

  void SetUp() override;
  void TearDown() override;

  std::string Work() const { return pasta_.System(); }
  std::string Dados() const { return pasta_.System("dados"); }

  // Runs SQL on the shop (the data module must not be running).
  void Loja(const std::string& sql);
  // Changes the first row of "path" (the data module must not be running).
  void Path(const std::function<void(db::TDataSet& path)>& muda);
  // The rows of a SELECT on the shop, read from disk by a second
  // connection, one line per row.
  std::string Consulta(const std::string& select);

  // Expects a message window next: its text goes to alertas, answered OK
  // (sim) or "ESC - Voltar".
  void Alerta(bool sim = false);
  // Shows the window with script as the user; the message windows it
  // opens are answered in turn with respostas.
  template <class J>
  void Mostra(J& janela, const std::function<void(J&)>& script,
              const std::vector<bool>& respostas = {}) {
    janelas->Expect([&](ui::TForm& f) { script(dynamic_cast<J&>(f)); });
    for (bool sim : respostas) Alerta(sim);
    janela.ShowModal();
  }
  // A picture of the window, as PNG, into the folder.
  static void SaveImage(ui::TForm& f, const std::filesystem::path& pasta,
                        const std::string& arquivo);

  std::unique_ptr<Gravador> gravador;
  std::unique_ptr<ui::ScriptedModalRunner> janelas;
  std::vector<std::string> alertas;
  std::unique_ptr<Tdm> modulo;
  AmbienteLocal ambiente;
  std::unique_ptr<ServicoArquivos> arquivos;

 private:
  bool demo_;
  std::vector<std::string> pastas_;
  vortaq::testing::TempFolder pasta_;
  std::filesystem::path antes_;
};

}  // namespace vortaq::shell::testing
