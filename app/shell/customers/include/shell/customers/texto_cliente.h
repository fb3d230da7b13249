// The statement that writes a customer of the register: an insert of a new
// customer with its code and identifier, or an update of the customer of
// that code. Every text goes in as an escaped literal (an apostrophe in
// "D'ÁVILA" is doubled, a line end becomes a blank); the dates as
// 'yyyy-mm-dd' or null; numbers unquoted. The credit block the register
// shows and toggles is written too; marca, im and the looked-up service and
// representative names are not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rules/clock.h"

namespace vortaq::shell {

struct DadosCliente {
  std::int64_t codigo = 0;
  std::string id;
  std::string nome, fantasia, endereco, numero, complemento, bairro, referencia, cep, cidade, uf,
      cnpj, ie, fone, email, email_nfe, email_financeiro, contato, pagina, pai, mae, conjuge,
      naturalidade;
  // The edits' texts, "dd/mm/yyyy" or anything else.
  std::string datacadastro;
  std::string dtnascim;
  std::string limite;            // as typed; empty is 0
  std::string servico_codigo;    // digits; empty is null
  std::string codigo_representante;  // digits; empty is null
  bool servico_cobrar_taxa = false;
  bool limitar = false;
  bool cliente = false;
  bool fornecedor = false;
  bool alerta = false;
  bool bloqueio = false;
};

// The insert (inserir) or the update of dados.codigo; agora gives the
// registration date when datacadastro is no date, and the change's date
// and time. A limit that is no amount raises EConvertError.
std::string texto_grava_cliente(const DadosCliente& dados, bool inserir, const Instante& agora);

// A "dd/mm/yyyy" text as a date; nothing when it is none.
std::optional<Data> data_do_texto(const std::string& texto);

}  // namespace vortaq::shell
