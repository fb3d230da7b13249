// The rights checks and the password prompt (see usuarios.h).
#include "program/access/usuarios.h"

#include <memory>

#include "program/access/frmsenha.h"
#include "shell/module/dm.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::shell {

bool sempre_pede_senha(int acesso) { return acesso == 237 || acesso == 740 || acesso == 750; }

bool tem_acesso(Tdm& m, int codigo, int acesso) {
  m.qru->Close();
  m.qru->SetSQLText("select funcion.codigo,funcion.nome,acessos.acesso from funcion,acessos "
                    "where acessos.codigo=funcion.codigo and acesso=" +
                    std::to_string(acesso) + " and funcion.codigo=" + std::to_string(codigo));
  m.qru->Open();
  const bool tem = !m.qru->IsEmpty() && !m.qru->FieldByName("codigo")->AsString().empty();
  m.qru->Close();
  return tem;
}

std::optional<Credencial> confere_credencial(Tdm& m, const std::string& usuario,
                                             const std::string& senha, int acesso) {
  if (usuario.empty() || senha.empty()) return std::nullopt;
  std::vector<Credencial> candidatos;
  m.qru->Close();
  m.qru->SetSQLText("select codigo,nome,senha from funcion where codenome=" + SqlLit::text(usuario));
  m.qru->Open();
  for (m.qru->First(); !m.qru->Eof(); m.qru->Next()) {
    if (m.qru->FieldByName("senha")->AsString() == senha)
      candidatos.push_back({m.qru->FieldByName("codigo")->AsInteger(),
                            m.qru->FieldByName("nome")->AsString()});
  }
  m.qru->Close();
  for (const Credencial& c : candidatos)
    if (tem_acesso(m, c.codigo, acesso)) return c;
  return std::nullopt;
}

bool pede_senha(Tdm& m, Usuarios& u, int acesso, bool pedir) {
  if (!pedir) {
    u.quem = kCodigoAutomatico;
    u.nomequem = kNomeAutomatico;
    return true;
  }
  auto janela = std::make_unique<Tfrmsenha>(nullptr, m);
  janela->acesso = acesso;
  janela->ShowModal();
  u.quem = janela->autorizado ? janela->quem : 0;
  u.nomequem = janela->autorizado ? janela->nomequem : std::string();
  return janela->autorizado;
}

bool verifica_acesso(Tdm& m, Usuarios& u, int acesso) {
  if (tem_acesso(m, u.quementrou, acesso)) {
    u.quemfez = u.quementrou;
    return true;
  }
  const bool ok = pede_senha(m, u, acesso, u.pedirsenha);
  if (ok) u.quemfez = u.quem;
  return ok;
}

}  // namespace vortaq::shell
