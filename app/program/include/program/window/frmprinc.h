// Tfrmprinc, the main window "Controle de Ordem de Serviço": the list of
// the shop's orders with the current order's object, customer and totals,
// the user of the run (usuarios.h) and this workstation's open shift, and
// every command on the current order.
//
// It is made before the data module and touches none of its components
// until it is shown. Activation (the first showing, and the return from a
// non-modal window of the program) checks that the shop can be reached
// (the peer file service, the data folder) and asks the program to end
// with the message of the first check that fails (the first activation
// of a start over a server that did not reach the shop names what failed
// instead, alone); the first activation
// then loads the list, identifies the user (right 700, by the policy) and
// copies the shop's settings; a workstation that must have an open shift
// and has none ends the program. Closing the window saves the grid's
// columns to "gridos.cnf" of the working folder; activation loads them.
//
// The list: the orders of "os", narrowed by the state list (by default the
// orders not yet settled), the order type and the search text, in the
// order of the ordering choice (none: the table's order). A settled order
// (status "B") is never settled again, deleted, concluded or turned into a
// budget. The list's row may be older than the shop: DEL, F6, F7 and the
// budget toggle read the order's state again (inside their transaction
// where they write) and, when another workstation changed it so that the
// command no longer holds, refuse saying what happened and reload the
// list on the order. Rows of concluded orders are yellow, of budgets aqua.
// Whatever reads the list again (a command, a window, a new choice) keeps
// the order that was current, by its number, while it is still listed.
//
// The two one-off conversions at the top right have no caption, only a
// tooltip; each changes every listed order, so it asks first ("Renumerar
// os itens de N OS listadas?", the notes' question likewise; Esc gives
// up), needs the right to delete orders (710, the shop's administrator's)
// when the password policy is on, and leaves the list on the clerk's
// order.
//
// Every handler runs under the application's guard: a failure shows the
// error box and the window stays usable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "program/access/usuarios.h"
#include "program/window/janelas_os.h"
#include "shell/peer/ambiente.h"
#include "shell/workflow/order_list.h"
#include "ui/controls/controls.h"
#include "ui/data/data.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;
class ServicoArquivos;
class AmbienteDm;

inline constexpr const char* kDicaConverteObs =
    "Passar as observações das OS listadas para arquivos de observação";
inline constexpr const char* kDicaRenumera = "Renumerar os itens de material das OS listadas";
// The right the two conversions need under the password policy.
inline constexpr int kAcessoConversoes = 710;

class Tfrmprinc : public ui::TForm {
 public:
  // janelas: the order subsystem's windows (nullptr: JanelasAusentes),
  // kept, not owned. portas: where the outside services listen.
  explicit Tfrmprinc(db::TComponent* owner, JanelasOrdens* janelas = nullptr,
                     PortasServicos portas = {});
  ~Tfrmprinc() override;
  std::string ClassName() const override { return "Tfrmprinc"; }

  // --- Controls ----------------------------------------------------------------
  ui::TLabel* lbtitulo;
  ui::TComboBox* cbtipoos;
  ui::TComboBox* cborcamento;
  ui::TEdit* edtbusca;
  ui::TSpeedButton* btprocurar;
  ui::TRadioGroup* rg_ordena;
  ui::TDBGrid* dbgridos;
  ui::TTimer* Timer;
  ui::TSpeedButton* btnovo;
  ui::TSpeedButton* btalterar;
  ui::TSpeedButton* btapagar;
  ui::TSpeedButton* btencerrar;
  ui::TSpeedButton* btconcluir;
  ui::TSpeedButton* btfechadas;
  ui::TSpeedButton* btutilitarios;
  ui::TSpeedButton* btficha;
  ui::TSpeedButton* btetiqueta;
  ui::TSpeedButton* btimprimir;
  ui::TSpeedButton* btpdf;
  ui::TSpeedButton* btemail;
  ui::TSpeedButton* btorcar;
  ui::TSpeedButton* btconverte_obs;
  ui::TSpeedButton* btrenumera;
  // The print menu of printer model 3 (print_commands.cpp).
  ui::TPopupMenu* menuimpressao;
  ui::TMenuItem* N1MiniImpressora40colunas1;
  ui::TMenuItem* N2Impressoramatricial80colunas1;
  ui::TMenuItem* N3ImpressopeloWINDOWS1;
  ui::TMenuItem* N4ImpressopeloWINDOWSDupla1;
  ui::TMenuItem* Recibodocliente1;
  ui::TMenuItem* N6ImpressoSimplificada1;
  ui::TMenuItem* N7ImpressoDescriodeitensextendida1;
  ui::TMenuItem* N8ImpressoResumida1;

  // --- State ---------------------------------------------------------------------
  bool novo = false;
  bool autorizado = false;
  bool entrou = false;
  bool lancar_os_completa_convenio = false;
  Usuarios usuarios;
  std::string numero_da_os_em_edicao;
  bool turno_aberto = false;
  int turno_numero = 0;
  int turno_quemabriu = 0;
  std::string turno_hora;
  std::string turno_data;
  int revisaonro = 0;
  bool apagarev = false;
  std::string host_wbx_ws;
  // The program's exit code: 1 once the start ended the program (the shop
  // out of reach, the user refused, the shift closed).
  int codigo_saida = 0;

  // --- Handlers ------------------------------------------------------------------
  void FormActivate(db::TObject* sender);
  void FormClose(db::TObject* sender, ui::TCloseAction& action);
  void cbtipoosChange(db::TObject* sender);
  void turno_informacoes();
  void dbgridosKeyDown(db::TObject* sender, ui::Word& key, ui::TShiftState shift);
  void edtbuscaKeyDown(db::TObject* sender, ui::Word& key, ui::TShiftState shift);

  // The commands (commands.cpp).
  void btnovoClick(db::TObject* sender);
  void btalterarClick(db::TObject* sender);
  void btapagarClick(db::TObject* sender);
  void btencerrarClick(db::TObject* sender);
  void btconcluirClick(db::TObject* sender);
  void btorcarClick(db::TObject* sender);
  void btfichaClick(db::TObject* sender);
  void btetiquetaClick(db::TObject* sender);
  void btfechadasClick(db::TObject* sender);
  void btutilitariosClick(db::TObject* sender);
  void btconverte_obsClick(db::TObject* sender);
  void btrenumeraClick(db::TObject* sender);
  // The print commands (print_commands.cpp). "CTRL+P - Imprimir OS"
  // refuses an empty list, then prints by the workstation's
  // OS_Impressora_modelo (read anew, empty as 0): 0 the service-order
  // report, 1 and 2 the texts, 3 the print menu 750 pixels right of and 200
  // below the window's top left corner, 4 the customer receipt, 5 to 99
  // "A impressão não foi configurada !", anything else nothing. The menu's
  // items set the data module's qr_descricao (false, but item 7 true and
  // item 8 leaving it), which the page reports keep using afterwards. Item
  // 4 prints the double half-page report only for 15 material, labour and
  // expense lines or fewer, the service-order report above that.
  void btimprimirClick(db::TObject* sender);
  void btpdfClick(db::TObject* sender);
  void btemailClick(db::TObject* sender);
  void N1MiniImpressora40colunas1Click(db::TObject* sender);
  void N2Impressoramatricial80colunas1Click(db::TObject* sender);
  void N3ImpressopeloWINDOWS1Click(db::TObject* sender);
  void N4ImpressopeloWINDOWSDupla1Click(db::TObject* sender);
  void Recibodocliente1Click(db::TObject* sender);
  void N6ImpressoSimplificada1Click(db::TObject* sender);
  void N7ImpressoDescriodeitensextendida1Click(db::TObject* sender);
  void N8ImpressoResumida1Click(db::TObject* sender);

  // Replaces the order subsystem's windows (kept, not owned); nullptr: the
  // stand-ins.
  void define_janelas(JanelasOrdens* janelas) { janelas_ = janelas ? janelas : ausentes_.get(); }

  // The text of the list's query for the current choices.
  std::string texto_lista() const;
  // Reads the list again with the current choices, on the order of antes
  // (shell/workflow/order_list.h says where when it is gone).
  void rele_lista(const PosicaoQros& antes);
  // The peer file service over the data module (made at first use).
  ServicoArquivos& arquivos();

 private:
  void CriaControles();
  void CriaMenuImpressao();
  void LigaDados();
  // The current order: its number (0 when the list is empty), its
  // status_baixar (empty read as 0) and whether it is settled.
  int numero_atual() const;
  int status_baixar_atual() const;
  bool liquidada_atual() const;
  // Runs a command that decides from the order's stored state; when it
  // raises OsMudou, shows its message, reloads the list on the order of
  // antes and answers false.
  bool decide_gravada(const PosicaoQros& antes, const std::function<void()>& comando);
  // A conversion over every listed order may run: the list is not empty,
  // the user holds the right (or someone typed his password) and the
  // clerk answered yes to pergunta, "{n}" standing for the number of
  // orders listed.
  bool confirma_conversao(const std::string& pergunta);
  void recusa(const std::string& mensagem);

  JanelasOrdens* janelas_ = nullptr;
  std::unique_ptr<JanelasOrdens> ausentes_;
  PortasServicos portas_;
  std::unique_ptr<AmbienteDm> ambiente_;
  std::unique_ptr<ServicoArquivos> arquivos_;
  bool ligado_ = false;
};

// The program's main window; nullptr until it is made.
extern Tfrmprinc* frmprinc;

// The program's version as "a.b.c.d".
std::string versao_do_programa();

// Gives memory the program no longer uses back to the system.
void libera_memoria();

}  // namespace vortaq::shell
