// The program's message windows and the routines that open them.
//
// Tfrmalerta (caption "Atenção", fixed, no title-bar buttons, 1247 x 203,
// 990 wide on a screen at most 1365 pixels wide) answers through escolha
// (1 OK, 0 otherwise); nothing in it takes the focus, so the window takes
// the keys: Enter is OK for tipo 1, "ESC - Voltar" for tipo 0 and nothing
// for other tipos; Esc is always "ESC - Voltar"; OK shows only for tipo 1.
// A line too wide for its label wraps at blanks, and the window grows down
// by the lines it adds.
// Tfrmalerta2 (borderless, 995 x 684) adds the memo obs and answers through
// confirmar. Tfrmaviso is the notice shown without modality while long work
// runs; showing it lets pending messages be handled, so that it is drawn
// before the work starts. The birthday window is in birthday.h.
//
// exibe_mensagem and confirma_alerta create the window, show it modally
// through the application's modal runner, read the answer and release it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::ui {

class Tfrmalerta : public TForm {
 public:
  explicit Tfrmalerta(TComponent* owner = nullptr);
  std::string ClassName() const override { return "Tfrmalerta"; }

  TShape* painel;
  TLabel* alerta1;
  TLabel* alerta2;
  TSpeedButton* btok;
  TSpeedButton* btcancela;

  int tipo = 0;
  int escolha = 0;

  void FormActivate(TObject* sender);
  void FormKeyDown(TObject* sender, Word& key, TShiftState shift);
  void btokClick(TObject* sender);
  void btcancelaClick(TObject* sender);
};

class Tfrmalerta2 : public TForm {
 public:
  explicit Tfrmalerta2(TComponent* owner = nullptr);
  std::string ClassName() const override { return "Tfrmalerta2"; }

  TShape* fundo;
  TShape* moldura;
  TLabel* alerta1;
  TLabel* alerta2;
  TSpeedButton* btcancela;
  TSpeedButton* btok;
  TMemo* obs;

  int tipo = 0;
  bool confirmar = false;

  void FormActivate(TObject* sender);
  void FormKeyDown(TObject* sender, Word& key, TShiftState shift);
  void btokClick(TObject* sender);
  void btcancelaClick(TObject* sender);
};

class Tfrmaviso : public TForm {
 public:
  explicit Tfrmaviso(TComponent* owner = nullptr);
  std::string ClassName() const override { return "Tfrmaviso"; }

  TShape* Shape1;
  TShape* Shape2;
  TLabel* Aviso;
  TLabel* avisar;
  TLabel* avisar1;
  TMemo* titulo;

  void FormActivate(TObject* sender);
};

// One line; true when the user chose OK. tipo 0: a notice; 1: a question.
bool exibe_mensagem(const std::string& texto, int tipo);

// Two lines, and the memo of lines when given; true when confirmed.
bool confirma_alerta(const std::string& linha1, const std::string& linha2,
                     const std::optional<std::vector<std::string>>& linhas, int tipo);

}  // namespace vortaq::ui
