// Tfrmbuscaprod, "Pesquisa de produtos": picks a product of dm.tblprod,
// with the products of its similar group (dm.tblsimilar) in a second grid
// and its note text in the memo aplicacao; see janela_busca.h for the
// protocol. The caller reads tblprod's codigo.
//
// Opening: tblprod closed, ordered by the radio group, unfiltered, opened;
// tblsimilar unfiltered and opened; the data module's pesquisa_prod set
// and its aplicacao hook pointed at the memo, so the note follows the
// current product. Closing saves both grid layouts and clears both.
//
// Keys of the products grid: F6 goes to the similar grid, F7/F8/F9 choose
// the order (which searches again), F12 empties the search text. In
// either grid: Ctrl+I presses "CTRL+I - Histórico" (no command), the
// double quote is dropped, characters 32 to 255 and the code page's
// letters are typed. Enter in the
// similar grid chooses that row's product; Esc there returns to the
// products grid. The text is located on the order's column, else the
// full-text filter on produto is set.
#pragma once

#include "shell/search/janela_busca.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

class Tfrmbuscaprod : public TJanelaBusca {
 public:
  Tfrmbuscaprod(db::TComponent* Owner, Tdm& modulo);
  ~Tfrmbuscaprod() override;
  std::string ClassName() const override { return "Tfrmbuscaprod"; }

  ui::TRadioGroup* rgordem;
  ui::TLabel* lblsimilar;
  ui::TDBGrid* gradesimilar;
  ui::TMemo* aplicacao;
  ui::TButton* bthistorico;

  static constexpr const char* kLayoutProdutos = "gridbuscaprodos.cnf";
  static constexpr const char* kLayoutSimilares = "gridbuscaprodsimilaros.cnf";

 protected:
  void abre() override;
  void ao_fechar() override;
  bool aceita(ui::TKeyChar& c) const override {
    return c != '"' && ((c >= 32 && c <= 255) || letra_windows1252(c));
  }
  void busca(const std::string& texto) override;
  void tecla(ui::Word& key) override;

 private:
  void similarTecla(ui::TObject* sender, ui::TKeyChar& c);
  bool fechado_ = false;
};

}  // namespace vortaq::shell
