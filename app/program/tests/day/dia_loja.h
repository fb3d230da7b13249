// Support of the shop's day: a copy of the demo shop in a scratch folder,
// the whole program started on it (locally; the same steps are to run with
// the program on the database server, a choice of the fixture's
// parameter), the modal windows handed to the scenario's scripts, and the
// readings the checks need: one value or the rows of a SELECT through the
// program's own data module, every table as JSON for the Python models,
// and pictures of the windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileservice/file_service.h"
#include "program/start/programa.h"
#include "shell/testing/servidor_loja.h"
#include "support/fake_http_server.h"
#include "support/fake_smtp_server.h"
#include "support/tabelas_json.h"
#include "testing/temp_folder.h"
#include "ui/forms/form.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {

// Set in the environment of this program run again on an Xvfb display.
inline constexpr const char* kFilhoXvfb = "VORTAQ_SHOP_DAY_XVFB_CHILD";

// Set for a run a killing test starts: the shop's folder to work in, and
// the journal each finished step is appended to.
inline constexpr const char* kPastaDada = "VORTAQ_SHOP_DAY_PASTA";
inline constexpr const char* kJornal = "VORTAQ_SHOP_DAY_JORNAL";

// The folder of the pictures and the models' inputs (its "servidor"
// subfolder for the day over the server, "xvfb" in the run on Xvfb).
std::filesystem::path Artefatos();

// Where the program finds its shop: in its own folder, or served by a
// database server the data module reaches remotely.
enum class Sessao { local, servidor };

// Runs the settlement model over the tables before and after a posting
// (JSON of TabelasJson) with the posting's context (a JSON object: os,
// desconto, percentual, juros, vltotal, quementrou, F, turno, terminal, ip,
// data, hora); empty when they match, else the model's account.
std::string ModeloBaixa(const std::string& antes, const std::string& depois,
                        const std::string& contexto);

// Runs residuo_estorno.py over the tables before a settlement and after
// its reversal (JSON of TabelasJson); empty when only the residue the
// reversal keeps differs, else the differences.
std::string ResiduoEstorno(const std::string& antes, const std::string& depois,
                           const std::string& numero, const std::string& vale);

using orders::testing::Json;

std::string NomeSessao(const ::testing::TestParamInfo<Sessao>& s);

// The scripted runner, which also keeps the text of every message window.
class Roteiro : public ui::ScriptedModalRunner {
 public:
  void Wait(ui::TForm& form) override;
  std::vector<std::string> alertas;
};

class DiaDaLoja : public ::testing::TestWithParam<Sessao> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program in the shop's folder with the password policy on;
  // the password window that opens is answered with usuario and senha
  // typed, as a person logs in.
  void Inicia(const std::string& usuario, const std::string& senha);
  void Para();

  // One value of a SELECT, and every row ("|" between columns, "\n" after
  // each), read through the running program's data module.
  std::string Valor(const std::string& select);
  std::string Linhas(const std::string& select);
  // Every table of the shop and the workstation's "venda1", as a JSON
  // object of table -> rows, read through the running program.
  std::string TabelasJson();

  // Every script given to the modal windows in the step ran and no window
  // went unexpected; the runner forgets what it saw.
  void Sequencia(const std::string& passo);
  // A step about to commit: its name goes to the killing test's journal
  // of begun steps (the journal's name with ".inicio"), so that a kill
  // between its commit and its line in the journal is told from a loss.
  static void Inicio(const std::string& passo);

  // The window's picture under the artefacts folder.
  static void Foto(ui::TForm& janela, const std::string& nome);

  vortaq::testing::TempFolder pasta;
  // The shop's folder; the workstation prints its 48-column texts into the
  // file impressora; the shop sends its mail through smtp; the program's
  // look-up service (companies by CNPJ) is servico_consulta, which answers as its
  // handler says.
  std::string raiz, impressora;
  net::testing::FakeSmtpServer smtp;
  net::testing::FakeHttpServer servico_consulta;
  // The server of the shop's folder and the shop's file service beside it,
  // which keeps the notes the windows write in that folder (the server
  // session only).
  std::unique_ptr<ServidorLoja> servidor;
  std::unique_ptr<fileservice::FileService> arquivos;
  std::unique_ptr<Roteiro> roteiro;
  std::unique_ptr<Programa> programa;
  OpcoesPrograma opcoes;
  std::vector<std::string> erros;

 private:
  std::filesystem::path antes_;
};

}  // namespace vortaq::shell::testing
