// A shop's tables copied into SQLite, so that a benchmark runs the shop's
// own statement beside it on the same rows: numbers as numbers, dates as
// ISO texts (as SQLite compares them), the rest as texts.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/queries/vortaq_query.h"
#include "db/fields/field.h"
#include "shop/schema/shop_database.h"

namespace vortaq::bench {

// Runs a statement on SQLite; a failure ends the benchmark.
inline void Sqlite(sqlite3* db, const std::string& sql) {
  char* erro = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", erro);
    std::exit(1);
  }
}

// Creates tabela in db and copies every row of the shop's table into it.
inline void Copia(shop::ShopDatabase& loja, sqlite3* db, const std::string& tabela) {
  auto q = loja.Query("select * from " + tabela);
  q->Open();
  const int n = q->FieldCount();
  std::string cria, marcas;
  std::vector<int> tipo;  // 0 text, 1 integer, 2 real
  for (int i = 0; i < n; ++i) {
    db::TField& f = *q->Fields()[i];
    const db::TFieldType t = f.DataType();
    const bool inteiro = t == db::ftSmallint || t == db::ftInteger || t == db::ftWord ||
                         t == db::ftLargeint || t == db::ftAutoInc || t == db::ftBoolean;
    const bool real = t == db::ftFloat || t == db::ftCurrency || t == db::ftBCD;
    tipo.push_back(inteiro ? 1 : real ? 2 : 0);
    cria += (i ? "," : "") + f.FieldName() + (inteiro ? " integer" : real ? " real" : " text");
    marcas += i ? ",?" : "?";
  }
  Sqlite(db, "create table " + tabela + " (" + cria + ")");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, ("insert into " + tabela + " values (" + marcas + ")").c_str(), -1, &st,
                     nullptr);
  Sqlite(db, "begin");
  for (q->First(); !q->Eof(); q->Next()) {
    for (int i = 0; i < n; ++i) {
      db::TField& f = *q->Fields()[i];
      if (f.IsNull()) {
        sqlite3_bind_null(st, i + 1);
      } else if (tipo[static_cast<std::size_t>(i)] == 1) {
        sqlite3_bind_int64(st, i + 1, f.DataType() == db::ftBoolean ? f.AsBoolean() : f.AsLargeInt());
      } else if (tipo[static_cast<std::size_t>(i)] == 2) {
        sqlite3_bind_double(st, i + 1, f.AsFloat());
      } else if (f.DataType() == db::ftDate) {
        const std::string t = f.AsString();  // dd/mm/yyyy
        const std::string iso =
            t.size() == 10 ? t.substr(6, 4) + "-" + t.substr(3, 2) + "-" + t.substr(0, 2) : t;
        sqlite3_bind_text(st, i + 1, iso.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        const std::string t = f.AsString();
        sqlite3_bind_text(st, i + 1, t.c_str(), -1, SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  Sqlite(db, "commit");
  sqlite3_finalize(st);
  q->Close();
}

}  // namespace vortaq::bench
