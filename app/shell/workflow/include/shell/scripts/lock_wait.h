// Waiting for data another workstation holds, with the clerk able to give
// up.
//
// Tfrmesperatrava (caption "Atenção", fixed, 640 x 200) says that another
// workstation is using the data and that the save waits; it is shown
// modally, so it repaints and takes the clerk's input while it waits. Its
// timer makes one attempt every espera_trava().pausa_ms (each attempt
// waits at most espera_trava().tentativa_ms inside the engine); the first
// attempt that succeeds closes it with mrOk. "Desistir" (or Esc) closes it
// with mrCancel. An attempt that fails otherwise than on a lock closes it
// too, and its error is raised again by aguarda_trava.
//
// aguarda_trava(tenta): tenta is one attempt, true when it got the lock,
// false when the lock is still held (it raises for other failures). Shows
// the window until an attempt succeeds (true) or the clerk gives up
// (false).
//
// EDadosEmUso is the error of a save that did not happen because another
// workstation holds the data; its message, kDadosEmUso, is the clerk's.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "base/exception.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

inline constexpr const char* kDadosEmUso =
    "Outra estação está usando estes dados. Nada foi salvo; tente de novo em instantes.";

class EDadosEmUso : public Exception {
 public:
  EDadosEmUso() : Exception(kDadosEmUso) {}
};

class Tfrmesperatrava : public ui::TForm {
 public:
  explicit Tfrmesperatrava(std::function<bool()> tenta, ui::TComponent* owner = nullptr);
  std::string ClassName() const override { return "Tfrmesperatrava"; }

  ui::TShape* painel;
  ui::TLabel* aviso1;
  ui::TLabel* aviso2;
  ui::TSpeedButton* btdesiste;
  ui::TTimer* tentativas;

  // The failure of an attempt that was not a lock's; null otherwise.
  std::exception_ptr falha;

  void tentativasTimer(ui::TObject* sender);
  void btdesisteClick(ui::TObject* sender);
  void FormKeyDown(ui::TObject* sender, ui::Word& key, ui::TShiftState shift);

 private:
  std::function<bool()> tenta_;
};

bool aguarda_trava(const std::function<bool()>& tenta);

}  // namespace vortaq::shell
