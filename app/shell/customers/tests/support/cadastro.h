// Support of the register's tests: one QApplication for the program, a
// recorder of boxes, beeps and file dialogs, and the demo shop in a scratch
// folder (the working directory moved there, "path" naming the shop in its
// "dados") with the data module started on it and a local peer file service
// over that folder. The clock is fixed and can be moved.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/datasets/data_set.h"
#include "shell/customers/frmcadcli.h"
#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "shell/peer/ambiente.h"
#include "shell/peer/servico_arquivos.h"
#include "testing/temp_folder.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {

void GaranteAplicacao();

class Gravador {
 public:
  Gravador();
  ~Gravador();
  Gravador(const Gravador&) = delete;
  Gravador& operator=(const Gravador&) = delete;

  std::vector<std::string> erros;
  int bipes = 0;
  std::vector<ui::TFileDialogRequest> dialogos;
  std::vector<std::string> respostas;
};

class RelogioFixo : public Relogio {
 public:
  Instante agora() const override { return instante; }
  Instante instante{{2026, 3, 14}, {9, 26, 53}, 589};
};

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

class CadastroTeste : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Work() const { return pasta_.System(); }
  std::string Dados() const { return pasta_.System("dados"); }

  // Runs SQL on the shop (the module must not be running).
  void Loja(const std::string& sql);
  // Changes the first row of "path" (the module must not be running).
  void Path(const std::function<void(db::TDataSet& path)>& muda);
  // The first column(s) of a SELECT on the shop, one line per row.
  std::string Consulta(const std::string& select);

  // Expects a message window next: its text goes to alertas, answered OK
  // (sim) or "ESC - Voltar".
  void Alerta(bool sim = false);

  void Inicia();
  void Para();
  PortasCadastro Portas();

  // Shows the register (novo as given) with script as the user; the
  // message windows it opens are answered in turn with respostas.
  void Mostra(bool novo, const std::function<void(Tfrmcadcli&)>& script,
              const std::vector<bool>& respostas = {});

  std::unique_ptr<Gravador> gravador;
  std::unique_ptr<ui::ScriptedModalRunner> janelas;
  std::vector<std::string> alertas;
  std::unique_ptr<Tdm> modulo;
  std::unique_ptr<Tdmacbr> integracao;
  AmbienteLocal ambiente;
  std::unique_ptr<ServicoArquivos> arquivos;
  RelogioFixo relogio;
  std::vector<int> acessos;
  bool autoriza = true;

 private:
  vortaq::testing::TempFolder pasta_;
  std::filesystem::path antes_;
};

}  // namespace vortaq::shell::testing
