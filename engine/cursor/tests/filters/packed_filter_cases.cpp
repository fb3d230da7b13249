// Filters from packed trees as a remote client sends them: the same
// records as the filter text, and malformed or unverifiable trees refused
// cleanly (11308 or 10051) without touching the cursor's filters. Linked
// into the filter list's test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/filter_table.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_parser.h"

namespace vortaq::testing {
namespace {

class PackedFilters : public FilterFixture {
 protected:
  TDataCursor& Items() {
    TDataCursor& c = CreateItems("itens");
    for (std::int32_t i = 1; i <= 40; ++i) {
      TItem item;
      item.Id = i;
      if (i % 5 != 0) item.Nome = "NOME" + std::to_string(i % 7);
      if (i % 3 != 0) item.Valor = i * 10;
      item.Ativo = i % 2 == 0;
      AddItem(c, item);
    }
    return c;
  }

  // What a remote client sends for Text: the tree its own cursor prepared.
  std::vector<std::uint8_t> ClientTree(TDataCursor& Client, const char* Text) {
    TFilter* handle = AddTextFilter(Client, Text);
    std::vector<std::uint8_t> bytes;
    PackExpTokenTree(handle->FilterTokens(), bytes);
    Client.DropFilter(handle);
    return bytes;
  }

  // The tree as parsed, not verified: names only, as a hostile client
  // might send it.
  static std::vector<std::uint8_t> ParsedTree(const char* Text) {
    TExpressionParser parser;
    TExpTokenTreePtr tree = parser.ParseText(Text, TParseOptions{pmAllowExtPredicates}, 1, 1);
    std::vector<std::uint8_t> bytes;
    PackExpTokenTree(tree.get(), bytes);
    return bytes;
  }

  std::vector<std::int32_t> Visible(TDataCursor& c, TFilter* Handle) {
    c.ActivateFilter(Handle);
    std::vector<std::int32_t> numbers = Selected(c.FilterBitmap());
    c.DropFilter(Handle);
    return numbers;
  }

  // The code a packed filter raises, 0 when it is taken (then dropped).
  std::uint16_t Outcome(TDataCursor& c, const std::vector<std::uint8_t>& Bytes) {
    try {
      TFilter* handle = nullptr;
      c.AddPackedFilter(Bytes.data(), static_cast<std::int32_t>(Bytes.size()), false, {}, handle);
      // A filter that was taken must also evaluate without harm.
      c.ActivateFilter(handle);
      c.DropFilter(handle);
      return 0;
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode();
    }
  }
};

TEST_F(PackedFilters, AClientsTreeSelectsWhatTheTextSelects) {
  TDataCursor& server = Items();
  TDataCursor& client = Cursor("itens");
  client.OpenCursor();
  const char* texts[] = {"Valor > 150", "Nome = 'NOME3' or Ativo", "not (Valor is null) and Id <= 20",
                         "Upper(Nome) like 'NOME1%'", "100 < Valor", "Id in (1, 2, 39)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TFilter* byText = AddTextFilter(server, text);
    const std::vector<std::int32_t> expected = Visible(server, byText);
    EXPECT_FALSE(expected.empty());
    for (const std::vector<std::uint8_t>& bytes : {ClientTree(client, text), ParsedTree(text)}) {
      TFilter* packed = nullptr;
      server.AddPackedFilter(bytes.data(), static_cast<std::int32_t>(bytes.size()), false, {}, packed);
      EXPECT_EQ(Visible(server, packed), expected);
    }
  }
  EXPECT_EQ(server.FilterCount(), 0u);
}

// Field numbers and types come from the table, never from the tree: a
// column token whose number points past the record is bound by its name;
// an unknown name, or a tree that is not Boolean, is 10051.
TEST_F(PackedFilters, ColumnsAreBoundByTheTablesDefinitions) {
  TDataCursor& server = Items();
  std::vector<std::uint8_t> bytes = ParsedTree("Valor > 150");
  // The root's left operand (the column) is the record after the root's;
  // its FieldNumber item sits after its literal and its name.
  TExpToken* tree = nullptr;
  UnpackExpTokenTree(bytes.data(), static_cast<std::int32_t>(bytes.size()), tree);
  TExpTokenTreePtr owned(tree);
  owned->LeftExpToken->FieldNumber = 999;
  owned->LeftExpToken->DataType = ftBlob;
  PackExpTokenTree(owned.get(), bytes);
  TFilter* handle = nullptr;
  server.AddPackedFilter(bytes.data(), static_cast<std::int32_t>(bytes.size()), false, {}, handle);
  TFilter* byText = AddTextFilter(server, "Valor > 150");
  const std::vector<std::int32_t> expected = Visible(server, byText);
  EXPECT_EQ(Visible(server, handle), expected);

  EXPECT_EQ(Outcome(server, ParsedTree("Desconhecido > 1")), VORTAQ_INVALIDFILTER);
  EXPECT_EQ(Outcome(server, ParsedTree("Valor + 1")), VORTAQ_INVALIDFILTER);
  EXPECT_EQ(Outcome(server, ParsedTree("Nome")), VORTAQ_INVALIDFILTER);
  EXPECT_EQ(Outcome(server, {}), VORTAQ_INVALIDFILTER);
  EXPECT_EQ(server.FilterCount(), 0u);
}

// Every prefix of a sound tree, every byte of it set to 0xFF or to 0x7F,
// and a tree deeper than the reader allows: each is refused or taken
// cleanly, and nothing is left behind.
TEST_F(PackedFilters, MalformedTreesAreRefusedCleanly) {
  TDataCursor& server = Items();
  TDataCursor& client = Cursor("itens");
  client.OpenCursor();
  const std::vector<std::uint8_t> sound = ClientTree(client, "Valor > 150 and Upper(Nome) = 'NOME3'");
  ASSERT_EQ(Outcome(server, sound), 0);
  for (std::size_t size = 1; size < sound.size(); ++size) {
    const std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(Outcome(server, cut), VORTAQ_REMOTEINVREQUEST) << size;
  }
  for (std::uint8_t value : {std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
    for (std::size_t at = 0; at < sound.size(); ++at) {
      std::vector<std::uint8_t> bad = sound;
      if (bad[at] == value) continue;
      bad[at] = value;
      const std::uint16_t code = Outcome(server, bad);
      EXPECT_TRUE(code == 0 || code == VORTAQ_REMOTEINVREQUEST || code == VORTAQ_INVALIDFILTER ||
                  code == 11949 || code == 11950)
          << "byte " << at << " code " << code;
    }
  }
  // A chain of NOTs deeper than the reader's bound.
  TExpTokenTreePtr deep;
  {
    TExpressionParser parser;
    TExpToken* node = parser.ParseText("Ativo", TParseOptions{pmAllowExtPredicates}, 1, 1).release();
    for (int i = 0; i < kMaxExpTokenTreeDepth + 5; ++i) {
      auto* up = new TExpToken;
      up->TokenType = etUNARY;
      up->TokenOperator = eoNOT;
      up->LeftExpToken = node;
      node->UpperExpToken = up;
      node = up;
    }
    deep.reset(node);
  }
  std::vector<std::uint8_t> deepBytes;
  PackExpTokenTree(deep.get(), deepBytes);
  EXPECT_EQ(Outcome(server, deepBytes), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(server.FilterCount(), 0u);
}

}  // namespace
}  // namespace vortaq::testing
