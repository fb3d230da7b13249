// The closed-orders statement: its exact text for a table of filters (the
// conditions in their order, typed texts as literals), the dates that are
// not dates, and the same rows as SQLite gives for an independent
// translation of each filter over a copy of the demo shop's tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "components/queries/vortaq_query.h"
#include "db/values/time_stamp.h"
#include "library/values/rtl_errors.h"
#include "orders/closed/sql_os_fechadas.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace sql_os_fechadas_test {

// Checks the statement sql_os_fechadas builds from a FiltroFechadas in two ways. The first tests
// compare its exact text and the conversion errors. The last runs it on the shop's engine, runs
// the Sqlite translation on an in-memory copy of six tables, and compares the rows once Canonico
// has given both the same text form. kInicio is the fixed head with columns and joins: the text
// test expects it before the conditions, and Sqlite reuses it up to the where, so both sides
// select the same columns in the same order.
const std::string kInicio =
    "select OS.*, CLIENTE.CNPJ, CLIENTE.IE, CLIENTE.NOME, CLIENTE.FANTASIA, CLIENTE.CEP, "
    "CLIENTE.ENDERECO,CLIENTE.NUMERO NRO, CLIENTE.COMPLEMENTO, CLIENTE.BAIRRO, CLIENTE.CIDADE, "
    "CLIENTE.UF, CLIENTE.FONE TELEFONE,CLIENTE.EMAIL, SITUACAO.DESCRICAO DESCSITUACAO, "
    "CHKLST.DESCRICAO DESCTIPOOS, CHKLST.ID1 DESCID1CL,CHKLST.ID2 DESCID2CL, CHKLST.ID3 "
    "DESCID3CL, ID.DESCRICAO DESCTIPOOBJETO, FUNCION.NOME NOMEFUNC, ID.ID1 DESCID1,ID.ID2 "
    "DESCID2, ID.ID3 DESCID3, ID.ID4 DESCID4, ID.ID5 DESCID5, ID.ID6 DESCID6, ID.ID7 DESCID7 "
    "from OS left join SITUACAO on SITUACAO.CODIGO = OS.SITUACAO left join CHKLST on "
    "CHKLST.CODIGO = OS.TIPOOS left join ID on ID.CODIGO = OS.TIPOOBJETO left join FUNCION  on "
    "FUNCION.CODIGO = OS.FUNCION left join CLIENTE on CLIENTE.CODIGO = OS.CODIGO where "
    "status='B'";

// Fills the four dates and leaves the rest at its defaults, which add no condition, as the periods
// only case shows.
FiltroFechadas Periodo(const std::string& a1, const std::string& a2, const std::string& e1,
                       const std::string& e2) {
  FiltroFechadas f;
  f.abertura_inicio = a1;
  f.abertura_fim = a2;
  f.encerramento_inicio = e1;
  f.encerramento_fim = e2;
  return f;
}

TEST(SqlOsFechadas, TheConditionsFollowTheStatementInTheirOrder) {
  const std::string periodo =
      " and os.data>='1800-01-01' and os.data<='2099-12-31' and os.dtbaixa>='2024-05-01' and "
      "os.dtbaixa<='2024-05-31'";
  // The first date is typed without leading zeros and must still give 1800-01-01, the same text as
  // 01/01/1800 in the other cases.
  FiltroFechadas tudo = Periodo("1/1/1800", "31/12/2099", "01/05/2024", "31/05/2024");
  tudo.cliente = "12";
  tudo.contato = "JO";
  tudo.servico = "BAR";
  tudo.bairro = "Cen";
  tudo.cidade = "SÃO";
  tudo.tipoobjeto = "007 MOTO";
  // Without this the object type would be ignored: the flag marks the last item of the list, which
  // stands for no choice. The code is the leading three digits, so 007 MOTO becomes
  // os.tipoobjeto=7.
  tudo.tipoobjeto_ultimo = false;
  tudo.id = {"ABC", "GOL", "2020", "PRATA", "10"};
  tudo.tipoos = "002 REVISÃO";
  tudo.tipoos_ultimo = false;
  tudo.idcl = {"1", "1/2", "LUZ"};
  tudo.funcionario = "3";
  // Code 999 drops the condition even when the item is not flagged as the last one.
  FiltroFechadas tudo_999 = tudo;
  tudo_999.tipoobjeto = "999 Tudo";
  tudo_999.tipoos = "999 Tudo";
  // The reverse case: ordinary codes, 007 and 002, are dropped because the items are flagged as
  // last.
  FiltroFechadas ultimos = tudo;
  ultimos.tipoobjeto_ultimo = ultimos.tipoos_ultimo = true;
  FiltroFechadas alguns = Periodo("01/01/1800", "31/12/2099", "01/05/2024", "31/05/2024");
  alguns.id[2] = "19";
  alguns.idcl[0] = "5";
  alguns.funcionario = "7";
  FiltroFechadas aspas = Periodo("01/01/1800", "31/12/2099", "01/05/2024", "31/05/2024");
  // Typed text goes into the statement as a literal, so the apostrophe must be doubled, giving
  // D''ARC, or it would end the literal early.
  aspas.contato = "D'ARC";
  // The carriage return and the line feed each become one space, which is why two spaces are
  // expected between the words.
  aspas.servico = "LINHA\r\nDUAS";
  const std::string meio_tudo =
      " and os.codigo=12 and os.nomecontato like 'JO%' and os.obs like 'BAR%' and "
      "cliente.bairro like 'Cen%' and cliente.cidade like 'SÃO%'";
  const std::string ids =
      " and os.id1 like 'ABC%' and os.id2 like 'GOL%' and os.id3 like '2020%' and os.id4 like "
      "'PRATA%' and os.id5 like '10%'";
  const std::string idcls =
      " and os.id1cl like '1%' and os.id2cl like '1/2%' and os.id3cl like 'LUZ%'";
  const struct {
    const char* nome;
    FiltroFechadas filtro;
    std::string condicoes;
  } casos[] = {
      {"periods only", Periodo("01/01/1800", "31/12/2099", "01/05/2024", "31/05/2024"), periodo},
      {"every field", tudo,
       periodo + meio_tudo + " and os.tipoobjeto=7" + ids + " and os.tipoos=2" + idcls +
           " and os.funcion=3"},
      {"999 in both lists", tudo_999, periodo + meio_tudo + ids + idcls + " and os.funcion=3"},
      {"the last items", ultimos, periodo + meio_tudo + ids + idcls + " and os.funcion=3"},
      {"some fields", alguns,
       periodo + " and os.id3 like '19%' and os.id1cl like '5%' and os.funcion=7"},
      {"quotes and line breaks", aspas,
       periodo + " and os.nomecontato like 'D''ARC%' and os.obs like 'LINHA  DUAS%'"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // The comparison covers the whole text, so a change in spacing or in the order of conditions
    // fails here even where the rows would be the same.
    EXPECT_EQ(sql_os_fechadas(c.filtro), kInicio + c.condicoes + " order by dtbaixa asc");
  }
}

TEST(SqlOsFechadas, WhatIsNoDateOrNoCodeIsAConversionError) {
  // Each case spoils one field of a valid filter. The error must quote the text as typed, blanks
  // included. An ISO date is refused because the fields expect day, month and year, and 9999999999
  // is refused because it exceeds a 32-bit integer.
  const struct {
    const char* campo;
    std::string valor;
    std::string erro;
  } casos[] = {
      {"closing end", "31/02/2024", "'31/02/2024' is not a valid date"},
      {"closing start", "  /  /    ", "'  /  /    ' is not a valid date"},
      {"closing start", "", "'' is not a valid date"},
      {"opening start", "2024-05-01", "'2024-05-01' is not a valid date"},
      {"opening end", "01/13/2024", "'01/13/2024' is not a valid date"},
      {"customer", "1a", "'1a' is not a valid integer value"},
      {"employee", "9999999999", "'9999999999' is not a valid integer value"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.campo) + " " + c.valor);
    FiltroFechadas f = Periodo("01/01/2024", "31/12/2024", "01/05/2024", "31/05/2024");
    const std::string campo = c.campo;
    if (campo == "closing end") f.encerramento_fim = c.valor;
    if (campo == "closing start") f.encerramento_inicio = c.valor;
    if (campo == "opening start") f.abertura_inicio = c.valor;
    if (campo == "opening end") f.abertura_fim = c.valor;
    if (campo == "customer") f.cliente = c.valor;
    if (campo == "employee") f.funcionario = c.valor;
    try {
      sql_os_fechadas(f);
      // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.erro);
    }
  }
  // Outer blanks are dropped and day and month padded: 1/2/2024 is 1 February.
  EXPECT_EQ(data_sql_texto(" 1/2/2024 "), "2024-02-01");
  // 2024 is a leap year, so 29 February is accepted.
  EXPECT_EQ(data_sql_texto("29/02/2024"), "2024-02-29");
}

// --- Against SQLite ----------------------------------------------------------

bool Inteiro(db::TFieldType t) {
  return t == db::ftSmallint || t == db::ftInteger || t == db::ftWord || t == db::ftLargeint ||
         t == db::ftAutoInc;
}
bool Real(db::TFieldType t) { return t == db::ftFloat || t == db::ftCurrency || t == db::ftBCD; }
bool Data(db::TFieldType t) {
  return t == db::ftDate || t == db::ftDateTime || t == db::ftTimeStamp;
}

// One value as both sides are compared: integers, amounts to 4 decimals,
// dates yyyy-mm-dd, booleans 0/1, texts as they are.
std::string Canonico(db::TField& f) {
  // Comes before the type checks, so that a null is not mistaken for a zero or an empty text.
  if (f.IsNull()) return "NULL";
  const db::TFieldType t = f.DataType();
  if (Inteiro(t)) return std::to_string(f.AsLargeInt());
  char b[64];
  if (Real(t)) {
    // Four decimals hide the last-digit noise of binary fractions, which could differ between the
    // two engines.
    std::snprintf(b, sizeof b, "%.4f", f.AsFloat());
    return b;
  }
  if (Data(t)) {
    int a = 0, m = 0, d = 0;
    // Only the date part is kept, so a time of day in the field plays no part in the comparison.
    db::DecodeDate(f.AsDateTime(), a, m, d);
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", a, m, d);
    return b;
  }
  if (t == db::ftBoolean) return f.AsBoolean() ? "1" : "0";
  // Memos are left out of this and compared as text below; other binary fields are reduced to a
  // marker.
  if (db::IsBlobType(t) && t != db::ftMemo && t != db::ftFmtMemo) return "BLOB";
  return f.AsString();
}

// The type is the engine's, passed in by the caller, because SQLite knows only its storage kinds
// and could not tell a date from a text. Dates were stored as yyyy-mm-dd and booleans as 0 or 1,
// so reading them as text already gives the common form.
std::string Canonico(sqlite3_stmt* st, int i, db::TFieldType t) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return "NULL";
  if (Inteiro(t)) return std::to_string(sqlite3_column_int64(st, i));
  if (Real(t)) {
    char b[64];
    std::snprintf(b, sizeof b, "%.4f", sqlite3_column_double(st, i));
    return b;
  }
  return reinterpret_cast<const char*>(sqlite3_column_text(st, i));
}

// Characters of a UTF-8 text.
int Caracteres(const std::string& t) {
  int n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: SÃO has 4 bytes but 3
  // characters. SQLite's substr counts characters, so a byte count would take too long a prefix.
  for (unsigned char c : t) n += (c & 0xC0) != 0x80;
  return n;
}

// Doubles apostrophes as SQL literals require: D'A becomes 'D''A'.
std::string Lit(const std::string& t) {
  std::string r = "'";
  for (char c : t) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

// The filter written for SQLite on its own: qualified names, prefixes by
// substr, the list items by their codes.
std::string Sqlite(const FiltroFechadas& f) {
  // The dates go through data_sql_texto, the same conversion that the previous test checks on its
  // own. The copy holds dates as yyyy-mm-dd text, so these text comparisons follow the calendar.
  std::string w = " where OS.status='B' and OS.data>=" + Lit(data_sql_texto(f.abertura_inicio)) +
                  " and OS.data<=" + Lit(data_sql_texto(f.abertura_fim)) +
                  " and OS.dtbaixa>=" + Lit(data_sql_texto(f.encerramento_inicio)) +
                  " and OS.dtbaixa<=" + Lit(data_sql_texto(f.encerramento_fim));
  // substr with an equality is used instead of like, because SQLite's like ignores the case of
  // ASCII letters by default and would treat % and _ in the text as wildcards.
  auto prefixo = [&](const std::string& col, const std::string& t) {
    if (!t.empty())
      w += " and substr(" + col + ",1," + std::to_string(Caracteres(t)) + ")=" + Lit(t);
  };
  if (!f.cliente.empty()) w += " and OS.codigo=" + f.cliente;
  prefixo("OS.nomecontato", f.contato);
  prefixo("OS.obs", f.servico);
  prefixo("CLIENTE.bairro", f.bairro);
  prefixo("CLIENTE.cidade", f.cidade);
  // Both ways of choosing nothing, the last item and code 999, are needed here as well. Otherwise
  // 001 VEÍCULO gives 1, since stoi drops the leading zeros.
  if (!f.tipoobjeto_ultimo && f.tipoobjeto.substr(0, 3) != "999")
    w += " and OS.tipoobjeto=" + std::to_string(std::stoi(f.tipoobjeto.substr(0, 3)));
  for (int i = 0; i < 5; ++i) prefixo("OS.id" + std::to_string(i + 1), f.id[static_cast<size_t>(i)]);
  if (!f.tipoos_ultimo && f.tipoos.substr(0, 3) != "999")
    w += " and OS.tipoos=" + std::to_string(std::stoi(f.tipoos.substr(0, 3)));
  for (int i = 0; i < 3; ++i)
    prefixo("OS.id" + std::to_string(i + 1) + "cl", f.idcl[static_cast<size_t>(i)]);
  if (!f.funcionario.empty()) w += " and OS.funcion=" + f.funcionario;
  // Cut before the where, so that status and the other conditions are written anew above with
  // their table names.
  const std::string select = kInicio.substr(0, kInicio.find(" where "));
  return select + w + " order by OS.dtbaixa asc";
}

class OsFechadasSqlite : public OrdemTeste {
 protected:
  // The base opens the shop first, as Copia reads from loja.
  void SetUp() override {
    OrdemTeste::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(db);
    OrdemTeste::TearDown();
  }
  // An ASSERT leaves only the function it stands in: after a failure here the caller goes on, with
  // the test already marked as failed.
  void Exec(const std::string& sql) {
    char* erro = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro), SQLITE_OK) << erro;
  }
  // The table's rows copied with their columns' kinds.
  void Copia(const std::string& tabela) {
    // The star keeps the table's own column order, which OS.* in the statement later repeats on
    // both sides.
    auto q = loja->Shop().Query("select * from " + tabela);
    q->Open();
    const int n = q->FieldCount();
    std::string cria, marcas;
    for (int i = 0; i < n; ++i) {
      db::TField& f = *q->Fields()[i];
      const db::TFieldType t = f.DataType();
      // The declared kind decides how SQLite compares: integers and reals as numbers, the rest,
      // dates included, as text.
      cria += (i ? "," : "") + f.FieldName() +
              (Inteiro(t) || t == db::ftBoolean ? " integer" : Real(t) ? " real" : " text");
      marcas += i ? ",?" : "?";
    }
    Exec("create table " + tabela + " (" + cria + ")");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("insert into " + tabela + " values (" + marcas + ")").c_str(), -1, &st,
                       nullptr);
    for (q->First(); !q->Eof(); q->Next()) {
      for (int i = 0; i < n; ++i) {
        db::TField& f = *q->Fields()[i];
        // This string lives for one turn of the loop, before the insert is stepped, so the text is
        // bound as SQLITE_TRANSIENT and SQLite takes its own copy.
        const std::string v = Canonico(f);
        if (v == "NULL" || v == "BLOB") sqlite3_bind_null(st, i + 1);
        else if (Inteiro(f.DataType()) || f.DataType() == db::ftBoolean)
          sqlite3_bind_int64(st, i + 1, std::stoll(v));
        else if (Real(f.DataType())) sqlite3_bind_double(st, i + 1, f.AsFloat());
        else sqlite3_bind_text(st, i + 1, v.c_str(), -1, SQLITE_TRANSIENT);
      }
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      // Readies the insert for the next row. Bindings survive a reset, but the loop binds each
      // column again, nulls included, so no value carries over.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    q->Close();
  }

  // The name equals that of the namespace, but db:: still finds the namespace, since a lookup
  // before :: passes over variables.
  sqlite3* db = nullptr;
};

TEST_F(OsFechadasSqlite, TheEngineAndSqliteGiveTheSameRowsForEachFilter) {
  // These are the six tables the statement joins; the translation could not be prepared without
  // any one of them.
  for (const char* t : {"os", "cliente", "situacao", "chklst", "id", "funcion"}) Copia(t);
  // Values taken from a settled order of the demo, so that each filter
  // chooses something.
  auto q = loja->Shop().Query(
      "select os.codigo,os.nomecontato,os.id1,os.id2cl,os.funcion,os.tipoos,cliente.bairro,"
      "cliente.cidade from os left join cliente on cliente.codigo=os.codigo where status='B'"
      "");
  q->Open();
  // Without a settled order the values below would be empty and the filters would choose
  // everything.
  ASSERT_FALSE(q->IsEmpty());
  q->Next();
  auto v = [&](const char* c) { return q->FieldByName(c)->AsString(); };
  // Texts are cut short so that the filters are tried as prefixes and not as whole values.
  const std::string codigo = v("codigo"), contato = v("nomecontato").substr(0, 2),
                    placa = v("id1").substr(0, 3), idcl = v("id2cl").substr(0, 2),
                    func = v("funcion"), tipoos = v("tipoos"), bairro = v("bairro").substr(0, 3),
                    cidade = v("cidade").substr(0, 4);
  q->Close();

  // Periods wide enough to hold every dated order, so that in the cases built from it the field
  // under test does the choosing.
  const FiltroFechadas todas = Periodo("01/01/1800", "31/12/2099", "01/01/1800", "31/12/2099");
  std::vector<std::pair<std::string, FiltroFechadas>> casos;
  casos.push_back({"every settled order", todas});
  casos.push_back({"closed in April 2024", Periodo("01/01/1800", "31/12/2099", "01/04/2024", "30/04/2024")});
  casos.push_back({"opened in the first quarter", Periodo("01/01/2024", "31/03/2024", "01/01/1800", "31/12/2099")});
  casos.push_back({"one day", Periodo("01/01/1800", "31/12/2099", "29/04/2024", "29/04/2024")});
  casos.push_back({"nothing", Periodo("01/01/1990", "31/12/1990", "01/01/1800", "31/12/2099")});
  // Works on a copy of todas, so a change made for one case does not leak into the next.
  auto com = [&](const char* nome, auto muda) {
    FiltroFechadas f = todas;
    muda(f);
    casos.push_back({nome, f});
  };
  com("customer", [&](FiltroFechadas& f) { f.cliente = codigo; });
  com("contact", [&](FiltroFechadas& f) { f.contato = contato; });
  com("requested service", [&](FiltroFechadas& f) { f.servico = "CLIENTE"; });
  com("district", [&](FiltroFechadas& f) { f.bairro = bairro; });
  com("city", [&](FiltroFechadas& f) { f.cidade = cidade; });
  com("object type", [&](FiltroFechadas& f) {
    f.tipoobjeto = "001 VEÍCULO";
    f.tipoobjeto_ultimo = false;
  });
  com("plate", [&](FiltroFechadas& f) { f.id[0] = placa; });
  com("order type", [&](FiltroFechadas& f) {
    // The filter takes the code from the first three characters, so a short one is padded: 2
    // becomes 002 X.
    f.tipoos = (tipoos.size() < 3 ? std::string(3 - tipoos.size(), '0') : "") + tipoos + " X";
    f.tipoos_ultimo = false;
  });
  com("customer identifier", [&](FiltroFechadas& f) { f.idcl[1] = idcl; });
  com("employee", [&](FiltroFechadas& f) { f.funcionario = func; });
  // Should give the same rows as no order type at all, since 999 sets no condition.
  com("999 Tudo not last", [&](FiltroFechadas& f) {
    f.tipoos = "999 Tudo";
    f.tipoos_ultimo = false;
  });
  com("several", [&](FiltroFechadas& f) {
    f.cliente = codigo;
    f.id[0] = placa;
    f.encerramento_inicio = "01/03/2024";
  });
  // Tries the quoting on both engines; whether a contact matches does not matter, and the case is
  // excused below from finding rows.
  com("an apostrophe", [&](FiltroFechadas& f) { f.contato = "D'A"; });

  std::size_t algum = 0;
  for (const auto& [nome, f] : casos) {
    SCOPED_TRACE(nome);
    auto motor = loja->Shop().Query(sql_os_fechadas(f));
    motor->Open();
    const int n = motor->FieldCount();
    std::vector<db::TFieldType> tipos;
    // Noted while the engine's query is open, because the SQLite rows are put in common form after
    // it is closed.
    for (int i = 0; i < n; ++i) tipos.push_back(motor->Fields()[i]->DataType());
    std::vector<std::string> linhas_motor, datas;
    for (motor->First(); !motor->Eof(); motor->Next()) {
      std::string l;
      for (int i = 0; i < n; ++i) l += Canonico(*motor->Fields()[i]) + "|";
      linhas_motor.push_back(l);
      // Kept apart from the rows because those are sorted below, which would lose the order the
      // engine gave.
      datas.push_back(Canonico(*motor->FieldByName("dtbaixa")));
    }
    motor->Close();
    // yyyy-mm-dd text sorts as dates do, so this proves the order by on the engine's own output.
    EXPECT_TRUE(std::is_sorted(datas.begin(), datas.end()));

    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, Sqlite(f).c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // The loop below takes its types by column position, so a different count has to stop the test
    // here.
    ASSERT_EQ(sqlite3_column_count(st), n);
    std::vector<std::string> linhas_sqlite;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string l;
      for (int i = 0; i < n; ++i) l += Canonico(st, i, tipos[static_cast<size_t>(i)]) + "|";
      linhas_sqlite.push_back(l);
    }
    sqlite3_finalize(st);
    // Orders closed on the same day may come in any sequence, as the statement sorts by dtbaixa
    // alone. Sorting both lists compares the rows as a set that still counts duplicates.
    std::sort(linhas_motor.begin(), linhas_motor.end());
    std::sort(linhas_sqlite.begin(), linhas_sqlite.end());
    EXPECT_EQ(linhas_motor, linhas_sqlite);
    // Two empty lists would also be equal, so the other cases must find at least one row to prove
    // anything.
    if (nome != "nothing" && nome != "an apostrophe") {
      EXPECT_FALSE(linhas_motor.empty());
    }
    algum += linhas_motor.size();
  }
  // A last guard that the comparison as a whole has seen rows.
  EXPECT_GT(algum, 0u);
}

}  // namespace sql_os_fechadas_test
}  // namespace
}  // namespace vortaq::orders::testing
