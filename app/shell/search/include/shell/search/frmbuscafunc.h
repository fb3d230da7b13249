// Tfrmbuscafunc, "Cadastro de Funcionários": picks an employee of
// dm.tblfunc (see janela_busca.h; the caller reads codigo and nome).
//
// Opening: tblfunc closed, ordered by "nome", unfiltered, opened. Typed:
// the double quote is dropped, a blank becomes "%", characters 32 to 122
// and the code page's letters go into the search text. There is no locate step: a text sets
// "nome like '%" + text + "%'", an empty text clears the filter.
#pragma once

#include "shell/search/janela_busca.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

class Tfrmbuscafunc : public TJanelaBusca {
 public:
  Tfrmbuscafunc(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmbuscafunc"; }

 protected:
  void abre() override;
  bool aceita(ui::TKeyChar& c) const override {
    if (c == ' ') c = '%';
    return c != '"' && ((c >= 32 && c <= 122) || letra_windows1252(c));
  }
  void busca(const std::string& texto) override;
};

}  // namespace vortaq::shell
