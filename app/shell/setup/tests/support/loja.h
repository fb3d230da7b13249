// Support of the setup windows' tests: one QApplication for the program,
// the demo shop in a scratch folder with the data module started on it, a
// local peer file service, and the message windows answered in turn.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/module/dm.h"
#include "shell/peer/ambiente.h"
#include "shell/peer/servico_arquivos.h"
#include "shell/setup/portas_setup.h"
#include "testing/temp_folder.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {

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

class LojaTeste : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Dados() const { return pasta_.System("dados"); }
  // The rows of a SELECT on the shop, read from disk by a second connection.
  std::string Consulta(const std::string& select);
  // The next message window: its text goes to alertas, answered as given.
  void Alerta(bool sim);
  // Shows the window with script as the user; the message windows it
  // opens are answered in turn with respostas.
  template <class J>
  void Mostra(J& janela, const std::function<void(J&)>& script,
              const std::vector<bool>& respostas = {}) {
    janelas->Expect([&](ui::TForm& f) { script(dynamic_cast<J&>(f)); });
    for (bool sim : respostas) Alerta(sim);
    janela.ShowModal();
  }
  void SaveImage(ui::TForm& f, const std::string& arquivo);

  std::unique_ptr<ui::ScriptedModalRunner> janelas;
  std::vector<std::string> alertas;
  std::vector<std::string> erros;
  int bipes = 0;
  std::unique_ptr<Tdm> modulo;
  AmbienteLocal ambiente;
  std::unique_ptr<ServicoArquivos> arquivos;

 private:
  vortaq::testing::TempFolder pasta_;
  std::filesystem::path antes_;
};

}  // namespace vortaq::shell::testing
