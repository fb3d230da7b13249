// How the main window opens the order window: abre_os makes it over the
// data module with the program's ports (message and notice windows, the
// beep, the birthday window, the note file through the peer file service,
// the material and labour line windows, the payment forms' search) and the registers' search windows,
// customer alert and password window the caller gives, shows it modally and
// releases it. Its pages reach this machine's name and address, the
// documents through the peer file service, the desktop, the camera and the
// file dialog; senha is the password window (none: every guarded command
// is refused). novo true opens a new order ("INS -
// Novo"), false the current order of qros ("ENTER - Alterar"). The order
// list is left on the saved order.
#pragma once

#include "orders/order/portas_os.h"
#include "ui/forms/form.h"

namespace vortaq::shell {
class Tdm;
class ServicoArquivos;
}  // namespace vortaq::shell

namespace vortaq::orders {

ui::TModalResult abre_os(shell::Tdm& dm, shell::ServicoArquivos& arquivos, BuscasOs& buscas,
                         shell::JanelaAlertaCliente& alerta_cliente, const PrincipalOs& principal,
                         bool novo, SenhaOs* senha = nullptr);

}  // namespace vortaq::orders
