// Tfrmos, "Ordem de Serviço": the window of one service order over its
// controller (orders/order/controle_os.h), which holds the rules; the
// window copies its fields into the controller before each command and
// shows the controller's fields, lists, captions, page and focus after it.
//
// The caller sets novo (through controle()) and shows it modally. Its first
// page is the order's header; the execution page shows the order's amounts
// when the settings ask so; the check-list, documents, payments and
// revisions pages are those of orders/windows/paginas_os.h, each entered
// when it is shown, under a strip that repeats the order's number, date,
// customer, telephone, situation and identifiers. While novo the page
// cannot be changed by the user; a
// save moves to the execution page, and the saved order is then edited as
// any other (its pages open). The execution page's amounts are read again
// after each of its commands. Closing ("ESC - Voltar",
// or Esc in most fields) asks first when the header holds edits not saved,
// and recalculates the order's totals.
//
// The execution page "&2 - Execução" runs on its own controller
// (orders/order/pagina_execucao.h): read-only grids of the order's labour,
// material, expenses and history; in the labour and material grids Insert
// opens the line window for a new line, Enter (or a double click) for the
// current one, Delete deletes it and Esc closes the window; the expense
// list likewise (but Esc), its edit page taking Enter and Down to the next field, Up
// to the previous and Esc to cancel; the history field saves on Enter, and
// in the history grid Delete deletes (with the password) and the other
// keys go to the field. The four grids, the check-list's and the
// payments' keep their column layouts in "gridmo.cnf", "gridpc.cnf",
// "griddesp.cnf", "gridhistorico.cnf", "gridchklst.cnf" and "gridpgto.cnf"
// of the working folder, loaded at creation when they exist.
//
// Keys of the header: Enter moves to the next field (from the opening date
// to the first identifier when an object type is chosen; in "CPF / CNPJ",
// the employee code and the city it looks up), Up and Down move back and
// on, F2 opens the contact search, F5 the object search; Enter, Esc and the
// double quote are never typed; the number of the address, "CPF / CNPJ"
// and the employee code take digits only; the drop-down lists take no
// typed character. Leaving a field puts today into an opening date that is
// no date.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orders/order/controle_os.h"
#include "orders/order/pagina_execucao.h"
#include "ui/data/db_grid.h"
#include "ui/controls/containers.h"
#include "ui/controls/controls.h"
#include "ui/controls/mask_edit.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

struct PaginasOs;
class FaixaOs;

class Tfrmos : public ui::TForm {
 public:
  Tfrmos(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});
  ~Tfrmos() override;
  std::string ClassName() const override { return "Tfrmos"; }

  ControleOs& controle() { return *controle_; }
  PaginasOs& paginas() { return *paginas_; }

  ui::TLabel* lbltitulo;
  ui::TPageControl* pgcos;
  ui::TTabSheet* tabdados;
  ui::TTabSheet* tabexecucao;
  ui::TTabSheet* tabchecklist;
  ui::TTabSheet* tabdocumentos;
  ui::TTabSheet* tabpagamentos;
  ui::TTabSheet* tabrevisoes;

  ui::TEdit* edtnumero;
  ui::TMaskEdit* edtdata;
  ui::TComboBox* cbtipoobjeto;
  std::array<ui::TLabel*, 7> lblid;
  std::array<ui::TEdit*, 7> edtid;  // edtid1os..edtid7os
  ui::TButton* btobjeto;
  ui::TEdit* edtcodigo;
  ui::TEdit* edtcnpj;
  ui::TButton* btcliente;
  ui::TEdit *edtie, *edtnome, *edtcep, *edtfantasia, *edtendereco, *edtnro, *edtcomplemento,
      *edtbairro, *edtcidadecliente, *edtufcliente, *edtemail, *edtfone;
  ui::TEdit *edtnomecontato, *edtfonecontato, *edtemailcontato;
  ui::TButton* btcontato;
  ui::TComboBox* cbtipoos;
  std::array<ui::TLabel*, 3> lblidcl;
  std::array<ui::TEdit*, 3> edtidcl;  // edtid1cl..edtid3cl
  ui::TEdit* edtobs;
  ui::TEdit* edtfunc;
  ui::TButton* btfunc;
  ui::TEdit* edtnomefunc;
  ui::TComboBox* cbsit;
  ui::TMaskEdit* data_entrega;
  ui::TMaskEdit* hora_entrega;
  ui::TEdit* edtlembreteobj;
  ui::TMemo* edtobs_complementar;
  ui::TButton* btsalva;
  ui::TButton* btvolta;

  ui::TButton* btcalcular;
  std::array<ui::TLabel*, 4> lblvalores;
  std::array<ui::TEdit*, 4> edtvalores;  // services, material, expenses, total

  // The execution page's sub-pages, grids, buttons and fields.
  ui::TPageControl* pgcexecucao;
  ui::TTabSheet *tabservicos, *tabmaterial, *tabdespesas, *tabhistorico;
  ui::TDBGrid *gridmo, *gridpc, *griddesp, *gridhistorico;
  ui::TButton *btnovomo, *btalteramo, *btapagamo, *btvoltamo;
  ui::TButton *btnovopc, *btalterapc, *btapagapc, *btvoltapc;
  ui::TPageControl* pgcdespesas;
  ui::TTabSheet *tablistadesp, *tabeditadesp;
  ui::TButton *btnovodesp, *btalteradesp, *btapagadesp;
  ui::TEdit *edtdescricaodesp, *edtundesp, *edtqtdedesp, *edtvalordesp, *edttotaldesp;
  ui::TButton *btsalvadesp, *btcanceladesp;
  ui::TEdit* edthistorico;
  ui::TButton *btsalvahist, *btvoltahist;

  PaginaExecucao& pagina() { return *pagina_; }

  // The order's strip over the execution, check-list, documents and
  // revisions pages (orders/windows/faixa_os.h), in that order.
  std::array<std::unique_ptr<FaixaOs>, 4> faixas;

  // The fields into the controller, and the controller's state shown.
  void ParaControle();
  void DoControle();

 private:
  void Comando(const std::function<void()>& comando);
  // The header as shown is the one read or saved (after a DoControle
  // that follows a reading or a save).
  void MarcaLido();
  // The strips show qros's current order.
  void MostraFaixas();
  // Esc and "ESC - Voltar": closes, asking first when the header holds
  // edits not saved.
  void Volta();
  void TeclaTexto(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift, bool objeto);
  void Liga();
  void CriaExecucao(shell::Tdm& dm);
  void LigaExecucao();
  // A command of the execution page: its fields in, its state shown.
  void ComandoPagina(const std::function<void()>& comando);
  void DoPagina();
  // The six grids with their layout files, loaded at creation and saved
  // on close.
  std::vector<std::pair<ui::TDBGrid*, std::string>> Layouts() const;
  void CarregaLayouts();
  void SalvaLayouts();

  std::unique_ptr<ControleOs> controle_;
  std::unique_ptr<PaginaExecucao> pagina_;
  std::unique_ptr<PaginasOs> paginas_;
  bool mostrando_ = false;
  int pagina_mostrada_ = -1;
  db::TDataSet* qros_ = nullptr;
};

}  // namespace vortaq::orders
