// JanelaLinha: what the order's line windows (material, labour) share. It
// lays out the frame — the navy title, the read-only panel of the order the
// line belongs to, the panel pnlitem where the window puts its own fields,
// and the save/cancel buttons at the bottom right — and keeps the loop of
// a command: the window's fields go into its controller, the controller
// runs, its totals follow its quantity and price, and its fields and
// focus come back (ParaControle / DoControle).
//
// Common behaviour: the first activation shows the order's panel and runs
// the controller's ativa; Esc anywhere cancels; the save button closes the
// window only when the controller wrote the line; closed either way, the
// lines table is reopened on its last row. While the window shows the
// controller's fields (mostrando), leaving a field runs no command.
#pragma once

#include <functional>
#include <string>

#include "orders/windows/campos_linha.h"
#include "ui/controls/containers.h"

namespace vortaq::db {
class TDataSet;
}
namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

class JanelaLinha : public ui::TForm {
 public:
  ui::TLabel* lbltitulo;
  linha::PainelOs painel;
  ui::TButton *btsalva, *btcancela;

  // The window's fields into the controller, and back with its focus.
  virtual void ParaControle() = 0;
  void DoControle();

 protected:
  struct Moldura {
    std::string nome, legenda, titulo, salvar;
    int altura;       // client height; the width is 800
    int altura_item;  // height of pnlitem
  };
  JanelaLinha(db::TComponent* Owner, shell::Tdm& dm, db::TDataSet& linhas, const Moldura& m);

  // The controller behind the window.
  virtual void ativa() = 0;
  virtual bool salva() = 0;
  virtual std::string& foco() = 0;
  // The controller's totals from its quantity and price, after every
  // command however they changed (typed, searched, loaded).
  virtual void Totaliza() = 0;
  // The controller's fields into the window (mostrando is already set).
  virtual void MostraCampos() = 0;
  // Window keys beyond Esc; true when the key was taken.
  virtual bool Tecla(ui::Word&, ui::TShiftState) { return false; }

  void Comando(const std::function<void()>& comando);
  // Enter (when enter), Down move on, Up back.
  void Move(ui::TObject* s, ui::Word& k, bool enter);
  // Enter runs busca; Up and Down move.
  void BuscaComEnter(ui::TEdit* e, std::function<void()> busca);
  // Enter, Down and Up move.
  void AvancaComEnter(ui::TControl* e);
  // Leaving the field runs sai as a command.
  void SaiComando(ui::TControl* e, std::function<void()> sai);

  ui::TPanel* pnlitem;
  bool mostrando_ = false;

 private:
  shell::Tdm& dm_;
  bool ativado_ = false;
};

}  // namespace vortaq::orders
