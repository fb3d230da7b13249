// Tfrmbuscacontatos, "Contatos": picks a contact person of dm.tblcontatos,
// usually among one customer's (filtro, e.g. "codigo=12"); see
// janela_busca.h for the protocol. The caller reads codigo, nome, telefone
// and email of tblcontatos, an empty codigo meaning nothing chosen.
//
// Opening: tblcontatos closed, filtered by filtro (or unfiltered), ordered
// by "nome", opened. Typed: the blank, the digits, the characters "A" to
// "z" and the code page's letters; F12 empties the search text. An empty text returns to filtro; a
// text is located on nome within filtro, else filtered by the full-text
// test on nome and descricao inside filtro, so no other customer's contact
// can appear.
#pragma once

#include "shell/search/janela_busca.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

class Tfrmbuscacontatos : public TJanelaBusca {
 public:
  Tfrmbuscacontatos(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmbuscacontatos"; }

  std::string filtro;

 protected:
  void abre() override;
  bool aceita(ui::TKeyChar& c) const override {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z') || letra_windows1252(c);
  }
  void busca(const std::string& texto) override;
  void tecla(ui::Word& key) override;

 private:
  void volta_ao_filtro();
};

}  // namespace vortaq::shell
