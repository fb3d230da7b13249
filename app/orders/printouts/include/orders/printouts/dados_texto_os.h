// What a text printout of an order shows, read from the data module: the
// shop's record, the current order of qros with its customer, its material,
// labour, expense and payment rows, and the lines of its note file.
//
// Every value is kept as the text the data module displays for it: amounts
// and quantities as their fields' display texts (formata_valor, a null as
// 0,00), dates as "dd/mm/yyyy" (a null date empty), other fields as they
// are. The printout's builder only places these texts.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

class NotasOs;

struct LojaTextoOs {
  std::string fantasia, razao, endereco, bairro, cidade, uf, telefone, email, cnpj, ie;
};

struct ClienteTextoOs {
  std::string nome, endereco, bairro, cidade, uf, telefone, email, cnpj, ie;
};

struct OrdemTextoOs {
  std::string numero, data, dtbaixa, codigo, obs;
  std::string desctipoobjeto;
  std::array<std::string, 5> descid, id;
  std::string desctipoos;
  std::array<std::string, 3> descidcl, idcl;
  std::string pc, mo, despesas, total, vl_recebido, vl_saldo;
};

// A material row: ref, descricao and un are the product's.
struct MaterialTextoOs {
  std::string ref, descricao, obs_pc, un, qtde, valor, total, serie;
};

// A labour row (codigomo filled) or an expense row (codigomo empty).
struct ItemTextoOs {
  std::string codigomo, descricao, un, qtde, valor, total;
};

struct PagamentoTextoOs {
  std::string data, valor, forma;
};

struct DadosTextoOs {
  LojaTextoOs loja;
  OrdemTextoOs ordem;
  ClienteTextoOs cliente;
  std::vector<MaterialTextoOs> materiais;
  std::vector<ItemTextoOs> servicos;
  std::vector<ItemTextoOs> despesas;
  std::vector<PagamentoTextoOs> pagamentos;
  // The note file's lines as stored; empty for a missing file.
  std::vector<std::string> nota;
};

// Reads the current order of dm.qros (which must be open on a row). The
// shop's record is reopened; the material, labour and expense tables are
// closed and reopened and the payments table opened when closed, so the
// rows are the stored ones, in the order of their index on the number.
// The customer and product look-ups are opened when closed (the list read
// again, on the same order, so that its customer fields are filled). The
// note "os_obs_<numero>.txt" in the data folder's "os" is read through
// notas, when given; a note that cannot be read is empty.
DadosTextoOs le_dados_texto_os(shell::Tdm& dm, NotasOs* notas);

// The lines of a note file's text: split at CR LF, LF or CR; a break at the
// end opens no further line; the empty text has none.
std::vector<std::string> linhas_da_nota(const std::string& texto);

}  // namespace vortaq::orders
