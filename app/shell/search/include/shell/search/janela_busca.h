// TJanelaBusca: what every search window shares. A read-only grid over a
// dataset of the data module, a disabled search text above it that the
// user fills by typing into the grid, and the choice handed back as the
// dataset's current row:
//   - Enter in the grid, a double click or "ENTER - Ok" closes (mrOk); the
//     dataset's current row is the choice;
//   - Esc in the grid or the cancel button closes (mrCancel): nothing was
//     chosen, whatever row is current;
//   - a character the window accepts (aceita may rewrite it) is appended
//     upper-cased, Backspace removes the last one; every change runs busca
//     with the new text.
// Opening (abre) runs once, at the first activation: returning from a
// window this one opened does not repeat it. Each window is made by its
// caller, shown modally and released by it.
//
// The dataset is the data module's, which the order list's look-ups, the
// documents and the e-mail read too: whatever the window did to it, on
// closing its filter is again the one it had at the first activation. On
// mrOk the choice stays current; otherwise the row current then (found
// again by the key column) is. The order the window chose is kept.
//
// localiza_ou_filtra is the locate step of the windows that have one: an
// empty text clears the filter; a row whose column starts with the text
// is moved to, the filter staying as it was; otherwise the window's
// full-text filter is set. A text whose search pattern is empty (only
// asterisks) counts as empty. The locate ignores case: the text is typed
// upper-cased, the names are stored so, and the shop's name indexes
// compare without case, so this is the locate they serve (a case-exact
// one reads the whole table on every keystroke).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "components/tables/vortaq_table.h"
#include "ui/controls/controls.h"
#include "ui/data/db_controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;

class TJanelaBusca : public ui::TForm {
 public:
  std::string ClassName() const override { return "TJanelaBusca"; }

  ui::TLabel* lbltitulo = nullptr;
  ui::TLabel* lblbusca = nullptr;
  ui::TEdit* edtbusca = nullptr;
  ui::TDBGrid* grade = nullptr;
  ui::TButton* btok = nullptr;
  ui::TButton* btvoltar = nullptr;

  // The search text.
  std::string texto() const { return edtbusca->Text(); }
  // Replaces the search text and runs the search.
  void muda_texto(const std::string& texto);

  // The buttons' commands, as the keys run them.
  void escolhe();
  void cancela();

 protected:
  TJanelaBusca(db::TComponent* Owner, Tdm& modulo, components::TVORTAQTable* tabela);

  // Builds heading, search text, grid and the two buttons; the windows
  // place the rest around them.
  void monta(const std::string& nome, const std::string& titulo, const std::string& cabecalho,
             db::TDataSource* fonte, int largura, int altura, int topo_grade, int altura_grade,
             const std::string& rotulo_busca, const std::string& voltar);

  virtual void abre() = 0;
  // A typed character: false drops it; it may be rewritten.
  virtual bool aceita(ui::TKeyChar& c) const = 0;
  virtual void busca(const std::string& texto) = 0;
  // The column that finds the row current at opening again.
  virtual std::string chave() const { return "codigo"; }
  // Keys of the grid before the characters (F keys); 0 stops the key.
  virtual void tecla(ui::Word& /*key*/) {}
  // What a window does on closing besides giving the dataset back.
  virtual void ao_fechar() {}

  // The key handlers of a grid that types into the search text.
  void liga_grade(ui::TDBGrid* g);
  void grade_tecla(ui::TObject* sender, ui::TKeyChar& c);

  void localiza_ou_filtra(const std::string& coluna, const std::string& texto,
                          const std::function<std::string(const std::string& padrao)>& filtro);
  static void filtra(components::TVORTAQTable* t, const std::string& filtro);
  static void desfiltra(components::TVORTAQTable* t);

  template <class T>
  T* Faz(ui::TWinControl* pai, const char* nome, int left, int top, int width, int height) {
    return ui::NewControl<T>(this, pai, nome, left, top, width, height);
  }
  ui::TLabel* Rotulo(const char* nome, const std::string& texto, int left, int top);
  ui::TDBEdit* CampoDB(const char* nome, db::TDataSource* fonte, const char* campo, int left,
                       int top, int width);
  ui::TRadioGroup* Ordem(const char* nome, const std::string& titulo,
                         std::initializer_list<const char*> itens, int padrao, int left, int top,
                         int width, int height);

  Tdm& dm_;
  components::TVORTAQTable* tabela_;

 private:
  // The dataset as the first activation found it.
  struct Estado {
    bool filtrada = false;
    std::string filtro;
    bool posicionada = false;
    db::Variant chave;
  };
  void guarda_estado();
  void devolve_estado();

  bool entrou_ = false;
  std::optional<Estado> estado_;
};

}  // namespace vortaq::shell
