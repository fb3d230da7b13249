// Who is working and what he may do. Guarded operations are numbered; an
// employee holds the numbers of the operations he may perform (table
// "acessos"). The user who opens the program is identified once; before a
// guarded operation verifica_acesso checks that user's right and, lacking
// it, asks for the password of someone who holds it. With the workstation's
// password policy off everyone works as the automatic user (1
// "AUTOMATICO"); the operations of sempre_pede_senha ask whatever the
// policy.
//
// Credentials are never written into SQL as typed: the employee is read by
// his log-in name as a literal with its apostrophes doubled, and the
// password is compared here, so no typed text can widen the check.
#pragma once

#include <optional>
#include <string>

namespace vortaq::shell {

class Tdm;

inline constexpr int kCodigoAutomatico = 1;
inline constexpr const char* kNomeAutomatico = "AUTOMATICO";

// The user state of one run, kept by the main window.
struct Usuarios {
  bool pedirsenha = true;  // the password policy
  int quementrou = 0;      // who opened the program (set once)
  std::string nomequementrou;
  int quem = 0;  // identified last by the password window, or automatic
  std::string nomequem;
  int quemfez = 0;  // who authorized the last guarded operation
  std::string nomequemfez;
};

// The operations that ask for a password whatever the policy: a settlement
// over the credit limit, deleting a history line, reversing a payment.
bool sempre_pede_senha(int acesso);

// An employee identified by a credential.
struct Credencial {
  int codigo = 0;
  std::string nome;
};

// The employee whose log-in name is usuario and whose password is senha
// (both compared exactly) and who holds acesso; nothing otherwise.
std::optional<Credencial> confere_credencial(Tdm& m, const std::string& usuario,
                                             const std::string& senha, int acesso);

// The employee of that code holds acesso.
bool tem_acesso(Tdm& m, int codigo, int acesso);

// pedir false: the automatic user, true. Otherwise the password window for
// acesso, modally: its answer becomes quem/nomequem (0 and "" when
// cancelled or refused).
bool pede_senha(Tdm& m, Usuarios& u, int acesso, bool pedir);

// The user who opened the program holds acesso: true, and he did it.
// Otherwise pede_senha with the policy; allowed, quemfez is who typed.
bool verifica_acesso(Tdm& m, Usuarios& u, int acesso);

}  // namespace vortaq::shell
