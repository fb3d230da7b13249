// Rebuilding the print lines; the contract is in orders/reports/linhas_os8.h.
#include "orders/reports/linhas_os8.h"

#include <string>
#include <vector>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

namespace {

struct Linha {
  int tipo_item = 0;
  std::string ref, descricao, un, marca, linha, serie, obs_pc;
  double qtde = 0, custo = 0, valor = 0, total = 0, tempo = 0;
  int funcion = 0;
};

std::string texto(db::TDataSet& d, const char* campo) {
  db::TField* f = d.FindField(campo);
  return f == nullptr ? std::string() : f->AsString();
}

int inteiro(db::TDataSet& d, const char* campo) {
  db::TField* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? 0 : f->AsInteger();
}

// The value as the order shows it: rounded to two decimals and read back.
double duas_casas(double valor) { return shell::valor_de_texto(shell::formata_valor(valor)); }

double valor(db::TDataSet& d, const char* campo) {
  db::TField* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? 0.0 : duas_casas(f->AsFloat());
}

// An empty text is written as null, as a field left unset would be.
std::string texto_sql(const std::string& t) { return t.empty() ? "null" : shell::SqlLit::text(t); }

void reabre(db::TDataSet& d) {
  d.Close();
  d.Open();
}

std::string insercao(int numero, const Linha& l) {
  using shell::SqlLit;
  return "insert into os8 (numero,tipo_item,ref,descricao,un,marca,linha,qtde,custo,valor,total,"
         "serie,funcion,tempo,obs_pc) values (" +
         std::to_string(numero) + "," + std::to_string(l.tipo_item) + "," + texto_sql(l.ref) + "," +
         texto_sql(l.descricao) + "," + texto_sql(l.un) + "," + texto_sql(l.marca) + "," +
         texto_sql(l.linha) + "," + SqlLit::money(l.qtde) + "," + SqlLit::money(l.custo) + "," +
         SqlLit::money(l.valor) + "," + SqlLit::money(l.total) + "," + texto_sql(l.serie) + "," +
         std::to_string(l.funcion) + "," + SqlLit::money(l.tempo) + "," + texto_sql(l.obs_pc) +
         ");";
}

void executa_qru(components::TVORTAQQuery& q, const std::string& sql) {
  q.Close();
  q.SetSQLText(sql);
  q.Prepare();
  q.ExecSQL();
  q.UnPrepare();
}

}  // namespace

void reconstroi_os8(shell::Tdm& dm, VarianteOs8 variante, const ExecutorOs8& executor) {
  dm.tblos8->Close();
  // The order's number as its text with "0" before it, read as an integer.
  const int numero =
      std::stoi(std::string(1, '0').append(dm.qros->FieldByName("numero")->AsString()));
  // The product look-ups of the material lines read this; the lines are
  // read after it is open.
  if (!dm.tblprod->Active()) dm.tblprod->Open();
  for (db::TDataSet* d : {static_cast<db::TDataSet*>(dm.tblos1), static_cast<db::TDataSet*>(dm.tblos2),
                          static_cast<db::TDataSet*>(dm.tblos5), static_cast<db::TDataSet*>(dm.tblos10)})
    reabre(*d);
  if (!dm.tblconfigos->Active()) dm.tblconfigos->Open();
  const bool semref = shell::texto_para_booleano(texto(*dm.tblconfigos, "semref"));

  std::vector<Linha> linhas;
  for (dm.tblos1->First(); !dm.tblos1->Eof(); dm.tblos1->Next()) {
    db::TDataSet& d = *dm.tblos1;
    Linha l;
    l.tipo_item = 0;
    l.ref = semref ? texto(d, "codigo") : texto(d, "ref");
    const std::string obs_pc = texto(d, "obs_pc");
    if (variante == VarianteOs8::Email) {
      l.descricao = texto(d, "descricao");
      l.obs_pc = obs_pc;
    } else {
      l.descricao = obs_pc.empty() ? texto(d, "descricao") : obs_pc;
    }
    l.un = texto(d, "un");
    l.marca = texto(d, "marca");
    l.linha = texto(d, "linha");
    l.qtde = valor(d, "qtde");
    l.custo = valor(d, "custo");
    l.valor = valor(d, "valor");
    l.total = valor(d, "total");
    l.serie = texto(d, "serie");
    l.funcion = inteiro(d, "funcion");
    linhas.push_back(l);
  }
  for (dm.tblos2->First(); !dm.tblos2->Eof(); dm.tblos2->Next()) {
    db::TDataSet& d = *dm.tblos2;
    Linha l;
    l.tipo_item = 1;
    l.ref = texto(d, "codigomo");
    l.descricao = texto(d, "descricao");
    l.qtde = valor(d, "qtde");
    l.valor = valor(d, "valor");
    l.total = valor(d, "total");
    l.funcion = inteiro(d, "codigo");
    l.tempo = valor(d, "tempo");
    linhas.push_back(l);
  }
  if (variante != VarianteOs8::Email) {
    for (dm.tblos5->First(); !dm.tblos5->Eof(); dm.tblos5->Next()) {
      db::TDataSet& d = *dm.tblos5;
      Linha l;
      l.tipo_item = 2;
      l.descricao = texto(d, "descricao");
      l.un = texto(d, "un");
      l.qtde = valor(d, "qtde");
      l.valor = valor(d, "valor");
      l.total = valor(d, "total");
      linhas.push_back(l);
    }
  }
  if (variante == VarianteOs8::Completa) {
    for (dm.tblos10->First(); !dm.tblos10->Eof(); dm.tblos10->Next()) {
      db::TDataSet& d = *dm.tblos10;
      Linha l;
      l.tipo_item = 3;
      l.ref = texto(d, "documento");
      l.descricao = texto(d, "descricao");
      l.marca = texto(d, "forma");
      l.qtde = 1;
      l.valor = l.total = valor(d, "valor");
      l.funcion = inteiro(d, "funcion");
      linhas.push_back(l);
    }
  }

  const ExecutorOs8 executa =
      executor ? executor : [&dm](const std::string& sql) { executa_qru(*dm.qru, sql); };
  shell::em_transacao(*dm.dbdados, [&] {
    executa("delete from os8 where numero=" + std::to_string(numero));
    for (const Linha& l : linhas) executa(insercao(numero, l));
  });
  dm.tblos8->Open();
}

}  // namespace vortaq::orders
