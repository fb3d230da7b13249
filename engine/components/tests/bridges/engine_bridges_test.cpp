// The engine component's hooks: a zlib compressor pair whose stored blocks
// Python's zlib inflates, custom functions (UPPER2 against Python's
// upper(), the result conversions and the 512-character cut), triggers
// over record views and the error handlers' fail, abort and retry.
#include "components/bridges/engine_bridges.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/queries/vortaq_query.h"
#include "components/records/vortaq_record.h"
#include "components/sessions/vortaq_session.h"
#include "components/types/vortaq_string_list.h"
#include "core/engine/data_engine.h"
#include "db/classes/streams.h"
#include "db/fields/binary_fields.h"
#include "db/fields/field.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace engine_bridges_test {

using testing::DataSetTest;
using testing::EngineErrorOf;
using testing::ErrorOf;
using testing::TTableDataSet;

// The lines a shell command prints.
std::vector<std::string> CommandLines(const std::string& Command) {
  // Gives an empty list if the command cannot be started. The exit status is not examined, so a
  // failing script shows up as missing lines in the caller's comparison.
  std::vector<std::string> lines;
  FILE* pipe = popen(Command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  // An int and not a char, so that EOF stays distinct from a byte of value 255.
  int c = 0;
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // Keeps a last line that has no line break at its end.
  if (!line.empty()) lines.push_back(line);
  pclose(pipe);
  return lines;
}

// Two lower-case digits a byte, the form Python's bytes.hex() prints: a line feed becomes "0a".
// Reading the bytes as unsigned char keeps the shifted index between 0 and 15.
std::string Hex(const std::string& Bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char c : Bytes) {
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
  }
  return text;
}

// Gives each test a table cli with two rows, codigo 1 with v 10 and codigo 2 with v 20, both
// without a foto. The expected columns in the trigger and error tests are built on these numbers.
class Bridges : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, nome VARCHAR(30), v INTEGER, foto BLOB, "
        "PRIMARY KEY (codigo))");
    Sql("INSERT INTO cli VALUES (1, 'ana', 10, NULL)");
    Sql("INSERT INTO cli VALUES (2, 'bruno', 20, NULL)");
  }

  // Field counts from 1 in the order of CREATE TABLE, so 1 is codigo and 3 is v. The values are
  // read through the database handle and not through the dataset under test.
  std::vector<std::int32_t> Column(std::uint16_t Field) {
    return testing::IntegerColumn(*database->Handle(), "cli", Field);
  }

  // The table positioned on the row whose codigo is Codigo.
  std::unique_ptr<TTableDataSet> OnRow(int Codigo) {
    // If no row has this codigo the loop stops at the end of the table, so callers must ask for a
    // row that exists.
    auto table = Table("cli");
    table->Open();
    while (!table->Eof() && table->FieldByName("codigo")->AsInteger() != Codigo) table->Next();
    return table;
  }
};

// --- Compression ------------------------------------------------------------------------

struct ZlibPair {
  // The installed handlers hold a reference to this object, so it has to outlive their last call.
  // lastStored keeps just the most recent compressed block.
  int compressed = 0;
  int expanded = 0;
  std::string lastStored;
};

void InstallZlib(TVORTAQEngine& Engine, ZlibPair& Counts) {
  Engine.SetOnCompress([&Counts](db::TObject*, const void* In, std::uint32_t InBytes,
                                 std::uint8_t Level, void*& Out, std::uint32_t& OutBytes) {
    // compressBound gives the worst-case size for this input, so compress2 cannot run out of room.
    // Afterwards size holds the length really used, and that is what goes out as OutBytes.
    uLongf size = compressBound(InBytes);
    Out = std::malloc(size);
    // Level 0 is mapped to zlib's default, because to zlib itself 0 would mean storing without
    // compression. A failed assertion returns from this handler only, before OutBytes is set.
    ASSERT_EQ(compress2(static_cast<Bytef*>(Out), &size, static_cast<const Bytef*>(In), InBytes,
                        Level == 0 ? Z_DEFAULT_COMPRESSION : Level),
              Z_OK);
    OutBytes = static_cast<std::uint32_t>(size);
    Counts.lastStored.assign(static_cast<const char*>(Out), size);
    ++Counts.compressed;
  });
  Engine.SetOnDecompress([&Counts](db::TObject*, const void* In, std::uint32_t InBytes, void*& Out,
                                   std::uint32_t& OutBytes) {
    // The zeroed structure makes zlib use its own allocation functions.
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    std::string out;
    char chunk[4096];
    z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(In));
    z.avail_in = InBytes;
    int rc = Z_OK;
    // The expanded size is not known beforehand, so the output is collected in pieces of 4096
    // bytes: 10000 bytes arrive as 4096, 4096 and 1808. The loop ends at the end of the stream or
    // on an error, which a truncated input also produces.
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(chunk, sizeof chunk - z.avail_out);
    }
    // Released before the result is asserted, since a failed assertion leaves the handler at once.
    inflateEnd(&z);
    ASSERT_EQ(rc, Z_STREAM_END);
    // The extra byte keeps the request above zero for an empty value, as malloc(0) may return
    // null. OutBytes still reports the real size.
    Out = std::malloc(out.size() + 1);
    std::memcpy(Out, out.data(), out.size());
    OutBytes = static_cast<std::uint32_t>(out.size());
    ++Counts.expanded;
  });
}

TEST_F(Bridges, ClearingACryptoOrCompressionHandlerRemovesTheEngineHook) {
  // The test looks at the engine's own callbacks, because a component that merely forgot its
  // handler could still leave the engine calling into it.
  TDataEngine& engine = *Engine().Handle();
  ZlibPair counts;
  InstallZlib(Engine(), counts);
  EXPECT_NE(engine.CompressCallback(), nullptr);
  EXPECT_NE(engine.DecompressCallback(), nullptr);
  Engine().SetOnCompress(nullptr);
  EXPECT_EQ(engine.CompressCallback(), nullptr);
  // Installs both again, so that the second half starts from a complete pair and clears the two
  // one after the other.
  InstallZlib(Engine(), counts);
  EXPECT_NE(engine.CompressCallback(), nullptr);
  Engine().SetOnCompress(nullptr);
  Engine().SetOnDecompress(nullptr);
  EXPECT_EQ(engine.DecompressCallback(), nullptr);
  // The always-present hooks stay.
  EXPECT_NE(engine.TriggerCallback(), nullptr);
  EXPECT_NE(engine.ErrorCallback(), nullptr);
}

TEST_F(Bridges, AZlibPairRoundTripsBlobsAndPythonInflatesTheStoredBlocks) {
  ZlibPair counts;
  InstallZlib(Engine(), counts);
  Sql("CREATE TABLE fotos (n INTEGER, foto BLOB COMPRESS 6, PRIMARY KEY (n))");
  std::string photo;
  // The text repeats every 37 pieces, so it compresses well. One cycle is 10 pieces of 8
  // characters and 27 of 9, that is 323 bytes; 81 cycles and 3 more pieces make 26187 bytes, which
  // the decompress handler needs several rounds to expand.
  for (int i = 0; i < 3000; ++i) photo += "linha " + std::to_string(i % 37) + ";";
  std::int32_t blockSize = 0;
  {
    auto table = Table("fotos");
    table->Open();
    // Taken from the open table because the script needs the block size to find its way through
    // the BLOB file.
    blockSize = table->Handle()->BlobBlockSize();
    table->Append();
    table->FieldByName("n")->SetAsInteger(1);
    dynamic_cast<db::TBlobField*>(table->FieldByName("foto"))->SetAsBytes(photo);
    table->Post();
  }
  EXPECT_GT(counts.compressed, 0);
  // A stored block shorter than the photo shows that the handler really compressed; a mere copy
  // would pass the round trip as well.
  ASSERT_LT(counts.lastStored.size(), photo.size());
  {
    // A second table object reads the value back, so the bytes do not come from the first one's
    // edit buffers.
    auto table = Table("fotos");
    table->Open();
    EXPECT_EQ(dynamic_cast<db::TBlobField*>(table->FieldByName("foto"))->AsBytes(), photo);
  }
  EXPECT_GT(counts.expanded, 0);
  // Closed before another process reads the file from disk.
  database->Close();

  // Python walks the BLOB file's chains (512-byte header, blocks of an
  // 18-byte header and data) and inflates each stored value.
  const std::string blb = folder.System() + "/fotos.blb";
  // The format '<iiHii' has no padding and takes 4+4+2+4+4 = 18 bytes. Block n, counted from 1,
  // starts at 512+(n-1)*bs. A block with p equal to 0, a sig and a positive tot starts a chain; nx
  // leads to the next block until it is 0, ln bytes are taken from each, and the sum is cut to tot
  // before inflating.
  const std::string script =
      "import struct,sys,zlib\n"
      "d=open(sys.argv[1],'rb').read(); bs=int(sys.argv[2])\n"
      "def blk(n):\n"
      " o=512+(n-1)*bs; return struct.unpack('<iiHii',d[o:o+18]), d[o+18:o+bs]\n"
      "n=1\n"
      "while 512+n*bs<=len(d):\n"
      " (p,nx,ln,sig,tot),data=blk(n)\n"
      " if p==0 and sig!=0 and tot>0:\n"
      "  out=b''\n"
      "  while True:\n"
      "   out+=data[:ln]\n"
      "   if nx==0: break\n"
      "   (p,nx,ln,sig,t2),data=blk(nx)\n"
      "  print(zlib.decompress(out[:tot]).hex())\n"
      " n+=1\n";
  const std::string path = folder.System() + "/inflate.py";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::vector<std::string> lines =
      CommandLines("python3 '" + path + "' '" + blb + "' " + std::to_string(blockSize));
  // One line means exactly one stored value was found. This is an ASSERT because the next line
  // reads lines[0].
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Hex(photo));
}

// --- Cipher -----------------------------------------------------------------------------

// A toy block cipher: each 8-byte block is XORed with a key made from the
// password's digest and Salt, then rotated by one byte; decrypting undoes
// both. Counts its calls.
struct ToyCipher {
  // Changes the key made from the same password, so a test can play two ciphers that disagree. The
  // init handler reads it at each call through its reference, and a new value affects the keys
  // made from then on.
  std::uint8_t Salt = 0;
  int inits = 0, encrypted = 0, decrypted = 0, resets = 0;
};

void InstallCipher(TVORTAQEngine& Engine, ToyCipher& Cipher) {
  Engine.SetOnCryptoInit([&Cipher](db::TObject*, const void* Key, std::uint32_t KeyLen, void*& Out,
                                   std::uint32_t& OutBytes) {
    // Starts from zeros because the key bytes are folded in with XOR: with a 16-byte key, bytes 0
    // and 8 both end up in position 0. The block handlers receive an array of this shape as Data.
    auto* key = static_cast<std::uint8_t*>(std::calloc(8, 1));
    for (std::uint32_t i = 0; i < KeyLen; ++i)
      key[i % 8] ^= static_cast<const std::uint8_t*>(Key)[i];
    // The cast wraps the sum to one byte, so 255 with a Salt of 1 becomes 0.
    for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(key[i] + Cipher.Salt);
    Out = key;
    OutBytes = 8;
    ++Cipher.inits;
  });
  Engine.SetOnEncryptBlock([&Cipher](db::TObject*, void* Data, void* Block) {
    auto* key = static_cast<const std::uint8_t*>(Data);
    auto* b = static_cast<std::uint8_t*>(Block);
    // The copy is needed because the rotation below writes each byte one place further on, over a
    // byte that has not been moved yet. Byte 7 goes to place 0.
    std::uint8_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = b[i] ^ key[i];
    for (int i = 0; i < 8; ++i) b[(i + 1) % 8] = x[i];
    ++Cipher.encrypted;
  });
  Engine.SetOnDecryptBlock([&Cipher](db::TObject*, void* Data, void* Block) {
    auto* key = static_cast<const std::uint8_t*>(Data);
    auto* b = static_cast<std::uint8_t*>(Block);
    std::uint8_t x[8];
    // Undoes the steps in reverse order: first the rotation, by reading from one place further on,
    // then the XOR with the same key.
    for (int i = 0; i < 8; ++i) x[i] = b[(i + 1) % 8];
    for (int i = 0; i < 8; ++i) b[i] = x[i] ^ key[i];
    ++Cipher.decrypted;
  });
  Engine.SetOnCryptoReset([&Cipher](db::TObject*, void*) { ++Cipher.resets; });
}

TEST_F(Bridges, TheApplicationsCipherEncryptsATableAndAnotherOneCannotOpenIt) {
  ToyCipher cipher;
  // Must be in place before the table is created, since the table's password check is made with
  // whatever cipher is installed then.
  InstallCipher(Engine(), cipher);
  Sql("CREATE TABLE seg (n INTEGER, nome VARCHAR(30), PRIMARY KEY (n) ENCRYPTED WITH 'segredo')");
  GetDefaultSession()->AddPassword("segredo");
  const std::vector<std::string> names = {"confidencial-um", "confidencial-dois"};
  {
    auto table = Table("seg");
    table->Open();
    EXPECT_TRUE(table->Handle()->Encrypted());
    for (std::size_t i = 0; i < names.size(); ++i) {
      table->Append();
      table->FieldByName("n")->SetAsInteger(static_cast<int>(i) + 1);
      table->FieldByName("nome")->SetAsString(names[i]);
      table->Post();
    }
  }
  EXPECT_GT(cipher.inits, 0);
  EXPECT_GT(cipher.encrypted, 0);
  {
    auto table = Table("seg");
    table->Open();
    std::vector<std::string> read;
    for (table->First(); !table->Eof(); table->Next())
      read.push_back(table->FieldByName("nome")->AsString());
    EXPECT_EQ(read, names);
  }
  EXPECT_GT(cipher.decrypted, 0);
  // Closes the file for the raw read below and for the other sessions that open the same folder.
  database->Close();
  // The stored rows are not readable as they were written.
  FILE* f = std::fopen((folder.System() + "/seg.dat").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fclose(f);
  // Both names begin with this word, so one search covers the two rows.
  EXPECT_EQ(bytes.find("confidencial"), std::string::npos);

  // Another session keys the password with the cipher of its time: the
  // same cipher opens the table, another key schedule or the engine's own
  // cipher reads the password check wrong and the table is refused.
  auto openElsewhere = [&](const std::string& Name) {
    // Opens the same folder under a session of its own, so nothing keyed or opened by the default
    // session is reused. The session is declared first and so destroyed last, after the database
    // and table that refer to it by name.
    TVORTAQSession session(nullptr);
    session.SetSessionName(Name);
    session.SetPrivateDir(privateFolder.System());
    session.Open();
    session.AddPassword("segredo");
    TVORTAQDatabase vault(nullptr);
    vault.SetSessionName(Name);
    vault.SetDatabaseName("Cofre");
    vault.SetDirectory(folder.System());
    TTableDataSet table;
    table.SetSessionName(Name);
    table.SetDatabaseName("Cofre");
    table.TableName = "seg";
    std::string error = ErrorOf([&] { table.Open(); });
    // One string serves both outcomes: the error text if the opening failed, otherwise the first
    // row's nome, which shows that the row was also decrypted correctly.
    if (error.empty()) error = table.FieldByName("nome")->AsString();
    table.Close();
    return error;
  };
  EXPECT_EQ(openElsewhere("Mesma"), names[0]);
  // The handlers see this at once through their reference, so the next session derives another key
  // from the same password.
  cipher.Salt = 1;
  const std::string refused = openElsewhere("Outra");
  EXPECT_EQ(refused,
            "VORTAQ Engine Error # 10498 Insufficient rights to the table 'seg', a password is "
            "required");
  // With all four handlers gone the engine falls back on its own cipher. The password is still the
  // right one, yet the check fails exactly as it does with the other Salt.
  Engine().SetOnCryptoInit(nullptr);
  Engine().SetOnEncryptBlock(nullptr);
  Engine().SetOnDecryptBlock(nullptr);
  Engine().SetOnCryptoReset(nullptr);
  EXPECT_EQ(openElsewhere("Propria"), refused);
}

TEST_F(Bridges, TheTokenFilterSeesEachWordWithItsTableAndField) {
  std::vector<std::string> seen;
  Engine().SetOnTextIndexTokenFilter([&seen](db::TObject*, const std::string& Table,
                                             const std::string& Field, const std::string& Token,
                                             bool& Include) {
    seen.push_back(Table + "." + Field + ":" + Token);
    // The handler is asked about "de" and records it before it turns it down, which is why seen
    // holds three words and the list two.
    Include = Token != "de";
  });
  TVORTAQStringList words;
  // The names "os" and "obs" are passed in as text and handed on to the filter; the test creates
  // no table called os.
  Engine().BuildWordList("os", "obs", "troca de tela", words, " ", "abcdefghijklmnopqrstuvwxyz",
                         false, false);
  EXPECT_EQ(seen, (std::vector<std::string>{"os.obs:troca", "os.obs:de", "os.obs:tela"}));
  int index = -1;
  EXPECT_EQ(words.Count(), 2);
  EXPECT_FALSE(words.Find("de", index));
  Engine().SetOnTextIndexTokenFilter(nullptr);
  EXPECT_EQ(Engine().Handle()->TextIndexTokenFilterCallback(), nullptr);
  Engine().BuildWordList("os", "obs", "troca de tela", words, " ", "abcdefghijklmnopqrstuvwxyz",
                         false, false);
  // The same text without the filter gives all three words, so the missing "de" above was the
  // handler's doing and not a rule of the word splitter.
  EXPECT_EQ(words.Count(), 3);
}

// The engine's own text index asks the filter for every word it stores: a
// word the handler leaves out is not found by a text search.
TEST_F(Bridges, TheTokenFilterDecidesWhatATextIndexHolds) {
  Sql("CREATE TABLE notas (n INTEGER, obs MEMO, PRIMARY KEY (n) TEXT INDEX (obs))");
  std::vector<std::string> seen;
  // Installed before the INSERT, because the choice is made when the row is indexed and not when
  // it is searched.
  Engine().SetOnTextIndexTokenFilter([&seen](db::TObject*, const std::string& Table,
                                             const std::string& Field, const std::string& Token,
                                             bool& Include) {
    seen.push_back(Table + "." + Field + ":" + Token);
    Include = Token != "tela";
  });
  Sql("INSERT INTO notas VALUES (1, 'troca de tela')");
  // Checks just that the word was offered, not how many times or in what order.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "notas.obs:tela"), seen.end());
  auto found = [&](const std::string& Word) {
    TVORTAQQuery query(nullptr);
    query.SetDatabaseName("Loja");
    query.SetSQLText("SELECT n FROM notas WHERE TEXTSEARCH('" + Word + "' IN obs)");
    query.Open();
    return query.RecordCount();
  };
  EXPECT_EQ(found("troca"), 1);
  // The row still contains "tela" in its memo; the search finds nothing because it goes by the
  // index, where the word was left out.
  EXPECT_EQ(found("tela"), 0);
}

// --- Custom functions -------------------------------------------------------------------

class CustomFunctions : public Bridges {
 protected:
  void SetUp() override {
    Bridges::SetUp();
    // Declarations are read when the engine starts.
    database->Close();
    // The engine has to be stopped while the functions are declared. There is no explicit restart
    // here: opening the database below follows the declarations.
    Engine().SetActive(false);
    TVORTAQFunctions& functions = *Engine().Functions();
    functions.CreateFunction(db::ftString, "UPPER2")->Params()->CreateFunctionParam(db::ftString);
    // The declared result type is what the conversion tests rely on: COMOINT returns an integer
    // whatever kind of value the handler answers.
    functions.CreateFunction(db::ftInteger, "COMOINT")->Params()->CreateFunctionParam(db::ftString);
    functions.CreateFunction(db::ftDateTime, "MOMENTO");
    functions.CreateFunction(db::ftString, "LONGO");
    database->Open();
  }

  // The first column of each row of Text, as text ("NULL" for a null).
  std::vector<std::string> Select(const std::string& Text) {
    TVORTAQQuery query(nullptr);
    query.SetDatabaseName("Loja");
    query.SetSQLText(Text);
    query.Open();
    std::vector<std::string> values;
    while (!query.Eof()) {
      db::TField* field = query.Fields()[0];
      // A null becomes the word "NULL", so a text result must not be that word if a test is to
      // tell the two apart.
      values.push_back(field->IsNull() ? "NULL" : field->AsString());
      query.Next();
    }
    return values;
  }
};

TEST_F(CustomFunctions, Upper2InASelectEqualsPythonsUpper) {
  // The added names bring upper case, digits and punctuation but stay within ASCII, where the
  // byte-wise toupper below and Python's upper() agree.
  Sql("INSERT INTO cli VALUES (3, 'Carla Mendes 42', 30, NULL)");
  Sql("INSERT INTO cli VALUES (4, 'x-y_z.w', 40, NULL)");
  std::vector<std::string> names;
  Engine().SetOnCustomFunction([&names](db::TObject* Sender, const std::string& Name,
                                        TVORTAQParams* Params, db::Variant& Result) {
    EXPECT_EQ(Sender, GetEngineComponent());
    // The handler gets the name as it was declared, although the statement below writes it in
    // lower case.
    ASSERT_EQ(Name, "UPPER2");
    ASSERT_EQ(Params->Count(), 1);
    std::string text = Params->Items(0)->AsString();
    names.push_back(text);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Result = db::Variant(text);
  });
  const std::vector<std::string> upper = Select("SELECT upper2(nome), codigo FROM cli ORDER BY codigo");
  ASSERT_EQ(upper.size(), 4u);
  // Four rows and four recorded names: the handler ran once for each row.
  ASSERT_EQ(names.size(), 4u);
  // The names go to Python in the order of the calls, so the comparison also needs the calls to
  // follow ORDER BY codigo. Single quotes suffice because none of the names contains one.
  std::string command = "python3 -c \"import sys\nfor a in sys.argv[1:]: print(a.upper())\"";
  for (const std::string& name : names) command += " '" + name + "'";
  EXPECT_EQ(upper, CommandLines(command));
}

TEST_F(CustomFunctions, ResultsAreConvertedToTheDeclaredTypeOrGiveNull) {
  db::Variant answer;
  // One handler serves all cases: it refers to answer, which the loop changes before each query.
  Engine().SetOnCustomFunction(
      [&answer](db::TObject*, const std::string&, TVORTAQParams*, db::Variant& Result) {
        Result = answer;
      });
  struct Case {
    db::Variant value;
    std::string expected;
  };
  // Text that is a number is converted, 7.0 loses its fraction and true becomes 1. Text that is no
  // number gives a null and not an error, the same as an unassigned or a null answer.
  const std::vector<Case> cases = {
      {db::Variant(), "NULL"},
      {db::Variant::Null(), "NULL"},
      {db::Variant(std::string("42")), "42"},
      {db::Variant(std::string("quarenta")), "NULL"},
      {db::Variant(7.0), "7"},
      {db::Variant(true), "1"},
  };
  for (const Case& c : cases) {
    answer = c.value;
    EXPECT_EQ(Select("SELECT comoint(nome) FROM cli WHERE codigo = 1"),
              std::vector<std::string>{c.expected})
        << c.expected;
  }
}

TEST_F(CustomFunctions, ADateTimeResultIsThatMoment) {
  const TDateTime moment = 46000.5;  // 2025-12-09 12:00
  Engine().SetOnCustomFunction(
      [&](db::TObject*, const std::string&, TVORTAQParams*, db::Variant& Result) {
        Result = db::Variant::FromDate(moment);
      });
  TVORTAQQuery query(nullptr);
  query.SetDatabaseName("Loja");
  query.SetSQLText("SELECT momento() FROM cli WHERE codigo = 1");
  query.Open();
  // The whole part counts days and .5 is noon. The fraction is exact in binary, so a difference
  // here would come from the conversion and not from rounding of the literal.
  EXPECT_DOUBLE_EQ(query.Fields()[0]->AsDateTime(), moment);
}

TEST_F(CustomFunctions, ATextResultIsCutTo512Characters) {
  // The lengths lie on both sides of the limit: 511 and 512 come back whole, 513 and 2000 come
  // back as 512 characters.
  for (std::size_t length : {511u, 512u, 513u, 2000u}) {
    Engine().SetOnCustomFunction(
        [length](db::TObject*, const std::string&, TVORTAQParams*, db::Variant& Result) {
          Result = db::Variant(std::string(length, 'a'));
        });
    const std::vector<std::string> values = Select("SELECT longo() FROM cli WHERE codigo = 1");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], std::string(std::min<std::size_t>(length, 512), 'a')) << length;
  }
}

TEST_F(CustomFunctions, WithoutAHandlerTheFunctionIsNull) {
  // The fixture declares the function but sets no handler. The statement still runs and yields a
  // null instead of failing.
  EXPECT_EQ(Select("SELECT upper2(nome) FROM cli WHERE codigo = 1"),
            std::vector<std::string>{"NULL"});
}

// --- Triggers ----------------------------------------------------------------------------

TEST_F(Bridges, ABeforeUpdateTriggersFieldChangeIsStored) {
  std::vector<std::string> seen;
  Engine().BeforeUpdateTrigger = [&](db::TObject*, TVORTAQSession* Session,
                                     TVORTAQDatabase* Database, const std::string& TableName,
                                     TVORTAQRecord* Record) {
    // The application's own components stand for the engine objects.
    EXPECT_EQ(Session, GetDefaultSession());
    EXPECT_EQ(Database, database.get());
    seen.push_back(TableName);
    // Before the update both images can be read: the stored 10 as OldValue and the 11 that the
    // table is about to post.
    EXPECT_EQ(Record->FieldByName("v")->OldValue().AsInteger(), 10);
    EXPECT_EQ(Record->FieldByName("v")->AsInteger(), 11);
    // 11 * 100 = 1100 is what must reach the table in place of the posted 11.
    Record->FieldByName("v")->SetAsInteger(Record->FieldByName("v")->AsInteger() * 100);
    // The old image is not written through the framework.
    Record->RecordDataSet()->SetStateFieldValue(db::dsOldValue, Record->FieldByName("v"),
                                                db::Variant(5));
    // The attempt to write 5 into the old image raised no error and had no effect.
    EXPECT_EQ(Record->FieldByName("v")->OldValue().AsInteger(), 10);
  };
  auto table = OnRow(1);
  table->Edit();
  table->FieldByName("v")->SetAsInteger(11);
  table->Post();
  EXPECT_EQ(seen, std::vector<std::string>{"cli"});
  // The numbers stand in ascending order and not in the order of codigo: 1100 belongs to codigo 1
  // and the untouched 20 to codigo 2.
  EXPECT_EQ(Column(3), (std::vector<std::int32_t>{20, 1100}));
}

TEST_F(Bridges, ABeforeInsertTriggersOrdinaryExceptionBecomes11314AndNoRow) {
  Engine().BeforeInsertTrigger = [](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                                    const std::string&, TVORTAQRecord*) {
    throw std::runtime_error("sem estoque");
  };
  auto table = Table("cli");
  table->Open();
  table->Append();
  table->FieldByName("codigo")->SetAsInteger(9);
  std::string message;
  // The inner try copies the message and throws the error on, so EngineErrorOf can still read its
  // code; one Post then serves both checks.
  EXPECT_EQ(EngineErrorOf([&] {
              try {
                table->Post();
              } catch (const std::exception& e) {
                message = e.what();
                throw;
              }
            }),
            VORTAQ_TRIGGERERROR);
  EXPECT_NE(message.find("An error occurred during a trigger on the table 'cli' - sem estoque"),
            std::string::npos)
      << message;
  // The failed Post leaves the new row pending, so it is dropped before the column is read.
  table->Cancel();
  EXPECT_EQ(Column(1), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(Bridges, AfterTriggersSeeTheStoredRecordAndDeletesSeeBlobCopies) {
  {
    // Stores the BLOB before any trigger is installed, so this edit leaves no entry in the log.
    auto table = OnRow(2);
    table->Edit();
    dynamic_cast<db::TBlobField*>(table->FieldByName("foto"))->SetAsBytes("retrato");
    table->Post();
  }
  std::vector<std::string> log;
  // Builds one handler for each trigger kind. What is copied and log is shared by reference, so
  // the entries of all three kinds end up in one list in the order in which they happened.
  auto note = [&log](const char* What) {
    return [&log, What](db::TObject*, TVORTAQSession*, TVORTAQDatabase*, const std::string&,
                        TVORTAQRecord* Record) {
      // (the engine's image after a delete is no longer the row's)
      const bool shown = std::string(What) != "after-delete";
      log.push_back(std::string(What) + " " +
                    (shown ? Record->FieldByName("codigo")->AsString() + " " : std::string()) +
                    std::to_string(Record->RecordDataSet()->RecordCount()));
      // ...its old image is: OldValue reads the deleted row.
      if (!shown) log.push_back("old " + Record->FieldByName("codigo")->OldValue().AsString());
      if (std::string(What) == "before-delete") {
        std::vector<std::uint8_t> bytes;
        // Fetches the BLOB while the row still exists; the returned length decides how many of the
        // bytes are logged.
        const std::int32_t n =
            Record->GetBlobFieldData(Record->FieldByName("foto")->FieldNo(), bytes);
        log.push_back(std::string(bytes.begin(), bytes.begin() + n));
      }
    };
  };
  Engine().AfterInsertTrigger = note("after-insert");
  Engine().BeforeDeleteTrigger = note("before-delete");
  Engine().AfterDeleteTrigger = note("after-delete");
  auto table = Table("cli");
  table->Open();
  table->Append();
  table->FieldByName("codigo")->SetAsInteger(5);
  table->Post();
  // Moves to the second row in key order, which is codigo 2 among 1, 2 and 5, the one that has a
  // BLOB.
  table->First();
  table->Next();
  ASSERT_EQ(table->FieldByName("codigo")->AsInteger(), 2);
  table->Delete();
  // The 1 that ends three of the entries is the record count: a trigger's dataset shows the one
  // record concerned and not the whole table.
  EXPECT_EQ(log, (std::vector<std::string>{"after-insert 5 1", "before-delete 2 1", "retrato",
                                           "after-delete 1", "old 2"}));
}

// A trigger reads the BLOB of the record it shows through a stream (before
// an update: the copy of the old one); after the change, where the view is
// not being edited, a writing stream only reads.
TEST_F(Bridges, TriggersStreamTheBlobOfTheRecordTheyShow) {
  {
    auto table = OnRow(2);
    table->Edit();
    dynamic_cast<db::TBlobField*>(table->FieldByName("foto"))->SetAsBytes("retrato");
    table->Post();
  }
  auto readAll = [](db::TStream& Stream) {
    // The buffer is first made as large as the stream and then cut to the number of bytes really
    // read, so a short read shows as a short string.
    std::string bytes(static_cast<std::size_t>(Stream.Size()), '\0');
    // Reads from the start whatever the current position is, which matters after the writing
    // attempts below.
    Stream.Seek(0, db::soBeginning);
    bytes.resize(static_cast<std::size_t>(Stream.Read(bytes.data(), Stream.Size())));
    return bytes;
  };
  std::vector<std::string> log;
  Engine().BeforeUpdateTrigger = [&](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                                     const std::string&, TVORTAQRecord* Record) {
    auto stream = Record->CreateBlobStream(Record->FieldByName("foto"), db::bmRead);
    log.push_back("before " + readAll(*stream));
  };
  Engine().AfterUpdateTrigger = [&](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                                    const std::string&, TVORTAQRecord* Record) {
    auto stream = Record->CreateBlobStream(Record->FieldByName("foto"), db::bmWrite);
    // Write reports 0 bytes taken and SetSize(0) empties nothing; the content read next and the
    // Modified flag confirm that both were ignored.
    EXPECT_EQ(stream->Write("lixo", 4), 0);
    stream->SetSize(0);
    log.push_back("after " + readAll(*stream));
    EXPECT_FALSE(Record->Modified());
  };
  auto table = OnRow(2);
  table->Edit();
  // Changes another field, so the foto that the triggers see is the one stored before.
  table->FieldByName("v")->SetAsInteger(21);
  table->Post();
  EXPECT_EQ(log, (std::vector<std::string>{"before retrato", "after retrato"}));
  Engine().BeforeUpdateTrigger = nullptr;
  Engine().AfterUpdateTrigger = nullptr;
  table->Close();
  // Reads the row again through a newly opened table, to show that the ignored writes did not
  // reach the stored BLOB either.
  table = OnRow(2);
  EXPECT_EQ(table->FieldByName("v")->AsInteger(), 21);
  EXPECT_EQ(dynamic_cast<db::TBlobField*>(table->FieldByName("foto"))->AsBytes(), "retrato");
}

// --- Error handlers ----------------------------------------------------------------------

TEST_F(Bridges, OnUpdateErrorAnsweringRetryAfterFixingAFieldStoresTheRow) {
  int calls = 0;
  Engine().OnUpdateError = [&](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                               const std::string& TableName, TVORTAQRecord* Record,
                               const std::exception&, db::TDataAction& Action) {
    ++calls;
    EXPECT_EQ(TableName, "cli");
    // The action arrives as daFail, so a handler that leaves it alone lets the operation fail.
    EXPECT_EQ(Action, db::daFail);
    EXPECT_EQ(Record->FieldByName("codigo")->AsInteger(), 1);
    // Moves the row to a free key. Without this change the retry would meet the same violation and
    // call the handler again.
    Record->FieldByName("codigo")->SetAsInteger(7);
    Action = db::daRetry;
  };
  auto table = OnRow(2);
  table->Edit();
  table->FieldByName("codigo")->SetAsInteger(1);  // taken: key violation
  table->Post();
  // One call shows that the second attempt succeeded; the row that was codigo 2 is now 7.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Column(1), (std::vector<std::int32_t>{1, 7}));
}

TEST_F(Bridges, ErrorActionsFailAndAbortEndTheEditAndStoreNothing) {
  struct Case {
    bool assigned;
    db::TDataAction action;
    bool raisesEngineError;
  };
  // The first two cases expect the same outcome: having no handler equals answering daFail. Only
  // daAbort ends the operation without the engine's error.
  for (const Case& c : {Case{false, db::daFail, true}, Case{true, db::daFail, true},
                        Case{true, db::daAbort, false}}) {
    TVORTAQRecord* seen = nullptr;
    // Drops the handler of the previous round, which refers to that round's own variables.
    Engine().OnUpdateError = nullptr;
    if (c.assigned)
      Engine().OnUpdateError = [&](db::TObject*, TVORTAQSession*, TVORTAQDatabase*,
                                   const std::string&, TVORTAQRecord* Record,
                                   const std::exception&, db::TDataAction& Action) {
        seen = Record;
        // A change made in the handler must be lost together with the failed update; the check of
        // column 3 for 20 and not 99 relies on it.
        Record->FieldByName("v")->SetAsInteger(99);
        Action = c.action;
      };
    auto table = OnRow(2);
    table->Edit();
    table->FieldByName("codigo")->SetAsInteger(1);
    bool engineError = false;
    try {
      table->Post();
    } catch (const EVORTAQEngineError&) {
      engineError = true;
    } catch (...) {
      // abort: the operation ends without the engine's error
    }
    EXPECT_EQ(engineError, c.raisesEngineError);
    // Leaves the edit state that the failed Post may have kept, so each round starts from an
    // unchanged table.
    table->Cancel();
    // Stays null in the round without a handler. In the others the record must no longer be in
    // edit mode, although the handler has set a field in it.
    if (seen != nullptr) {
      EXPECT_FALSE(seen->GetEditing());
    }
    EXPECT_EQ(Column(1), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Column(3), (std::vector<std::int32_t>{10, 20}));
  }
}

}  // namespace engine_bridges_test
}  // namespace
}  // namespace vortaq::components
