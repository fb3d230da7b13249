// Tfrmsimilar, "Tabela de Similaridade": picks a product of a similar
// group, the rows of dm.tblsimilar (the detail of dm.tblprod's current
// product), beside the current one's picture and data.
//
// Opening: tblprod ordered by "descricao" and opened; tblsimilar closed,
// unfiltered, opened. Enter (or "ENTER - Ok") closes with the chosen code,
// the integer of "0" + tblsimilar's codigo: a code above zero reopens
// tblprod on its primary index without filter and finds it by key (and
// tblsimilar, which follows it, stands on it again); a
// product that has meanwhile vanished closes as a cancel, so the caller
// reads no choice. Esc cancels. F3 and a double click on the picture hand
// the picture shown to amplia_imagem, which opens the image viewer with it.
// The memo shows the current row's note, "obsprod_" + codigo + ".txt".
#pragma once

#include <QImage>
#include <functional>

#include "shell/search/janela_busca.h"

namespace vortaq::shell {

class Tfrmsimilar : public TJanelaBusca {
 public:
  Tfrmsimilar(db::TComponent* Owner, Tdm& modulo);
  ~Tfrmsimilar() override;
  std::string ClassName() const override { return "Tfrmsimilar"; }

  // Opens the image viewer with the current picture (null when none).
  std::function<void(const QImage&)> amplia_imagem;

  ui::TDBImage* foto;
  ui::TMemo* aplicacao;
  ui::TButton* btampliar;

 protected:
  void abre() override;
  bool aceita(ui::TKeyChar&) const override { return false; }
  void busca(const std::string&) override {}
  void tecla(ui::Word& key) override;

 private:
  void amplia();
  void confirma();
};

}  // namespace vortaq::shell
