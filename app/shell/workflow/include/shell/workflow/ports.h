// The windows and devices the shared routines of the order workflow reach,
// as small interfaces: the program gives the real windows (qt_ports.h),
// tests give recording doubles.
#pragma once

#include <string>

namespace vortaq::shell {

// The non-modal notice shown while long work runs: opened with its notice
// and second line, shown and repainted before the work, closed after it.
class JanelaAviso {
 public:
  virtual ~JanelaAviso() = default;
  virtual void abre(const std::string& aviso, const std::string& linha2) = 0;
  virtual void fecha() = 0;
};

// The modal message window; true when the user chose OK (tipo 0 a notice,
// 1 a question).
class Mensagens {
 public:
  virtual ~Mensagens() = default;
  virtual bool exibe_mensagem(const std::string& texto, int tipo) = 0;
};

// The customer alert window, shown modally over the current customer.
class JanelaAlertaCliente {
 public:
  virtual ~JanelaAlertaCliente() = default;
  virtual void mostra() = 0;
};

// The birthday window with its notice text, shown modally over the current
// customer.
class JanelaAniversario {
 public:
  virtual ~JanelaAniversario() = default;
  virtual void mostra(const std::string& texto) = 0;
};

// The payment-form search, shown modally with a filter; the user's choice
// is left as the current row of the payment forms.
class BuscaFormaPagamento {
 public:
  virtual ~BuscaFormaPagamento() = default;
  virtual void abre(const std::string& filtro) = 0;
};

// Typing into the focused window: one key press per character, its code
// the character's (no release, no shift state).
class Teclado {
 public:
  virtual ~Teclado() = default;
  virtual void pressiona(char32_t caractere) = 0;
};

}  // namespace vortaq::shell
