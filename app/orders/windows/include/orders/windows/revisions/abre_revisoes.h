// How the program opens the revision windows over the data module:
//   abre_osrev     the revision window, modally, in an opening mode (and on
//                  revision nro for modes 2 and 3), released when closed;
//   JanelaRevisaoQt
//                  the order window's port of its revisions page ("Novo"
//                  mode 0, "Novo Completo" mode 4);
//   abre_revisoes  the revisions list, modally: from the utilities (alerta
//                  0) or as the main window's reminder (alerta 1, sempre
//                  when it comes back at every activation); its "F7" calls
//                  nova_os with the revision and the answer whether it is
//                  to be deleted once the order has been edited;
//   LembreteQt     the reminder's list for lembra_revisoes.
// portas: the message window, the registers' searches and the clock.
#pragma once

#include <functional>

#include "orders/order/controle_revisoes.h"
#include "orders/order/portas_os.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

using NovaOsDeRevisao = std::function<void(int nro, bool apagarev)>;

void abre_osrev(shell::Tdm& dm, const PortasOs& portas, int modo, int nro);

class JanelaRevisaoQt final : public RevisoesOs {
 public:
  JanelaRevisaoQt(shell::Tdm& dm, const PortasOs& portas) : dm_(dm), portas_(portas) {}
  void abre(int modo) override { abre_osrev(dm_, portas_, modo, 0); }

 private:
  shell::Tdm& dm_;
  PortasOs portas_;
};

void abre_revisoes(shell::Tdm& dm, const PortasOs& portas, const NovaOsDeRevisao& nova_os,
                   int alerta_revisao = 0, bool alerta_sempre = false);

class LembreteQt final : public LembreteRevisoes {
 public:
  LembreteQt(shell::Tdm& dm, const PortasOs& portas, NovaOsDeRevisao nova_os)
      : dm_(dm), portas_(portas), nova_os_(std::move(nova_os)) {}
  void abre_lista(bool sempre) override { abre_revisoes(dm_, portas_, nova_os_, 1, sempre); }

 private:
  shell::Tdm& dm_;
  PortasOs portas_;
  NovaOsDeRevisao nova_os_;
};

}  // namespace vortaq::orders
