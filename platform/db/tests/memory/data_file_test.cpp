// The in-memory dataset's file: every field type and null back as saved,
// the byte layout of a small file, and damaged, truncated or hostile files,
// and definitions or keys the dataset cannot keep, refused with a clear
// error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "db/classes/streams.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "db/memory/data_file.h"

namespace vortaq::db {
namespace {
namespace data_file_test {

// Gives each test a directory of its own, made in SetUp and removed with all its files in
// TearDown, so a test can write files freely.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time out of each
    // other's files.
    dir = std::filesystem::temp_directory_path() /
          ("vq_datafile_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }

  // Builds the reference dataset: a field for each type tested, a unique index and two records,
  // one full and one almost all null. The definitions must come before CreateDataSet, so the
  // dataset passed in has to be new.
  static void Fill(TClientDataSet& ds) {
    auto& d = ds.FieldDefs();
    d.Add("texto", ftString, 10);
    d.Add("fixo", ftFixedChar, 4);
    d.Add("inteiro", ftInteger, 0, true);
    d.Add("pequeno", ftSmallint);
    d.Add("palavra", ftWord);
    d.Add("grande", ftLargeint);
    d.Add("logico", ftBoolean);
    d.Add("real", ftFloat);
    d.Add("moeda", ftCurrency);
    d.Add("decimal", ftBCD, 4);
    d.Add("data", ftDate);
    d.Add("hora", ftTime);
    d.Add("momento", ftDateTime);
    d.Add("bytes", ftBytes, 3);
    d.Add("memo", ftMemo);
    d.Add("blob", ftBlob);
    d.Add("auto", ftAutoInc);
    ds.IndexDefs().Add("por_texto", "texto;inteiro", {ixUnique});
    // Only inteiro descends, which gives the file an index whose DescFields is not empty.
    ds.IndexDefs().Items(0)->DescFields = "inteiro";
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("texto")->SetAsString("Ação é já");
    ds.FieldByName("fixo")->SetAsString("ab  ");
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
    // direct literal of that type.
    ds.FieldByName("inteiro")->SetAsInteger(-2147483647 - 1);
    ds.FieldByName("pequeno")->SetAsInteger(-32768);
    ds.FieldByName("palavra")->SetAsInteger(65535);
    // This is 2 to the power of 53, plus 1, the first whole number a double cannot hold. Passing
    // through a double on the way would bring back a value ending in 992.
    ds.FieldByName("grande")->SetAsLargeInt(9007199254740993LL);
    ds.FieldByName("logico")->SetAsBoolean(true);
    ds.FieldByName("real")->SetAsFloat(-0.1);
    ds.FieldByName("moeda")->SetAsCurrency(123456789);
    ds.FieldByName("decimal")->SetAsString("1234,5678");
    // A leap day: 1600 divides by 400, so the year has a 29 February although it ends a century.
    ds.FieldByName("data")->SetAsString("29/02/1600");
    ds.FieldByName("hora")->SetAsString("23:59:59");
    ds.FieldByName("momento")->SetAsString("30/12/1899 12:00:00");
    static_cast<TBinaryField*>(ds.FieldByName("bytes"))->SetAsBytes({0, 255, 7});
    ds.FieldByName("memo")->SetAsString("linha 1\r\nlinha 2 ç");
    // Zero bytes at both ends and an explicit length show that the content is kept by length, not
    // up to a terminator.
    static_cast<TBlobField*>(ds.FieldByName("blob"))->SetAsBytes(std::string("\0\xff\0", 3));
    ds.Post();
    ds.Append();  // every field null but the required one and the counter
    ds.FieldByName("inteiro")->SetAsInteger(0);
    ds.Post();
  }

  std::filesystem::path dir;
};

// Turns the records into text, one line each, so that two datasets can be compared in one step. It
// leaves the cursor at the end, so callers go back with First before reading fields.
std::string Snapshot(TClientDataSet& ds) {
  std::string s;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < ds.FieldCount(); ++i) {
      TField* f = ds.Fields()[i];
      // Nulls get a mark of their own, since an empty string would otherwise look the same.
      s += f->FieldName() + "=" + (f->IsNull() ? "<null>" : f->AsString()) + ";";
    }
    s += "\n";
  }
  return s;
}

TEST_F(DataFileTest, EveryTypeAndNullComesBackAsSaved) {
  TClientDataSet saved(nullptr);
  Fill(saved);
  const std::string before = Snapshot(saved);
  saved.SaveToFile(Path("dados.xml"));
  // A finished save must leave no .tmp file beside the result.
  EXPECT_FALSE(std::filesystem::exists(Path("dados.xml.tmp")));

  TClientDataSet loaded(nullptr);
  // Loading also creates the fields and opens the dataset; no CreateDataSet is needed.
  loaded.LoadFromFile(Path("dados.xml"));
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(Snapshot(loaded), before);
  loaded.First();
  EXPECT_EQ(loaded.FieldByName("texto")->AsString(), "Ação é já");
  EXPECT_EQ(loaded.FieldByName("fixo")->AsString(), "ab  ");
  EXPECT_EQ(loaded.FieldByName("grande")->AsLargeInt(), 9007199254740993LL);
  EXPECT_EQ(loaded.FieldByName("decimal")->AsString(), "1234,5678");
  EXPECT_EQ(loaded.FieldByName("data")->AsString(), "29/02/1600");
  EXPECT_EQ(loaded.FieldByName("memo")->AsString(), "linha 1\r\nlinha 2 ç");
  EXPECT_EQ(static_cast<TBlobField*>(loaded.FieldByName("blob"))->AsBytes(),
            std::string("\0\xff\0", 3));
  loaded.Next();
  EXPECT_TRUE(loaded.FieldByName("texto")->IsNull());
  EXPECT_TRUE(loaded.FieldByName("memo")->IsNull());
  // The counter value is stored with the record: the second record was numbered 2 when it was
  // posted.
  EXPECT_EQ(loaded.FieldByName("auto")->AsInteger(), 2);
  EXPECT_EQ(loaded.FieldDefs().Find("inteiro")->Required(), true);
  EXPECT_EQ(loaded.FieldDefs().Find("decimal")->Size(), 4);
  ASSERT_EQ(loaded.IndexDefs().Count(), 1);
  EXPECT_EQ(loaded.IndexDefs().Items(0)->DescFields, "inteiro");
  EXPECT_TRUE(loaded.IndexDefs().Items(0)->Options.Contains(ixUnique));
  loaded.Append();
  // The required field has to be set, or Post would be refused for a reason unrelated to the
  // counter.
  loaded.FieldByName("inteiro")->SetAsInteger(5);
  loaded.Post();
  EXPECT_EQ(loaded.FieldByName("auto")->AsInteger(), 3);  // the counter goes on

  // Saving again gives the same bytes.
  TClientDataSet again(nullptr);
  // A new dataset is loaded for this because the other one has gained a third record.
  again.LoadFromFile(Path("dados.xml"));
  again.SaveToFile(Path("de_novo.xml"));
  TMemoryStream a, b;
  a.LoadFromFile(Path("dados.xml"));
  b.LoadFromFile(Path("de_novo.xml"));
  // Equality here means that nothing that changes between saves, such as a time, goes into the
  // file.
  EXPECT_EQ(a.Bytes(), b.Bytes());
}

TEST_F(DataFileTest, PersistentFieldsBindByNameOnLoad) {
  TClientDataSet saved(nullptr);
  Fill(saved);
  saved.SaveToFile(Path("dados.xml"));
  TClientDataSet loaded(nullptr);
  auto* texto = new TStringField(&loaded);
  texto->SetSize(3);  // shorter than saved: cut
  texto->SetFieldName("texto");
  texto->SetDataSet(&loaded);
  loaded.LoadFromFile(Path("dados.xml"));
  // Only the attached field exists; the other saved columns get no field of their own.
  EXPECT_EQ(loaded.FieldCount(), 1);
  loaded.First();
  // Three characters are kept, which are five bytes in UTF-8, so the cut never splits a letter.
  EXPECT_EQ(texto->AsString(), "Açã");
}

TEST_F(DataFileTest, TheLayoutIsAsDocumented) {
  TDataFileContents c;
  c.Fields.push_back({"id", ftInteger, 0, 0, {faRequired}});
  c.Indexes.push_back({"pk", "id", "", "", {ixPrimary}});
  // Rows carry values as raw bytes: the number 5 is four bytes, lowest first. A row without a
  // value is a null.
  c.Rows.push_back({std::string("\x05\x00\x00\x00", 4)});
  c.Rows.push_back({std::nullopt});
  const std::string bytes = WriteDataFile(c);
  // Numbers are stored lowest byte first, and each name follows its length in two bytes. The index
  // entry ends with two empty texts, four zero bytes in all. A value is a flag of 1, a four-byte
  // length and its bytes, while a null is a single 0. The pieces are given with explicit lengths
  // because of the zeros inside them. Together they make 61 bytes, and the checksum brings the
  // file to 65.
  const std::string body =
      std::string("VQMEMDS1", 8) + std::string("\x01\x00\x00\x00", 4) +  // version
      std::string("\x01\x00\x00\x00", 4) +                               // one field
      std::string("\x02\x00id", 4) + std::string("\x03", 1) + std::string("\x00\x00\x00\x00", 4) +
      std::string("\x00\x00\x00\x00", 4) + std::string("\x01", 1) +  // required
      std::string("\x01\x00\x00\x00", 4) +                           // one index
      std::string("\x02\x00pk\x02\x00id\x00\x00\x00\x00", 12) +
      std::string("\x01", 1) +              // ixPrimary
      std::string("\x02\x00\x00\x00", 4) +  // two records
      std::string("\x01\x04\x00\x00\x00\x05\x00\x00\x00", 9) + std::string("\x00", 1);
  // Checked with ASSERT because the comparisons below cut the text at this size.
  ASSERT_EQ(bytes.size(), body.size() + 4);
  EXPECT_EQ(bytes.substr(0, body.size()), body);
  // The checksum covers everything before it and is itself stored lowest byte first.
  const std::uint32_t crc = DataFileCrc32(body);
  EXPECT_EQ(bytes.substr(body.size()),
            std::string({static_cast<char>(crc), static_cast<char>(crc >> 8),
                         static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)}));
  EXPECT_EQ(DataFileCrc32("123456789"), 0xCBF43926u);  // the standard check value
}

// Gives back the message, so a test can compare the whole text, file name included. Only
// EDatabaseError is turned into text.
std::string Error(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "no error";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes from being translated, and truncation matters because the loops
  // write the same path again with shorter contents. The stream closes on return, so the file is
  // complete before it is loaded.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Loads path into a fresh dataset: "" when it loads, else the message.
std::string LoadError(const std::string& path) {
  // A new dataset for each attempt, so that no earlier load can affect this one.
  TClientDataSet ds(nullptr);
  try {
    ds.LoadFromFile(path);
  } catch (const EDatabaseError& e) {
    // Checked here so that every refused file also proves that the dataset was left closed.
    EXPECT_FALSE(ds.Active());
    return e.what();
  }
  return "";
}

TEST_F(DataFileTest, TruncatedAndDamagedFilesAreRefused) {
  TClientDataSet saved(nullptr);
  Fill(saved);
  saved.SaveToFile(Path("dados.xml"));
  TMemoryStream m;
  m.LoadFromFile(Path("dados.xml"));
  const std::string good = m.DataString();
  const std::string path = Path("ruim.xml");
  const std::string prefix = "'" + path + "' is not a valid dataset file: ";
  // Tries each length from 0 up to one byte short, so the file is cut inside every part of the
  // layout.
  for (std::size_t n = 0; n < good.size(); ++n) {
    WriteFile(path, good.substr(0, n));
    const std::string e = LoadError(path);
    // The reason after the prefix depends on where the cut falls, so just the start of the message
    // is compared. ASSERT stops at the first failure instead of reporting one for each length.
    ASSERT_EQ(e.rfind(prefix, 0), 0u) << "length " << n << ": " << e;
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    // Flips a single bit. A CRC notices any change of one bit, and a change within the stored
    // checksum makes it disagree with the contents.
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    WriteFile(path, bad);
    ASSERT_EQ(LoadError(path).rfind(prefix, 0), 0u) << "byte " << i;
  }
  // An extra byte at the end is refused too; the contents must fill the file exactly.
  WriteFile(path, good + "x");
  EXPECT_EQ(LoadError(path).rfind(prefix, 0), 0u);
  WriteFile(path, "");
  EXPECT_EQ(LoadError(path), prefix + "the file is truncated");
  // The right mark with version 2. The last four bytes are zeros and not a computed checksum, yet
  // the message names the version, so that is judged first.
  WriteFile(path, std::string("VQMEMDS1\x02\x00\x00\x00", 12) + std::string(8, '\0'));
  EXPECT_EQ(LoadError(path), prefix + "unsupported version");
  // Forty bytes are enough not to count as truncated, so the unknown mark is what gets reported.
  WriteFile(path, std::string(40, 'x'));
  EXPECT_EQ(LoadError(path), prefix + "unknown format");
  // A file that cannot be opened raises EFOpenError instead of the message about its format.
  EXPECT_THROW(TClientDataSet(nullptr).LoadFromFile(Path("nao_existe.xml")), EFOpenError);
}

// Files whose checksum is right but whose contents lie: never read past the
// end, never allocate what the file does not hold.
TEST_F(DataFileTest, HostileContentsWithAValidChecksumAreRefused) {
  // Appends the checksum in the order the layout uses. Without it these files would be refused for
  // their checksum before the checks under test were reached.
  auto sealed = [](std::string body) {
    const std::uint32_t crc = DataFileCrc32(body);
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(crc >> (8 * i)));
    return body;
  };
  const std::string head = std::string("VQMEMDS1\x01\x00\x00\x00", 12);
  // One integer field named "id", of type 3 as in the layout test, with sizes and attributes of
  // zero: 14 bytes in all.
  const std::string field = std::string("\x02\x00id\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
  struct Case {
    const char* what;
    std::string body;
    const char* reason;
  };
  // The four zeros after the field mean no indexes. The record count of 2147483647 has no data
  // behind it, and the value length of 4294967295 is followed by no bytes, so both end as
  // truncated. An integer with a length of 2 fails because it needs 4 bytes, and a null flag of 7
  // is neither 0 nor 1.
  const Case cases[] = {
      {"no fields", head + std::string("\0\0\0\0", 4), "bad number of fields"},
      {"huge field count", head + std::string("\xff\xff\xff\xff", 4), "bad number of fields"},
      {"unknown type", head + std::string("\x01\0\0\0\x01\0x\xEE\0\0\0\0\0\0\0\0\0", 17),
       "bad field type"},
      {"negative size", head + std::string("\x01\0\0\0\x01\0x\x01\xff\xff\xff\xff\0\0\0\0\0", 17),
       "bad field size"},
      {"huge record count",
       head + std::string("\x01\0\0\0", 4) + field + std::string("\0\0\0\0\xff\xff\xff\x7f", 8),
       "the file is truncated"},
      {"value longer than the file",
       head + std::string("\x01\0\0\0", 4) + field +
           std::string("\0\0\0\0\x01\0\0\0\x01\xff\xff\xff\xff", 13),
       "the file is truncated"},
      {"value of the wrong size",
       head + std::string("\x01\0\0\0", 4) + field +
           std::string("\0\0\0\0\x01\0\0\0\x01\x02\0\0\0ab", 15),
       "a value of field 'id' has the wrong size"},
      {"bad null flag",
       head + std::string("\x01\0\0\0", 4) + field + std::string("\0\0\0\0\x01\0\0\0\x07", 9),
       "bad null flag"},
  };
  const std::string path = Path("hostil.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, sealed(c.body));
    EXPECT_EQ(LoadError(path), "'" + path + "' is not a valid dataset file: " + c.reason);
  }
  // Random changes, resealed: loaded or refused, nothing else.
  TClientDataSet saved(nullptr);
  Fill(saved);
  saved.SaveToFile(Path("dados.xml"));
  TMemoryStream m;
  m.LoadFromFile(Path("dados.xml"));
  const std::string good = m.DataString();
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    // The old checksum is cut off before the changes, so they fall on the contents, and a new one
    // is added afterwards.
    std::string body = good.substr(0, good.size() - 4);
    const int changes = 1 + static_cast<int>(rng() % 4);
    // The same place can be drawn twice, or a byte replaced by itself, so a few of the files may
    // still be good.
    for (int k = 0; k < changes; ++k) body[rng() % body.size()] = static_cast<char>(rng());
    // Either outcome will do. An exception of another type would fail the test, and LoadError
    // still checks that a refused load leaves the dataset closed.
    WriteFile(path, sealed(body));
    (void)LoadError(path);
  }
}

// Definitions the dataset cannot keep, and records that break a unique
// index: refused with the file's name and the field or index, and the
// dataset is left as it was: untouched when the definitions are at fault,
// closed without records (and with its own definitions) when the records
// are found wrong while opening.
TEST_F(DataFileTest, DefinitionsAndKeysThatCannotBeLoadedAreRefused) {
  auto field = [](const char* name, TFieldType type, int size = 0) {
    return TDataFileField{name, type, size, 0, {}};
  };
  auto index = [](const char* name, const char* fields, TIndexOptions options = {}) {
    return TDataFileIndex{name, fields, "", "", options};
  };
  // Copies the four bytes as they lie in memory, which is the file's order on a little-endian
  // machine.
  auto integer = [](std::int32_t v) {
    return std::optional<std::string>(std::string(reinterpret_cast<const char*>(&v), 4));
  };
  auto text = [](const char* v) { return std::optional<std::string>(v); };
  struct Case {
    const char* what;
    TDataFileContents contents;
    std::string reason;
    bool untouched;  // refused before the dataset is touched
  };
  // The rows are chosen for the key cases: id repeats in records 1 and 3, while nome repeats in
  // records 2 and 3 only when case is ignored.
  TDataFileContents base;
  base.Fields = {field("id", ftInteger), field("nome", ftString, 10), field("obs", ftMemo)};
  base.Rows = {{integer(1), text("a"), std::nullopt},
               {integer(2), text("b"), std::nullopt},
               {integer(1), text("B"), std::nullopt}};
  // Works on a copy of the base, so each case differs from a loadable file by its own change
  // alone.
  auto with = [&](std::function<void(TDataFileContents&)> change) {
    TDataFileContents c = base;
    change(c);
    return c;
  };
  // Names of fields and indexes clash even when they differ only in case, and the message shows
  // the second one as written. Records are counted from one in the messages about keys.
  const Case cases[] = {
      {"duplicate field", with([&](auto& c) { c.Fields[1].Name = "ID"; }),
       "duplicate field name 'ID'", true},
      {"duplicate index", with([&](auto& c) {
         c.Indexes = {index("por_id", "id"), index("POR_ID", "nome")};
       }),
       "duplicate index name 'POR_ID'", true},
      {"index without fields", with([&](auto& c) { c.Indexes = {index("vazio", " ; ")}; }),
       "index 'vazio' has no fields", true},
      {"index on an unknown field",
       with([&](auto& c) { c.Indexes = {index("por_nada", "id;nada")}; }),
       "index 'por_nada' names the unknown field 'nada'", true},
      {"descending field unknown", with([&](auto& c) {
         c.Indexes = {index("por_id", "id")};
         // The extra lists of an index are checked against the fields as well, not just its main
         // list.
         c.Indexes[0].DescFields = "idd";
       }),
       "index 'por_id' names the unknown field 'idd'", true},
      {"case-insensitive field unknown", with([&](auto& c) {
         c.Indexes = {index("por_nome", "nome")};
         c.Indexes[0].CaseInsFields = "nomes";
       }),
       "index 'por_nome' names the unknown field 'nomes'", true},
      {"index on a BLOB", with([&](auto& c) { c.Indexes = {index("por_obs", "id;obs")}; }),
       "index 'por_obs' cannot order by the BLOB field 'obs'", true},
      {"expression index",
       with([&](auto& c) { c.Indexes = {index("expr", "id", {ixExpression})}; }),
       "index 'expr' is an expression index, which an in-memory dataset cannot keep", true},
      {"unique key repeated", with([&](auto& c) { c.Indexes = {index("pk", "id", {ixUnique})}; }),
       "the unique index 'pk' holds the key of record 1 again in record 3", false},
      {"primary key repeated", with([&](auto& c) {
         // ixPrimary is enough to demand unique keys, without ixUnique. Ignoring case makes "b"
         // and "B" the same key.
         c.Indexes = {index("por_nome", "nome", {ixPrimary, ixCaseInsensitive})};
       }),
       "the unique index 'por_nome' holds the key of record 2 again in record 3", false},
  };
  const std::string path = Path("definicoes.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, WriteDataFile(c.contents));
    // A dataset open on records of its own.
    TClientDataSet ds(nullptr);
    ds.FieldDefs().Add("codigo", ftInteger);
    ds.IndexDefs().Add("por_codigo", "codigo", {ixUnique});
    ds.CreateDataSet();
    ds.AppendRecord({Variant(7)});
    EXPECT_EQ(Error([&] { ds.LoadFromFile(path); }),
              "'" + path + "' is not a valid dataset file: " + c.reason);
    // The definitions must be the dataset's own in both outcomes, and the count is asserted before
    // the first item is read.
    ASSERT_EQ(ds.FieldDefs().Count(), 1);
    EXPECT_EQ(ds.FieldDefs().Items(0)->Name(), "codigo");
    ASSERT_EQ(ds.IndexDefs().Count(), 1);
    EXPECT_EQ(ds.IndexDefs().Items(0)->Name(), "por_codigo");
    // Faulty definitions are found before anything is closed, so the record with 7 is still there.
    // Repeated keys come to light while the records are being opened, when the old records are
    // already gone.
    if (c.untouched) {
      ASSERT_TRUE(ds.Active());
      EXPECT_EQ(ds.RecordCount(), 1);
      EXPECT_EQ(ds.FieldByName("codigo")->AsInteger(), 7);
    } else {
      EXPECT_FALSE(ds.Active());
      // The fields had been made automatically, so they go when the dataset closes.
      EXPECT_EQ(ds.FieldCount(), 0);
      ds.CreateDataSet();  // its own definitions, empty
      EXPECT_TRUE(ds.IsEmpty());
      EXPECT_EQ(ds.FieldByName("codigo")->DataType(), ftInteger);
    }
    // A fresh dataset stays closed and empty.
    TClientDataSet fresh(nullptr);
    // A dataset with nothing of its own must not keep the definitions from the refused file,
    // whichever stage refused it.
    EXPECT_THROW(fresh.LoadFromFile(path), EDatabaseError);
    EXPECT_FALSE(fresh.Active());
    EXPECT_EQ(fresh.FieldDefs().Count(), 0);
    EXPECT_EQ(fresh.IndexDefs().Count(), 0);
    EXPECT_EQ(fresh.FieldCount(), 0);
  }
  // Keys that repeat only once cut to a shorter persistent field.
  TDataFileContents cut = base;
  // "abcd" and "abce" differ in the fourth character alone: distinct in full, both "abc" when cut
  // to three.
  cut.Rows = {{integer(1), text("abcd"), std::nullopt}, {integer(2), text("abce"), std::nullopt}};
  cut.Indexes = {index("por_nome", "nome", {ixUnique})};
  WriteFile(path, WriteDataFile(cut));
  TClientDataSet whole(nullptr);
  // The file itself is good, so the refusal below comes from the shorter field and not from the
  // contents.
  whole.LoadFromFile(path);
  EXPECT_EQ(whole.RecordCount(), 2);
  TClientDataSet shorter(nullptr);
  auto* nome = new TStringField(&shorter);
  nome->SetSize(3);
  nome->SetFieldName("nome");
  nome->SetDataSet(&shorter);
  // Uniqueness is judged on the values as the dataset holds them, after the cut.
  EXPECT_EQ(Error([&] { shorter.LoadFromFile(path); }),
            "'" + path +
                "' is not a valid dataset file: the unique index 'por_nome' holds the key of "
                "record 1 again in record 2");
  EXPECT_FALSE(shorter.Active());
  // The definitions read from the file are taken back even though the fault appeared only while
  // opening.
  EXPECT_EQ(shorter.FieldDefs().Count(), 0);
  EXPECT_EQ(shorter.FieldCount(), 1);  // its persistent field stays
}

}  // namespace data_file_test
}  // namespace
}  // namespace vortaq::db
