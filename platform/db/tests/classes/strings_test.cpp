// String lists: change events, update brackets, texts, sorting.
#include "db/classes/strings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "db/classes/exceptions.h"
#include "db/classes/streams.h"

namespace vortaq::db {
namespace {
namespace strings_test {

TEST(Strings, ChangeEventsAndUpdateBrackets) {
  TStringList sql;
  int changing = 0, changed = 0;
  sql.OnChanging = [&](TObject*) { ++changing; };
  sql.OnChange = [&](TObject*) { ++changed; };
  sql.Add("select *");
  sql.Add("from os");
  EXPECT_EQ(changed, 2);
  sql.BeginUpdate();
  sql.Clear();
  sql.Add("delete from os");
  sql.BeginUpdate();
  sql.Add("where numero = 1");
  sql.EndUpdate();
  EXPECT_EQ(changed, 2);
  sql.EndUpdate();
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(changing, 3);
  sql.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(sql.Count(), 4);
  EXPECT_EQ(sql.Text(), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_THROW(sql.Strings(4), EStringListError);
}

TEST(Strings, NamesValuesAndDelimitedText) {
  TStringList s;
  s.Add("Host=servidor");
  s.Add("Porta=12005");
  EXPECT_EQ(s.Values("host"), "servidor");
  s.SetValue("Porta", "12006");
  EXPECT_EQ(s.Strings(1), "Porta=12006");
  s.SetValue("Host", "");
  EXPECT_EQ(s.Count(), 1);
  s.SetCommaText("a,\"b c\",\"d\"\"e\",, f");
  ASSERT_EQ(s.Count(), 5);
  EXPECT_EQ(s.Strings(1), "b c");
  EXPECT_EQ(s.Strings(2), "d\"e");
  EXPECT_EQ(s.Strings(3), "");
  EXPECT_EQ(s.Strings(4), "f");
  EXPECT_EQ(s.CommaText(), "a,\"b c\",\"d\"\"e\",,f");
  s.Delimiter = ';';
  s.StrictDelimiter = true;
  s.SetDelimitedText("numero;nome com espaço");
  EXPECT_EQ(s.Strings(1), "nome com espaço");
}

TEST(Strings, SortedListsIgnoreCaseOfAccentedLetters) {
  TStringList s;
  s.SetSorted(true);
  s.Add("ÉRICA");
  s.Add("ana");
  s.Add("Bruno");
  EXPECT_EQ(s.Add("érica"), 2);  // already there: ignored
  EXPECT_EQ(s.Count(), 3);
  EXPECT_EQ(s.Strings(0), "ana");
  EXPECT_EQ(s.IndexOf("BRUNO"), 1);
  EXPECT_THROW(s.Insert(0, "x"), EStringListError);
  s.Duplicates = dupError;
  EXPECT_THROW(s.Add("Ana"), EStringListError);
  s.SetCaseSensitive(true);
  EXPECT_EQ(s.IndexOf("BRUNO"), -1);
}

TEST(Strings, FilesAndStreamsKeepTheBytes) {
  TStringList s;
  s.Add("Ação");
  s.Add("linha 2");
  const std::string path = ::testing::TempDir() + "strings_test.txt";
  s.SaveToFile(path);
  TStringList t;
  t.LoadFromFile(path);
  std::remove(path.c_str());
  EXPECT_TRUE(t.Equals(s));
  TMemoryStream m;
  m.WriteBuffer("\xEF\xBB\xBFx\ny", 6);
  m.SetPosition(0);
  t.LoadFromStream(m);
  EXPECT_EQ(t.Strings(0), "x");
  EXPECT_THROW(t.LoadFromFile("/nonexistent/x"), EFOpenError);
  TStringList copy;
  copy.Assign(&s);
  EXPECT_TRUE(copy.Equals(s));
}

}  // namespace strings_test
}  // namespace
}  // namespace vortaq::db
