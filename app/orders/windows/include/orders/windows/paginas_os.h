// The payments, check-list, documents and revisions pages of the order
// window (Tfrmos), each a thin view over its controller
// (orders/order/controle_adiantamentos.h, controle_checklist.h,
// controle_documentos.h): it copies its fields into the controller before
// a command and shows the controller's fields, sub-page and focus after it.
//
// Keys:
//   payments list     Insert new, Enter change, Delete remove, Esc closes
//                     the window; focusing the grid ends "new".
//   payments edit     Enter to the next field (saves from the form field),
//                     Up/Down between fields, F2 the payment-form search,
//                     Esc back to the list (closes the window from the form
//                     field); a character typed into the form field opens
//                     the search instead; the amount takes digits and one
//                     comma (a point becomes a comma); leaving a field
//                     reformats the amount and the date.
//   check-list        Enter, Space or a double-click marks / unmarks, F5
//                     prints, Esc closes; any other character typed on an
//                     order with no item is refused.
//   documents list    Insert new, Enter or a double-click change, Delete
//                     removes, Ctrl+G views, Esc closes; focusing the grid
//                     ends "new". While "new", the window's pages stay put.
//   documents edit    Enter saves, Ctrl+F the camera, Esc closes.
//   revisions         "Novo" and "Novo Completo" open the revision window
//                     (modes 0 and 4) through its port.
#pragma once

#include <memory>

#include "orders/order/controle_adiantamentos.h"
#include "orders/order/controle_checklist.h"
#include "orders/order/controle_documentos.h"
#include "ui/controls/containers.h"
#include "ui/controls/controls.h"
#include "ui/controls/mask_edit.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

class PaginaPagamentos {
 public:
  PaginaPagamentos(ui::TForm& form, ui::TTabSheet* tab, shell::Tdm& dm, const PortasOs& portas,
                   const PrincipalOs& principal);
  // The form's controls outlive the page: their focus and paint handlers
  // are let go first.
  ~PaginaPagamentos();
  ControleAdiantamentos& controle() { return controle_; }
  void Entra();

  ui::TEdit *edtnumero, *edtdata_os, *edtcliente, *edtfone, *edtidentificacao, *edtsituacao;
  ui::TEdit *edtservicos, *edtmaterial, *edtdespesas, *edttotal;
  ui::TPageControl* pgcpgto;
  ui::TTabSheet *tablista, *tabedicao;
  ui::TDBGrid* gradepgto;
  ui::TButton *btnovo, *btaltera, *btapaga, *btvolta;
  ui::TEdit *edtpagamentos, *edtsaldo;
  ui::TMaskEdit* edtdata;
  ui::TEdit *edtdescricao, *edtdocumento, *edtvalor, *edtforma;
  ui::TButton *btsalvar, *btvoltaedicao;

 private:
  void Comando(const std::function<void()>& comando);
  void ParaControle();
  void DoControle();
  void Liga();

  ui::TForm& form_;
  ControleAdiantamentos controle_;
  bool mostrando_ = false;
};

class PaginaChecklist {
 public:
  PaginaChecklist(ui::TForm& form, ui::TTabSheet* tab, shell::Tdm& dm, const PortasOs& portas,
                  const PrincipalOs& principal);
  ~PaginaChecklist();
  ControleChecklist& controle() { return controle_; }
  void Entra();

  ui::TDBGrid* gradechk;
  ui::TButton *btmarca, *btimprime, *btvolta;

 private:
  ui::TForm& form_;
  ControleChecklist controle_;
};

class PaginaDocumentos {
 public:
  PaginaDocumentos(ui::TForm& form, ui::TTabSheet* tab, shell::Tdm& dm, const PortasOs& portas);
  ~PaginaDocumentos();
  ControleDocumentos& controle() { return controle_; }
  void Entra();

  ui::TPageControl* pgcdoc;
  ui::TTabSheet *tablista, *tabedicao;
  ui::TDBGrid* gradedoc;
  ui::TButton *btnovo, *btaltera, *btapaga, *btver, *btvolta;
  ui::TEdit *edtdescricao, *edtdocumento;
  ui::TButton *btsalvar, *btcamera, *btseleciona, *btveredicao, *btvoltaedicao;

 private:
  void Comando(const std::function<void()>& comando);
  void DoControle();
  void Liga();

  ui::TForm& form_;
  ControleDocumentos controle_;
  bool mostrando_ = false;
};

class PaginaRevisoes {
 public:
  PaginaRevisoes(ui::TForm& form, ui::TTabSheet* tab, shell::Tdm& dm, const PortasOs& portas);

  ui::TDBGrid *graderev, *gradeprodutos, *gradeservicos, *gradedespesas;
  ui::TCheckBox *cbsemprodutos, *cbsemservicos, *cbsemdespesas;
  ui::TButton *btnovo, *btnovocompleto, *btvolta;
};

// The four pages of one order window.
struct PaginasOs {
  PaginasOs(ui::TForm& form, ui::TTabSheet* pagamentos, ui::TTabSheet* checklist,
            ui::TTabSheet* documentos, ui::TTabSheet* revisoes, shell::Tdm& dm,
            const PortasOs& portas, const PrincipalOs& principal);
  // The window's page was changed to pagina.
  void Entra(ui::TTabSheet* pagina);

  ui::TTabSheet *tabpagamentos, *tabchecklist, *tabdocumentos, *tabrevisoes;
  PaginaPagamentos pagamentos;
  PaginaChecklist checklist;
  PaginaDocumentos documentos;
  PaginaRevisoes revisoes;
};

}  // namespace vortaq::orders
