// The CSV text of a grid (see shell/export/texto_csv.h).
#include "shell/export/texto_csv.h"

#include "db/fields/field.h"
#include "db/values/engine_text.h"

namespace vortaq::shell {

std::string texto_csv(db::TDataSet& dados, const std::vector<ColunaCsv>& colunas) {
  std::string out;
  for (const ColunaCsv& c : colunas) out += db::ToEngineText(c.titulo) + ";";
  out += "\r\n";
  std::vector<db::TField*> campos;
  // Looked up once, before the walk; a missing field keeps its place as a null pointer.
  for (const ColunaCsv& c : colunas) campos.push_back(dados.FindField(c.campo));
  dados.First();
  while (!dados.Eof()) {
    for (db::TField* campo : campos) {
      if (campo != nullptr) out += db::ToEngineText(campo->Text());
      // Written for a missing field too: columns A, B and C without B give "a;;c;", so C stays in
      // the third column.
      out += ";";
    }
    out += "\r\n";
    dados.Next();
  }
  return out;
}

}  // namespace vortaq::shell
