// The order's statements; the contract is in orders/order/comandos_os.h.
#include "orders/order/comandos_os.h"

#include "rules/texts.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

namespace {

using shell::SqlLit;

std::string num_comandos(std::int64_t valor) {
  return std::to_string(valor);
}

// A text as typed, or without accents.
std::string lit(const std::string& texto, bool sem_acentos) {
  return SqlLit::text(sem_acentos ? shell::remove_acentos(texto) : texto);
}

}  // namespace

std::string dados_os(const RegistroOs& os, bool sem_acentos) {
  std::string dados;
  bool primeira = true;
  auto junta = [&](const std::string& parte) {
    if (!primeira) dados += ' ';
    primeira = false;
    dados += sem_acentos ? shell::remove_acentos(parte) : parte;
  };
  for (const std::string& id : os.id) junta(id);
  junta(os.nome);
  junta(os.fantasia);
  return dados;
}

std::string insert_os(const RegistroOs& os) {
  std::string s =
      "insert into os (numero,data,filial,codigo_usuario,status,tipoobjeto,id1,id2,id3,id4,id5,"
      "id6,id7,codigo,situacao,funcion,nomecontato,fonecontato,emailcontato,tipoos,id1cl,id2cl,"
      "id3cl,obs,despesas,mo,pc,total,dados,data_entrega,hora_entrega,lembreteobj,movimento) "
      "values(";
  s += num_comandos(os.numero) + "," + SqlLit::date(os.data) + "," + num_comandos(os.filial) + "," +
       SqlLit::intOrNull(os.codigo_usuario) + ",'O'," + num_comandos(os.tipoobjeto);
  // Each value after its comma, appended: GCC 12 misreads "," + a
  // temporary string (-Wstringop-overflow).
  const auto valor = [&s](const std::string& v) {
    s += ',';
    s += v;
  };
  for (const std::string& id : os.id) valor(lit(id, true));
  for (const std::string& v :
       {num_comandos(os.cliente), num_comandos(os.situacao), SqlLit::intOrNull(os.funcion),
        lit(os.nomecontato, true), lit(os.fonecontato, true), lit(os.emailcontato, true),
        num_comandos(os.tipoos)})
    valor(v);
  for (const std::string& id : os.idcl) valor(lit(id, true));
  valor(lit(os.obs, true));
  s += ",0,0,0,0";
  for (const std::string& v :
       {SqlLit::text(dados_os(os, true)), SqlLit::date(os.data_entrega),
        SqlLit::time(os.hora_entrega), lit(os.lembreteobj, true), num_comandos(os.numero)})
    valor(v);
  s += ");";
  return s;
}

std::vector<ColunaOs> colunas_os(const RegistroOs& os) {
  std::vector<ColunaOs> c = {{"data", SqlLit::date(os.data)},
                             {"filial", num_comandos(os.filial)},
                             {"codigo_usuario", SqlLit::intOrNull(os.codigo_usuario)},
                             {"tipoobjeto", num_comandos(os.tipoobjeto)}};
  for (int i = 0; i < 7; ++i) c.push_back({"id" + num_comandos(i + 1), lit(os.id[i], false)});
  c.push_back({"codigo", num_comandos(os.cliente)});
  c.push_back({"situacao", num_comandos(os.situacao)});
  c.push_back({"funcion", SqlLit::intOrNull(os.funcion)});
  c.push_back({"nomecontato", lit(os.nomecontato, false)});
  c.push_back({"fonecontato", lit(os.fonecontato, false)});
  c.push_back({"emailcontato", lit(os.emailcontato, false)});
  c.push_back({"tipoos", num_comandos(os.tipoos)});
  for (int i = 0; i < 3; ++i)
    c.push_back({"id" + num_comandos(i + 1) + "cl", lit(os.idcl[i], false)});
  c.push_back({"obs", lit(os.obs, false)});
  c.push_back({"data_entrega", SqlLit::date(os.data_entrega)});
  c.push_back({"lembreteobj", lit(os.lembreteobj, true)});
  c.push_back({"hora_entrega", SqlLit::time(os.hora_entrega)});
  return c;
}

std::string update_os(std::int32_t numero, const std::vector<ColunaOs>& colunas) {
  if (colunas.empty()) return {};
  std::string s = "update os set ";
  for (std::size_t i = 0; i < colunas.size(); ++i)
    s += (i == 0 ? "" : ",") + colunas[i].nome + "=" + colunas[i].literal;
  return s + " where numero=" + num_comandos(numero) + ";";
}

std::string insert_checklist(std::int32_t numero, std::int32_t tipoos) {
  return "insert into os7 (numero,descricao,status) select " + num_comandos(numero) +
         ",descricao,false from chklst1 where codigo=" + num_comandos(tipoos) + ";";
}

std::string delete_checklist(std::int32_t numero) {
  return "delete from os7 where numero=" + num_comandos(numero) + ";";
}

std::string select_objeto(const ObjetoOs& objeto) {
  std::string s =
      "select codigo,tipo,id1,id2,id3,id4,id5,id6,id7,cliente,lembrete from objeto "
      "where id1=" +
      SqlLit::text(objeto.id[0]);
  if (objeto.cliente) s += " and cliente=" + num_comandos(*objeto.cliente);
  return s;
}

std::string update_objeto(const ObjetoOs& objeto, std::int64_t codigo) {
  std::string s = "update objeto set tipo=" + num_comandos(objeto.tipo);
  for (int i = 0; i < 7; ++i) s += ",id" + num_comandos(i + 1) + "=" + SqlLit::text(objeto.id[i]);
  s += ",cliente=" + SqlLit::intOrNull(objeto.cliente) + ",lembrete=" + lit(objeto.lembrete, true) +
       " where codigo=" + num_comandos(codigo);
  return s;
}

std::string insert_objeto(const ObjetoOs& objeto) {
  std::string s =
      "insert into objeto (tipo,id1,id2,id3,id4,id5,id6,id7,cliente,lembrete) values (" +
      num_comandos(objeto.tipo);
  // Appended piece by piece: GCC 12 misreads "," + a temporary string
  // (-Wstringop-overflow).
  for (const std::string& v : objeto.id) {
    s += ',';
    s += SqlLit::text(v);
  }
  s += ',';
  s += SqlLit::intOrNull(objeto.cliente);
  s += ',';
  s += SqlLit::text(objeto.lembrete);
  s += ");";
  return s;
}

bool mesmo_objeto(const ObjetoOs& gravado, const ObjetoOs& objeto) {
  return gravado.tipo == objeto.tipo && gravado.id == objeto.id &&
         gravado.cliente == objeto.cliente &&
         (gravado.lembrete == objeto.lembrete ||
          gravado.lembrete == shell::remove_acentos(objeto.lembrete));
}

}  // namespace vortaq::orders
