// The print service of one order: the routines that rebuild the print
// lines, prepare one of the page layouts (layouts_os.h) and print,
// preview or export it. Free functions, so that the main window, the
// closed-orders window and the settlement call them alike; each works on
// the order current in the data module's qros (cupomw_os first re-reads
// the one it is given).
//
// Preparation, as each routine says which steps it runs:
//   1 shop     the shop record reopened;
//   2 warranty termo_de_garantia of the order's checklist type (chklst, by
//              tipoos), when it has one;
//   3 budget   "Orçamento número" instead of "Ordem de Serviço número" when
//              status_baixar is 2;
//   4 employee "Funcionário Responsável: " + the order's employee's name
//              when the order settings' imprime_funcion is set, else the
//              label is left out;
//   5 notes    "os_obs_<numero>.txt" and "os_obs_padrao.txt" of the folder
//              "os" under the data folder, through the file service (a
//              missing file gives an empty memo);
//   6 logo     "logo.bmp" of the working folder, when it exists;
//   7 delivery "Entrega prevista para: dd/mm/yyyy as hh:mm:ss" when the
//              delivery is still to come (a later day, or today and not yet
//              past its time); otherwise the label keeps its text;
//   8 captions the object type's identifier names (id, by tipoobjeto) and
//              descricao, and the checklist type's descricao;
//   9 payments nothing received (vl_recebido shown as 0,00 or less): the
//              payments and balance captions and amounts left out;
//  10 plan     one line per instalment of os3: L(16, forma) + " " + due
//              date + " " + the 14-column amount.
// Output: with the print flag, the workstation's preview setting chooses
// the preview window (modal or not, per routine) or the default printer;
// with no printer to print on, the preview, where the clerk saves a PDF.
//
// Failures of the database or of the report are raised to the caller (the
// framework's error box); the print lines' rebuild never leaves a
// transaction open (linhas_os8.h).
#pragma once

#include <string>

#include "orders/reports/portas_impressao.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// The service-order report, all steps, modal preview. Without the print
// flag it is exported instead: the save dialog is offered
// "OS-<numero in 6 figures>.PDF" with the filter "Arquivos PDF|*.PDF"; a
// name chosen is written (a ".PDF" the dialog doubled is taken off), the
// computer beeps and "O arquivo foi exportado !" is shown; no name, nothing.
void cupomw(shell::Tdm& dm, const PortasImpressao& portas, bool imprimir);

// The summary report: steps 1-7, the identifier names of 8, 9, 10; modal.
void cupomwred(shell::Tdm& dm, const PortasImpressao& portas);

// The simplified report: steps 1, 2 (only when the checklist type is
// found), 5-8 (the delivery in QRLabel12, names id1 to id5), the item memo
// with every print line, 9, the discount left out when there is none, and
// the payments left out when pagamentos is false; non-modal preview.
void cupomwsimples(shell::Tdm& dm, const PortasImpressao& portas, bool pagamentos);

// The double half-page report: as the simplified one, on both copies.
void imprime_os_a5(shell::Tdm& dm, const PortasImpressao& portas, bool pagamentos);

// The customer receipt: no print lines; steps 1, 4, 5, 6, 7 (into
// QRLabel3, empty when no delivery is to come), 8; non-modal preview.
void recibo_cliente(shell::Tdm& dm, const PortasImpressao& portas);

// The closed-orders window's copy: print lines without payments; steps
// 1, 2, 4, 5, 6, 8, 10; "Encerrada em: " + the closing date in QRLabel4;
// the discount left out when there is none, the payments always;
// non-modal preview.
void cupomw_fechada(shell::Tdm& dm, const PortasImpressao& portas);

// The report after a settlement, of order numero: qros becomes
// "Select * from os where numero=<numero>" (until the caller reloads its
// list); full print lines; steps 1, 5, 6, 8, 9, 10 with "Encerrada em: " +
// the closing date in QRLabel4; non-modal preview.
void cupomw_os(shell::Tdm& dm, const PortasImpressao& portas, bool imprimir,
               const std::string& numero);

// The e-mail copy: material and labour print lines (the product's
// description and the line's own), steps 1-4, 7 and 8, the notes read
// from the disk (the folder "os" under the workstation's data folder),
// the logo, the plan as L(15, forma) + " " + due date + "  " + amount; the
// report exported to "PDF-<numero>.pdf" in the working folder, then the
// e-mail window with the customer's code, kind 3, that file, the body
// "OS Nr. :<numero>", " Data.: <data>" and (unless the customer is 1)
// " Nome.: <nome>", and the subject "OS <numero> <fantasia>".
void envia_email_os(shell::Tdm& dm, const PortasImpressao& portas);

// The name the dialog gave, without a doubled ".PDF" (any case).
std::string nome_pdf(const std::string& escolhido);

}  // namespace vortaq::orders
