// A small table for filter tests and the records to fill it: Id (integer,
// unique primary key), Nome (string of 20, may be blank), Valor (integer,
// may be blank), Ativo (Boolean), Descricao (string of 30, may be blank);
// indexes "PorNome" on Nome and "PorValor" on Valor (descending when asked).
// Records are added through the cursor's own writes; a record freed or
// rewritten in its slot directly has its keys taken out of (and put back
// into) every index, so that filters answered through the indexes agree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cursor/filters/filter.h"
#include "support/cursor_fixture.h"

namespace vortaq::testing {

struct TItem {
  std::int32_t Id = 0;
  std::optional<std::string> Nome;
  std::optional<std::int32_t> Valor;
  bool Ativo = false;
  std::optional<std::string> Descricao;
};

class FilterFixture : public CursorFixture {
 protected:
  enum : std::uint16_t { kId = 1, kNome = 2, kValor = 3, kAtivo = 4, kDescricao = 5 };

  // Creates the table and opens a cursor on it (shared unless Exclusive).
  TDataCursor& CreateItems(const std::string& TableName, TLocaleID Locale = 0,
                           bool DescendingValor = false, bool Exclusive = false) {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, 20);
    t.AddField("Valor", ftInteger);
    t.AddField("Ativo", ftBoolean);
    t.AddField("Descricao", ftString, 30);
    t.SetIndex(0, "", {kId}, true);
    t.SetIndex(1, "PorNome", {kNome});
    TIndexDefinition& valor = t.SetIndex(2, "PorValor", {kValor});
    if (DescendingValor) {
      valor.KeyDescending = 1;
      valor.KeyDescendingFields.Descending[0] = 1;
    }
    TCreateTableParams params;
    params.LocaleID = Locale;
    TDataCursor& maker = Cursor(TableName);
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 2, t.IndexList(), false);
    TDataCursor& c = Cursor(TableName);
    c.SetExclusive(Exclusive);
    c.OpenCursor();
    return c;
  }

  static void FillItem(TDataCursor& c, std::uint8_t* Buffer, const TItem& Item) {
    c.PutField(kId, Buffer, &Item.Id);
    c.PutField(kNome, Buffer, Item.Nome ? Item.Nome->c_str() : nullptr);
    c.PutField(kValor, Buffer, Item.Valor ? &*Item.Valor : nullptr);
    const std::uint16_t ativo = Item.Ativo ? 1 : 0;
    c.PutField(kAtivo, Buffer, &ativo);
    c.PutField(kDescricao, Buffer, Item.Descricao ? Item.Descricao->c_str() : nullptr);
  }

  // Appends through the cursor's own write (indexes kept); the slot's
  // number.
  std::int32_t AddItem(TDataCursor& c, const TItem& Item) {
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    FillItem(c, record.data(), Item);
    c.AppendRecord(record.data());
    return GetRecordNo(record.data());
  }

  // Frees a record's slot directly, its keys first taken out of every
  // index.
  void DeleteItem(TDataCursor& c, std::int32_t Number);

  // Puts the keys of Record (the image of slot Number) into every index,
  // or takes them out.
  void IndexItem(TDataCursor& c, std::int32_t Number, const std::vector<std::uint8_t>& Record,
                 bool Add);

  TFilter* AddTextFilter(TDataCursor& c, const char* Text, TAddFilterOptions Options = {}) {
    TFilter* handle = nullptr;
    c.AddFilter(0, Text, nullptr, nullptr, Options, handle);
    return handle;
  }

  // The records a bitmap selects, in ascending order.
  static std::vector<std::int32_t> Selected(const TRecordsBitmap& Bitmap) {
    std::vector<std::int32_t> numbers;
    std::int32_t n = 0;
    while (Bitmap.GetNextBitsSet(n, 1)) numbers.push_back(n);
    return numbers;
  }
};

}  // namespace vortaq::testing
