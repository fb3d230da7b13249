// Tfrmbuscacli, "Pesquisa no Cadastro de Clientes": picks a customer or
// supplier of dm.tblcli (see janela_busca.h for the protocol; the caller
// reads tblcli's codigo, empty meaning nothing chosen).
//
// Opening: tblcli closed, unfiltered, ordered by "nome", opened. Typed
// characters 32 to 254 and the code page's letters go into the search
// text; the text is located on nome, else the seven-column full-text filter is set (it replaces any
// filter, also the filter window's). Keys: Ins "INS - Novo" (the customer
// register, opened through novo_cliente), F10 the filter window, F11 clears
// the filter, F7/F8/F9 choose the order their captions name and F12 empties
// the search text.
#pragma once

#include <functional>

#include "shell/search/janela_busca.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

class Tfrmbuscacli : public TJanelaBusca {
 public:
  Tfrmbuscacli(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmbuscacli"; }

  // Opens the customer register for a new customer; after a save it
  // leaves tblcli on the saved customer.
  std::function<void()> novo_cliente;

  ui::TRadioGroup* rgc;
  ui::TButton* btnovo;
  ui::TButton* btfiltro;
  ui::TButton* btdesfiltra;

  void btnovoClick();
  void btfiltroClick();
  void btdesfiltraClick();

 protected:
  void abre() override;
  bool aceita(ui::TKeyChar& c) const override {
    return (c >= 32 && c <= 254) || letra_windows1252(c);
  }
  void busca(const std::string& texto) override;
  void tecla(ui::Word& key) override;
};

}  // namespace vortaq::shell
