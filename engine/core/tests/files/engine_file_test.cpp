/*
 * Checks TEngineFile through a TDataEngine, running the shared tests once with disk files and once
 * with in-memory ones. File() only configures an object, Made() also creates it and writes to it,
 * and CodeOf() turns a raised EVORTAQEngineError into a number to compare. Objects opened on one
 * name share a base file, so tests that need several users first close the file that created it.
 * The staged tests at the end combine a disk name with SetInMemory and a byte bound, and follow
 * the file from memory to disk once its end passes that bound.
 */
#include "core/files/engine_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "files_test_support.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace engine_file_test {

using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

// A file that names itself like a table in messages.
class TTableFile : public TEngineFile {
 public:
  using TEngineFile::TEngineFile;
  // Open errors carry this name as their table name, in place of the file name that a plain
  // TEngineFile reports.
  std::string GetProperFileName() override { return "Clientes"; }
};

// The parameter is true for in-memory files and false for disk files.
class EngineFile : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  bool memory() const { return GetParam(); }
  std::string Name(std::string_view name) const {
    return memory() ? "\\Memory\\" + std::string(name) : folder_.Engine(name);
  }
  // Nothing is opened or created here, so a test can still set exclusive mode or expect the open
  // to fail.
  std::unique_ptr<TEngineFile> File(std::string_view name) {
    auto file = std::make_unique<TEngineFile>(&engine_);
    file->SetInMemory(memory());
    file->SetFileName(Name(name));
    return file;
  }
  // A created file of the content, left open.
  std::unique_ptr<TEngineFile> Made(std::string_view name, std::string_view content) {
    auto file = File(name);
    file->CreateFile();
    file->Write(content.data(), static_cast<std::int32_t>(content.size()));
    return file;
  }

  // The code an operation raises, 0 when it raises nothing.
  template <typename F>
  static std::uint16_t CodeOf(F&& operation, std::string* tableName = nullptr) {
    // Only engine errors are caught; another exception type would escape and fail the test. When
    // nothing is raised, tableName keeps its earlier value, so it means something only beside a
    // nonzero code.
    try {
      operation();
    } catch (const EVORTAQEngineError& e) {
      if (tableName != nullptr) *tableName = e.TableName();
      return e.ErrorCode();
    }
    return 0;
  }

  // Members are destroyed in reverse order, so the engine goes before the folder its disk files
  // live in.
  TempFolder folder_;
  TDataEngine engine_;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Memory" : "Disk";
                         });

TEST_P(EngineFile, OpeningAMissingFileRaisesWithoutTouchingTheRegistry) {
  auto file = File("missing.dat");
  std::string table;
  EXPECT_EQ(CodeOf([&] { file->OpenFile(); }, &table), VORTAQ_OSENOENT);
  EXPECT_EQ(table, Name("missing.dat"));
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file->BaseFile(), nullptr);
  EXPECT_EQ(file->Handle(), 0);
  // A failed open must leave no entry behind, or the name would look in use to later callers.
  EXPECT_EQ(engine_.FileCount(memory()), 0u);
}

TEST_P(EngineFile, OpenCloseAndTheStatesBetween) {
  Made("t.dat", "content")->CloseFile();
  // The other case still finds t.dat, and the second object below, opened in lower case, gets the
  // same base file.
  auto file = File("T.DAT");
  file->OpenFile();
  EXPECT_TRUE(file->IsOpen());
  EXPECT_NE(file->BaseFile(), nullptr);
  EXPECT_GT(file->Handle(), 0);
  EXPECT_FALSE(file->ReadOnly());
  EXPECT_FALSE(file->MarkedReadOnly());
  auto second = File("t.dat");
  second->OpenFile();
  EXPECT_EQ(second->BaseFile(), file->BaseFile());
  file->CloseFile();
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file->BaseFile(), nullptr);
  EXPECT_EQ(file->Handle(), 0);
  file->CloseFile();  // closing twice does nothing
  second.reset();     // destruction closes
  // With its last user gone, the disk object is dropped because the bytes are on disk. The memory
  // object stays registered, as it is the only place its content exists.
  EXPECT_EQ(engine_.FileCount(memory()), memory() ? 1u : 0u);
}

TEST_P(EngineFile, ExclusiveConflictsRaise) {
  Made("t.dat", "x")->CloseFile();
  auto shared = File("t.dat");
  shared->OpenFile();
  auto exclusive = File("t.dat");
  exclusive->SetExclusive(true);
  EXPECT_EQ(CodeOf([&] { exclusive->OpenFile(); }), VORTAQ_OSEACCES);
  EXPECT_FALSE(exclusive->IsOpen());
  // The refused object holds no base file, so the same object can simply open again once the
  // shared user has closed.
  EXPECT_EQ(exclusive->BaseFile(), nullptr);
  shared->CloseFile();
  exclusive->OpenFile();
  EXPECT_EQ(CodeOf([&] { shared->OpenFile(); }), VORTAQ_OSEACCES);
}

TEST_P(EngineFile, GetSizeKeepsThePosition) {
  auto file = Made("t.dat", "0123456789");
  file->Seek(3, kSeekFromStart);
  EXPECT_EQ(file->GetSize(), 10);
  EXPECT_EQ(file->GetPos(), 3);
  // Reading a byte proves that the real position is still 3, not just the one GetPos reports.
  char c;
  file->Read(&c, 1, false);
  EXPECT_EQ(c, '3');
}

TEST_P(EngineFile, ShortReadsRaiseUnlessAllowed) {
  auto file = Made("t.dat", "0123456789");
  char bytes[10];
  // Four bytes before the end of ten is position 6, so a read of 10 bytes can deliver only 4.
  file->Seek(-4, kSeekFromEnd);
  std::string table;
  EXPECT_EQ(CodeOf([&] { file->Read(bytes, 10, false); }, &table), VORTAQ_READERR);
  EXPECT_EQ(table, Name("t.dat"));
  // Seeking again puts the start back at 6, whatever the failed read did to the position.
  file->Seek(-4, kSeekFromEnd);
  EXPECT_EQ(file->Read(bytes, 10, true), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  // At the very end an allowed short read returns 0 and raises nothing.
  EXPECT_EQ(file->Read(bytes, 10, true), 0);
}

TEST_P(EngineFile, WithoutABaseFileReadsAndWritesRaise) {
  auto file = File("t.dat");
  char bytes[4];
  // Allowing short reads does not excuse a missing base file: the read raises instead of returning
  // 0.
  EXPECT_EQ(CodeOf([&] { file->Read(bytes, 4, true); }), VORTAQ_READERR);
  EXPECT_EQ(CodeOf([&] { file->Write(bytes, 4); }), VORTAQ_WRITEERR);
  EXPECT_EQ(file->Seek(5, kSeekFromStart), 0);
  EXPECT_EQ(file->GetPos(), 0);
  EXPECT_EQ(file->GetSize(), 0);
  EXPECT_FALSE(file->LockRegion(0, 1, true));
  // These three calls must do nothing on an unopened file; an exception from one of them would
  // fail the test.
  file->Flush();
  file->LockFile();
  file->UnlockFile();
}

TEST_P(EngineFile, ZeroByteWriteEndsTheFile) {
  auto file = Made("t.dat", "0123456789");
  file->Seek(4, kSeekFromStart);
  // A write of no bytes sets the end of the file at the current position, so 10 bytes become 4.
  // The buffer is not needed and may be null.
  file->Write(nullptr, 0);
  EXPECT_EQ(file->GetSize(), 4);
}

TEST_P(EngineFile, RenamingAnOpenFileRaisesAndKeepsTheName) {
  Made("t.dat", "x")->CloseFile();
  auto reader = File("t.dat");
  reader->OpenFile();
  auto file = File("t.dat");
  EXPECT_EQ(CodeOf([&] { file->RenameFile(Name("u.dat")); }), VORTAQ_OSEACCES);
  // The object takes the new name only after the rename has succeeded; otherwise it would point at
  // a file that does not exist.
  EXPECT_EQ(file->FileName(), Name("t.dat"));
  EXPECT_EQ(CodeOf([&] { file->DeleteFile(); }), VORTAQ_OSEACCES);
  reader->CloseFile();
  file->RenameFile(Name("u.dat"));
  EXPECT_EQ(file->FileName(), Name("u.dat"));
  EXPECT_TRUE(file->Exists());
  file->DeleteFile();
  EXPECT_FALSE(file->Exists());
  EXPECT_EQ(CodeOf([&] { file->DeleteFile(); }), VORTAQ_OSENOENT);
}

TEST_P(EngineFile, ErrorsNameTheProperFileName) {
  TTableFile file(&engine_);
  file.SetInMemory(memory());
  file.SetFileName(Name("missing.dat"));
  std::string table;
  EXPECT_EQ(CodeOf([&] { file.OpenFile(); }, &table), VORTAQ_OSENOENT);
  EXPECT_EQ(table, "Clientes");
  // The file is created and left open so that the copy below has a target and can fail only on its
  // source.
  file.CreateFile();
  // A copy in from a missing file names the plain file name.
  EXPECT_EQ(CodeOf([&] { file.CopyFromFile(Name("none.cpy"), 0, nullptr, 0); }, &table),
            VORTAQ_OSENOENT);
  // The reported name is that of the receiving file, missing.dat, not of the absent source
  // none.cpy.
  EXPECT_EQ(table, Name("missing.dat"));
}

TEST_P(EngineFile, CopiesThroughEngineFiles) {
  const std::string content = testing::Pattern(100000);
  auto source = Made("source.dat", content);
  source->CopyToFile(Name("source.cpy"), 6, 0, nullptr, 0);
  auto restored = Made("restored.dat", "");
  restored->CopyFromFile(Name("source.cpy"), 0, nullptr, 0);
  EXPECT_EQ(restored->GetSize(), static_cast<std::int64_t>(content.size()));

  // Two copies embedded one after the other; the first skipped, the second
  // read.
  auto container = Made("backup.bak", "");
  // Copies go to the container's current position, so the second one follows the first without a
  // seek.
  source->CopyTo(*container, 1, 0, nullptr, 0);
  auto small = Made("small.dat", "small file");
  small->CopyTo(*container, 0, 0, nullptr, 0);
  container->Seek(0, kSeekFromStart);
  // The skip is given the content's original size, 100000 bytes, and must stop exactly where the
  // second copy starts, or the next CopyFrom would read from the wrong place.
  restored->SkipFrom(*container, static_cast<std::int64_t>(content.size()));
  auto target = Made("target.dat", "");
  target->CopyFrom(*container, 10, 0, nullptr, 0);
  // Ending at the container's end shows that the second copy was consumed whole, with nothing left
  // over.
  EXPECT_EQ(container->GetPos(), container->GetSize());
  std::string bytes(10, '\0');
  target->Seek(0, kSeekFromStart);
  target->Read(bytes.data(), 10, false);
  EXPECT_EQ(bytes, "small file");
}

TEST_P(EngineFile, RegionLocksConflictBetweenEngineFiles) {
  Made("t.dat", "x")->CloseFile();
  auto a = File("t.dat");
  auto b = File("t.dat");
  a->OpenFile();
  b->OpenFile();
  // The third argument locks when true and unlocks when false. This lock covers bytes 1000 to
  // 1009, so 1005 conflicts and 1010 is free, though the file itself holds one byte.
  EXPECT_TRUE(a->LockRegion(1000, 10, true));
  EXPECT_FALSE(b->LockRegion(1005, 1, true));
  EXPECT_TRUE(b->LockRegion(1010, 1, true));
  EXPECT_TRUE(a->LockRegion(1000, 10, false));
  // The range was released on the line before, so a second unlock finds nothing and reports false.
  EXPECT_FALSE(a->LockRegion(1000, 10, false));
}

TEST(EngineFileDisk, ReadOnlyFilesRefuseWrites) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  WriteSystemFile(folder.System("ro.dat"), "ro");
  ASSERT_EQ(chmod(folder.System("ro.dat").c_str(), 0444), 0);
  TDataEngine engine;
  TEngineFile file(&engine);
  file.SetFileName(folder.Engine("ro.dat"));
  file.OpenFile();
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.MarkedReadOnly());
  try {
    // Opening the file succeeded, so the refusal has to come from the write itself, and it must be
    // raised rather than passed over.
    file.Write("x", 1);
    ADD_FAILURE() << "no error";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_WRITEERR);
  }
  EXPECT_EQ(ReadSystemFile(folder.System("ro.dat")), "ro");
}


// A staged file: in memory under its disk name while its end stays within
// the bound, then on disk with every byte and its position, however the
// bound is passed (a write, an extending cut, an allocation), also while
// its section is held; both objects go with its close (it is temporary).
TEST(StagedEngineFile, MovesToDiskWhole) {
  struct TCase {
    const char* name;
    std::function<void(TEngineFile&)> pass;  // takes the file past 4096
    // A negative value skips the size and position checks, as in the allocation case.
    std::int64_t end;                        // the file's size after it
  };
  const std::string head(3000, 'h');
  const TCase cases[] = {
      {"write", [](TEngineFile& f) { f.Write(std::string(2000, 'w').data(), 2000); }, 5000},
      {"cut", [](TEngineFile& f) {
         // The file ends at 3000, so a write of no bytes at 6000 extends it across the bound
         // without data.
         f.Seek(6000, kSeekFromStart);
         f.Write(nullptr, 0);
       }, 6000},
      {"allocation", [](TEngineFile& f) { f.Allocate(3000, 8192); }, -1},
      {"write in the section", [](TEngineFile& f) {
         // The move happens between lock and unlock, so the unlock runs on a file that has changed
         // its storage meanwhile.
         f.LockFile();
         f.Write(std::string(2000, 'w').data(), 2000);
         f.UnlockFile();
       }, 5000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    TDataEngine engine;
    const std::string name = folder.Engine("r.dat");
    TEngineFile file(&engine);
    file.SetFileName(name);
    file.SetInMemory(true);
    file.SetTemporary(true);
    file.SetExclusive(true);
    // The 3000 bytes of head stay within 4096; the write case then ends at 3000 + 2000 = 5000 and
    // triggers the move.
    file.SetStagedBytes(4096);
    file.CreateFile();
    file.Write(head.data(), static_cast<std::int32_t>(head.size()));
    EXPECT_FALSE(file.MovedToDisk());
    EXPECT_FALSE(std::filesystem::exists(folder.System("r.dat")));
    // Until the move the file is known only in the engine's memory list, although its name is a
    // disk path.
    EXPECT_TRUE(engine.FileExists(name, true, false));
    c.pass(file);
    ASSERT_TRUE(file.MovedToDisk());
    EXPECT_FALSE(file.InMemory());
    EXPECT_TRUE(std::filesystem::exists(folder.System("r.dat")));
    if (c.end >= 0) {
      EXPECT_EQ(file.GetSize(), c.end);
      EXPECT_EQ(file.GetPos(), c.end);
    }
    std::string back(3000, '\0');
    EXPECT_EQ(file.ReadAt(0, back.data(), 3000, false), 3000);
    EXPECT_EQ(back, head);
    // Writing must go on working on the disk file after the move.
    file.Write("t", 1);
    file.CloseFile();
    EXPECT_FALSE(std::filesystem::exists(folder.System("r.dat")));
    EXPECT_FALSE(engine.FileExists(name, true, false));
    EXPECT_EQ(engine.FileCount(false), 0u);
    EXPECT_EQ(engine.FileCount(true), 0u);
    // Closing also undoes the switch, so the object is back in memory mode under its first name.
    EXPECT_TRUE(file.InMemory());
    EXPECT_EQ(file.FileName(), name);
  }
}

// A disk file of the staged name that is held (here by this process; by
// another one its share lock refuses the same way) is left alone: the
// staged file moves to a name beside it.
TEST(StagedEngineFile, MovesBesideANameThatIsHeld) {
  TempFolder folder;
  TDataEngine engine;
  TEngineFile held(&engine);
  held.SetFileName(folder.Engine("r.dat"));
  // Left open, this file keeps r.dat in use while the staged one needs to move there.
  held.CreateFile();
  held.Write("held", 4);
  TEngineFile file(&engine);
  file.SetFileName(folder.Engine("r.dat"));
  file.SetInMemory(true);
  file.SetTemporary(true);
  file.SetStagedBytes(16);
  file.CreateFile();
  // One write of 40 bytes takes the empty file past its bound of 16 at once.
  file.Write(std::string(40, 's').data(), 40);
  ASSERT_TRUE(file.MovedToDisk());
  EXPECT_EQ(file.FileName(), folder.Engine("r_1.dat"));
  // The file is read through the system while still open, so the moved bytes have already reached
  // it.
  EXPECT_EQ(ReadSystemFile(folder.System("r_1.dat")), std::string(40, 's'));
  EXPECT_EQ(ReadSystemFile(folder.System("r.dat")), "held");
  file.CloseFile();
  EXPECT_FALSE(std::filesystem::exists(folder.System("r_1.dat")));
  held.CloseFile();
}

}  // namespace engine_file_test
}  // namespace
}  // namespace vortaq
