// Backups and restores of a database directory's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/backup_file.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/files/copy_stream.h"
#include "core/files/engine_file.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "support/directory_tables.h"
#include "support/test_data.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace backup_test {

using testing::MakeCustomers;
using testing::OpenCustomers;
using testing::ReadCustomerCode;
using testing::ReadSystemFile;
using testing::SetCustomerCode;
using testing::TempFolder;
using testing::WriteSystemFile;

// What the directory's callbacks received.
struct TReport {
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::uint16_t>> steps;
  // Run from inside the progress callback, so a test can act while a backup or restore is still
  // under way. It may be left empty.
  std::function<void()> onStep;
};

// The client data is the address of the fixture's TReport, given when the callback was set, and is
// cast back here.
bool OnLog(TClientData Data, const std::string& Message) {
  reinterpret_cast<TReport*>(Data)->log.push_back(Message);
  return true;
}

bool OnStep(TClientData Data, const std::string& Step, std::uint16_t Percent) {
  auto* report = reinterpret_cast<TReport*>(Data);
  report->steps.emplace_back(Step, Percent);
  // Calling an empty std::function would throw, so it is tested first.
  if (report->onStep) report->onStep();
  return true;
}

bool StartsWith(const std::string& Text, const std::string& Prefix) {
  // A text shorter than the prefix compares as different, so no length check is needed.
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

// Keeps the database in one temporary folder and the backups in another, so neither disturbs the
// other's files. The three tables differ on purpose: Clientes has 40 records, Ordens 7, and Fotos
// 3 with a BLOB file beside its data and index. The record codes run with the record numbers,
// which lets a test tell a restored value from a changed one.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    ASSERT_TRUE(store_.ok());
    engine_.Initialize("vortaq.lck");
    session_ = std::make_unique<TDataSession>(engine_);
    dir_ = session_->OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
    // Both callbacks get the same report, so log lines and progress steps of one run end up
    // together.
    dir_->SetLogCallback(reinterpret_cast<TClientData>(&report_), OnLog);
    dir_->SetSteppedProgressCallback(reinterpret_cast<TClientData>(&report_), OnStep);
    MakeCustomers(*dir_, "Clientes", 40);
    // The last argument gives the table BLOB fields and so a .blb file; the other two tables have
    // just .dat and .idx.
    MakeCustomers(*dir_, "Fotos", 3, true);
    MakeCustomers(*dir_, "Ordens", 7);
  }

  // Engine() gives a path in the form the engine's calls take, System() one for the file system
  // functions used to check the result.
  std::string Backup(const std::string& Name = "copia.bkp") const { return store_.Engine(Name); }
  std::string Data(const std::string& Name) const { return ReadSystemFile(folder_.System(Name)); }

  TempFolder folder_;
  TempFolder store_;
  TDataEngine engine_;
  // Declared after engine_, so the session is destroyed before the engine it was built on.
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* dir_ = nullptr;
  TReport report_;
};

TEST_F(BackupTest, ABackupLogsEachStepAndHoldsTheTablesFiles) {
  const std::string database = dir_->ProperDataDirectoryName();
  ASSERT_TRUE(dir_->Backup(Backup(), "Semanal", 0, {"Clientes", "Fotos"}, false, false));

  const std::vector<std::string>& log = report_.log;
  // Two opening lines, four for Clientes (start, data, index, completed), five for Fotos with its
  // BLOBs, and one closing line make 12.
  ASSERT_EQ(log.size(), 12u);
  // The time at the end of the line varies, so the fixed part is compared and the next check makes
  // sure that something follows it.
  EXPECT_TRUE(StartsWith(log[0], "Backup of database " + database + " started at "));
  EXPECT_GT(log[0].size(), ("Backup of database " + database + " started at ").size());
  EXPECT_EQ(log[1], "Backup file " + Backup() + " created");
  // The sizes are read from the live table files after the backup, which works because nothing has
  // written to them since.
  const auto size = [&](const char* File) { return std::to_string(Data(File).size()); };
  EXPECT_EQ(log[2], "Starting backup of table Clientes");
  EXPECT_EQ(log[3], "Backing up table Clientes (data) " + size("Clientes.dat") + " bytes");
  EXPECT_EQ(log[4], "Backing up table Clientes (index) " + size("Clientes.idx") + " bytes");
  EXPECT_EQ(log[5], "Backup of table Clientes completed");
  EXPECT_EQ(log[6], "Starting backup of table Fotos");
  EXPECT_EQ(log[7], "Backing up table Fotos (data) " + size("Fotos.dat") + " bytes");
  EXPECT_EQ(log[8], "Backing up table Fotos (index) " + size("Fotos.idx") + " bytes");
  EXPECT_EQ(log[9], "Backing up table Fotos (BLOBs) " + size("Fotos.blb") + " bytes");
  EXPECT_EQ(log[10], "Backup of table Fotos completed");
  EXPECT_TRUE(StartsWith(log[11], "Backup of database " + database + " completed at "));

  // Level 0: each file's exact bytes right after its size.
  const std::string bytes = ReadSystemFile(store_.System("copia.bkp"));
  const std::string data = Data("Clientes.dat");
  // The entry's name with its length byte in front, 12 for "Clientes.dat", then the four zero
  // bytes that follow it in a level 0 backup. Searching for the whole sequence avoids a match on
  // the table name in the header, which has no extension.
  const std::string entry =
      std::string("\x0c") + "Clientes.dat" + std::string("\x00\x00\x00\x00", 4);
  const std::size_t at = bytes.find(entry);
  ASSERT_NE(at, std::string::npos);
  // The 8 skipped bytes hold the file's size; the data starts straight after them.
  EXPECT_EQ(bytes.substr(at + entry.size() + 8, data.size()), data);
  // No BLOB part without BLOB fields: the index name follows the data.
  EXPECT_EQ(bytes.substr(at + entry.size() + 8 + data.size(), 13),
            "\x0c"
            "Clientes.idx");
}

TEST_F(BackupTest, CopiesReportTheirProgressPerTableAndKindOfFile) {
  // Fotos is the table to use because it has the three kinds of file.
  ASSERT_TRUE(dir_->Backup(Backup(), "", 1, {"Fotos"}, false, false));
  std::vector<std::string> seen;
  for (const auto& [step, percent] : report_.steps) {
    // How many steps are reported in between depends on the size of the files and of the copied
    // pieces, so just the two ends of each copy are kept.
    if (percent != 0 && percent != 100) continue;
    // The end of a copy may be told twice.
    const std::string line = step + " " + std::to_string(percent);
    if (seen.empty() || seen.back() != line) seen.push_back(line);
  }
  // The order is data, indexes, BLOBs. The step text says "indexes" where the backup's log line
  // says "index", so the two texts cannot be swapped for one another.
  EXPECT_EQ(seen, (std::vector<std::string>{"Fotos (data) 0", "Fotos (data) 100",
                                            "Fotos (indexes) 0", "Fotos (indexes) 100",
                                            "Fotos (BLOBs) 0", "Fotos (BLOBs) 100"}));
}

// A mistake made alike in writing and reading would go unnoticed in a plain round trip. The Python
// script decodes the file on its own, which ties the format down from outside.
TEST_F(BackupTest, AnOutsideDecoderGetsTheTableFilesBackByteForByte) {
  // Level 0 stores the files as they are and level 6 compresses them, so both forms of an entry
  // are decoded.
  for (const std::uint8_t level : {0, 6}) {
    const std::string name = "copia" + std::to_string(level) + ".bkp";
    ASSERT_TRUE(
        dir_->Backup(Backup(name), "Nivel", level, {"Fotos", "Clientes.dat"}, false, false));
    // A new folder for each level keeps files from the first pass from standing in for ones the
    // second failed to produce.
    TempFolder out;
    ASSERT_TRUE(out.ok());
    const std::string command = "python3 " + testing::DataPath("decode_backup.py") + " " +
                                store_.System(name) + " " + out.System() + " > " +
                                out.System("listing.txt");
    // The shell sends the script's output to listing.txt in the same folder. A status other than 0
    // means the script failed, and the command is printed so it can be repeated by hand.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* file :
         {"Fotos.dat", "Fotos.idx", "Fotos.blb", "Clientes.dat", "Clientes.idx"}) {
      EXPECT_EQ(ReadSystemFile(out.System(file)), Data(file)) << file << " at level " << +level;
    }
    const std::string listing = ReadSystemFile(out.System("listing.txt"));
    // The listing must show the mode that was asked for and not the other: "plain" without "level"
    // for 0, "level6" without "plain" for 6.
    EXPECT_NE(listing.find(level == 0 ? "plain" : "level6"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(level == 0 ? "level" : "plain"), std::string::npos) << listing;
  }
}

TEST_F(BackupTest, BackupInfoTellsWhatABackupHoldsAndFalseForAnythingElse) {
  // Folder and extension are dropped from the name, but its letters are kept as given. The list
  // therefore says "clientes", although the table was made as "Clientes".
  ASSERT_TRUE(
      dir_->Backup(Backup(), "Semanal", 9, {"c:\\x\\clientes.DAT", "Ordens"}, false, false));
  std::string description;
  double when = 0;
  // Filled beforehand to show that the call replaces the list.
  std::vector<std::string> tables{"stale"};
  ASSERT_TRUE(dir_->BackupInfo(Backup(), description, when, tables));
  EXPECT_EQ(description, "Semanal");
  EXPECT_EQ(tables, (std::vector<std::string>{"clientes", "Ordens"}));
  // The exact time is not known here. The bound shows that a real date came back and not the 0 set
  // above.
  EXPECT_GT(when, 40000.0);

  // A table file, a missing file, a cut one: false, nothing raised.
  const std::string backup = ReadSystemFile(store_.System("copia.bkp"));
  // The first 40 bytes are the signature, version and date (32) and the description with its
  // length byte (8). The cut falls just before the table count, so the file begins well and then
  // ends too soon.
  WriteSystemFile(store_.System("cortada.bkp"), backup.substr(0, 40));
  for (const std::string& other : {folder_.Engine("Clientes.dat"), store_.Engine("nenhum.bkp"),
                                   store_.Engine("cortada.bkp")}) {
    // Set again on each pass, because the last call may have changed it. A failed call must not
    // leave the old names looking like the contents of the backup.
    tables = {"stale"};
    EXPECT_FALSE(dir_->BackupInfo(other, description, when, tables)) << other;
    EXPECT_NE(tables, std::vector<std::string>{"stale"});
  }
}

TEST_F(BackupTest, AnEmptyBackupHoldsTheHeaderAlone) {
  ASSERT_TRUE(dir_->Backup(Backup(), "", 0, {}, false, false));
  // The same 37 bytes as a header with no description and no tables, with nothing after it.
  EXPECT_EQ(std::filesystem::file_size(store_.System("copia.bkp")), 16u + 8 + 8 + 1 + 4);
  std::string description = "x";
  double when = 0;
  std::vector<std::string> tables{"x"};
  EXPECT_TRUE(dir_->BackupInfo(Backup(), description, when, tables));
  EXPECT_EQ(description, "");
  EXPECT_TRUE(tables.empty());
  // Asking for a table that the backup does not hold is not an error: the restore succeeds and has
  // nothing to do.
  EXPECT_TRUE(dir_->Restore(Backup(), {"Clientes"}, false, false));
}

TEST_F(BackupTest, AFailedBackupLogsItsErrorAndLeavesNoFile) {
  // The first table exists and the second does not, so the backup fails on a list that is partly
  // good.
  EXPECT_FALSE(dir_->Backup(Backup(), "", 3, {"Clientes", "Inexistente"}, false, false));
  EXPECT_FALSE(std::filesystem::exists(store_.System("copia.bkp")));
  ASSERT_FALSE(report_.log.empty());
  EXPECT_EQ(report_.log.back(), "Error during backup of database " +
                                    dir_->ProperDataDirectoryName() +
                                    " - VORTAQ Engine Error # 11010 Table or backup file "
                                    "'Inexistente' does not exist");
  // Its locks are gone: a transaction starts.
  dir_->StartTransaction(false, nullptr);
  dir_->RollbackTransaction(false);
}

TEST_F(BackupTest, WhileABackupRunsNoOtherSessionCanStartATransaction) {
  TDataSession other(engine_);
  // One retry and the shortest wait keep the refused attempt brief. It is made inside the backup's
  // own callback, so the backup stands still until it is over.
  engine_.SetTransLockRetries(1);
  engine_.SetTransLockWaitTime(1);
  TDataDirectory* elsewhere =
      other.OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
  // 0 means not tried yet, 1 that the transaction was started after all, and anything else is the
  // error code of the refusal.
  std::uint16_t refused = 0;
  report_.onStep = [&] {
    // The callback comes several times during a backup; the first call settles the answer and
    // later ones do nothing.
    if (refused != 0) return;
    try {
      elsewhere->StartTransaction(false, nullptr);
      // Should the transaction start against expectation, it is ended again so that it cannot
      // disturb the rest of the backup.
      elsewhere->RollbackTransaction(false);
      refused = 1;
    } catch (const EVORTAQEngineError& e) {
      refused = e.ErrorCode();
    }
  };
  ASSERT_TRUE(dir_->Backup(Backup(), "", 0, {"Ordens"}, false, false));
  EXPECT_EQ(refused, VORTAQ_TRANSLOCK);
  // The same directory object can start a transaction once the backup is done, so the refusal came
  // from the backup's lock and not from a lasting state.
  elsewhere->StartTransaction(false, nullptr);
  elsewhere->CommitTransaction(false, true, false);
}

TEST_F(BackupTest, ABackupCommitsARunningTransactionFirst) {
  TDataTable* ordens = OpenCustomers(*dir_, "Ordens");
  dir_->StartTransaction(false, nullptr);
  // Record 1 had code 1. The change is still uncommitted when the backup begins.
  SetCustomerCode(*ordens, 1, 77);
  ASSERT_TRUE(dir_->Backup(Backup(), "", 0, {"Ordens"}, false, false));
  // This shows that the transaction has ended; the 77 read back at the end shows that it was
  // committed and not rolled back.
  EXPECT_FALSE(dir_->InTransaction());
  dir_->CloseDataTable(ordens, {});
  // With the table deleted, the 77 can come from nowhere but the backup.
  dir_->DeleteDataTable("Ordens");
  ASSERT_TRUE(dir_->Restore(Backup(), {"Ordens"}, false, false));
  EXPECT_EQ(ReadCustomerCode(*OpenCustomers(*dir_, "Ordens"), 1), 77);
}

// A restore replaces the table's files whole: a journal a dead writer left
// beside them belongs to the old files and must never reach the new ones.
TEST_F(BackupTest, ARestoreDiscardsAJournalLeftBesideTheTable) {
  // Taken before the change, so the backup holds code 1 for the first record.
  ASSERT_TRUE(dir_->Backup(Backup(), "", 0, {"Ordens"}, false, false));
  TDataTable* ordens = OpenCustomers(*dir_, "Ordens");
  // The write stops once its journal is whole, before any image reaches
  // the files, as a process killed there would.
  struct TStopped {};
  // The hook throws a type of its own, so that EXPECT_THROW cannot be satisfied by an engine error
  // raised for some other reason.
  SetTableJournalStepHook([](int Step) {
    if (Step == 2) throw TStopped{};
  });
  EXPECT_THROW(SetCustomerCode(*ordens, 1, 55), TStopped);
  // The hook is not tied to this table object; left in place, it would also stop later journaled
  // writes.
  SetTableJournalStepHook(nullptr);
  // The exception cut the write short, so its lock is given back by hand before the table is
  // closed.
  ordens->WriteUnlockTable();
  dir_->CloseDataTable(ordens, {});
  const std::string journal = folder_.Engine("Ordens.jnl");
  {
    TTableJournal look(engine_);
    look.SetFileName(journal);
    // Without a pending journal to begin with, the check after the restore would prove nothing.
    // The inner block ends this object's life before the restore starts.
    ASSERT_TRUE(look.Pending());
  }
  ASSERT_TRUE(dir_->Restore(Backup(), {"Ordens"}, false, false));
  TTableJournal look(engine_);
  look.SetFileName(journal);
  EXPECT_FALSE(look.Pending());
  // The code is the 1 from the backup and not the 55 that the journal held.
  EXPECT_EQ(ReadCustomerCode(*OpenCustomers(*dir_, "Ordens"), 1), 1);
}

TEST_F(BackupTest, ARestoreTakesOnlyTheNamedTablesWhateverTheirSpelling) {
  // Passing over a table that was not asked for has to work for stored and for compressed entries,
  // so both are run.
  for (const std::uint8_t level : {0, 5}) {
    const std::string name = "copia" + std::to_string(level) + ".bkp";
    ASSERT_TRUE(
        dir_->Backup(Backup(name), "", level, {"Clientes", "Fotos", "Ordens"}, false, false));
    // Read now, because the originals are removed before the restore.
    const std::string clientes = Data("Clientes.dat");
    const std::string fotos = Data("Fotos.blb");
    for (const char* file : {"Clientes.dat", "Clientes.idx", "Fotos.dat", "Fotos.idx", "Fotos.blb",
                             "Ordens.dat", "Ordens.idx"}) {
      std::filesystem::remove(folder_.System(file));
    }
    report_.log.clear();
    // Fotos stands between the other two tables, so the restore has to pass over one before it and
    // one after it. The name is given with a folder, an extension and other letter case and still
    // matches. Estoque is not in the backup and leaves no trace in the log.
    ASSERT_TRUE(
        dir_->Restore(Backup(name), {"\\outra\\pasta\\FOTOS.dat", "Estoque"}, false, false));
    EXPECT_FALSE(std::filesystem::exists(folder_.System("Clientes.dat")));
    EXPECT_FALSE(std::filesystem::exists(folder_.System("Ordens.dat")));
    EXPECT_EQ(Data("Fotos.blb"), fotos);
    const std::vector<std::string>& log = report_.log;
    // The start, the file read, five lines for Fotos and the end make 8. The table is logged as
    // "Fotos", the spelling in the backup, not the one in the request.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[1], "Backup file " + Backup(name) + " read");
    EXPECT_EQ(log[2], "Starting restore of table Fotos");
    EXPECT_EQ(log[3], "Restoring table Fotos (data) " + std::to_string(Data("Fotos.dat").size()) +
                          " bytes");
    EXPECT_EQ(log[4], "Restoring table Fotos (indexes) " +
                          std::to_string(Data("Fotos.idx").size()) + " bytes");
    EXPECT_EQ(log[5], "Restoring table Fotos (BLOBs) " + std::to_string(fotos.size()) + " bytes");
    EXPECT_EQ(log[6], "Restore of table Fotos completed");
    EXPECT_TRUE(StartsWith(
        log[7], "Restore of database " + dir_->ProperDataDirectoryName() + " completed at "));

    // The same backup file serves a second restore, this time for the tables passed over before.
    ASSERT_TRUE(dir_->Restore(Backup(name), {"clientes", "ordens"}, false, false));
    // The table as it was backed up, in a generation of its own: a process
    // that kept blocks of it since must not take them for the restored.
    const std::string restored = Data("Clientes.dat");
    ASSERT_EQ(restored.size(), clientes.size());
    // The file is compared in two pieces, before and after the 4-byte generation, which is the one
    // part that has to differ.
    EXPECT_EQ(restored.substr(0, kDataGenerationOffset), clientes.substr(0, kDataGenerationOffset));
    EXPECT_EQ(restored.substr(kDataGenerationOffset + 4), clientes.substr(kDataGenerationOffset + 4));
    EXPECT_NE(restored.substr(kDataGenerationOffset, 4), clientes.substr(kDataGenerationOffset, 4));
    TDataTable* table = OpenCustomers(*dir_, "Ordens");
    EXPECT_EQ(table->RecordCount(), 7);
    EXPECT_EQ(ReadCustomerCode(*table, 7), 7);
    // Closed before the next pass, which removes the table's files and restores over them; a
    // restore over an open table fails.
    dir_->CloseDataTable(table, {});
  }
}

TEST_F(BackupTest, TheInMemoryDatabaseIsBackedUpAndRestoredInMemory) {
  TDataDirectory* memory = session_->OpenDataDirectory("Memory", "", false, false, false);
  MakeCustomers(*memory, "Caixa", 5);
  // The backup file itself goes to the folder on disk; it is the table that lives in memory.
  ASSERT_TRUE(memory->Backup(Backup(), "", 1, {"Caixa"}, false, false));
  memory->DeleteDataTable("Caixa");
  // Makes sure that the table is gone, so the 5 records counted at the end must come from the
  // backup.
  EXPECT_FALSE(memory->DataTableExists("Caixa", false, false));
  ASSERT_TRUE(memory->Restore(Backup(), {"Caixa"}, false, false));
  // The restore has to put the table back into the directory it was called on, not into the folder
  // of the other database.
  EXPECT_FALSE(std::filesystem::exists(folder_.System("Caixa.dat")));
  EXPECT_EQ(OpenCustomers(*memory, "Caixa")->RecordCount(), 5);
}

TEST_F(BackupTest, ARestoreOverAnOpenTableFailsAndSaysSo) {
  ASSERT_TRUE(dir_->Backup(Backup(), "", 0, {"Clientes"}, false, false));
  TDataTable* open = OpenCustomers(*dir_, "Clientes");
  // The failure comes back as false with its reason in the log; it is not raised to the caller.
  EXPECT_FALSE(dir_->Restore(Backup(), {"Clientes"}, false, false));
  EXPECT_TRUE(StartsWith(report_.log.back(), "Error during restore of database " +
                                                 dir_->ProperDataDirectoryName() + " - "));
  dir_->CloseDataTable(open, {});
  // Its locks are gone.
  dir_->StartTransaction(false, nullptr);
  dir_->CommitTransaction(false, true, false);
}

// A backup whose entry names files outside the folder, or files of
// another table, is refused before anything is written.
TEST_F(BackupTest, StoredFileNamesNeverReachOutsideTheFolder) {
  ASSERT_TRUE(dir_->Backup(Backup(), "", 0, {"Ordens"}, false, false));
  const std::string good = ReadSystemFile(store_.System("copia.bkp"));
  // The length byte 10 is part of the search, so this finds the file name of the entry and not the
  // table name in the header.
  const std::size_t dataAt = good.find("\x0aOrdens.dat");
  const std::size_t indexAt = good.find("\x0aOrdens.idx");
  ASSERT_NE(dataAt, std::string::npos);
  ASSERT_NE(indexAt, std::string::npos);
  const struct {
    const char* what;
    std::size_t at;
    std::string name;  // same length as the stored one (10)
  } cases[] = {
      {"parent folder", dataAt, "..\\rd.dat"},
      {"slash", dataAt, "../rdx.dat"},
      {"drive", dataAt, "C:dens.dat"},
      {"index of another table", indexAt, "Outras.idx"},
      {"index in a subfolder", indexAt, "a\\dens.idx"},
  };
  for (const auto& c : cases) {
    std::string crafted = good;
    // The replacement starts one byte further on and leaves the length byte as it was.
    crafted.replace(c.at + 1, 10, c.name);
    WriteSystemFile(store_.System("malicia.bkp"), crafted);
    // The table's own files are removed first, so the restore cannot fail merely because of what
    // is already there.
    std::filesystem::remove(folder_.System("Ordens.dat"));
    std::filesystem::remove(folder_.System("Ordens.idx"));
    report_.log.clear();
    // The list also names the tables that the altered file names would seem to belong to.
    // Otherwise an entry might simply be passed over as not asked for, and the refusal would not
    // be tested.
    EXPECT_FALSE(
        dir_->Restore(store_.Engine("malicia.bkp"), {"Ordens", "rd", "rdx", "dens"}, false, false))
        << c.what;
    EXPECT_NE(report_.log.back().find("Error during restore of database"), std::string::npos);
    EXPECT_NE(report_.log.back().find("# 12036"), std::string::npos) << report_.log.back();
    EXPECT_FALSE(std::filesystem::exists(folder_.System("../rd.dat"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder_.System("../rdx.dat"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder_.System("Outras.idx"))) << c.what;
  }
}

TEST_F(BackupTest, ABackupCutShortIsNeverRestoredAsIfWhole) {
  // Both backups first: a failed restore leaves the table it was restoring
  // partly written, which no longer opens.
  for (const std::uint8_t level : {0, 4}) {
    // Both levels write to the same copia.bkp; the shortened copies get names of their own and are
    // kept for the second loop.
    ASSERT_TRUE(dir_->Backup(Backup(), "", level, {"Clientes"}, false, false));
    const std::string whole = ReadSystemFile(store_.System("copia.bkp"));
    // The bytes are taken from the end, so the header still reads well and the loss shows up while
    // the table's files are being copied.
    WriteSystemFile(store_.System("cortada" + std::to_string(level) + ".bkp"),
                    whole.substr(0, whole.size() - 100));
  }
  for (const std::uint8_t level : {0, 4}) {
    report_.log.clear();
    EXPECT_FALSE(dir_->Restore(store_.Engine("cortada" + std::to_string(level) + ".bkp"),
                               {"Clientes"}, false, false))
        << +level;
    // Stored files give just one answer, error 9217. For a compressed backup 15002 is accepted as
    // well, because where the cut falls decides which of the two comes up first.
    const std::string& line = report_.log.back();
    EXPECT_NE(line.find("Error during restore of database"), std::string::npos);
    // A compressed stream may end inside a chunk, which is then damaged.
    EXPECT_TRUE(line.find("# 9217") != std::string::npos ||
                (level != 0 && line.find("# 15002") != std::string::npos))
        << line;
  }
}

}  // namespace backup_test
}  // namespace
}  // namespace vortaq
