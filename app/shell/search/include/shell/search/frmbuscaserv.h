// Tfrmbuscaserv, "Pesquisa em Serviços": picks a service of
// dm.tblservicos (see janela_busca.h; the caller reads codigo, descricao
// and valor).
//
// Opening: tblservicos closed, unfiltered, ordered by the radio group
// ("F8 - Descrição" first), opened. Typed: characters 32 to 122 and the
// code page's letters ("ÓLEO"); F7, F8,
// F9 choose the order, F12 empties the search text. The text is located on
// descricao, else filtered by the full-text test on descricao, grupo and
// subgrupo. The grid's layout is kept
// in "gridbuscaservf.cnf".
#pragma once

#include "shell/search/janela_busca.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

class Tfrmbuscaserv : public TJanelaBusca {
 public:
  Tfrmbuscaserv(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmbuscaserv"; }

  ui::TRadioGroup* rgordem;
  static constexpr const char* kLayout = "gridbuscaservf.cnf";

 protected:
  void abre() override;
  void ao_fechar() override;
  bool aceita(ui::TKeyChar& c) const override {
    return (c >= 32 && c <= 122) || letra_windows1252(c);
  }
  void busca(const std::string& texto) override;
  void tecla(ui::Word& key) override;
};

}  // namespace vortaq::shell
