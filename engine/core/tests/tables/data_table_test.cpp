/*
 * Drives TDataTable against real files in a temporary folder and checks both what the table
 * reports in memory and the bytes that reached the disk. A fixture supplies an engine and a fake
 * directory with its session and locks, along with helpers that create, close and reopen a small
 * customer table. The tests cover file naming, caches, header checks, update stamps, transactions,
 * use counts, lock slots, renaming, index backups and passwords. Buffered changes are invisible on
 * disk until a flush or a close, so the order of append, flush, close and byte comparison is what
 * gives most checks their meaning.
 */
#include "core/tables/data_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "files/files_test_support.h"
#include "library/digest/blowfish.h"
#include "library/digest/md5.h"
#include "support/directory_fakes.h"
#include "support/raised.h"
#include "support/table_builders.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace data_table_test {

using testing::AppendCustomer;
using testing::CustomerCode;
using testing::CustomerFields;
using testing::CustomerIndexes;
using testing::CustomerSettings;
using testing::OtherProcessCanLock;
using testing::Raised;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeDirectory;
using testing::TRaised;
using testing::WriteSystemFile;

// Members are destroyed in reverse order, so the directory goes before the engine and the folder
// it was built on. Tables are locals of the test bodies and are therefore gone before any of the
// three.
class DataTable : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without a folder. The
  // engine is initialized before the directory is built on it, and the locks are opened before a
  // test can open a shared table.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    dir_ = std::make_unique<TFakeDirectory>(engine_, folder_.Engine());
    dir_->OpenLocks();
  }

  // A new table, made exclusive as the directory makes it; left open.
  std::unique_ptr<TDataTable> Create(const std::string& Name, bool WithBlob = false,
                                     std::int32_t LastAutoIncID = 0) {
    // Replaces the fixture's fields with each call, while indexes_ is passed on as the test left
    // it; a test changes the index definitions by editing indexes_ before creating.
    fields_ = CustomerFields(WithBlob);
    auto table = std::make_unique<TDataTable>(*dir_);
    table->SetTableName(Name);
    table->SetExclusive(true);
    TTableCreateSettings settings = CustomerSettings(fields_, indexes_);
    settings.LastAutoIncID = LastAutoIncID;
    table->CreateTable(settings, false);
    return table;
  }

  // Makes the table and closes it.
  void Make(const std::string& Name, bool WithBlob = false) {
    // The first argument of CloseTable lets a temporary table drop its unwritten changes; the
    // second marks a system close. Neither matters for this ordinary table, whose changes are
    // written on closing.
    Create(Name, WithBlob)->CloseTable(true, false);
  }

  // Opens through the fixture's directory unless another is given, which is how a test plays a
  // second session. The open is a normal one, not a system open, and checks the headers. If it
  // raises, the unique_ptr frees the table and the caller gets nothing.
  std::unique_ptr<TDataTable> Open(const std::string& Name, bool Exclusive = false,
                                   TFakeDirectory* Directory = nullptr) {
    auto table = std::make_unique<TDataTable>(Directory != nullptr ? *Directory : *dir_);
    table->SetTableName(Name);
    table->SetExclusive(Exclusive);
    table->OpenTable(false, true);
    return table;
  }

  bool Exists(const std::string& Name) { return std::filesystem::exists(folder_.System(Name)); }
  // Reads the file past the table's buffers, so it shows what has been written so far and not what
  // the table still holds in memory.
  std::string Bytes(const std::string& Name) { return ReadSystemFile(folder_.System(Name)); }

  TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<TFakeDirectory> dir_;
  std::vector<TFieldDefinition> fields_;
  // Slot 1 holds the secondary index PorNome, which several tests rename or copy.
  std::array<TIndexDefinition, 32> indexes_ = CustomerIndexes();
};

// IndexCount is 1 because it counts PorNome alone: the text index sits in its own slot and the
// automatic primary index is reported by a flag. Asking for a BLOB field gives three fields
// instead of two and brings the .blb file into being.
TEST_F(DataTable, CreatingMakesTheFilesAndLeavesTheTableOpenWithOneUse) {
  auto table = Create("Clientes", true);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_EQ(table->UseCount(), 1);
  EXPECT_TRUE(Exists("Clientes.dat"));
  EXPECT_TRUE(Exists("Clientes.idx"));
  EXPECT_TRUE(Exists("Clientes.blb"));
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->BlobFieldCount(), 1);
  EXPECT_EQ(table->IndexCount(), 1);
  EXPECT_TRUE(table->AutoPrimaryIndex());
  EXPECT_EQ(table->GetIndexDefinition(kTextIndexSlot)->IndexName.Str(), kTextIndexName);
  EXPECT_EQ(table->Description(), "Clientes da loja");
  table->CloseTable(true, false);
  EXPECT_FALSE(table->IsOpen());

  // A new object has nothing in memory from the creation, so these values must have come from the
  // files.
  auto reopened = Open("Clientes");
  EXPECT_EQ(reopened->GetIndexDefinition(1)->IndexName.Str(), "PorNome");
  EXPECT_EQ(reopened->UserMinorVersion(), 2);
}

TEST_F(DataTable, ALastAutoIncrementValueOfMinus1IsStoredAs0) {
  struct Case {
    std::int32_t given, stored;
  };
  // The three names are T0m, T0 and T41. Both -1 and 0 are stored as 0, so without the suffix the
  // first two cases would share their files.
  for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{41, 41}}) {
    const std::string name = "T" + std::to_string(c.stored) + (c.given < 0 ? "m" : "");
    auto table = Create(name, false, c.given);
    EXPECT_EQ(table->GetLastAutoIncID(), c.stored) << c.given;
  }
}

TEST_F(DataTable, TheFilesAreNamedByTheTableNameWithTheTablesExtensions) {
  // These extensions belong to this test's own engine and affect just the case marked temporary.
  engine_.SetDataTempExtension(".dtm");
  engine_.SetIndexTempExtension(".itm");
  engine_.SetBlobTempExtension(".btm");
  struct Case {
    const char* name;
    bool temporary;
    const char *data, *index, *blob;
  };
  // A trailing data extension is dropped whatever its letter case, so Clientes.DAT and Clientes
  // give the same files. Any other ending is part of the name: Clientes.x becomes Clientes.x.dat.
  const Case cases[] = {
      {"Clientes", false, "Clientes.dat", "Clientes.idx", "Clientes.blb"},
      {"Clientes.DAT", false, "Clientes.dat", "Clientes.idx", "Clientes.blb"},
      {"Clientes.x", false, "Clientes.x.dat", "Clientes.x.idx", "Clientes.x.blb"},
      {"Clientes", true, "Clientes.dtm", "Clientes.itm", "Clientes.btm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = std::make_unique<TDataTable>(*dir_);
    table->SetTableName(c.name);
    table->SetTemporary(c.temporary);
    table->SetExclusive(true);
    fields_ = CustomerFields(true);
    table->CreateTable(CustomerSettings(fields_, indexes_), false);
    EXPECT_EQ(table->DataFile().FileName(), folder_.Engine(c.data));
    EXPECT_EQ(table->IndexFile().FileName(), folder_.Engine(c.index));
    EXPECT_EQ(table->BlobFile().FileName(), folder_.Engine(c.blob));
    table->CloseTable(true, false);
    EXPECT_TRUE(Exists(c.data));
    // Three of the cases share the name Clientes, so the files must go before the next case
    // creates its own.
    table->DeleteTable();
    EXPECT_FALSE(Exists(c.data));
    EXPECT_FALSE(Exists(c.index));
    EXPECT_FALSE(Exists(c.blob));
  }
}

TEST_F(DataTable, OnlyATemporaryTableOpenExclusivelyHasAPrivateCache) {
  // Its caches pass the engine's limits: no other cursor or session reads
  // its files, and a result built in random key order stays in memory.
  struct Case {
    bool temporary, exclusive, privateCache;
  };
  const Case cases[] = {
      {true, true, true},
      {true, false, false},
      {false, true, false},
      {false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "temporary " << c.temporary << " exclusive " << c.exclusive);
    const std::string name = "T" + std::to_string(++n);
    {
      // The table is made exclusively in each case, as creation is done throughout these tests;
      // the second open below then uses the mode under test.
      auto made = std::make_unique<TDataTable>(*dir_);
      made->SetTableName(name);
      made->SetTemporary(c.temporary);
      made->SetExclusive(true);
      fields_ = CustomerFields(false);
      made->CreateTable(CustomerSettings(fields_, indexes_), false);
      // Passing false keeps a temporary table's pending changes, so the files are complete when
      // they are opened again.
      made->CloseTable(false, false);
    }
    auto table = std::make_unique<TDataTable>(*dir_);
    table->SetTableName(name);
    table->SetTemporary(c.temporary);
    table->SetExclusive(c.exclusive);
    table->OpenTable(false, true);
    EXPECT_EQ(table->HasPrivateCache(), c.privateCache);
    // Capacities are counts of buffers, while the limits compared below are mostly in bytes, so
    // they are multiplied by the record and page sizes. The products are taken in 64 bits because
    // two 32-bit factors could overflow.
    const std::int32_t data = table->DataFile().BufferCapacity();
    const std::int32_t index = table->IndexFile().BufferCapacity();
    const std::int32_t recordBytes = table->DataFile().BufferSize();
    const std::int32_t pageBytes = table->IndexFile().IOBlockSize();
    // The private data cache must exceed the engine's buffer count and still fit its own memory
    // limit. The index cache must use at least half of that limit, which shows that it really grew
    // and was not left at the shared size.
    if (c.privateCache) {
      EXPECT_GT(data, engine_.MaxDataBufferCount());
      EXPECT_LE(std::int64_t{data} * recordBytes, kPrivateCacheMemory);
      EXPECT_GE(std::int64_t{index} * pageBytes, kPrivateCacheMemory / 2);
      EXPECT_LE(std::int64_t{index} * pageBytes, kPrivateCacheMemory);
    } else {
      EXPECT_LE(std::int64_t{data} * recordBytes, engine_.MaxDataBufferSize());
      EXPECT_LE(std::int64_t{index} * pageBytes, engine_.MaxIndexBufferSize());
    }
    table->CloseTable(true, false);
  }
}

// Goes through creating, opening, locking, appending, flushing, freeing buffers and deleting,
// since a stray access to the BLOB file could hide in any of these steps.
TEST_F(DataTable, ATableWithoutBlobFieldsNeverTouchesItsBlobFile) {
  Make("Clientes");
  EXPECT_FALSE(Exists("Clientes.blb"));
  auto table = Open("Clientes");
  EXPECT_FALSE(table->BlobFile().IsOpen());
  EXPECT_EQ(table->BlobFileSize(), 0);
  EXPECT_EQ(table->LastBlobUpdateStamp(), 0);
  EXPECT_EQ(table->PhysicalBlocksUsed(), 0);
  TBlobHeader header;
  // The pattern makes an untouched header recognizable: if GetBlobHeader wrote even zeros,
  // UpdateStamp would no longer read 0xABABABAB.
  std::memset(&header, 0xAB, sizeof header);
  table->GetBlobHeader(header);
  EXPECT_EQ(header.UpdateStamp, static_cast<std::int32_t>(0xABABABAB));
  table->WriteLockTable();
  AppendCustomer(*table, 1, "Ana");
  // Every flag is set, so the flush is asked for as much as it can be and still must not create a
  // BLOB file.
  table->FlushBuffers(true, true, true, true, true);
  table->WriteUnlockTable();
  table->FreeBuffers(true, true, true);
  EXPECT_FALSE(Exists("Clientes.blb"));
  table->CloseTable(true, false);
  table->DeleteTable();
  EXPECT_FALSE(Exists("Clientes.dat"));
}

// An index or BLOB file that is missing or cannot be read fails the open
// with an error naming the file as messages show paths; only an open that
// asks for it makes the file again, empty and sound.
TEST_F(DataTable, AMissingOrUnreadableIndexOrBlobFileFailsTheOpenUnlessMadeAgain) {
  struct Case {
    const char* name;
    const char* file;
    bool unreadable;
    std::uint16_t code;
  };
  // A removed file gives the system's not-found code, and a file that ends too early gives a read
  // error. Each is tried on the index and on the BLOB file, the data file staying whole.
  const Case cases[] = {
      {"index file removed", "Clientes.idx", false, VORTAQ_OSENOENT},
      {"index file cut inside its header", "Clientes.idx", true, VORTAQ_READERR},
      {"BLOB file removed", "Clientes.blb", false, VORTAQ_OSENOENT},
      {"BLOB file cut inside its header", "Clientes.blb", true, VORTAQ_READERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make("Clientes", true);
    if (c.unreadable) {
      // 100 bytes end inside the header: an empty BLOB file alone already takes 512.
      WriteSystemFile(folder_.System(c.file), std::string(100, 'x'));
    } else {
      std::filesystem::remove(folder_.System(c.file));
    }
    TDataTable table(*dir_);
    table.SetTableName("Clientes");
    // Both opens must fail alike, because a missing or short file is an error even when header
    // checks are off. Using the same object again also shows that a refused open leaves it fit for
    // another try.
    for (const bool checks : {true, false}) {
      const TRaised r = Raised([&] { table.OpenTable(false, checks); });
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.table, folder_.System(c.file));
      EXPECT_EQ(r.database, table.ProperDataDirectoryName());
      EXPECT_FALSE(table.IsOpen());
    }
    // A removed file must still be absent and a cut one still present, so the two values agree in
    // every case.
    EXPECT_EQ(Exists(c.file), c.unreadable) << "a refused open made the file";

    table.OpenTable(false, true, TMissingFiles::MakeEmpty);
    const bool index = std::string(c.file) == "Clientes.idx";
    EXPECT_EQ(table.MissingIndex(), index);
    EXPECT_EQ(table.MissingBlobs(), !index);
    // PorNome is lost with the old file, so the count falls from 1 to 0. The text index and the
    // automatic primary index are still there, and the file is exactly one header long.
    if (index) {
      EXPECT_EQ(table.IndexCount(), 0);
      EXPECT_TRUE(table.AutoPrimaryIndex());
      EXPECT_EQ(table.GetIndexDefinition(kTextIndexSlot)->IndexName.Str(), kTextIndexName);
      EXPECT_EQ(static_cast<std::int64_t>(Bytes(c.file).size()), kIndexFileHeaderSize);
    } else {
      EXPECT_EQ(table.PhysicalBlocksUsed(), 0);
      EXPECT_EQ(Bytes(c.file).size(), 512u);
    }
    table.CloseTable(true, false);
    // The flags describe the open that made the file, so closing clears them.
    EXPECT_FALSE(table.MissingIndex());
    EXPECT_FALSE(table.MissingBlobs());
    // The new file passes the strict checks.
    auto again = Open("Clientes");
    EXPECT_FALSE(again->MissingIndex());
    again->CloseTable(true, false);
    // Removes the files so that the next case starts from a newly made table.
    again->DeleteTable();
  }
}

TEST_F(DataTable, AFailedOpenClosesEverythingAlsoWhenTablesAreKeptOpen) {
  Make("Clientes");
  std::string data = Bytes("Clientes.dat");
  data[8] = 5;  // an older version
  WriteSystemFile(folder_.System("Clientes.dat"), data);
  // With this set, an ordinary close leaves the files open. A failed open must not take that path,
  // or the files would stay held by a table nobody uses.
  dir_->keepTablesOpen = true;
  auto table = std::make_unique<TDataTable>(*dir_);
  table->SetTableName("Clientes");
  const TRaised r = Raised([&] { table->OpenTable(false, true); });
  EXPECT_EQ(r.code, VORTAQ_OLDVERSION);
  EXPECT_FALSE(table->IsOpen());
  EXPECT_EQ(table->UseCount(), 0);
  EXPECT_FALSE(table->DataFile().IsOpen());
  EXPECT_FALSE(table->IndexFile().IsOpen());
  // Nothing holds the files: they can go.
  table->DeleteTable();
  EXPECT_FALSE(Exists("Clientes.dat"));
}

TEST_F(DataTable, HeadersAreCheckedAtOpenWhenAskedAndVerifiedFileByFile) {
  Make("Clientes", true);
  Make("Pedidos");
  // A damaged record length: refused at a checked open only.
  std::string data = Bytes("Clientes.dat");
  // Changes one byte in place, so the file keeps its length and the damage can be found only by
  // checking the header's values.
  data[45] = 7;
  WriteSystemFile(folder_.System("Clientes.dat"), data);
  auto checked = std::make_unique<TDataTable>(*dir_);
  checked->SetTableName("Clientes");
  EXPECT_EQ(Raised([&] { checked->OpenTable(false, true); }).code, VORTAQ_HEADERCORRUPT);
  EXPECT_FALSE(checked->IsOpen());
  // An unchecked open accepts the damaged header; this is how the table gets open at all so that
  // RepairHeaders can examine it.
  checked->OpenTable(false, false);

  TFakeCursor cursor(&dir_->session);
  // Each flag starts as the opposite of the expected result, so a flag that RepairHeaders fails to
  // set makes the test fail.
  bool dataValid = true, indexValid = false, blobValid = false;
  checked->RepairHeaders(&cursor, true, dataValid, indexValid, blobValid);
  EXPECT_FALSE(dataValid);
  EXPECT_TRUE(indexValid);
  EXPECT_TRUE(blobValid);
  EXPECT_FALSE(cursor.logLines.empty());

  auto plain = Open("Pedidos");
  cursor.logLines.clear();
  dataValid = indexValid = blobValid = false;
  plain->RepairHeaders(&cursor, true, dataValid, indexValid, blobValid);
  EXPECT_TRUE(dataValid && indexValid && blobValid);  // no BLOB fields: valid
  EXPECT_TRUE(cursor.logLines.empty());
}

TEST_F(DataTable, AFailedCreateLeavesNoneOfItsFilesBehind) {
  // Edits the fixture's copy, which CustomerSettings picks up below. The BLOB field is also asked
  // for, so that three files have to be absent afterwards.
  indexes_[1].IndexName.Assign("1Nome");  // refused: 10022
  auto table = std::make_unique<TDataTable>(*dir_);
  table->SetTableName("Clientes");
  table->SetExclusive(true);
  fields_ = CustomerFields(true);
  const TRaised r = Raised([&] { table->CreateTable(CustomerSettings(fields_, indexes_), false); });
  EXPECT_EQ(r.code, VORTAQ_INVALIDINDEXNAME);
  EXPECT_FALSE(Exists("Clientes.dat"));
  EXPECT_FALSE(Exists("Clientes.idx"));
  EXPECT_FALSE(Exists("Clientes.blb"));
  EXPECT_FALSE(table->IsOpen());
  EXPECT_EQ(table->UseCount(), 0);
}

TEST_F(DataTable, WritingOnlyIndexPagesStillMovesTheDataStamp) {
  Make("Clientes");
  auto table = Open("Clientes");
  table->WriteLockTable();
  const std::int32_t dataStamp = table->LastDataUpdateStamp();
  const std::int32_t indexStamp = table->LastIndexUpdateStamp();
  // Takes the next free index page, marks it dirty and puts it back. This gives the flush an index
  // change without touching a record, so a rise of the data stamp can come only from the index
  // write.
  TPage* page = nullptr;
  ASSERT_TRUE(table->GetPage(nullptr, 0, table->GetNextFreePageNumber(), page));
  page->SetIsDirty(true);
  table->PutPage(page);
  table->FlushBuffers(false, false, false, false, false);
  table->WriteUnlockTable();
  EXPECT_EQ(table->LastIndexUpdateStamp(), indexStamp + 1);
  EXPECT_EQ(table->LastDataUpdateStamp(), dataStamp + 1);
  // And on disk, where other sessions look.
  TDataHeader stored;
  // The string returned by Bytes lives until the end of this statement, so the header has to be
  // copied out within it.
  std::memcpy(&stored, Bytes("Clientes.dat").data(), sizeof stored);
  EXPECT_EQ(stored.UpdateStamp, dataStamp + 1);
  // Nothing changed, nothing written.
  table->FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(table->LastDataUpdateStamp(), dataStamp + 1);
}

// With a data stamp of n, the flush inside the transaction raises it to n + 1 in memory while the
// file stays byte for byte the same. The flush after the transaction writes the waiting record and
// raises it to n + 2. The index stamp is not forced and stays put in the first flush.
TEST_F(DataTable, InATransactionFlushingWritesNothingAndRaisesOnlyTheForcedStamps) {
  Make("Clientes");
  auto table = Open("Clientes");
  const std::string before = Bytes("Clientes.dat");
  const std::int32_t dataStamp = table->LastDataUpdateStamp();
  const std::int32_t indexStamp = table->LastIndexUpdateStamp();
  table->SetInTransaction(true);
  AppendCustomer(*table, 1, "Ana");
  table->FlushBuffers(true, true, false, false, true);
  // Comparing inside EXPECT_TRUE keeps the raw file bytes out of a failure message.
  EXPECT_TRUE(Bytes("Clientes.dat") == before);
  EXPECT_EQ(table->LastDataUpdateStamp(), dataStamp + 1);
  EXPECT_EQ(table->LastIndexUpdateStamp(), indexStamp);
  // The commit: out of the transaction, what waited is written.
  table->SetInTransaction(false);
  table->FlushBuffers(true, false, false, false, false);
  EXPECT_TRUE(Bytes("Clientes.dat") != before);
  EXPECT_EQ(table->LastDataUpdateStamp(), dataStamp + 2);
}

TEST_F(DataTable, AReadOnlyTableWritesNothing) {
  Make("Clientes");
  auto table = std::make_unique<TDataTable>(*dir_);
  table->SetTableName("Clientes");
  // Has to be set before the open, so the helper Open, which has no such parameter, is not used
  // here.
  table->SetReadOnly(true);
  table->OpenTable(false, true);
  EXPECT_TRUE(table->ReadOnly());
  const std::string before = Bytes("Clientes.dat");
  // Both calls ask for everything, forced stamps included, so an unchanged file shows that being
  // read-only outranks the force flags.
  table->UpdateHeaderStamps(true, true, true);
  table->FlushBuffers(true, true, true, true, true);
  EXPECT_TRUE(Bytes("Clientes.dat") == before);
}

TEST_F(DataTable, ClosingAnExclusiveTableWritesWhatItHoldsUnlessItIsATemporaryOneThatGoes) {
  struct Case {
    bool temporary, freeIfTemporary, written;
  };
  // Only a temporary table closed with permission to free it loses its changes; a temporary one
  // closed without that permission is written like any other.
  for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.temporary << c.freeIfTemporary);
    auto table = std::make_unique<TDataTable>(*dir_);
    table->SetTableName("Clientes");
    table->SetTemporary(c.temporary);
    table->SetExclusive(true);
    fields_ = CustomerFields(false);
    table->CreateTable(CustomerSettings(fields_, indexes_), false);
    // Taken after creation and before the append. There is no flush in between, so the closing is
    // what decides whether the record reaches the file. The temporary cases also use .dat, as this
    // test sets no other extension.
    const std::string before = Bytes("Clientes.dat");
    AppendCustomer(*table, 7, "Bia");
    table->CloseTable(c.freeIfTemporary, false);
    EXPECT_EQ(Bytes("Clientes.dat") != before, c.written);
    table->DeleteTable();
  }
}

// The use count runs 1, 2, 1, stays 1 through the system open, and drops to 0 while the kept table
// remains open. Being open and being in use are therefore separate states.
TEST_F(DataTable, TablesStayOpenWhileUsedOrKeptOpen) {
  Make("Clientes");
  auto table = Open("Clientes");
  table->OpenTable(false, true);
  EXPECT_EQ(table->UseCount(), 2);
  table->CloseTable(true, false);
  EXPECT_TRUE(table->IsOpen());
  table->OpenTable(true, true);  // a system open is no use
  EXPECT_EQ(table->UseCount(), 1);
  dir_->keepTablesOpen = true;
  table->CloseTable(true, false);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_EQ(table->UseCount(), 0);
  // A transaction holds the table open even against a system close; the same call succeeds once
  // the transaction is over.
  table->SetInTransaction(true);
  table->CloseTable(true, true);
  EXPECT_TRUE(table->IsOpen());
  table->SetInTransaction(false);
  table->CloseTable(true, true);  // a system close closes a kept table
  EXPECT_FALSE(table->IsOpen());
  // The counts are already 0 here and must stop there instead of going negative.
  table->DecUseCount();
  table->DecClientUseCount();
  EXPECT_EQ(table->UseCount(), 0);
  EXPECT_EQ(table->ClientUseCount(), 0);
}

TEST_F(DataTable, ASharedTableTakesItsSlotAndAnExclusiveOneNone) {
  Make("Clientes");
  Make("Pedidos");
  auto shared = Open("Pedidos");
  ASSERT_NE(shared->DataTableLocks(), nullptr);
  EXPECT_EQ(shared->DataTableLocks()->TableName(), "Pedidos");
  EXPECT_TRUE(shared->DataTableLocks()->LockStates().Empty());  // the read lock went
  auto exclusive = Open("Clientes", true);
  EXPECT_EQ(exclusive->DataTableLocks(), nullptr);
  EXPECT_EQ(dir_->locks->FindDataTable("Clientes"), -1);
  // With no lock slot there is nothing to lock, so both calls return false. For an exclusive table
  // this means that no lock was taken, not that access was denied.
  EXPECT_FALSE(exclusive->ReadLockTable());
  EXPECT_FALSE(exclusive->WriteLockTable());
  shared->CloseTable(true, false);
  EXPECT_EQ(shared->DataTableLocks(), nullptr);
}

TEST_F(DataTable, RenamingWithBackupExtensionsReplacesAnOlderBackup) {
  Make("Clientes", true);
  WriteSystemFile(folder_.System("Copia.dbk"), "old backup");
  const std::string data = Bytes("Clientes.dat");
  TDataTable table(*dir_);
  table.SetTableName("Clientes");
  // The given .dat ending is replaced: with backup extensions the three files become Copia.dbk,
  // Copia.ibk and Copia.bbk. The first already exists and must be overwritten, not cause a
  // failure.
  table.RenameTable(*dir_, "Copia.dat", true);
  EXPECT_EQ(Bytes("Copia.dbk"), data);
  EXPECT_TRUE(Exists("Copia.ibk"));
  EXPECT_TRUE(Exists("Copia.bbk"));
  EXPECT_FALSE(Exists("Clientes.dat"));

  Make("Pedidos");
  TDataTable orders(*dir_);
  orders.SetTableName("Pedidos");
  orders.RenameTable(*dir_, "Vendas", false);  // no BLOB file to rename
  EXPECT_TRUE(Exists("Vendas.dat"));
  EXPECT_TRUE(Exists("Vendas.idx"));
  EXPECT_FALSE(Exists("Vendas.blb"));
  // Opening under the new name with header checks shows that the renamed files still belong
  // together.
  auto opened = Open("Vendas");
  EXPECT_EQ(opened->FieldCount(), 2);
}

TEST_F(DataTable, EmptyingATableCutsItsRecords) {
  Make("Clientes", true);
  auto table = Open("Clientes", true);
  AppendCustomer(*table, 1, "Ana");
  AppendCustomer(*table, 2, "Bia");
  table->FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(table->RecordCount(), 2);
  table->EmptyTable();
  // The cut is checked after this flush, when the size the table reports and the size on disk must
  // agree. DataHeaderSize(3) is the header for three fields, so nothing may follow it.
  table->FlushBuffers(false, true, true, true, false);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(table->DataFileSize(), DataHeaderSize(3));
  EXPECT_EQ(static_cast<std::int64_t>(Bytes("Clientes.dat").size()), DataHeaderSize(3));
}

TEST_F(DataTable, TheIndexBackupIsRestoredOverAChangedIndex) {
  // The folder must exist before a backup is written there. The engine reaches it with a backslash
  // and the test's own calls with a slash.
  std::filesystem::create_directory(folder_.System("tmp"));
  TFakeDirectory temp(engine_, folder_.Engine("tmp\\"));
  Make("Clientes");
  auto table = Open("Clientes", true);
  const std::string original = Bytes("Clientes.idx");
  table->InternalBackupIndex(temp);
  EXPECT_EQ(ReadSystemFile(folder_.System("tmp/Clientes.ibk")), original);

  // Copying slot 1 and changing just the name gives a valid second index, which makes the index
  // file differ from the backup.
  TIndexDefinition extra = indexes_[1];
  extra.IndexName.Assign("Outro");
  table->AddSecondaryIndex(extra);
  table->FlushBuffers(false, false, true, false, false);
  EXPECT_NE(Bytes("Clientes.idx"), original);

  // With the second argument false the backup is used up: the index file gets its old bytes back
  // and the backup is deleted. With true, as further down, it is moved next to the table instead.
  table->InternalRestoreIndex(temp, false, true);
  EXPECT_EQ(Bytes("Clientes.idx"), original);
  EXPECT_FALSE(std::filesystem::exists(folder_.System("tmp/Clientes.ibk")));
  // The header in memory is the restored one: a later flush keeps it.
  EXPECT_EQ(table->IndexCount(), 1);
  table->FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(Bytes("Clientes.idx"), original);

  // Kept: the backup moves beside the table.
  table->InternalBackupIndex(temp);
  table->InternalRestoreIndex(temp, true, false);
  EXPECT_FALSE(std::filesystem::exists(folder_.System("tmp/Clientes.ibk")));
  EXPECT_EQ(Bytes("Clientes.ibk"), original);
}

// No file is made or opened, so these values come from the object and its directory alone. The
// error name, once set, takes the place of the table name in what is shown to the user.
TEST_F(DataTable, ProperNamesAndUnderlyingValues) {
  TDataTable table(*dir_);
  table.SetTableName("Clientes");
  EXPECT_EQ(table.ProperTableName(), "Clientes");
  table.SetErrorTableName("Resultado");
  EXPECT_EQ(table.ProperTableName(), "Resultado");
  EXPECT_EQ(table.ProperDataDirectoryName(), "Loja");
  EXPECT_EQ(table.DataSession(), &dir_->session);
}

// --- Passwords ------------------------------------------------------------------------

// The stored check value of a password, computed from the cipher itself.
TMD5Digest CheckValue(std::string_view Password) {
  TMD5Digest digest = MD5DigestOfString(Password);
  TBlowfishContext context;
  // The MD5 digest is both the key and the text being enciphered. Its 16 bytes are exactly two
  // 8-byte Blowfish blocks, so no padding is needed.
  BlowfishInit(context, &digest, sizeof digest);
  TMD5Digest check = digest;
  BlowfishEncryptBuffer(context, &check, sizeof check);
  return check;
}

// ClientData must carry the address of a session, so this hook has to be registered with that
// address and not with 0 as Decline is. Returning true tells the session that a password was added
// and the attempt can go on.
bool AddSecret(TClientData ClientData) {
  reinterpret_cast<TDataSession*>(ClientData)->AddPassword("segredo");
  return true;
}

// Stands for a user who gives no password, which makes the request end in
// VORTAQ_NOTSUFFTABLERIGHTS.
bool Decline(TClientData) {
  return false;
}

TEST_F(DataTable, AnEncryptedTableStoresTheCheckValueOfItsPassword) {
  auto table = std::make_unique<TDataTable>(*dir_);
  table->SetTableName("Clientes");
  table->SetExclusive(true);
  fields_ = CustomerFields(false);
  TTableCreateSettings settings = CustomerSettings(fields_, indexes_);
  settings.Encrypted = true;
  settings.Password = "segredo";
  table->CreateTable(settings, false);
  AppendCustomer(*table, 5, "Carla");
  EXPECT_EQ(table->Password(), "segredo");
  // Closing writes the header and the record, and ends the exclusive use that would stand in the
  // way of the second session.
  table->CloseTable(true, false);
  TDataHeader header;
  std::memcpy(&header, Bytes("Clientes.dat").data(), sizeof header);
  EXPECT_EQ(header.Encrypted, 1);
  const TMD5Digest expected = CheckValue("segredo");
  EXPECT_EQ(std::memcmp(header.Digest, &expected, 16), 0);
  // Records are enciphered.
  EXPECT_EQ(Bytes("Clientes.dat").find("Carla"), std::string::npos);

  // Another session knows no password: it asks its hook.
  TFakeDirectory other(engine_, folder_.Engine());
  // This directory has a session and locks of its own over the same folder, so passwords known to
  // the first session do not count here.
  other.OpenLocks();
  other.session.SetPasswordCallback(0, Decline);
  const TRaised r = Raised([&] { Open("Clientes", false, &other); });
  EXPECT_EQ(r.code, VORTAQ_NOTSUFFTABLERIGHTS);
  // The error carries the table's name here, unlike the errors for a missing or short file, which
  // carry the file's path.
  EXPECT_EQ(r.table, "Clientes");
  EXPECT_EQ(r.database, "Loja");
  other.session.AddPassword("Segredo");  // letter case counts
  EXPECT_EQ(Raised([&] { Open("Clientes", false, &other); }).code, VORTAQ_NOTSUFFTABLERIGHTS);
  // The hook adds the right password during the open, which then goes on by itself. Reading code 5
  // back shows that the record is deciphered correctly and not merely that the open is allowed.
  other.session.SetPasswordCallback(reinterpret_cast<TClientData>(&other.session), AddSecret);
  auto opened = Open("Clientes", false, &other);
  EXPECT_EQ(CustomerCode(*opened, 1), 5);
  EXPECT_EQ(opened->Password(), "segredo");
}

TEST_F(DataTable, ATableKeepsWorkingAfterItsPasswordLeftTheSession) {
  auto table = std::make_unique<TDataTable>(*dir_);
  table->SetTableName("Clientes");
  table->SetExclusive(true);
  fields_ = CustomerFields(false);
  TTableCreateSettings settings = CustomerSettings(fields_, indexes_);
  settings.Encrypted = true;
  settings.Password = "segredo";
  table->CreateTable(settings, false);
  // The table is still open and has yet to encipher a record, so the append and the close must
  // manage with what the table itself holds.
  dir_->session.DeleteAllPasswords();
  AppendCustomer(*table, 9, "Duda");
  table->CloseTable(true, false);
  // Opening again is a new request and needs the password once more. The value 9 read below shows
  // that the record was enciphered under the right password after the session had lost it.
  dir_->session.SetPasswordCallback(reinterpret_cast<TClientData>(&dir_->session), AddSecret);
  auto opened = Open("Clientes");
  EXPECT_EQ(CustomerCode(*opened, 1), 9);
}

TEST_F(DataTable, TheCheckValueOfANewPasswordAsksTheHookUntilTheSessionHasIt) {
  Make("Clientes");
  auto table = Open("Clientes", true);
  dir_->session.SetPasswordCallback(0, Decline);
  // Passing the password as an argument is not enough: the session itself must know it, so a
  // declining hook makes the call fail.
  EXPECT_EQ(Raised([&] { table->GetDigestForPassword("segredo"); }).code,
            VORTAQ_NOTSUFFTABLERIGHTS);
  dir_->session.SetPasswordCallback(reinterpret_cast<TClientData>(&dir_->session), AddSecret);
  const TMD5Digest check = table->GetDigestForPassword("segredo");
  EXPECT_TRUE(SameMD5Digest(check, CheckValue("segredo")));
  // Turning encryption on through the header must store the same check value that
  // GetDigestForPassword returned.
  table->UpdateDataHeader(0, 1, 2, true, "segredo", "Com senha", 1024, 512, 0);
  TDataHeader header;
  table->GetDataHeader(header);
  EXPECT_EQ(std::memcmp(header.Digest, &check, 16), 0);
  // Turning encryption off must clear the stored check value as well as the flag, so nothing
  // derived from the old password stays in the header.
  table->UpdateDataHeader(0, 1, 2, false, "", "Sem senha", 1024, 512, 0);
  table->GetDataHeader(header);
  EXPECT_EQ(header.Encrypted, 0);
  const std::uint8_t zeros[16] = {};
  EXPECT_EQ(std::memcmp(header.Digest, zeros, 16), 0);
}

}  // namespace data_table_test
}  // namespace
}  // namespace vortaq
