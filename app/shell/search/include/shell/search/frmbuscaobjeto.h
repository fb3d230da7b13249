// Tfrmbuscaobjeto, "Objetos para manutenção": picks an object of
// dm.tblobjetos, as its caller filtered it, with the object's service
// orders (dm.tblosobjeto) in a second grid; see janela_busca.h (the caller
// reads codigo, the identifiers and the customer).
//
// Opening: tblosobjeto closed, unfiltered, opened; the objects grid takes
// the focus; tblobjetos keeps its caller's filter until the user types.
// Typed: the double quote is dropped, characters 32 to 255 and the code
// page's letters go into the search text. No locate step: a text sets the
// full-text filter on id1 to id5; an empty text keeps the last filter.
// "Deletar" asks "O item selecionado será excluído ?!" and deletes the
// current object. Layouts: "gridobjetoos.cnf", "gridosobjetoos.cnf".
#pragma once

#include "shell/search/janela_busca.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

class Tfrmbuscaobjeto : public TJanelaBusca {
 public:
  Tfrmbuscaobjeto(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmbuscaobjeto"; }

  ui::TDBGrid* gradeos;
  ui::TButton* btdeletar;
  static constexpr const char* kLayoutObjetos = "gridobjetoos.cnf";
  static constexpr const char* kLayoutOrdens = "gridosobjetoos.cnf";

  void btdeletarClick();

 protected:
  void abre() override;
  void ao_fechar() override;
  bool aceita(ui::TKeyChar& c) const override {
    return c != '"' && ((c >= 32 && c <= 255) || letra_windows1252(c));
  }
  void busca(const std::string& texto) override;
};

}  // namespace vortaq::shell
