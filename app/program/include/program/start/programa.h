// The program: its data folder, the first start that makes the demo shop
// there, and the start-up in the fixed order of its long-lived objects:
// the application's title "Ordens de Serviço", the main window, the data
// module (which reads the working folder's "path"), the integration module,
// the order subsystem's windows, then the message loop.
//
// The data folder is the program's working folder: it holds the
// workstation's tables ("path", "configs", "venda1", "venda2"), "temp"
// and, by default, the shop's database in "dados".
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "shell/peer/ambiente.h"

namespace vortaq::shell {

class Tdm;
class Tdmacbr;
class Tfrmprinc;
class JanelasOrdens;
class JanelasPrograma;

// The data folder: ORDENS_SERVICO_PASTA when set, else the folder above
// pasta_dados_padrao() ($XDG_DATA_HOME/ordens-servico).
std::string pasta_do_programa();

// A folder the start cannot use (unreadable, or where the demo shop cannot
// be made); what() is the clerk's message: the folder, the system's reason
// in Portuguese and what to do.
class PastaInutilizavel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A folder without the workstation's "path" table gets the workstation's
// tables, with the password policy off, and, when loja_local, the demo
// shop in its "dados" (unless "dados" holds something already). A
// workstation of a database server (loja_local false) gets only its own
// tables, pointing at a "dados" that is not made. True when it made them;
// a folder that has them is left as it is. *loja_criada, when given, tells
// whether the demo shop was made. A folder or "dados" that cannot be read,
// or a demo shop that cannot be made, raises PastaInutilizavel.
bool prepara_pasta(const std::string& pasta, bool loja_local = true, bool* loja_criada = nullptr);

// The clerk's message for a folder that cannot be read: the folder, the
// system's reason (erro) in Portuguese and what to do.
std::string texto_pasta_ilegivel(const std::string& pasta, const std::error_code& erro);
// The same for a file (a table) that cannot be read.
std::string texto_arquivo_ilegivel(const std::string& arquivo, const std::error_code& erro);

// Turns this workstation's password policy on or off (the "configs" row
// "OS" of the folder's tables).
void define_senhas(const std::string& pasta, bool pedir);

struct OpcoesPrograma {
  JanelasOrdens* janelas = nullptr;  // nullptr: the program's (JanelasPrograma)
  PortasServicos portas;
  // The federal company query's gateway; empty: the workstation's setting
  // (endereco_consulta_cnpj).
  std::string consulta_cnpj;
};

// One run, in the current working folder; the components unit and the
// QApplication must exist.
class Programa {
 public:
  explicit Programa(const OpcoesPrograma& opcoes = {});
  ~Programa();
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;

  Tfrmprinc& principal() { return *principal_; }
  Tdm& modulo() { return *modulo_; }
  Tdmacbr& integracao() { return *integracao_; }
  // The program's own windows (made also when the options gave others).
  JanelasPrograma& janelas() { return *janelas_; }

  // Shows the main window, which activates it.
  void mostra();
  // mostra, then the message loop until the program ends; the exit code:
  // 1 when the start ended the program (Tfrmprinc::codigo_saida), else 0.
  // When the workstation's own table could not be read the error port has
  // said why: 1 at once, without a window.
  int executa();

 private:
  std::unique_ptr<Tfrmprinc> principal_;
  std::unique_ptr<Tdm> modulo_;
  std::unique_ptr<Tdmacbr> integracao_;
  std::unique_ptr<JanelasPrograma> janelas_;
};

}  // namespace vortaq::shell
