// Support of the integration tests: one QApplication for the program, a
// recorder of the boxes, beeps and file dialogs the routines open, and a
// workstation in a scratch folder (the working directory moved there, the
// local tables naming a local shop in its "dados" folder) with the data
// module and the integration module started on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/datasets/data_set.h"
#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "testing/temp_folder.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {

void GaranteAplicacao();

// Records every error box, message box and beep, and answers the file
// dialogs with the names queued in respostas ("" for none chosen),
// recording each request.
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
  // The working directory while each dialog ran.
  std::vector<std::filesystem::path> pastas;
};

class LojaTeste : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Work() const { return pasta_.System(); }
  std::string Dados() const { return pasta_.System("dados"); }

  // Runs SQL on the shop's folder (the modules must not be running).
  void Loja(const std::string& sql);
  // Changes the first row of "path" (the modules must not be running).
  void Path(const std::function<void(db::TDataSet& path)>& muda);
  // The first column of a SELECT on the shop, one line per row.
  std::string Consulta(const std::string& select);

  // Expects a message window (Tfrmalerta) next: its text goes to alertas,
  // and it is answered OK (sim) or "ESC - Voltar".
  void Alerta(bool sim = false);

  // Starts the data module and the integration module.
  Tdmacbr& Inicia();
  void Para();

  std::unique_ptr<Gravador> gravador;
  std::unique_ptr<ui::ScriptedModalRunner> janelas;
  std::vector<std::string> alertas;
  std::unique_ptr<Tdm> modulo;
  std::unique_ptr<Tdmacbr> integracao;

 private:
  vortaq::testing::TempFolder pasta_;
  std::filesystem::path antes_;
};

}  // namespace vortaq::shell::testing
