// The customer statement (see shell/customers/texto_cliente.h).
#include "shell/customers/texto_cliente.h"

#include <vector>

#include "rules/dates.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::shell {

std::optional<Data> data_do_texto(const std::string& texto) {
  if (!data_valida(texto)) return std::nullopt;
  const std::string t = Trim(texto);
  const auto a = t.find('/');
  const auto b = t.find('/', a + 1);
  return Data{std::stoi(t.substr(b + 1)), std::stoi(t.substr(a + 1, b - a - 1)),
              std::stoi(t.substr(0, a))};
}

namespace {

std::optional<std::int64_t> inteiro(const std::string& texto) {
  const std::string n = somente_numeros(texto);
  if (n.empty()) return std::nullopt;
  return std::stoll("0" + n.substr(0, 18));
}

}  // namespace

std::string texto_grava_cliente(const DadosCliente& d, bool inserir, const Instante& agora) {
  const auto nascimento = data_do_texto(d.dtnascim);
  const Data cadastro = data_do_texto(d.datacadastro).value_or(agora.data);
  // Column and value, in the order both statements write them.
  const std::vector<std::pair<const char*, std::string>> colunas = {
      {"id", SqlLit::text(d.id)},
      {"nome", SqlLit::text(d.nome)},
      {"fantasia", SqlLit::text(d.fantasia)},
      {"endereco", SqlLit::text(d.endereco)},
      {"numero", SqlLit::text(d.numero)},
      {"complemento", SqlLit::text(d.complemento)},
      {"bairro", SqlLit::text(d.bairro)},
      {"referencia", SqlLit::text(d.referencia)},
      {"cep", SqlLit::text(d.cep)},
      {"cidade", SqlLit::text(d.cidade)},
      {"uf", SqlLit::text(d.uf)},
      {"cnpj", SqlLit::text(d.cnpj)},
      {"ie", SqlLit::text(d.ie)},
      {"fone", SqlLit::text(d.fone)},
      {"email", SqlLit::text(d.email)},
      {"email_nfe", SqlLit::text(d.email_nfe)},
      {"email_financeiro", SqlLit::text(d.email_financeiro)},
      {"contato", SqlLit::text(d.contato)},
      {"pagina", SqlLit::text(d.pagina)},
      {"datacadastro", SqlLit::date(cadastro)},
      {"dtnascim", nascimento ? SqlLit::date(*nascimento) : std::string("null")},
      {"pai", SqlLit::text(d.pai)},
      {"mae", SqlLit::text(d.mae)},
      {"conjuge", SqlLit::text(d.conjuge)},
      {"naturalidade", SqlLit::text(d.naturalidade)},
      {"limite", valor_sql(valor_de_texto(d.limite))},
      {"servico_codigo", SqlLit::intOrNull(inteiro(d.servico_codigo))},
      {"servico_cobrar_taxa", SqlLit::boolean(d.servico_cobrar_taxa)},
      {"limitar", SqlLit::boolean(d.limitar)},
      {"cliente", SqlLit::boolean(d.cliente)},
      {"fornecedor", SqlLit::boolean(d.fornecedor)},
      {"alerta", SqlLit::boolean(d.alerta)},
      {"bloqueio", SqlLit::boolean(d.bloqueio)},
      {"codigo_representante", SqlLit::intOrNull(inteiro(d.codigo_representante))},
      {"data_alteracao", SqlLit::date(agora.data)},
      {"hora_alteracao", SqlLit::time(agora.hora)},
  };
  std::string texto;
  if (inserir) {
    std::string nomes = "codigo";
    std::string valores = std::to_string(d.codigo);
    for (const auto& [coluna, valor] : colunas) {
      nomes += std::string(",") + coluna;
      valores += "," + valor;
    }
    texto = "insert into cliente(" + nomes + ") values(" + valores + ");";
  } else {
    texto = "update cliente set ";
    for (std::size_t i = 0; i < colunas.size(); ++i) {
      if (i > 0) texto += ",";
      texto += std::string(colunas[i].first) + "=" + colunas[i].second;
    }
    texto += " where codigo=" + std::to_string(d.codigo) + ";";
  }
  return texto;
}

}  // namespace vortaq::shell
