// The table's full-text parameters as a cursor loads, changes and writes
// them on their chain of index pages, kept for the table's next cursor
// until they change, and the refusal of damaged chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/values/stored_value.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace cursor_text_params_test {

using testing::CatchEngineError;
using testing::ReadSystemFile;
using testing::WriteSystemFile;

class CursorTextParams : public testing::CursorFixture {};

TEST_F(CursorTextParams, TextParametersPersistAcrossManyPages) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  c.OpenCursor();
  EXPECT_EQ(c.TextStopWords().Count(), 22);
  TLocaleStringList words;
  for (int i = 0; i < 300; ++i) words.Add("palavra" + std::to_string(1000 + i));
  TCharSet space{}, include{};
  space.Include(' ');
  include.Include('z');
  c.SetTextIndexParams(&words, space, include);
  c.CloseCursor(false);

  TDataCursor& again = Cursor("clientes");
  again.OpenCursor();
  ASSERT_EQ(again.TextStopWords().Count(), 300);
  EXPECT_EQ(again.TextStopWords().Strings(299), "palavra1299");
  EXPECT_TRUE(again.TextSpaceChars().Contains(' '));
  EXPECT_FALSE(again.TextSpaceChars().Contains(','));
  EXPECT_TRUE(again.TextIncludeChars().Contains('z'));
  EXPECT_GE(again.PhysicalPagesUsed(), 2);

  // Shorter parameters reuse the chain's first page.
  const std::int32_t pages = again.PhysicalPagesUsed();
  again.SetTextIndexParams(nullptr, space, include);
  again.CloseCursor(false);
  TDataCursor& third = Cursor("clientes");
  third.OpenCursor();
  EXPECT_EQ(third.TextStopWords().Count(), 0);
  EXPECT_EQ(third.PhysicalPagesUsed(), pages);
}

TEST_F(CursorTextParams, ASharedCursorsParametersReachTheDisk) {
  CreateCustomers("clientes");
  TDataCursor& shared = Cursor("clientes");
  shared.OpenCursor();
  TLocaleStringList words;
  words.Add("NUNCA");
  shared.SetTextIndexParams(&words, {}, {});
  shared.CloseCursor(false);
  EXPECT_EQ(directory->DataTableCount(), 0u);  // nothing kept in memory

  TDataSession* other = NewSession();
  TDataDirectory* dir = other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
  TDataCursor& reader = Cursor("clientes", dir);
  reader.OpenCursor();
  ASSERT_EQ(reader.TextStopWords().Count(), 1);
  EXPECT_EQ(reader.TextStopWords().Strings(0), "NUNCA");
}

// A new cursor of a table held open takes the parameters the last cursor
// read, kept or read again alike, until they change: a change written by a
// cursor of this session, or by another session (whose write the change
// test finds), is what the next cursor reads.
TEST_F(CursorTextParams, KeptParametersFollowEveryChange) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept);
    TDataCursor::SetTextParamsKept(kept);
    const std::string name = kept ? "mantidos" : "relidos";
    CreateCustomers(name);
    TDataCursor& holder = Cursor(name);
    holder.OpenCursor();
    const auto words = [&](const std::vector<std::string>& List) {
      TLocaleStringList list;
      for (const std::string& w : List) list.Add(w);
      return list;
    };
    const auto read = [&]() {
      TDataCursor& c = Cursor(name);
      c.OpenCursor();
      std::vector<std::string> seen;
      for (int i = 0; i < c.TextStopWords().Count(); ++i) seen.push_back(c.TextStopWords().Strings(i));
      seen.push_back(c.TextSpaceChars().Contains('#') ? "#" : "-");
      c.CloseCursor(false);
      return seen;
    };
    // Written as a cursor writes them: at its close.
    const auto write = [&](const TLocaleStringList& List, const TCharSet& Space,
                           TDataDirectory* Directory) {
      TDataCursor& writer = Cursor(name, Directory);
      writer.OpenCursor();
      writer.SetTextIndexParams(&List, Space, {});
      writer.CloseCursor(false);
    };
    TCharSet space{};
    space.Include('#');
    write(words({"ALFA", "BETA"}), space, nullptr);
    EXPECT_EQ(read(), (std::vector<std::string>{"ALFA", "BETA", "#"}));
    EXPECT_EQ(read(), (std::vector<std::string>{"ALFA", "BETA", "#"}));
    write(words({"GAMA"}), {}, nullptr);
    EXPECT_EQ(read(), (std::vector<std::string>{"GAMA", "-"}));

    // Another session's change, found by the change test of the next read.
    TDataSession* other = NewSession();
    TDataDirectory* dir = other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
    write(words({"DELTA", "EPSILON", "ZETA"}), space, dir);
    EXPECT_EQ(read(), (std::vector<std::string>{"DELTA", "EPSILON", "ZETA", "#"}));
    holder.CloseCursor(false);
  }
  TDataCursor::SetTextParamsKept(true);
}

TEST_F(CursorTextParams, TablesWithoutAChainGetTheDefaults) {
  CreateCustomers("clientes");
  // The chain's first page forgotten in the index header.
  std::string bytes = ReadSystemFile(folder.System("clientes.idx"));
  StoreLE32(reinterpret_cast<unsigned char*>(&bytes[162 + 31 * 4]), 0);
  WriteSystemFile(folder.System("clientes.idx"), bytes);
  TDataCursor& c = Cursor("clientes");
  c.OpenCursor();
  EXPECT_EQ(c.TextStopWords().Count(), 22);
  EXPECT_TRUE(c.TextSpaceChars().Contains(','));
}

TEST_F(CursorTextParams, DamagedParameterChainsGive8965) {
  // Each case damages a chain of several pages: 300 stop words from page 1
  // on (page 1 links to page 2).
  struct Case {
    const char* what;
    std::size_t at;  // from the start of page 1
    std::uint32_t value;
    std::size_t size;
  };
  const std::size_t page1 = 0x6200;
  const Case cases[] = {
      {"negative count", page1 + 13, 0xFFFFFFFFu, 4},
      {"count beyond the chain", page1 + 13, 100000, 4},
      {"page links to itself", page1 + 7, 1, 4},
      {"chain ends early", page1 + 7, 0, 4},
      {"link beyond the file", page1 + 7, 999, 4},
      {"page of another type", page1 + 4096, 2, 1},
      {"word longer than a page", page1 + 13 + 4, 5000, 4},
  };
  int n = 0;
  for (const Case& t : cases) {
    const std::string name = "cadeia" + std::to_string(n++);
    CreateCustomers(name);
    TDataCursor& writer = Cursor(name);
    writer.OpenCursor();
    TLocaleStringList words;
    for (int i = 0; i < 300; ++i) words.Add("palavra" + std::to_string(1000 + i));
    writer.SetTextIndexParams(&words, {}, {});
    writer.CloseCursor(false);

    std::string bytes = ReadSystemFile(folder.System(name + ".idx"));
    if (t.size == 1) {
      bytes[t.at] = static_cast<char>(t.value);
    } else {
      StoreLE32(reinterpret_cast<unsigned char*>(&bytes[t.at]), t.value);
    }
    WriteSystemFile(folder.System(name + ".idx"), bytes);
    TDataCursor& c = Cursor(name);
    c.OpenCursor();
    const EVORTAQEngineError e = CatchEngineError([&] { c.GetTextIndexParams(); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_INDEXCORRUPT) << t.what;
    EXPECT_EQ(e.TableName(), name) << t.what;
    c.CloseCursor(false);
  }
}

}  // namespace cursor_text_params_test
}  // namespace
}  // namespace vortaq
