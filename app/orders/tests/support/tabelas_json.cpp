/*
 * Turns the shop's tables into JSON text and has a Python script judge it. TabelasJson joins the
 * rows that its callback gives for each table, normally through LinhasJson; RodaModeloBaixa wraps
 * two such texts, before and after a posting, with column lists and sizes into one file, and
 * RodaModelo passes that file to the script. The JSON is joined by hand, so the texts handed in
 * must already be valid JSON.
 */
#include "support/tabelas_json.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "db/datasets/data_set.h"
#include "db/values/time_stamp.h"

namespace vortaq::orders::testing {

namespace {

std::string dois_digitos(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Memos and pictures are left out both of the rows and of the column lists, so the two agree.
bool sem_valor(const shop::ShopColumn& c) {
  return c.Type == shop::ColumnType::Memo || c.Type == shop::ColumnType::Graphic;
}

}  // namespace

std::string Json(const std::string& t) {
  std::string r = "\"";
  for (unsigned char ch : t) {
    if (ch == '"' || ch == '\\') {
      r += '\\';
      r += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      r += b;
    } else {
      r += static_cast<char>(ch);
    }
  }
  return r + "\"";
}

std::string LinhasJson(db::TDataSet& q, const shop::ShopTable& t) {
  // The fields looked up once: their objects last while the set is open.
  std::vector<std::pair<const shop::ShopColumn*, const db::TField*>> campos;
  for (const auto& c : t.Columns)
    if (!sem_valor(c)) campos.emplace_back(&c, q.FieldByName(c.Name));
  std::string r = "[";
  for (q.First(); !q.Eof(); q.Next()) {
    // Longer than the opening bracket means a row is already there and needs a comma.
    if (r.size() > 1) r += ",";
    r += "{";
    bool primeiro = true;
    for (const auto& [coluna, f] : campos) {
      using T = shop::ColumnType;
      const shop::ShopColumn& c = *coluna;
      std::string v;
      if (f->IsNull()) {
        v = "null";
      } else {
        switch (c.Type) {
          case T::Integer:
          case T::LargeInt:
          case T::AutoInc: v = std::to_string(f->AsLargeInt()); break;
          case T::Float: {
            char b[40];
            // Seventeen significant digits let the script read back exactly the same double.
            std::snprintf(b, sizeof b, "%.17g", f->AsFloat());
            v = b;
            break;
          }
          case T::Boolean: v = f->AsBoolean() ? "true" : "false"; break;
          case T::Date: {
            int a = 0, m = 0, d = 0;
            db::DecodeDate(f->AsDateTime(), a, m, d);
            v = Json(std::to_string(a) + "-" + dois_digitos(m) + "-" + dois_digitos(d));
            break;
          }
          case T::Time: {
            int h = 0, m = 0, s = 0, ms = 0;
            db::DecodeTime(f->AsDateTime(), h, m, s, ms);
            v = Json(dois_digitos(h) + ":" + dois_digitos(m) + ":" + dois_digitos(s));
            break;
          }
          default: v = Json(f->AsString()); break;
        }
      }
      r += (primeiro ? "" : ",") + Json(c.Name) + ":" + v;
      primeiro = false;
    }
    r += "}";
  }
  return r + "]";
}

std::string TabelasJson(const std::function<std::string(const shop::ShopTable&, bool local)>& linhas) {
  std::string r = "{";
  for (const auto& t : shop::ShopTables()) {
    const bool local = t.Place != shop::TablePlace::Shop;
    if (local && t.Name != "venda1") continue;
    if (r.size() > 1) r += ",";
    r += Json(t.Name) + ":" + linhas(t, local);
  }
  return r + "}";
}

ResultadoModelo RodaModelo(const std::string& script, const std::filesystem::path& arquivo,
                           const std::string& argumentos) {
  ResultadoModelo r;
  // Error output is merged in, so a Python traceback ends up in saida.
  const std::string comando = "python3 " + script + " " + arquivo.string() +
                              (argumentos.empty() ? "" : " " + argumentos) + " 2>&1";
  FILE* p = popen(comando.c_str(), "r");
  if (p == nullptr) {
    r.saida = "the model did not start";
    return r;
  }
  char b[4096];
  while (std::fgets(b, sizeof b, p) != nullptr) r.saida += b;
  const int estado = pclose(p);
  // A script killed by a signal has no exit code, so it counts as not matching.
  r.confere = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  return r;
}

ResultadoModelo RodaModeloBaixa(const std::string& antes, const std::string& depois,
                                const std::string& contexto, const std::filesystem::path& arquivo,
                                bool ou_ausente) {
  // The model cuts texts to their columns' sizes and lists every column.
  std::string tamanhos = "{", colunas = "{";
  // Sizes are listed just for the text columns, names for all but memos and pictures; a table with
  // no text column gets an empty object.
  for (const auto& t : shop::ShopTables()) {
    std::string tt, cc;
    for (const auto& c : t.Columns) {
      using T = shop::ColumnType;
      if (sem_valor(c)) continue;
      cc += (cc.empty() ? "" : ",") + Json(c.Name);
      if (c.Type == T::Text || c.Type == T::FixedText)
        tt += (tt.empty() ? "" : ",") + Json(c.Name) + ":" + std::to_string(c.Size);
    }
    tamanhos += (tamanhos.size() > 1 ? "," : "") + Json(t.Name) + ":{" + tt + "}";
    colunas += (colunas.size() > 1 ? "," : "") + Json(t.Name) + ":[" + cc + "]";
  }
  tamanhos += "}";
  colunas += "}";
  if (arquivo.has_parent_path()) std::filesystem::create_directories(arquivo.parent_path());
  {
    // The block closes the file, so its last bytes are written out before the script opens it.
    std::ofstream f(arquivo, std::ios::binary);
    f << "{\"antes\":" << antes << ",\"depois\":" << depois << ",\"tamanhos\":" << tamanhos
      << ",\"colunas\":" << colunas << ",\"contexto\":" << contexto << "}";
  }
  return RodaModelo(std::string(ORDERS_TESTS_DIR) + "/settlement/modelo_baixa.py", arquivo,
                    ou_ausente ? "--ou-ausente" : "");
}

}  // namespace vortaq::orders::testing
