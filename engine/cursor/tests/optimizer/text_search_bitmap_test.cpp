// Full-text searches through the word index: every search word must be
// among a record's words, a word ending in "*" is a prefix, stop words and
// words of another column do not count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library/expression/exp_tree.h"
#include "library/keys/index_keys.h"
#include "library/text/locale_compare.h"
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace text_search_bitmap_test {

class TextSearchBitmapTest : public CursorFixture {
 protected:
  // Titulo and Resumo (strings), both in the full-text index.
  TDataCursor& Open() {
    TTableDefinition t;
    t.AddField("Titulo", ftString, 60);
    t.AddField("Resumo", ftString, 60);
    t.SetIndex(0, "", {1}, false);
    t.SetIndex(kTextIndexSlot, "", {1, 2});
    TDataCursor& c = Cursor("livros");
    c.SetExclusive(true);
    c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    return c;
  }

  // A record whose columns hold the texts, with a word key per distinct
  // word of each column, the way the word index keeps them.
  std::int32_t Add(TDataCursor& c, const std::string& Titulo, const std::string& Resumo) {
    const std::int32_t number = Append(c, [&](std::uint8_t* b) {
      c.PutField(1, b, Titulo.c_str());
      c.PutField(2, b, Resumo.c_str());
    });
    const std::vector<std::uint8_t> record = Read(c, number);
    const std::int32_t id = TDataCursor::GetRecordID(record.data());
    const std::uint8_t saved = c.IndexPos();
    c.SelectIndex(kTextIndexSlot);
    for (std::uint16_t field : {1, 2}) {
      std::set<std::string> words;
      std::istringstream in(field == 1 ? Titulo : Resumo);
      for (std::string w; in >> w;) {
        LocaleUpperCase(0, w);
        words.insert(w);
      }
      for (const std::string& w : words) {
        std::array<std::uint8_t, kKeyBufferSize> key{};
        key[0] = 1;
        WordToKey(field, key.data() + 1);
        std::memcpy(key.data() + 3, w.data(), w.size());
        IntegerToKey(id, key.data() + 64);
        c.AddKey(key.data(), number);
      }
    }
    c.SelectIndex(saved);
    return number;
  }

  std::vector<std::int32_t> Search(TDataCursor& c, std::uint16_t Field, const std::string& Text) {
    const std::uint8_t saved = c.IndexPos();
    c.SelectIndex(kTextIndexSlot);
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    bitmap.SetBits();
    c.TextSearchBitmap(bitmap, Field, static_cast<std::int32_t>(Text.size()), Text.c_str(),
                       Field == 1 ? "Titulo" : "Resumo");
    c.SelectIndex(saved);
    std::vector<std::int32_t> set;
    std::int32_t n = 0;
    while (bitmap.GetNextBitsSet(n, 1)) set.push_back(n);
    return set;
  }
};

TEST_F(TextSearchBitmapTest, EveryWordMustBeFoundPrefixesEndInAStar) {
  TDataCursor& c = Open();
  const std::int32_t r1 = Add(c, "database design basics", "tables and keys");
  const std::int32_t r2 = Add(c, "data base", "the base of data");
  const std::int32_t r3 = Add(c, "dating", "database base");
  const std::int32_t r4 = Add(c, "Base de dados", "tabelas");
  const struct {
    std::uint16_t Field;
    const char* Text;
    std::vector<std::int32_t> Records;
  } cases[] = {
      {1, "data* base", {r2}},
      {1, "base", {r2, r4}},
      {1, "BASE", {r2, r4}},
      {1, "dat*", {r1, r2, r3}},
      {1, "database", {r1}},
      {2, "data* base", {r2, r3}},
      {2, "tables keys", {r1}},
      {1, "the and of", {}},  // only stop words
      {1, "*", {}},
      {1, "basics design", {r1}},
      {1, "nada", {}},
      {2, "tab*", {r1, r4}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Search(c, k.Field, k.Text), k.Records) << k.Field << " " << k.Text;
  }
}

// A filter the word index cannot answer is evaluated record by record; the
// full-text tests then ask the cursor behind the column.
TEST_F(TextSearchBitmapTest, ARecordScanAsksTheCursorForTheWords) {
  TDataCursor& c = Open();
  const std::int32_t r1 = Add(c, "database design basics", "tables and keys");
  const std::int32_t r2 = Add(c, "data base", "the base of data");
  const std::int32_t r3 = Add(c, "dating", "database base");
  const std::int32_t r4 = Add(c, "Base de dados", "tabelas");
  const struct {
    const char* Filter;
    std::vector<std::int32_t> Records;
  } cases[] = {
      {"TEXTSEARCH('dat*' IN Titulo) = FALSE", {r4}},
      {"NOT TEXTSEARCH('base' IN Titulo)", {r1, r3}},
      {"TEXTOCCURS('base' IN Resumo) = 1", {r2, r3}},
      {"TEXTSEARCH('tab*' IN Resumo) OR Resumo = 'database base'", {r1, r3, r4}},
  };
  // The records carry only word keys: walk them in physical order.
  c.SelectIndex(kPhysicalOrderIndexPos);
  for (const auto& k : cases) {
    TFilter* filter = nullptr;
    c.AddFilter(0, k.Filter, nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    std::vector<std::int32_t> seen;
    std::vector<std::uint8_t> record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0)
      seen.push_back(TDataCursor::GetRecordNo(record.data()));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, k.Records) << k.Filter;
    c.DropFilter(filter);
  }
}

// A filter that is one TEXTSEARCH through the word index answers, record
// by record, as the search over each record's text: on random values
// written through the cursor (mixed case, accented letters, stop words,
// prefixes, words longer than a key keeps), and again while the filter
// stays active over appends, changes and deletes of the cursor.
TEST_F(TextSearchBitmapTest, IndexedSearchWalkAgreesWithTheTextSearch) {
  TTableDefinition t;
  t.AddField("Codigo", ftInteger);
  t.AddField("Titulo", ftString, 250);
  t.SetIndex(0, "", {1}, true);
  t.SetIndex(kTextIndexSlot, "", {2});
  TDataCursor& c = Cursor("textos");
  c.SetExclusive(true);
  c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
  c.SelectIndex(kPhysicalOrderIndexPos);
  const std::vector<std::string> vocabulary = {
      "data", "Data", "DATABASE", "dataset", "engine", "Engine", "motor", "the", "THE",
      "a\xE7\xE3o", "A\xC7\xC3O", "acao", "\xE9" "tico", "\xC9TICO", "etico", "don't", "e-mail",
      "x_y", "caf\xE9", "CAFE", std::string(70, 'z') + "tail", std::string(60, 'z'), "RESUME"};
  const std::vector<std::string> searches = {
      "data", "DATA*", "dat*", "database engine", "the engine", "a\xE7*", "A\xC7\xC3O", "acao",
      "\xC9TICO", "dont", "mail e", "caf*", "CAF\xC9", std::string(60, 'z'),
      std::string(70, 'z'), std::string(59, 'z') + "*", std::string(61, 'z') + "*", "x_y",
      "motor* engine* data*"};
  std::mt19937 random(3128);
  auto randomText = [&] {
    std::string value;
    for (int w = static_cast<int>(random() % 7); w > 0; --w) {
      if (!value.empty()) value += " ,.-"[random() % 4];
      value += vocabulary[random() % vocabulary.size()];
    }
    return value.substr(0, 249);
  };
  std::vector<std::uint8_t> record(c.RecordSize());
  std::int32_t codigo = 0;
  auto append = [&] {
    c.InitRecord(record.data());
    const std::string text = randomText();
    ++codigo;
    c.PutField(1, record.data(), &codigo);
    c.PutField(2, record.data(), text.c_str());
    c.AppendRecord(record.data());
  };
  for (int i = 0; i < 150; ++i) append();
  // The records whose text the search finds, in physical order.
  auto byText = [&](const std::string& Search) {
    std::vector<std::int32_t> found;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      const std::vector<std::uint8_t> bytes = Read(c, n);
      if (GetRecordStatus(bytes.data()) == kRecordFree) continue;
      const std::string value = Text(c, bytes, 2);
      TTextSearchRequest request;
      request.FieldNum = 2;
      request.FieldName = "Titulo";
      request.ValueWordBuffer = value.data();
      request.ValueWordBufferSize = static_cast<std::int32_t>(value.size());
      request.SearchWordBuffer = Search.data();
      request.SearchWordBufferSize = static_cast<std::int32_t>(Search.size());
      if (c.TextSearchByWordLists(request)) found.push_back(n);
    }
    return found;
  };
  auto walk = [&] {
    std::vector<std::int32_t> seen;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0)
      seen.push_back(TDataCursor::GetRecordNo(record.data()));
    return seen;
  };
  for (const std::string& search : searches) {
    SCOPED_TRACE(search);
    TFilter* filter = nullptr;
    const std::string text = "TEXTSEARCH('" + search + "' IN Titulo)";
    c.AddFilter(0, text.c_str(), nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    EXPECT_EQ(walk(), byText(search));
    // The cursor's own writes under the active filter: each record seen
    // gets a new text or goes, and new records come.
    c.SetToBegin();
    for (int step = 0; c.GetNextRecord(record.data()) == 0 && step < 6; ++step) {
      if (step % 3 == 2) {
        c.DeleteRecord(record.data());
      } else {
        c.GetCurrentRecord(record.data(), true);
        const std::string changed = randomText();
        c.PutField(2, record.data(), changed.c_str());
        c.ModifyRecord(record.data());
      }
    }
    for (int i = 0; i < 5; ++i) append();
    EXPECT_EQ(walk(), byText(search));
    c.DropFilter(filter);
  }
}

// TEXTSEARCH('...' IN Column) compared with a Boolean constant.
TExpToken* TextSearchCondition(TDataCursor& c, std::uint16_t Field, TExpOperator Operator,
                               bool Value) {
  auto* search = new TExpToken;
  search->TokenType = etFUNC;
  search->TokenOperator = eoTEXTSEARCH;
  search->DataType = ftBoolean;
  search->SetDataSize(2);
  auto* text = new TExpToken;
  text->TokenType = etCONST;
  text->DataType = ftString;
  text->SetDataSize(6);
  std::memcpy(text->Value(), "data*", 6);
  auto* column = new TExpToken;
  column->TokenType = etFIELD;
  column->FieldNumber = Field;
  column->FieldName.Assign(c.GetFieldDefinitionByNumber(Field)->FieldName.Str());
  column->DataType = ftString;
  search->SetArgumentExpToken(0, text);
  search->SetArgumentExpToken(1, column);
  auto* constant = new TExpToken;
  constant->TokenType = etCONST;
  constant->DataType = ftBoolean;
  constant->SetDataSize(2);
  const std::uint16_t flag = Value ? 1 : 0;
  std::memcpy(constant->Value(), &flag, 2);
  auto* node = new TExpToken;
  node->TokenType = etBINARY;
  node->TokenOperator = Operator;
  node->DataType = ftBoolean;
  node->SetDataSize(2);
  node->LeftExpToken = search;
  node->RightExpToken = constant;
  return node;
}

TEST_F(TextSearchBitmapTest, OnlyAskingForTheMatchesGoesThroughTheIndex) {
  TDataCursor& c = Open();
  const struct {
    TExpOperator Operator;
    bool Value;
    TOptimizeLevel Level;
  } cases[] = {
      {eoEQ, true, olFull}, {eoNE, false, olFull}, {eoEQ, false, olNone}, {eoNE, true, olNone}};
  for (const auto& k : cases) {
    TExpTokenTreePtr tree(TextSearchCondition(c, 1, k.Operator, k.Value));
    EXPECT_EQ(c.GetExpressionOptimizeLevel(tree.get(), true), k.Level)
        << int(k.Operator) << " " << k.Value;
    if (k.Level == olFull) {
      EXPECT_EQ(tree->OptimizeCount, 0) << "no statistics";
    }
  }
}

}  // namespace text_search_bitmap_test
}  // namespace
}  // namespace vortaq::testing
