// Creating, deleting and renaming tables through a cursor, and the data
// header of a closed table; the files made are read back by an outside
// script written from the layouts alone, and the record hashes checked with
// md5sum.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/engine_file.h"
#include "core/tables/data_table.h"
#include "cursor/tables/closed_header.h"
#include "library/text/text_routines.h"
#include "library/values/stored_value.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace cursor_tables_test {

using testing::CatchEngineError;
using testing::ReadSystemFile;
using testing::TTableDefinition;
using testing::WriteSystemFile;

// Runs a command and returns what it printed; Status receives its exit
// status.
std::string RunCommand(const std::string& Command, int& Status) {
  std::string output;
  // Standard error is merged into the pipe, so a failing script's message ends up in the returned
  // text, which the callers print when their status check fails.
  FILE* pipe = popen((Command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    // A pipe that could not be opened gives -1 and empty output, so a caller's check for status 0
    // fails here as well.
    Status = -1;
    return output;
  }
  char chunk[4096];
  std::size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  // pclose returns the status in the encoding of wait, not the bare exit code. Compare it only
  // with 0, as the callers do.
  Status = pclose(pipe);
  return output;
}

// "key value" lines as a map from the first words to the rest.
std::map<std::string, std::string> Lines(const std::string& Output, int KeyWords) {
  std::map<std::string, std::string> lines;
  std::istringstream in(Output);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t cut = 0;
    // Each search starts one past the previous space, so cut ends on the space after the last key
    // word. With KeyWords 2, "data RecordCount 2" gives 4 and then 16: the key is "data
    // RecordCount" and the value "2".
    for (int i = 0; i < KeyWords && cut != std::string::npos; ++i) cut = line.find(' ', cut + 1);
    // A line with fewer than KeyWords spaces has no value part and is dropped; looking its key up
    // later with at() then throws.
    if (cut == std::string::npos) continue;
    // A key that appears twice keeps its last value.
    lines[line.substr(0, cut)] = line.substr(cut + 1);
  }
  return lines;
}

// Writes the set's bytes in storage order as two upper-case digits each, the form the layout test
// expects from the script. The buffer of three holds the two digits and the terminating zero.
std::string Hex(const TCharSet& Set) {
  std::string hex;
  char two[3];
  for (std::uint8_t b : Set.Bits) {
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}

// Adds to the cursor fixture a check for files in the test's folder on disk and a quick way to
// make an integer-only table. Exists sees disk files only, so a table of the in-memory database is
// never found by it.
class CursorTables : public testing::CursorFixture {
 protected:
  bool Exists(const std::string& Name) { return std::filesystem::exists(folder.System(Name)); }

  // Creates a closed table with fields C0, C1 and so on. Exclusive mode is set first because
  // CreateTable refuses a shared cursor, and the final false leaves the cursor closed, so that
  // another cursor can read the stored header.
  void MakeTable(const std::string& Name, std::int32_t PageSize, std::uint16_t FieldCount = 2) {
    TTableDefinition t;
    for (std::uint16_t i = 0; i < FieldCount; ++i) t.AddField("C" + std::to_string(i), ftInteger);
    TDataCursor& c = Cursor(Name);
    c.SetExclusive(true);
    TCreateTableParams params;
    params.IndexPageSize = PageSize;
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
  }
};

TEST_F(CursorTables, PageSizesAreRoundedToEightBeforeTheChecks) {
  struct Case {
    std::int32_t given, stored;
  };
  // Rounding goes up to the next multiple of 8: 1017 + 7 = 1024 exactly, 1020 also reaches 1024,
  // and 4096 is already a multiple and stays.
  for (const Case& c : {Case{1020, 1024}, Case{1017, 1024}, Case{4096, 4096}}) {
    const std::string name = "t" + std::to_string(c.given);
    MakeTable(name, c.given);
    EXPECT_EQ(Cursor(name).IndexPageSize(), c.stored);
  }
  // 16385 would round up to 16392 and is refused. The error must carry the table's name and leave
  // neither file behind.
  const EVORTAQEngineError e = CatchEngineError([&] { MakeTable("grande", 16385); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_INDEXLIMIT);
  EXPECT_EQ(e.TableName(), "grande");
  EXPECT_FALSE(Exists("grande.dat"));
  EXPECT_FALSE(Exists("grande.idx"));
}

TEST_F(CursorTables, FieldCountChecksFailBeforeAnyFileExists) {
  for (std::uint16_t count : {std::uint16_t{0}, std::uint16_t{1025}}) {
    TTableDefinition t;
    // The list stops at 1024 fields while CreateTable is told 1025, so the refusal has to come
    // from the count alone, before the list is walked that far. For 0 the list is empty.
    for (std::uint16_t i = 0; i < count && i < 1024; ++i) {
      t.AddField("C" + std::to_string(i), ftInteger);
    }
    TDataCursor& c = Cursor("campos");
    c.SetExclusive(true);
    const EVORTAQEngineError e = CatchEngineError(
        [&] { c.CreateTable({}, false, count, t.FieldList(), 0, t.IndexList(), false); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_FLDLIMIT) << count;
    EXPECT_FALSE(Exists("campos.dat"));
    EXPECT_FALSE(c.IsOpen());
  }
}

TEST_F(CursorTables, GuardsOfCreate) {
  TTableDefinition t;
  t.AddField("A", ftInteger);
  TDataCursor& shared = Cursor("guarda");
  EXPECT_EQ(CatchEngineError([&] {
              shared.CreateTable({}, false, 1, t.FieldList(), 0, t.IndexList(), false);
            }).ErrorCode(),
            VORTAQ_NEEDEXCLACCESS);
  TDataCursor& readOnly = Cursor("guarda");
  // This cursor is exclusive, so it gets past the check that stopped the shared one and reaches
  // the read-only check.
  readOnly.SetExclusive(true);
  readOnly.SetReadOnly(true);
  EXPECT_EQ(CatchEngineError([&] {
              readOnly.CreateTable({}, false, 1, t.FieldList(), 0, t.IndexList(), false);
            }).ErrorCode(),
            VORTAQ_OSEACCES);
  EXPECT_FALSE(Exists("guarda.dat"));
}

TEST_F(CursorTables, ExistingTablesNeedOverwrite) {
  CreateCustomers("clientes", true);
  // Both files are kept as bytes before the refused attempt, so the later comparison shows that
  // the refusal changed nothing in them, not merely that they still exist.
  const std::string dat = ReadSystemFile(folder.System("clientes.dat"));
  const std::string idx = ReadSystemFile(folder.System("clientes.idx"));
  const EVORTAQEngineError e = CatchEngineError([&] { CreateCustomers("clientes"); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_TABLEEXISTS);
  EXPECT_EQ(ReadSystemFile(folder.System("clientes.dat")), dat);
  EXPECT_EQ(ReadSystemFile(folder.System("clientes.idx")), idx);

  TTableDefinition t;
  t.AddField("Outro", ftString, 10);
  TDataCursor& c = Cursor("clientes");
  c.SetExclusive(true);
  // The second argument allows the existing table to be replaced; the last one leaves the cursor
  // open on the new table, which the checks below rely on.
  c.CreateTable({}, true, 1, t.FieldList(), 0, t.IndexList(), true);
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(c.FieldCount(), 1);
  EXPECT_EQ(c.GetFieldDefinitionByPos(1)->FieldName.Str(), "Outro");
  EXPECT_FALSE(Exists("clientes.blb"));  // the old BLOB file went with the old table
}

TEST_F(CursorTables, OpenAfterCreateAndTheTextParameters) {
  TLocaleStringList words;
  words.Add("DE");
  words.Add("DA");
  TCreateTableParams params;
  params.TextIndexStopWords = &words;
  params.TextIndexIncludeChars.Include('#');
  CreateCustomers("notas", false, true, params);
  // CreateCustomers was asked to leave its cursor open, and that cursor is the last one in the
  // fixture's list.
  TDataCursor& c = *cursors.back();
  ASSERT_TRUE(c.IsOpen());
  EXPECT_EQ(c.TextStopWords().Count(), 2);
  // An empty set keeps the engine's default.
  const TCharSet defaultSpace = TDataEngine::GetDefaultTextIndexSpaceChars();
  // The set is compared as 32 raw bytes, one bit for each of the 256 character codes.
  EXPECT_EQ(std::memcmp(&c.TextSpaceChars(), &defaultSpace, 32), 0);
  EXPECT_TRUE(c.TextIncludeChars().Contains('#'));
  // A set that is not empty is taken as given: '#' is in it, and 'A' is not added from anywhere
  // else.
  EXPECT_FALSE(c.TextIncludeChars().Contains('A'));
  // The cursor that created the table was exclusive, so it has to let go before a second cursor
  // can open the table and show what was really stored.
  c.CloseCursor(false);

  TDataCursor& reader = Cursor("notas");
  reader.OpenCursor();
  EXPECT_EQ(reader.TextStopWords().Count(), 2);
  // The words were added as DE, DA, yet DA comes back first: the stored list is in sorted order.
  EXPECT_EQ(reader.TextStopWords().Strings(0), "DA");
  EXPECT_TRUE(reader.TextIncludeChars().Contains('#'));
}

TEST_F(CursorTables, DeleteAndRename) {
  CreateCustomers("velha", true);
  TDataCursor& c = Cursor("velha");
  c.RenameTable("nova");
  // Renaming moves the files but leaves the cursor's own table name alone. That is why the
  // DeleteTable below, through the same cursor, looks for "velha" and finds no file.
  EXPECT_EQ(c.TableName(), "velha");
  EXPECT_FALSE(Exists("velha.dat"));
  for (const char* file : {"nova.dat", "nova.idx", "nova.blb"}) EXPECT_TRUE(Exists(file)) << file;

  EXPECT_EQ(CatchEngineError([&] { c.DeleteTable(); }).ErrorCode(), VORTAQ_OSENOENT);
  TDataCursor& open = Cursor("nova");
  open.OpenCursor();
  // Two cursors on one table separate the two refusals: the closed one is denied access because
  // somebody else holds the files, while the open one is told that it is open itself.
  TDataCursor& other = Cursor("nova");
  EXPECT_EQ(CatchEngineError([&] { other.DeleteTable(); }).ErrorCode(), VORTAQ_OSEACCES);
  EXPECT_EQ(CatchEngineError([&] { open.DeleteTable(); }).ErrorCode(), VORTAQ_TABLEOPEN);
  EXPECT_EQ(CatchEngineError([&] { open.RenameTable("x"); }).ErrorCode(), VORTAQ_TABLEOPEN);
  open.CloseCursor(false);
  // The same call that failed above succeeds once the other cursor has closed.
  other.DeleteTable();
  for (const char* file : {"nova.dat", "nova.idx", "nova.blb"}) EXPECT_FALSE(Exists(file)) << file;
}

TEST_F(CursorTables, InternalBackupAndRestoreOfATable) {
  CreateCustomers("base");
  TDataCursor& c = Cursor("base");
  c.InternalBackupTable();
  for (const char* file : {"base.dbk", "base.ibk"}) EXPECT_TRUE(Exists(file)) << file;
  // The backup moves the table instead of copying it: the .dbk and .ibk files appear and the .dat
  // file is gone.
  EXPECT_FALSE(Exists("base.dat"));

  CreateCustomers("trabalho");
  TDataCursor& work = Cursor("trabalho");
  // The restore brings back the table named in the argument, under its own name, and the table of
  // the calling cursor disappears in the process.
  work.InternalRestoreTable(*directory, "base");
  EXPECT_TRUE(Exists("base.dat"));
  EXPECT_FALSE(Exists("trabalho.dat"));
}

TEST_F(CursorTables, HeadersOfOpenAndClosedTables) {
  TCreateTableParams params;
  params.Description = "Clientes";
  params.UserMajorVersion = 3;
  params.UserMinorVersion = 4;
  params.LocaleID = 1046;
  CreateCustomers("clientes", false, false, params);
  TDataCursor& c = Cursor("clientes");
  TDataHeader closed{};
  // The string starts out non-empty, so finding it empty afterwards shows that the call cleared it
  // for a table without a password.
  std::string password = "x";
  c.GetDataHeader(closed, password);
  EXPECT_TRUE(password.empty());
  EXPECT_EQ(closed.Description.Str(), "Clientes");
  // The unary plus hands the macro a plain value, since EXPECT_EQ would otherwise bind a reference
  // to the header's member.
  EXPECT_EQ(+closed.LocaleID, 1046u);
  EXPECT_EQ(c.Description(), "Clientes");
  EXPECT_EQ(c.UserMajorVersion(), 3);
  EXPECT_EQ(c.VersionNum(), "4.00");
  EXPECT_EQ(c.LastAutoIncID(), 0);

  TIndexHeader untouched{};
  // 77 is a marker: on a closed table GetIndexHeader leaves its argument as it was, so the marker
  // must survive.
  untouched.UpdateStamp = 77;
  c.GetIndexHeader(untouched);
  EXPECT_EQ(+untouched.UpdateStamp, 77);

  c.OpenCursor();
  TDataHeader open{};
  c.GetDataHeader(open, password);
  // Only the first 45 bytes are required to match between the header read from the closed file and
  // the one of the open table.
  EXPECT_EQ(std::memcmp(&open, &closed, 45), 0);
  TIndexHeader index{};
  c.GetIndexHeader(index);
  EXPECT_NE(+index.DataRootPages[31], 0);  // the text parameters' first page
}

// A version-3 data header, byte by byte from the old layout.
std::string OldHeader(bool Encrypted, const std::string& Password) {
  // Everything starts as zero, so a field not set below reads as zero or empty. The pieces sit end
  // to end: text from 35 for 51 bytes, the flag at 86, the secret from 87 for 16 bytes, the
  // language at 103.
  std::string b(127 + 768, '\0');
  StoreLE32(reinterpret_cast<unsigned char*>(&b[17]), 55);  // last ID
  b[8] = 3;
  std::string text(51, '\0');
  // Both strings are stored as a length byte followed by the characters, padded with zeros to
  // their full size.
  text[0] = 4;
  std::memcpy(&text[1], "Loja", 4);
  std::string secret(16, '\0');
  secret[0] = static_cast<char>(Password.size());
  // Password may be at most 15 bytes long, because the length byte takes the first of the 16.
  std::memcpy(&secret[1], Password.data(), Password.size());
  if (Encrypted) {
    // The whole field is scrambled, length byte and padding included, and each of the two fields
    // starts again from the same seeds. The flag at 86 stays readable, as it tells whether to
    // unscramble.
    LegacyScramble(text.data(), text.size(), kOldHeaderSeed1, kOldHeaderSeed2);
    LegacyScramble(secret.data(), secret.size(), kOldHeaderSeed1, kOldHeaderSeed2);
  }
  std::memcpy(&b[35], text.data(), text.size());
  b[86] = Encrypted ? 1 : 0;
  std::memcpy(&b[87], secret.data(), secret.size());
  // Low byte first: 0x0416 is 4 * 256 + 22 = 1046.
  b[103] = 0x16;  // language 1046
  b[104] = 0x04;
  return b;
}

// PasswordHook is a free function that ignores its argument, so it shares its state with the tests
// through these globals. A test sets gSession and gGiven before it installs the hook.
int gAsked = 0;
std::string gGiven;
TDataSession* gSession = nullptr;

// Gives the password in gGiven once, then declines.
bool PasswordHook(TClientData) {
  // Counted before the decision, so a call that declines is counted too.
  ++gAsked;
  if (gGiven.empty()) return false;
  gSession->AddPassword(gGiven);
  // Emptying the string makes the next call decline, which ends the asking when the password was
  // wrong.
  gGiven.clear();
  return true;
}

TEST_F(CursorTables, PasswordsOfClosedTables) {
  TCreateTableParams params;
  params.Encrypted = true;
  params.Password = "segredo";
  CreateCustomers("cofre", false, false, params);

  // Another session that knows no password.
  TDataSession* stranger = NewSession();
  TDataDirectory* dir = stranger->OpenDataDirectory("Loja2", folder.Engine(), false, false, false);
  gSession = stranger;
  gAsked = 0;
  gGiven.clear();
  stranger->SetPasswordCallback(0, &PasswordHook);
  TDataCursor& c = Cursor("cofre", dir);
  // With gGiven empty the hook declines at its first call, so the delete is refused after one
  // question and the file stays.
  EXPECT_EQ(CatchEngineError([&] { c.DeleteTable(); }).ErrorCode(), VORTAQ_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(gAsked, 1);
  EXPECT_TRUE(Exists("cofre.dat"));

  gGiven = "errada";
  gAsked = 0;
  // The wrong password it gives is refused, so it is asked again, and
  // declines.
  EXPECT_EQ(CatchEngineError([&] { c.Encrypted(); }).ErrorCode(), VORTAQ_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(gAsked, 2);

  gGiven = "segredo";
  gAsked = 0;
  EXPECT_TRUE(c.Encrypted());
  EXPECT_EQ(c.Password(), "segredo");
  // Still 1 after both calls: the password accepted for Encrypted is known to the session, and
  // Password does not ask again.
  EXPECT_EQ(gAsked, 1);
  c.DeleteTable();
  EXPECT_FALSE(Exists("cofre.dat"));
}

TEST_F(CursorTables, OldHeadersThroughTheCursor) {
  // Only the data file is written; the closed header can be read without an index file beside it.
  WriteSystemFile(folder.System("antiga.dat"), OldHeader(false, ""));
  TDataCursor& c = Cursor("antiga");
  TDataHeader header{};
  std::string password;
  c.GetDataHeader(header, password);
  EXPECT_EQ(+header.IndexPageSize, 4096);
  EXPECT_EQ(+header.RecordCount, 0);
  // The old layout has a single last ID, 55, which fills both LastAutoIncID and LastRecordID.
  EXPECT_EQ(+header.LastAutoIncID, 55);
  EXPECT_EQ(+header.LastRecordID, 55);
  EXPECT_EQ(c.VersionNum(), "1.08");
  EXPECT_EQ(c.LocaleID(), 1046u);

  WriteSystemFile(folder.System("fechada.dat"), OldHeader(true, "abc"));
  TDataCursor& locked = Cursor("fechada");
  gSession = session;
  gGiven.clear();
  session->SetPasswordCallback(0, &PasswordHook);
  EXPECT_EQ(CatchEngineError([&] { locked.Description(); }).ErrorCode(), VORTAQ_NOTSUFFTABLERIGHTS);
  // Once the session knows the password, the same cursor succeeds where it was just refused; it
  // need not be made anew.
  session->AddPassword("abc");
  EXPECT_EQ(locked.Description(), "Loja");
  EXPECT_EQ(locked.Password(), "abc");
  session->SetPasswordCallback(0, nullptr);
}

TEST_F(CursorTables, FilesAgreeWithTheirLayouts) {
  TCreateTableParams params;
  params.Description = "Clientes";
  params.IndexPageSize = 1024;
  CreateCustomers("clientes", true, true, params);
  TDataCursor& c = *cursors.back();
  const std::uint16_t name = 2;
  auto named = [&](const char* text) {
    return [&c, text](std::uint8_t* r) { c.PutField(name, r, text); };
  };
  Append(c, named("ana"));
  Append(c, named("bruno"));
  Append(c, named("carla"));
  // Three records are appended and the middle one deleted, which gives the counters below: 2
  // records left, 4 as the next ending record, 2 as the next free record, and 3 as the last ID,
  // since deleting does not give an ID back.
  Delete(c, 2);
  const std::vector<std::uint8_t> first = Read(c, 1);
  // The expected hash is taken while the table is open; the files are handed to the script only
  // after the cursor has closed.
  const TMD5Digest expected = c.CalcRecordHash(first.data());
  c.CloseCursor(false);

  int status = 0;
  const std::string output =
      RunCommand("python3 " TEST_DATA_DIR "/check_table_files.py " + folder.System("clientes.dat") +
                     " " + folder.System("clientes.idx") + " " + folder.System(),
                 status);
  ASSERT_EQ(status, 0) << output;
  // Keys are the first two words of a line, such as "slot 31" or "free chain".
  const auto lines = Lines(output, 2);
  EXPECT_EQ(lines.at("data VersionNum"), "6");
  EXPECT_EQ(lines.at("data RecordCount"), "2");
  EXPECT_EQ(lines.at("data NextEndingRecord"), "4");
  EXPECT_EQ(lines.at("data NextFreeRecord"), "2");
  EXPECT_EQ(lines.at("data LastRecordID"), "3");
  EXPECT_EQ(lines.at("data LastAutoIncID"), "3");
  EXPECT_EQ(lines.at("data FieldCount"), "4");
  EXPECT_EQ(lines.at("data BlobFieldCount"), "1");
  EXPECT_EQ(lines.at("data RecordLength"), "112");  // 25 + 5 + 32 + 35 + 9 = 106, to 8
  EXPECT_EQ(lines.at("data IndexPageSize"), "1024");
  EXPECT_EQ(lines.at("data BlobBlockSize"), "512");
  EXPECT_EQ(lines.at("data Description"), "\"Clientes\"");
  EXPECT_EQ(lines.at("data Encrypted"), "0");
  EXPECT_EQ(lines.at("free chain"), "2");
  EXPECT_EQ(lines.at("index IndexCount"), "1");
  EXPECT_EQ(lines.at("slot 0"), "\"\" key 5 unique 1 compression 0 count 1 fields 1 statistics 1");
  EXPECT_EQ(lines.at("slot 1"),
            "\"PorNome\" key 36 unique 0 compression 0 count 1 fields 2 statistics 1");
  EXPECT_EQ(lines.at("slot 31"),
            "\"Sys Text\" key 68 unique 0 compression 3 count 0 fields  statistics 0");
  EXPECT_EQ(lines.at("text pages"), "1");
  const std::string words = lines.at("text stop");
  // Nine characters cover "words 22 ", so the number of stop words is checked but not the words
  // themselves.
  EXPECT_EQ(words.substr(0, 9), "words 22 ");
  EXPECT_EQ(lines.at("text space"), Hex(TDataEngine::GetDefaultTextIndexSpaceChars()));
  EXPECT_EQ(lines.at("text include"), Hex(TDataEngine::GetDefaultTextIndexIncludeChars()));

  // The stored hash of record 1 is the MD5 of its field area, as md5sum
  // computes it from the bytes the script wrote.
  const std::string record = lines.at("record 1");
  // The 5 skips "hash " itself, leaving the digits up to the end of the line.
  const std::string stored = record.substr(record.find("hash ") + 5);
  EXPECT_EQ(stored, MD5DigestToHex(expected));
  const std::string md5 = RunCommand("md5sum " + folder.System("record_1.bin"), status);
  ASSERT_EQ(status, 0) << md5;
  // md5sum prints 32 lower-case digits followed by the file name, while the stored hash is in
  // upper case, so the digits are cut out and raised before comparing.
  std::string upper = md5.substr(0, 32);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(upper, stored);
}

TEST_F(CursorTables, CreatingCommitsTheDirectorysTransaction) {
  CreateCustomers("clientes");
  directory->StartTransaction(false);
  ASSERT_TRUE(directory->InTransaction());
  TTableDefinition t;
  t.AddField("A", ftInteger);
  TDataCursor& c = Cursor("outra");
  c.SetExclusive(true);
  c.CreateTable({}, false, 1, t.FieldList(), 0, t.IndexList(), false);
  // No commit is called here, so CreateTable itself must have ended the transaction, although the
  // new table is not the one made earlier.
  EXPECT_FALSE(directory->InTransaction());
}

TEST_F(CursorTables, TablesOfTheInMemoryDatabase) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  ASSERT_TRUE(memory->InMemory());
  TTableDefinition t;
  CustomerDefinition(t, true);
  TDataCursor& maker = Cursor("rascunho", memory);
  maker.SetExclusive(true);
  TCreateTableParams params;
  params.Description = "Em memoria";
  maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
  // Exists looks in the folder on disk, so this shows that the in-memory table left no file there.
  EXPECT_FALSE(Exists("rascunho.dat"));

  TDataCursor& c = Cursor("rascunho", memory);
  EXPECT_EQ(c.Description(), "Em memoria");
  c.OpenCursor();
  Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "ana"); });
  // The text was put as "ana" and reads back in upper case, so the change happens on the way
  // through the field.
  EXPECT_EQ(Text(c, Read(c, 1), 2), "ANA");
  c.CloseCursor(false);
  // The rename needs a closed cursor, and the record appended before it must still be counted
  // under the new name.
  c.RenameTable("outro");
  TDataCursor& renamed = Cursor("outro", memory);
  renamed.OpenCursor();
  EXPECT_EQ(renamed.TotalRecordCount(), 1);
  renamed.CloseCursor(false);
  renamed.DeleteTable();
  EXPECT_EQ(CatchEngineError([&] { renamed.Description(); }).ErrorCode(), VORTAQ_OSENOENT);
}

TEST_F(CursorTables, RemoteCursorsFailCleanlyUntilTheRemoteClientExists) {
  TDataSession* remote = NewSession();
  remote->SetIsRemote(true);
  // A directory the server handed over: bookkeeping only.
  TDataDirectory* dir = remote->OpenDataDirectory("Loja", "", false, true, false);
  EXPECT_EQ(CatchEngineError([&] { TDataCursor c(*dir); }).ErrorCode(), VORTAQ_REMOTECOMMLOST);
  // The failed constructor must not leave a cursor registered in the directory.
  EXPECT_EQ(dir->DataCursorCount(), 0u);

  // Made with the handle of a cursor the server made.
  auto cursor = std::make_unique<TDataCursor>(*dir, true);
  cursor->SetTableName("clientes");
  TTableDefinition t;
  t.AddField("A", ftInteger);
  struct Case {
    const char* what;
    std::function<void()> operation;
  };
  const Case cases[] = {
      {"open", [&] { cursor->OpenCursor(); }},
      {"header", [&] { cursor->Description(); }},
      {"delete", [&] { cursor->DeleteTable(); }},
      {"rename", [&] { cursor->RenameTable("x"); }},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CatchEngineError(k.operation).ErrorCode(), VORTAQ_REMOTECOMMLOST) << k.what;
    EXPECT_FALSE(cursor->IsOpen()) << k.what;
  }
  // None of the failed operations may leave a table registered in the directory.
  EXPECT_EQ(dir->DataTableCount(), 0u);
  // Without exclusive mode CreateTable would stop at its own check and never reach the remote
  // request that is under test.
  cursor->SetExclusive(true);
  EXPECT_EQ(CatchEngineError([&] {
              cursor->CreateTable({}, false, 1, t.FieldList(), 0, t.IndexList(), false);
            }).ErrorCode(),
            VORTAQ_REMOTECOMMLOST);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(dir->DataTableCount(), 0u);
  // Destruction never raises: the free request's failure is swallowed.
  cursor.reset();
  EXPECT_EQ(dir->DataCursorCount(), 0u);
}

TEST_F(CursorTables, InternalBackupAndRestoreOfTheIndexFile) {
  CreateCustomers("clientes");
  TDataCursor& c = Cursor("clientes");
  c.SetExclusive(true);
  c.OpenCursor();
  const std::string before = ReadSystemFile(folder.System("clientes.idx"));
  c.InternalBackupIndex(*directory);
  EXPECT_TRUE(Exists("clientes.ibk"));
  TLocaleStringList words;
  words.Add("NOVA");
  c.SetTextIndexParams(&words, {}, {});
  c.WriteTextIndexParams();
  // The new parameters have to reach the disk before the comparison, or the file would still equal
  // its earlier bytes and the restore would prove nothing.
  c.FlushBuffers(true, false, false, true, false);
  EXPECT_NE(ReadSystemFile(folder.System("clientes.idx")), before);
  // The failure path: the backup copied back and removed.
  c.InternalRestoreIndex(*directory, false, true);
  EXPECT_FALSE(Exists("clientes.ibk"));
  // The last comparison comes after closing on purpose: pages still held in memory must not be
  // written over the restored file.
  c.CloseCursor(false);
  EXPECT_EQ(ReadSystemFile(folder.System("clientes.idx")), before);
}

// A build that failed after the index grew: the restore leaves exactly the
// backup's bytes, not the backup followed by the longer file's tail, on
// disk and in memory.
TEST_F(CursorTables, RestoredIndexIsExactlyItsBackup) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  ASSERT_TRUE(memory->InMemory());
  for (TDataDirectory* where : {directory, memory}) {
    SCOPED_TRACE(where->InMemory() ? "memory" : "disk");
    const std::string name = "restaurada";
    // A file of the table's folder, read while nobody holds it.
    const auto bytes = [&](const std::string& Extension) {
      // Reading goes through the engine's own file class, because a file of the in-memory database
      // cannot be read from the system folder. The same code then serves both rounds of the loop.
      TEngineFile file(engine);
      file.SetFileName(where->Directory() + name + Extension);
      file.SetInMemory(where->InMemory());
      file.OpenFile();
      std::string content(static_cast<std::size_t>(file.GetSize()), '\0');
      file.Seek(0, 0);
      if (!content.empty()) {
        file.Read(content.data(), static_cast<std::int32_t>(content.size()), false);
      }
      file.CloseFile();
      return content;
    };
    TTableDefinition t;
    CustomerDefinition(t, false);
    TDataCursor& maker = Cursor(name, where);
    maker.SetExclusive(true);
    maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
    TDataCursor& c = Cursor(name, where);
    c.SetExclusive(true);
    c.OpenCursor();
    // The backup is taken while the table is still empty, so it is the short file that the restore
    // must reproduce.
    c.InternalBackupIndex(*where);
    // The failed build: many keys, the index file several pages longer.
    std::vector<std::uint8_t> record(c.RecordSize());
    // 300 records with the distinct names CLIENTE 1000 to CLIENTE 1299 make the index grow well
    // past its backup.
    for (int i = 0; i < 300; ++i) {
      c.InitRecord(record.data());
      const std::string nome = "CLIENTE " + std::to_string(1000 + i);
      c.PutField(2, record.data(), nome.c_str());
      c.AppendRecord(record.data());
    }
    // Closing comes before the sizes are read, so the index is written out and nobody holds the
    // files when bytes opens them.
    c.CloseCursor(false);
    const std::string backup = bytes(".ibk");
    ASSERT_FALSE(backup.empty());
    // Guards the test itself: unless the index is over 4096 bytes longer than the backup, there
    // would be no real tail for the restore to cut off.
    ASSERT_GT(bytes(".idx").size(), backup.size() + 4096);

    c.OpenCursor();
    c.InternalRestoreIndex(*where, false, true);
    c.CloseCursor(false);
    EXPECT_EQ(bytes(".idx"), backup);
    EXPECT_FALSE(engine->FileExists(where->Directory() + name + ".ibk", where->InMemory(), false));
    // The in-memory folder outlives the test.
    if (where->InMemory()) Cursor(name, where).DeleteTable();
  }
}

}  // namespace cursor_tables_test
}  // namespace
}  // namespace vortaq
