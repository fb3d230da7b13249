// Tfrmbuscacidades, "Pesquisa na tabela de cidades": picks a city of
// dm.tblcidades (see janela_busca.h; the caller reads cidade and uf, an
// empty cidade meaning nothing chosen).
//
// Opening: tblcidades closed, unfiltered, filtered by filtro when the
// caller set one (e.g. "cidade='SANTA RITA'"), ordered by "cidade",
// opened on its first row. Typed: the blank and every letter of the code
// page, accented ones too ("SÃO", "JOÃO PESSOA"). The text is located on cidade, else
// filtered by "textsearch('" + text + "' in cidade)" with the text itself;
// an empty text clears the filter, the caller's too.
#pragma once

#include "shell/search/janela_busca.h"

namespace vortaq::shell {

class Tfrmbuscacidades : public TJanelaBusca {
 public:
  Tfrmbuscacidades(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmbuscacidades"; }

  std::string filtro;

 protected:
  void abre() override;
  std::string chave() const override { return "cidade"; }
  bool aceita(ui::TKeyChar& c) const override;
  void busca(const std::string& texto) override;
};

}  // namespace vortaq::shell
