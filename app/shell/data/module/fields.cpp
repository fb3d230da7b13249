// The declared fields of the module's datasets: their kinds from the
// declarations, their types and sizes from the shop's schema, their display
// rules from rules.cpp.
#include <sstream>
#include <stdexcept>

#include "db/fields/binary_fields.h"
#include "db/fields/date_time_fields.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "module/declarations.h"
#include "shell/module/dm.h"
#include "shop/schema/shop_schema.h"

namespace vortaq::shell {

namespace {

using shop::ColumnType;

// A column type with its size, unrelated to the Tipo of the declarations. NovoCampo uses the size
// only for the two text types.
struct Tipo {
  ColumnType tipo;
  int tamanho;
};

// Trims spaces and tabs at both ends; a blank piece becomes empty, which CriaCampos skips.
std::string Apara(std::string_view s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// The declaration's own type words ("text 40", "float", ...).
Tipo TipoDeclarado(std::istringstream& in, const std::string& palavra) {
  // These words carry no size, so they give 0.
  static const std::pair<const char*, ColumnType> simples[] = {
      {"int", ColumnType::Integer},   {"autoinc", ColumnType::AutoInc},
      {"float", ColumnType::Float},   {"bool", ColumnType::Boolean},
      {"date", ColumnType::Date},     {"time", ColumnType::Time},
      {"memo", ColumnType::Memo},     {"graphic", ColumnType::Graphic},
  };
  for (const auto& [nome, tipo] : simples)
    if (palavra == nome) return {tipo, 0};
  int tamanho = 0;
  // The size is read from the same stream, just after the type word: "text 40" gives Text and 40.
  // Without a number the read fails and the word is refused below.
  if ((palavra == "text" || palavra == "fixed") && (in >> tamanho))
    return {palavra == "text" ? ColumnType::Text : ColumnType::FixedText, tamanho};
  throw std::logic_error("bad field type '" + palavra + "'");
}

// An unknown table and an unknown column end in the same exception, so a declaration that
// disagrees with the schema stops the module's construction instead of giving a field of the wrong
// type.
Tipo TipoDaColuna(std::string_view tabela, const std::string& coluna) {
  const shop::ShopTable* t = shop::FindShopTable(tabela);
  const shop::ShopColumn* c = t == nullptr ? nullptr : t->FindColumn(coluna);
  if (c == nullptr)
    throw std::logic_error("no column " + std::string(tabela) + "." + coluna + " in the schema");
  return {c->Type, c->Size};
}

db::TField* NovoCampo(db::TComponent* dono, const Tipo& t) {
  switch (t.tipo) {
    case ColumnType::Text:
    case ColumnType::FixedText: {
      auto* f = new db::TStringField(dono);
      f->SetSize(t.tamanho);
      // Fixed text shares the string field class and differs only by this flag and data type.
      if (t.tipo == ColumnType::FixedText) {
        f->FixedChar = true;
        f->SetDataType(db::ftFixedChar);
      }
      return f;
    }
    case ColumnType::Integer:
      return new db::TIntegerField(dono);
    case ColumnType::LargeInt:
      return new db::TLargeintField(dono);
    case ColumnType::AutoInc:
      return new db::TAutoIncField(dono);
    case ColumnType::Float:
      return new db::TFloatField(dono);
    case ColumnType::Boolean:
      return new db::TBooleanField(dono);
    case ColumnType::Date:
      return new db::TDateField(dono);
    case ColumnType::Time:
      return new db::TTimeField(dono);
    case ColumnType::Memo:
      return new db::TMemoField(dono);
    case ColumnType::Graphic:
      return new db::TGraphicField(dono);
  }
  // Reached by a column type that has no case above.
  throw std::logic_error("bad column type");
}

// Returns a reference into the list of declarations, not a copy. CriaCampos needs it to find the
// schema table behind a lookup's dataset.
const declaracoes::DataSetDecl& Declaracao(std::string_view nome) {
  for (const auto& d : declaracoes::DataSets())
    if (d.nome == nome) return d;
  throw std::logic_error("no dataset " + std::string(nome));
}

}  // namespace

// Splits each field list by hand and makes one field per item. It runs after all datasets exist,
// so a lookup may name a dataset declared later than its own.
void Tdm::CriaCampos() {
  for (const auto& d : declaracoes::DataSets()) {
    db::TDataSet* ds = DataSetByName(std::string(d.nome));
    std::string_view resto = d.campos;
    while (!resto.empty()) {
      const auto fim = resto.find(';');
      std::string item = Apara(resto.substr(0, fim));
      // With no ";" left the rest becomes empty, which ends the loop after this item.
      resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
      if (item.empty()) continue;

      std::string regra;
      // The rule is cut off before the words are read, so it cannot be taken for a type: "total
      // @M" leaves the item "total" and the rule "M".
      if (const auto arroba = item.find('@'); arroba != std::string::npos) {
        regra = Apara(std::string_view(item).substr(arroba + 1));
        item = Apara(std::string_view(item).substr(0, arroba));
      }
      std::istringstream in(item);
      std::string nome, palavra;
      in >> nome;
      db::TField* campo = nullptr;
      // A name alone means a schema column, so its type comes from the dataset's own table.
      if (!(in >> palavra)) {
        campo = NovoCampo(this, TipoDaColuna(d.tabela, nome));
      } else if (palavra == "lk") {
        std::string alvo, chave;
        in >> alvo >> chave;
        // For "x lk tblcli.nome cli=id" mestre is "tblcli", resultado "nome", KeyFields "cli" and
        // LookupKeyFields "id". Without "=id" the whole word is the key and "codigo" is used on
        // the other side.
        const auto ponto = alvo.find('.');
        const std::string mestre = alvo.substr(0, ponto), resultado = alvo.substr(ponto + 1);
        // The type is that of the column looked up, so it comes from the other dataset's table and
        // not from this one's.
        campo = NovoCampo(this, TipoDaColuna(Declaracao(mestre).tabela, resultado));
        campo->SetFieldKind(db::fkLookup);
        const auto igual = chave.find('=');
        campo->KeyFields = chave.substr(0, igual);
        campo->LookupKeyFields = igual == std::string::npos ? "codigo" : chave.substr(igual + 1);
        campo->LookupResultField = resultado;
        campo->SetLookupDataSet(DataSetByName(mestre));
      } else if (palavra == "calc") {
        in >> palavra;
        campo = NovoCampo(this, TipoDeclarado(in, palavra));
        campo->SetFieldKind(db::fkCalculated);
      } else {
        campo = NovoCampo(this, TipoDeclarado(in, palavra));
      }
      // The dataset's name in front keeps fields of the same name apart: "nome" in tblcli becomes
      // "tblclinome".
      campo->SetName(std::string(d.nome) + nome);
      campo->SetFieldName(nome);
      // An unknown rule throws here, while the module is being built. Without a rule the field
      // keeps its own text.
      if (!regra.empty()) campo->OnGetText = RegraDeTexto(regra);
      // Done last, so the dataset receives a field whose name, kind and lookup are already set.
      campo->SetDataSet(ds);
    }
  }
}

}  // namespace vortaq::shell
