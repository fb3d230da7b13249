/*
 * Exercises a database directory through a live session on a temporary folder: opening, sharing,
 * closing, renaming and deleting tables, listing their names, and passing callbacks to cursors,
 * statements and copy progress. The fixture opens one directory named Loja before a test body
 * runs; the tests then make customer tables in it and compare the directory's list, the tables'
 * use counters and the files in the folder. Expected refusals go through Raised, which turns the
 * exception into a value whose code, table and database can be compared. Tests that need a second
 * directory open it through the same session, so both work under one engine.
 */
#include "core/directories/data_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/locks/lock_file.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"
#include "library/os/process.h"
#include "support/directory_tables.h"
#include "support/raised.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace data_directory_test {

using testing::AddCustomer;
using testing::MakeCustomers;
using testing::OpenCustomers;
using testing::Raised;
using testing::ReadCustomerCode;
using testing::TempFolder;
using testing::TRaised;
using testing::WriteSystemFile;

class DataDirectoryTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp early with dir_ still null; GoogleTest then skips the test
  // body, so no test dereferences it. The engine gets its lock file name before the session opens
  // a directory, because that open creates the file in the folder.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    session_ = std::make_unique<TDataSession>(engine_);
    dir_ = session_->OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
  }

  bool FileExists(const std::string& Name) const {
    return std::filesystem::exists(folder_.System(Name));
  }

  // Declaration order matters: members are destroyed in reverse, so the session goes first, while
  // the engine it was built on and the folder holding its files still exist.
  TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<TDataSession> session_;
  // Belongs to the session, which frees it in CloseDataDirectory or when the session itself ends.
  // A test that does either must assign a new pointer or stop using this one.
  TDataDirectory* dir_ = nullptr;
};

TEST_F(DataDirectoryTest, NamesAndTheLockFile) {
  EXPECT_EQ(dir_->Name(), "Loja");
  EXPECT_EQ(dir_->Directory(), folder_.Engine());
  // The folder path ends in a separator, and the proper name is the same path without that last
  // character.
  EXPECT_EQ(dir_->ProperDataDirectoryName(),
            folder_.Engine().substr(0, folder_.Engine().size() - 1));
  EXPECT_FALSE(dir_->InMemory());
  EXPECT_FALSE(dir_->ReadOnly());
  ASSERT_NE(dir_->Locks(), nullptr);
  EXPECT_TRUE(FileExists("vortaq.lck"));
  // The handle leads back to the same object: it is recognised as a database directory and
  // FindObject returns dir_ itself.
  EXPECT_TRUE(TSafeObject::IsObject(dir_->Handle(), TSafeObjectKind::DatabaseDirectory));
  EXPECT_EQ(TSafeObject::FindObject<TDataDirectory>(dir_->Handle()), dir_);
  // A long name is cut to 60 characters.
  dir_->SetName(std::string(70, 'n'));
  EXPECT_EQ(dir_->Name(), std::string(60, 'n'));

  // A server names its databases by name, never by folder.
  engine_.SetIsServer(true);
  EXPECT_EQ(dir_->ProperDataDirectoryName(), std::string(60, 'n'));
  engine_.SetIsServer(false);
}

TEST_F(DataDirectoryTest, OpeningTheSameTableSharesOneObjectByTrimmedNameIgnoringCase) {
  MakeCustomers(*dir_, "Ordens");
  MakeCustomers(*dir_, "Clientes");
  TDataTable* a = OpenCustomers(*dir_, "Clientes");
  TDataTable* b = dir_->OpenDataTable("  CLIENTES ", "", {});
  TDataTable* o = OpenCustomers(*dir_, "Ordens");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_EQ(a->ClientUseCount(), 2);
  ASSERT_EQ(dir_->DataTableCount(), 2u);
  EXPECT_EQ(dir_->DataTableList(0), a);
  EXPECT_EQ(dir_->DataTableList(1), o);
  // Starts at 9, an index that two tables cannot have, so the 1 checked below must have been
  // written by the successful search.
  std::size_t position = 9;
  EXPECT_TRUE(dir_->FindDataTable("ordens ", position));
  EXPECT_EQ(position, 1u);
  EXPECT_FALSE(dir_->FindDataTable("Estoque", position));
  // After the miss the position is 1, which is both the value left by the search before and the
  // place where Estoque would sort between Clientes and Ordens.
  EXPECT_EQ(position, 1u);

  // The first of two closes just lowers the use count from 2 to 1. The second brings it to 0 and
  // takes the table off the list, so from there on the checks ask the directory and no longer
  // touch the pointer.
  dir_->CloseDataTable(a, {});
  EXPECT_EQ(dir_->DataTableCount(), 2u);
  EXPECT_EQ(a->UseCount(), 1);
  dir_->CloseDataTable(a, {});
  dir_->CloseDataTable(o, {});
  EXPECT_EQ(dir_->DataTableCount(), 0u);
  EXPECT_FALSE(dir_->HasOpenTables());
}

// An open counts as a client when IsResultSet and IsSourceTable are equal. The plain open (both
// false) gives 1, the open with both true gives 2, and the one with just IsSourceTable raises
// UseCount to 3 but leaves the client count at 2.
TEST_F(DataDirectoryTest, ClientCountsFollowOpensWhoseFlagsAgree) {
  MakeCustomers(*dir_, "Clientes");
  TDataTable* table = OpenCustomers(*dir_, "Clientes");
  dir_->OpenDataTable("Clientes", "", {.IsResultSet = true, .IsSourceTable = true});
  dir_->OpenDataTable("Clientes", "", {.IsSourceTable = true});
  EXPECT_EQ(table->UseCount(), 3);
  EXPECT_EQ(table->ClientUseCount(), 2);
  // A close is weighed by the flags passed to it, so they have to match those of the open it
  // undoes. With IsSourceTable alone the client count stays 2; the plain close then takes it to 1.
  dir_->CloseDataTable(table, {.IsSourceTable = true});
  EXPECT_EQ(table->ClientUseCount(), 2);
  dir_->CloseDataTable(table, {});
  EXPECT_EQ(table->ClientUseCount(), 1);
}

TEST_F(DataDirectoryTest, ExclusiveOpensAreRefusedWhileATableIsShared) {
  MakeCustomers(*dir_, "Clientes");
  TDataTable* shared = OpenCustomers(*dir_, "Clientes");
  const TRaised exclusive =
      Raised([&] { dir_->OpenDataTable("Clientes", "", {.IsExclusive = true}); });
  EXPECT_EQ(exclusive.code, VORTAQ_OSEACCES);
  EXPECT_EQ(exclusive.table, "Clientes");
  EXPECT_EQ(exclusive.database, dir_->ProperDataDirectoryName());
  dir_->CloseDataTable(shared, {});

  // Succeeds now because the shared user is gone and the table has left the list.
  TDataTable* only = dir_->OpenDataTable("Clientes", "", {.IsExclusive = true});
  EXPECT_TRUE(only->Exclusive());
  EXPECT_EQ(Raised([&] { OpenCustomers(*dir_, "Clientes"); }).code, VORTAQ_OSEACCES);
  // The engine's own open takes the table as it is.
  EXPECT_EQ(dir_->OpenDataTable("Clientes", "", {.IsSystemOpen = true}), only);
  // The system open returned the listed object without adding a use, so it needs no close of its
  // own: the single close below empties the list.
  EXPECT_EQ(only->UseCount(), 1);
  dir_->CloseDataTable(only, {});
  EXPECT_EQ(dir_->DataTableCount(), 0u);
}

TEST_F(DataDirectoryTest, AKeptOpenTableStaysWithoutUsersAndCanStillBeDeleted) {
  MakeCustomers(*dir_, "Clientes", 2);
  dir_->SetKeepTablesOpen(true);
  TDataTable* table = OpenCustomers(*dir_, "Clientes");
  dir_->CloseDataTable(table, {});
  ASSERT_EQ(dir_->DataTableCount(), 1u);
  EXPECT_TRUE(table->IsOpen());
  // Without users the table is still open and listed, and that alone is enough to refuse the
  // exclusive open that follows.
  EXPECT_EQ(table->UseCount(), 0);
  EXPECT_EQ(Raised([&] { dir_->OpenDataTable("Clientes", "", {.IsExclusive = true}); }).code,
            VORTAQ_OSEACCES);
  // Opened again it is the same object.
  EXPECT_EQ(OpenCustomers(*dir_, "Clientes"), table);
  dir_->CloseDataTable(table, {});

  // Deleting goes by users and not by presence in the list: the kept table has none, so it is
  // closed, unlisted and its files removed, while the keep-open setting itself stays on.
  dir_->DeleteDataTable("Clientes");
  EXPECT_EQ(dir_->DataTableCount(), 0u);
  EXPECT_TRUE(dir_->KeepTablesOpen());
  EXPECT_FALSE(FileExists("Clientes.dat"));
  EXPECT_FALSE(FileExists("Clientes.idx"));
}

TEST_F(DataDirectoryTest, ClosingATableOfAnotherDirectoryRaises) {
  TempFolder other;
  ASSERT_TRUE(other.ok());
  TDataDirectory* elsewhere =
      session_->OpenDataDirectory("Outra", other.Engine(), false, false, false);
  MakeCustomers(*elsewhere, "Clientes");
  TDataTable* table = OpenCustomers(*elsewhere, "Clientes");
  const TRaised raised = Raised([&] { dir_->CloseDataTable(table, {}); });
  EXPECT_EQ(raised.code, VORTAQ_OSENOENT);
  EXPECT_EQ(raised.table, "Clientes");
  // The error names the directory that was asked to close the table, not the one that has it open,
  // and the table's use count is left at 1.
  EXPECT_EQ(raised.database, dir_->ProperDataDirectoryName());
  EXPECT_EQ(table->UseCount(), 1);
}

TEST_F(DataDirectoryTest, AFailedOpenOrCreateLeavesTheListAsItWas) {
  MakeCustomers(*dir_, "Clientes");
  TDataTable* table = OpenCustomers(*dir_, "Clientes");
  EXPECT_EQ(Raised([&] { OpenCustomers(*dir_, "Inexistente"); }).code, VORTAQ_OSENOENT);
  EXPECT_EQ(dir_->DataTableCount(), 1u);
  // A listed table in use cannot be made again.
  EXPECT_EQ(Raised([&] { MakeCustomers(*dir_, "Clientes"); }).code, VORTAQ_OSEACCES);
  EXPECT_EQ(dir_->DataTableCount(), 1u);
  EXPECT_EQ(table->UseCount(), 1);
}

TEST_F(DataDirectoryTest, DeletingAndRenamingRefuseTablesInUse) {
  MakeCustomers(*dir_, "Clientes", 3);
  TDataTable* table = OpenCustomers(*dir_, "Clientes");
  // The lower-case name still finds the open table, so the refusal is for access and not for a
  // missing file.
  EXPECT_EQ(Raised([&] { dir_->DeleteDataTable("clientes"); }).code, VORTAQ_OSEACCES);
  EXPECT_EQ(Raised([&] { dir_->RenameDataTable("Clientes", *dir_, "Fregueses", false); }).code,
            VORTAQ_OSEACCES);
  dir_->CloseDataTable(table, {});

  dir_->RenameDataTable("Clientes", *dir_, "Fregueses", false);
  EXPECT_FALSE(FileExists("Clientes.dat"));
  TDataTable* renamed = OpenCustomers(*dir_, "Fregueses");
  EXPECT_EQ(renamed->RecordCount(), 3);
  // MakeCustomers numbers its records from 1, so code 3 in record 3 shows that the rows came along
  // with the new name.
  EXPECT_EQ(ReadCustomerCode(*renamed, 3), 3);
  dir_->CloseDataTable(renamed, {});
  dir_->DeleteDataTable("Fregueses");
  EXPECT_FALSE(FileExists("Fregueses.dat"));
  // With the files gone the same call reports a missing table, where a table in use gave an access
  // error.
  EXPECT_EQ(Raised([&] { dir_->DeleteDataTable("Fregueses"); }).code, VORTAQ_OSENOENT);
}

TEST_F(DataDirectoryTest, ARenameMovesTheFilesIntoAnotherDirectory) {
  TempFolder other;
  ASSERT_TRUE(other.ok());
  TDataDirectory* target =
      session_->OpenDataDirectory("Arquivo", other.Engine(), false, false, false);
  MakeCustomers(*dir_, "Clientes", 2);
  dir_->SetKeepTablesOpen(true);
  // Opened and closed at once under keep-open, the table is listed with no users when the rename
  // starts. The rename has to drop it from this directory's list, or the entry would point at
  // files that have moved.
  dir_->CloseDataTable(OpenCustomers(*dir_, "Clientes"), {});
  dir_->RenameDataTable("Clientes", *target, "Clientes2019", false);
  EXPECT_EQ(dir_->DataTableCount(), 0u);
  EXPECT_TRUE(std::filesystem::exists(other.System("Clientes2019.dat")));
  TDataTable* moved = OpenCustomers(*target, "Clientes2019");
  EXPECT_EQ(moved->RecordCount(), 2);
}

TEST_F(DataDirectoryTest, AReadOnlyDatabaseRefusesStructuralChanges) {
  MakeCustomers(*dir_, "Clientes", 1);
  // The directory is closed before its lock file is overwritten, so that the open below reads the
  // new contents and decides on read-only from them.
  session_->CloseDataDirectory(dir_, false);
  // A lock file that cannot be read leaves the database read-only.
  WriteSystemFile(folder_.System("vortaq.lck"), std::string("\x01\x00\x00", 3));
  // The earlier directory was freed by the close, so dir_ must take the new pointer before
  // anything uses it again.
  dir_ = session_->OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
  ASSERT_TRUE(dir_->ReadOnly());
  EXPECT_EQ(Raised([&] { MakeCustomers(*dir_, "Novos"); }).code, VORTAQ_OSEACCES);
  EXPECT_EQ(Raised([&] { dir_->DeleteDataTable("Clientes"); }).code, VORTAQ_OSEACCES);
  const TRaised rename = Raised([&] { dir_->RenameDataTable("Clientes", *dir_, "Outros", false); });
  EXPECT_EQ(rename.code, VORTAQ_OSEACCES);
  EXPECT_EQ(rename.table, "Clientes");
  // Reading is fine.
  TDataTable* table = OpenCustomers(*dir_, "Clientes");
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_EQ(ReadCustomerCode(*table, 1), 1);
}

TEST_F(DataDirectoryTest, ExistenceLooksAtTheListAndThenAtTheFiles) {
  MakeCustomers(*dir_, "Clientes");
  // With true as the second argument just the open tables are searched, so a closed table is not
  // found though its files exist; with false the files count too. Either way letter case and a
  // .dat ending make no difference, and the open-table search also trims blanks.
  EXPECT_FALSE(dir_->DataTableExists("Clientes", true, false));
  EXPECT_TRUE(dir_->DataTableExists("Clientes", false, false));
  EXPECT_TRUE(dir_->DataTableExists("clientes.DAT", false, false));
  EXPECT_FALSE(dir_->DataTableExists("Ordens", false, false));
  TDataTable* table = OpenCustomers(*dir_, "Clientes");
  EXPECT_TRUE(dir_->DataTableExists(" CLIENTES.dat", true, false));
  dir_->CloseDataTable(table, {});
}

TEST_F(DataDirectoryTest, TemporaryNamesSkipTablesOnDiskAndOpenOnes) {
  const std::string first = dir_->GetTempDataTableName();
  // The name starts with the thread id as a signed 32-bit number without its sign: an id of
  // 4294967295 becomes -1 and gives the prefix 1_. Taking llabs widens the value first, so even
  // the lowest 32-bit number has a valid positive form.
  const auto thread = static_cast<std::int32_t>(OSGetCurrentThreadID());
  const std::string prefix = std::to_string(std::llabs(thread)) + "_";
  EXPECT_EQ(first, prefix + "0.dat");
  // One byte is no valid table, yet the name counts as taken: the file's existence decides, not
  // its contents.
  WriteSystemFile(folder_.System(prefix + "0.dat"), "x");
  EXPECT_EQ(dir_->GetTempDataTableName(), prefix + "1.dat");
  MakeCustomers(*dir_, prefix + "1");
  TDataTable* open = OpenCustomers(*dir_, prefix + "1");
  EXPECT_EQ(dir_->GetTempDataTableName(), prefix + "2.dat");
  dir_->CloseDataTable(open, {});
}

TEST_F(DataDirectoryTest, ListTableNamesGivesTheDataFilesWithoutExtension) {
  MakeCustomers(*dir_, "Clientes");
  MakeCustomers(*dir_, "Ordens");
  WriteSystemFile(folder_.System("notas.txt"), "x");
  // The old entry must be gone afterwards, which shows that the list is replaced and not appended
  // to.
  std::vector<std::string> names{"stale"};
  dir_->ListTableNames(names, false);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Clientes", "Ordens"}));
}

TEST_F(DataDirectoryTest, APartialDirectoryListsEveryFolderItsPathBegins) {
  // The folders probe the prefix match: loja2 and LOJA3 begin with loja, lojx shares just its
  // first three letters, and outra/loja has the name in the wrong place. Of the files, loja.dat
  // and lojaz.dat lie in the top folder itself, so their matching names must not get them listed.
  for (const char* folder : {"loja/sub/fundo", "loja2", "LOJA3", "lojx", "outra/loja"}) {
    std::filesystem::create_directories(folder_.System(folder));
  }
  for (const char* file :
       {"loja/a.dat", "loja/sub/b.dat", "loja/sub/fundo/c.dat", "loja2/d.dat", "loja2/notas.txt",
        "LOJA3/e.dat", "lojx/f.dat", "outra/loja/g.dat", "loja.dat", "lojaz.dat"}) {
    WriteSystemFile(folder_.System(file), "x");
  }
  // A link is not followed: a folder that links back above would loop.
  std::filesystem::create_directory_symlink(folder_.System(), folder_.System("loja/volta"));
  struct Case {
    const char* directory;
    bool partial;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"loja\\", false, {"a"}},
      {"loja\\", true, {"a", "b", "c", "d", "e"}},
      {"loja", true, {"a", "b", "c", "d", "e"}},
      {"loja\\sub\\", true, {"b", "c"}},
      {"lo", true, {"a", "b", "c", "d", "e", "f"}},
      {"nada\\", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.directory << (c.partial ? " partial" : ""));
    TDataDirectory* dir =
        session_->OpenDataDirectory("Parte", folder_.Engine(c.directory), false, false, false);
    std::vector<std::string> names{"stale"};
    dir->ListTableNames(names, c.partial);
    // The order in which a folder is read is not fixed, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    session_->CloseDataDirectory(dir, false);
  }

  // In memory the same mask is matched against the registry's names.
  TDataDirectory* memory = session_->OpenDataDirectory("Memory", "", false, false, false);
  MakeCustomers(*memory, "Clientes");
  std::vector<std::string> names;
  memory->ListTableNames(names, true);
  EXPECT_EQ(names, std::vector<std::string>{"Clientes"});
}

TEST_F(DataDirectoryTest, TheInMemoryDatabaseKeepsItsTablesInTheRegistry) {
  // The name Memory with an empty folder selects the in-memory database, which then reports that
  // name where a folder database would give its path.
  TDataDirectory* memory = session_->OpenDataDirectory("Memory", "", false, false, false);
  ASSERT_TRUE(memory->InMemory());
  EXPECT_EQ(memory->ProperDataDirectoryName(), "Memory");
  MakeCustomers(*memory, "Clientes", 2);
  std::vector<std::string> names;
  memory->ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<std::string>{"Clientes"});
  EXPECT_TRUE(memory->DataTableExists("Clientes", false, false));
  // The directory on disk does not see the table, although both directories belong to the same
  // session.
  EXPECT_FALSE(dir_->DataTableExists("Clientes", false, false));
  TDataTable* table = OpenCustomers(*memory, "Clientes");
  EXPECT_EQ(table->RecordCount(), 2);
}

// A cursor and a statement of the layers above, as the directory sees them.
struct TListedObjects {
  // Filled by the fakes' destructors, so this object must outlive them. The test that uses it
  // closes the directory before its local goes out of scope.
  std::vector<std::string> freed;
  TClientData cursorData = 0;
  TClientData statementData = 0;
};

// Lists itself on construction and takes itself off in its destructor, as the directory expects of
// a real cursor. When the directory frees its cursors, RemoveDataCursor is therefore called back
// in the middle of that work.
class TFakeCursor : public TDirectoryCursor {
 public:
  TFakeCursor(TDataDirectory& Directory, TListedObjects& Seen) : dir(Directory), seen(Seen) {
    dir.AddDataCursor(this);
  }
  ~TFakeCursor() override {
    seen.freed.push_back("cursor");
    dir.RemoveDataCursor(this);
  }
  void CheckCallbacks(TClientData NewClientData) override { seen.cursorData = NewClientData; }
  TDataDirectory& dir;
  TListedObjects& seen;
};

class TFakeStatement : public TDirectoryStatement {
 public:
  TFakeStatement(TDataDirectory& Directory, TListedObjects& Seen) : dir(Directory), seen(Seen) {
    dir.AddQueryStatement(this);
  }
  ~TFakeStatement() override {
    seen.freed.push_back("statement");
    dir.RemoveQueryStatement(this);
  }
  void CheckCallbacks(TClientData NewClientData) override { seen.statementData = NewClientData; }
  TDataDirectory& dir;
  TListedObjects& seen;
};

TEST_F(DataDirectoryTest, CursorsAndStatementsAreToldAndFreedWithTheDirectory) {
  TListedObjects seen;
  // The pointer is dropped on purpose: the directory deletes whatever is still listed when it
  // closes.
  new TFakeCursor(*dir_, seen);
  auto* kept = new TFakeCursor(*dir_, seen);
  new TFakeStatement(*dir_, seen);
  EXPECT_EQ(dir_->DataCursorCount(), 2u);
  EXPECT_EQ(dir_->QueryStatementCount(), 1u);
  dir_->SetLogCallback(5, [](TClientData, const std::string&) { return true; });
  session_->CheckCallbacks(77);
  // The fakes receive the 77 handed to the session, not the 5 that was registered with the log
  // callback.
  EXPECT_EQ(seen.cursorData, 77);
  EXPECT_EQ(seen.statementData, 77);
  // Removing what is not listed does nothing.
  dir_->RemoveDataCursor(nullptr);
  delete kept;
  EXPECT_EQ(dir_->DataCursorCount(), 1u);

  // Deleting kept has already recorded a cursor, so the record is cleared to leave just what
  // closing the directory frees.
  seen.freed.clear();
  session_->CloseDataDirectory(dir_, false);
  // Statements are freed before cursors, though the remaining cursor was listed first.
  EXPECT_EQ(seen.freed, (std::vector<std::string>{"statement", "cursor"}));
}

TEST_F(DataDirectoryTest, ProgressOfACopyIsReportedByTableAndKindOfFile) {
  struct TStep {
    std::string text;
    std::uint16_t percent;
  };
  // Static so that the callback below can reach it without a capture; cleared because a static
  // keeps its contents if the test is repeated in one process.
  static std::vector<TStep> steps;
  steps.clear();
  auto relay = [](std::string FileName, std::uint16_t Percent) {
    TDataDirectory::DoSteppedProgress(0, FileName, Percent);
  };
  relay("\\dados\\Clientes.dat", 0);  // nobody listens yet
  // DoSteppedProgress is called without an object and finds the directory through this value, so
  // it must be the address of a live directory.
  const auto clientData = reinterpret_cast<TClientData>(dir_);
  dir_->SetSteppedProgressCallback(
      9, [](TClientData data, const std::string& text, std::uint16_t percent) {
        // The callback gets the 9 it was registered with, not the directory's address that came in
        // with the progress call.
        EXPECT_EQ(data, 9);
        steps.push_back({text, percent});
        return true;
      });
  const struct {
    const char* file;
    std::uint16_t percent;
  } copies[] = {{"\\dados\\Clientes.dat", 0},
                {"C:Ordens.IDX", 50},
                {"Fotos.blb", 100},
                {"\\dados\\vortaq.lck", 5},
                {"semextensao", 7}};
  for (const auto& c : copies) {
    std::string name = c.file;
    TDataDirectory::DoSteppedProgress(clientData, name, c.percent);
  }
  // Five files go in and three steps come out. The path is cut after the last backslash or colon,
  // and the extension, in either case, picks the word: C:Ordens.IDX becomes Ordens (indexes). The
  // lock file and the name without an extension are not table files and are passed over in
  // silence.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].text, "Clientes (data)");
  EXPECT_EQ(steps[0].percent, 0);
  EXPECT_EQ(steps[1].text, "Ordens (indexes)");
  EXPECT_EQ(steps[1].percent, 50);
  EXPECT_EQ(steps[2].text, "Fotos (BLOBs)");
  dir_->SetSteppedProgressCallback(9, nullptr);
  std::string name = "Clientes.dat";
  TDataDirectory::DoSteppedProgress(clientData, name, 1);
  EXPECT_EQ(steps.size(), 3u);
}

TEST_F(DataDirectoryTest, EndingTheSessionWritesWhatAnExclusiveEncryptedTableHolds) {
  MakeCustomers(*dir_, "Cofre", 1, false, "Segredo");
  // The password is given to the session before the encrypted table is opened, and the second
  // session below has to do the same.
  session_->AddPassword("Segredo");
  TDataTable* table = dir_->OpenDataTable("Cofre", "", {.IsExclusive = true});
  // Kept in the cache: an exclusive table writes what it holds when it
  // closes, enciphered with its password's key.
  const auto before = std::filesystem::file_size(folder_.System("Cofre.dat"));
  testing::AppendCustomer(*table, 42, "Guardado");
  // An unchanged file size shows that the appended row is still held in memory, so finding it
  // later proves that closing wrote it.
  EXPECT_EQ(std::filesystem::file_size(folder_.System("Cofre.dat")), before);
  // Ending the session closes the table and frees the directory. Both table and dir_ are dangling
  // from here on, and the rest works through a new session on the same engine.
  session_.reset();

  TDataSession again(engine_);
  again.AddPassword("Segredo");
  TDataDirectory* dir = again.OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
  TDataTable* reopened = OpenCustomers(*dir, "Cofre");
  // One record made at the start plus the appended one; record 2 must hold code 42.
  EXPECT_EQ(reopened->RecordCount(), 2);
  EXPECT_EQ(ReadCustomerCode(*reopened, 2), 42);
}

}  // namespace data_directory_test
}  // namespace
}  // namespace vortaq
