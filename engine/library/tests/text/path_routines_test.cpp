/*
 * Checks the helpers that take file and table names apart: extensions, leading and trailing
 * backslashes, and the parts of a path. The inputs are plain texts, most of them in tables of a
 * name and its expected result. The fixture runs each test under the same user locale and restores
 * the default afterwards.
 */
#include "library/text/path_routines.h"

#include <gtest/gtest.h>

#include "library/text/locale.h"

namespace vortaq {
namespace {
namespace path_routines_test {

class PathRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserLocaleID(1046); }
  void TearDown() override { SetUserLocaleID(kDefaultUserLocaleID); }
};

TEST_F(PathRoutinesTest, StripFileExt) {
  struct Case {
    const char* name;
    const char* ext;
    const char* want;
  };
  // Only a dot after the last backslash starts an extension, so "data.dir" has none to lose. A
  // given ext is removed when it matches, case ignored; an empty one removes whatever extension is
  // there, but just the last, so "a.b.c" gives "a.b".
  const Case cases[] = {
      {"C:\\data.dir\\table", ".dat", "C:\\data.dir\\table"},
      {"C:\\data.dir\\table", "", "C:\\data.dir\\table"},
      {"table.DAT", ".dat", "table"},
      {"table.idx", ".dat", "table.idx"},
      {"table.idx", "", "table"},
      {"c:\\x\\table.dat", ".DAT", "c:\\x\\table"},
      {"table", "", "table"},
      {"a.b.c", "", "a.b"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripFileExt(c.name, c.ext), c.want) << c.name;
}

TEST_F(PathRoutinesTest, ReplaceFileExt) {
  struct Case {
    const char* name;
    const char* want;
  };
  // An extension other than the old one is kept and the new one goes behind it. Blanks at both
  // ends are dropped. In "c:.dat" nothing stands between the drive and the dot, yet ".dat" is
  // still replaced.
  const Case cases[] = {
      {"customer", "customer.idx"},
      {"customer.dat", "customer.idx"},
      {"customer.DAT", "customer.idx"},
      {"customer.x", "customer.x.idx"},
      {"  customer.dat  ", "customer.idx"},
      {"c:\\db.old\\customer", "c:\\db.old\\customer.idx"},
      {"c:.dat", "c:.idx"},
      {"c:x.y\\z", "c:x.y\\z.idx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceFileExt(c.name, ".dat", ".idx"), c.want) << c.name;
}

TEST_F(PathRoutinesTest, Backslashes) {
  EXPECT_EQ(SlashesToBackslashes("a/b\\c/"), "a\\b\\c\\");
  // An empty or blank name must stay empty, since a lone backslash would name the root directory.
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("  "), "");
  EXPECT_EQ(AddTrailingBackslash(" c:\\data "), "c:\\data\\");
  EXPECT_EQ(AddTrailingBackslash("c:\\data\\"), "c:\\data\\");
  // The singular functions take off one backslash and the plural ones the whole run. Blanks go
  // first, or the one at the end would hide the backslash.
  EXPECT_EQ(RemoveTrailingBackslash(" a\\\\ "), "a\\");
  EXPECT_EQ(RemoveLeadingBackslash("\\\\a"), "\\a");
  EXPECT_EQ(RemoveTrailingBackslashes("a\\\\\\"), "a");
  EXPECT_EQ(RemoveLeadingBackslashes(" \\\\a\\"), "a\\");
  EXPECT_EQ(RemoveLeadingBackslashes("\\\\"), "");
  EXPECT_EQ(TrimBackslashes("\\\\a\\b\\\\"), "a\\b");
}

TEST_F(PathRoutinesTest, NamesOfDatabasesAndTables) {
  EXPECT_FALSE(IsPathName("data"));
  EXPECT_TRUE(IsPathName("c:data"));
  EXPECT_TRUE(IsPathName(".\\data"));
  EXPECT_TRUE(IsMemoryDirectory("\\memory\\"));
  EXPECT_TRUE(IsMemoryDirectory(" MEMORY "));
  EXPECT_FALSE(IsMemoryDirectory("memory2"));
  // The word must be the whole name, not the last part of a path.
  EXPECT_FALSE(IsMemoryDirectory("\\data\\memory"));
  EXPECT_EQ(ExtractTableName("c:\\db\\Clientes.dat", ".dat"), "Clientes");
  EXPECT_EQ(ExtractTableName("c:Clientes.DAT", ".dat"), "Clientes");
  // Only the given extension is cut, so ".idx" stays in the name.
  EXPECT_EQ(ExtractTableName("Clientes.idx", ".dat"), "Clientes.idx");
  EXPECT_EQ(ExtractTableName("c:\\db\\", ".dat"), "");
}

}  // namespace path_routines_test
}  // namespace
}  // namespace vortaq
