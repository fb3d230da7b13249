/*
 * Checks TFileRegistry, which maps names to shared base files and hands out handles, in one list
 * for disk files and one for memory files. Calls return a positive handle or 0 on success and a
 * negated engine error code on failure, and nothing here expects an exception. The fixture's
 * Make() leaves a closed file behind, Open() and Create() add users, and CloseFile() must get the
 * same object, list and handle back. What remains after the last close differs between the lists,
 * which explains the expectations that depend on memory().
 */
#include "core/files/file_registry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/files/memory_file.h"
#include "core/files/physical_file.h"
#include "library/os/process.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace file_registry_test {

using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

class FileRegistry : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  bool memory() const { return GetParam(); }
  std::string Name(std::string_view name) const {
    return memory() ? "\\Memory\\" + std::string(name) : folder_.Engine(name);
  }

  // The result is the new handle, or a negated error code with no usable file.
  std::int32_t Create(std::string_view name, TBaseFile*& file, bool temporary = false) {
    return registry_.CreateFile(Name(name), memory(), file, temporary, false);
  }
  std::int32_t Open(std::string_view name, TBaseFile*& file, bool exclusive = false,
                    bool temporary = false) {
    // The read-only results are dropped here; the disk-only tests call the registry directly to
    // see them.
    bool marked = false, readOnly = false;
    return registry_.OpenFile(Name(name), memory(), file, marked, readOnly, exclusive, temporary,
                              false);
  }
  // A closed file of the given content, registered (in memory) or on disk.
  void Make(std::string_view name, std::string_view content) {
    // A failed ASSERT leaves only this helper, not the test that called it, so later checks in
    // that test still run.
    TBaseFile* file = nullptr;
    const std::int32_t h = Create(name, file);
    ASSERT_GT(h, 0);
    file->Write(h, content.data(), static_cast<std::int32_t>(content.size()));
    // Closing frees the name, since a created file is exclusive until then.
    ASSERT_EQ(registry_.CloseFile(file, memory(), h), 0);
  }
  // Reads at most 256 bytes from the start and leaves the handle's position after them. A failed
  // read gives an empty string.
  std::string Content(TBaseFile* file, std::int32_t handle) {
    std::string bytes(256, '\0');
    file->Seek(handle, 0, kSeekFromStart);
    const std::int32_t n = file->Read(handle, bytes.data(), 256);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

  TempFolder folder_;
  // Declared after the folder, so the registry is destroyed first.
  TFileRegistry registry_{nullptr};
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileRegistry, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Memory" : "Disk";
                         });

TEST_P(FileRegistry, UsersOfOneNameShareOneObject) {
  Make("t.dat", "shared");
  TBaseFile *a = nullptr, *b = nullptr, *c = nullptr;
  const std::int32_t ha = Open("t.dat", a);
  const std::int32_t hb = Open("T.DAT", b);  // other case
  // In memory the object made by Make() lives on and has already given out handle 1. On disk it
  // was freed at its close, so a new object starts counting at 1.
  EXPECT_EQ(ha, memory() ? 2 : 1);
  EXPECT_EQ(hb, ha + 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(registry_.FileCount(memory()), 1u);
  EXPECT_EQ(Open("t.dat", c, true), -VORTAQ_OSEACCES);  // exclusive while open
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(registry_.CloseFile(a, memory(), ha), 0);
  // Exclusive access needs the use count to reach zero; one of two users leaving is not enough.
  EXPECT_EQ(Open("t.dat", c, true), -VORTAQ_OSEACCES);  // still one user
  EXPECT_EQ(registry_.CloseFile(b, memory(), hb), 0);
  const std::int32_t hc = Open("t.dat", c, true);
  ASSERT_GT(hc, 0);
  EXPECT_EQ(Content(c, hc), "shared");
  // The exclusion works both ways: an exclusive user also keeps shared ones out.
  EXPECT_EQ(Open("t.dat", a), -VORTAQ_OSEACCES);  // shared while exclusive
}

TEST_P(FileRegistry, NamesAreTrimmedAndCaseIsIgnored) {
  Make("Clientes.dat", "x");
  TBaseFile* file = nullptr;
  const std::int32_t h = registry_.CreateFile(Name("Outra.dat"), memory(), file, false, false);
  ASSERT_GT(h, 0);
  std::int32_t position = -1;
  EXPECT_TRUE(registry_.FindFile("  " + Name("OUTRA.DAT") + " ", memory(), position));
  // On disk the closed "Clientes" has left the list, so "Outra" is alone at position 0.
  EXPECT_EQ(position, memory() ? 1 : 0);  // "Clientes" before "Outra" in memory
  // A name that is only the beginning of a registered one is no match.
  EXPECT_FALSE(registry_.FindFile(Name("Outra.da"), memory(), position));
  EXPECT_TRUE(registry_.FileExists(" " + Name("outra.DAT"), memory(), false));
}

TEST_P(FileRegistry, CreateRefusesAnOpenName) {
  TBaseFile* file = nullptr;
  const std::int32_t h = Create("t.dat", file);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(file->Exclusive());
  TBaseFile* other = nullptr;
  // The refusal ignores case, or two spellings could create the same file twice.
  EXPECT_EQ(Create("T.dat", other), -VORTAQ_OSEACCES);
  file->Write(h, "x", 1);
  EXPECT_EQ(registry_.CloseFile(file, memory(), h), 0);
  // Closed: created again (and emptied) on the same name.
  const std::int32_t again = Create("t.dat", other);
  ASSERT_GT(again, 0);
  // The first round wrote one byte, so a size of 0 shows that the old content was dropped.
  EXPECT_EQ(other->GetFileSize(), 0);
}

TEST_P(FileRegistry, RenameAndDeleteRefuseOpenFiles) {
  Make("a.dat", "a");
  Make("b.dat", "b");
  TBaseFile* file = nullptr;
  const std::int32_t h = Open("a.dat", file);
  ASSERT_GT(h, 0);
  EXPECT_EQ(registry_.RenameFile(Name("a.dat"), memory(), Name("c.dat")), -VORTAQ_OSEACCES);
  EXPECT_EQ(registry_.DeleteFile(Name("a.dat"), memory()), -VORTAQ_OSEACCES);
  // Renaming onto a registered (here: open) name.
  EXPECT_EQ(registry_.RenameFile(Name("b.dat"), memory(), Name("A.DAT")), -VORTAQ_OSEACCES);
  EXPECT_EQ(registry_.CloseFile(file, memory(), h), 0);
  EXPECT_EQ(registry_.RenameFile(Name("a.dat"), memory(), Name("c.dat")), 0);
  EXPECT_FALSE(registry_.FileExists(Name("a.dat"), memory(), false));
  EXPECT_TRUE(registry_.FileExists(Name("c.dat"), memory(), false));
  const std::int32_t hc = Open("C.dat", file);
  ASSERT_GT(hc, 0);
  // The content moves with the name and is found again under another spelling of it.
  EXPECT_EQ(Content(file, hc), "a");
  EXPECT_EQ(registry_.CloseFile(file, memory(), hc), 0);
  EXPECT_EQ(registry_.DeleteFile(Name("c.dat"), memory()), 0);
  EXPECT_FALSE(registry_.FileExists(Name("c.dat"), memory(), false));
}

TEST_P(FileRegistry, UnknownNamesAndBadClosesAreNotFound) {
  TBaseFile* file = nullptr;
  const std::int32_t missing = Open("none.dat", file);
  // A failed open returns no object and registers nothing, so the count below stays 0.
  EXPECT_EQ(missing, -VORTAQ_OSENOENT);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(registry_.FileCount(memory()), 0u);
  EXPECT_EQ(registry_.RenameFile(Name("none.dat"), memory(), Name("x.dat")), -VORTAQ_OSENOENT);
  EXPECT_EQ(registry_.DeleteFile(Name("none.dat"), memory()), -VORTAQ_OSENOENT);
  // This object was never registered, so its close must be refused by comparing it with the list's
  // own entries.
  TMemoryFile stranger(nullptr);
  EXPECT_EQ(registry_.CloseFile(&stranger, memory(), 1), -VORTAQ_OSENOENT);
  const std::int32_t h = Create("t.dat", file);
  ASSERT_GT(h, 0);
  // The file and handle are right but the list is wrong, and the failed call must leave the file
  // open for the close that follows.
  EXPECT_EQ(registry_.CloseFile(file, !memory(), h), -VORTAQ_OSENOENT);  // the other list
  EXPECT_EQ(registry_.CloseFile(file, memory(), h), 0);
  // Only the memory object outlives its last close. On disk the pointer is no longer valid here
  // and must not be used.
  if (memory()) {
    EXPECT_EQ(registry_.CloseFile(file, memory(), h), -VORTAQ_OSENOENT);  // no handle left
  }
}

TEST_P(FileRegistry, TemporaryFilesGoWithTheirLastClose) {
  TBaseFile* file = nullptr;
  const std::int32_t h = Create("created.dat", file, true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(registry_.CloseFile(file, memory(), h), 0);
  EXPECT_FALSE(registry_.FileExists(Name("created.dat"), memory(), false));

  Make("opened.dat", "x");
  // An existing file can become temporary through the flag on open, not just on creation.
  const std::int32_t h1 = Open("opened.dat", file, false, true);
  ASSERT_GT(h1, 0);
  TBaseFile* second = nullptr;
  const std::int32_t h2 = Open("opened.dat", second);
  ASSERT_GT(h2, 0);
  EXPECT_EQ(registry_.CloseFile(file, memory(), h1), 0);
  // The temporary user has left, but the file must stay for the other one. The mark belongs to the
  // shared object, so the last close deletes the file even though that user did not ask for it.
  EXPECT_TRUE(registry_.FileExists(Name("opened.dat"), memory(), false));
  // Both opens returned the same object, so file serves for the second handle too.
  EXPECT_EQ(registry_.CloseFile(file, memory(), h2), 0);
  EXPECT_FALSE(registry_.FileExists(Name("opened.dat"), memory(), false));
  EXPECT_EQ(registry_.FileCount(memory()), 0u);
}

TEST_P(FileRegistry, LastCloseFreesDiskObjectsAndKeepsMemoryFiles) {
  Make("kept.dat", "content");
  EXPECT_EQ(registry_.FileCount(memory()), memory() ? 1u : 0u);
  TBaseFile* file = nullptr;
  const std::int32_t h = Open("kept.dat", file);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Content(file, h), "content");
  EXPECT_EQ(registry_.CloseFile(file, memory(), h), 0);
  registry_.FreeFiles();
  EXPECT_EQ(registry_.FileCount(memory()), 0u);
  // Freeing the registry's objects loses memory content for good, while the disk file is still
  // there.
  EXPECT_EQ(registry_.FileExists(Name("kept.dat"), memory(), false), !memory());
}

TEST_P(FileRegistry, TempNamesTakeTheLowestFreeNumber) {
  // Names begin with the thread's number, so threads picking names at the same time do not get the
  // same one.
  std::string prefix = std::to_string(OSGetCurrentThreadID()) + "_";
  // The memory folder is given without its closing backslash, yet the expected name has one, so
  // the registry has to add it.
  const std::string folder = memory() ? "\\Memory" : folder_.Engine("");
  const std::string base = memory() ? "\\Memory\\" : folder_.Engine("");
  EXPECT_EQ(registry_.GetTempFileName(folder, ".dat", memory(), false), base + prefix + "0.dat");
  // With 0 to 3 taken the next free number is 4. The .idx names count for themselves and still
  // start at 0.
  for (int i = 0; i < 4; ++i) Make(prefix + std::to_string(i) + ".dat", "");
  EXPECT_EQ(registry_.GetTempFileName(folder, ".dat", memory(), false), base + prefix + "4.dat");
  EXPECT_EQ(registry_.GetTempFileName(folder, ".idx", memory(), false), base + prefix + "0.idx");
}

TEST_P(FileRegistry, FileNamesMatchTheMask) {
  for (const char* name : {"alfa.dat", "beta.DAT", "gama.idx", "delta"}) Make(name, "");
  // The leftover entry shows that the list is replaced, not appended to.
  std::vector<std::string> names{"stale"};
  registry_.GetFileNames(memory(), Name("*.dat"), true, names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alfa.dat", "beta.DAT"}));
  // With false the extensions are cut from the results. "delta" has none and still matches, as the
  // mask asks for no dot.
  registry_.GetFileNames(memory(), Name("*a*"), false, names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alfa", "beta", "delta", "gama"}));
}

TEST(FileRegistryMemory, LongNamesDifferingLateAreTwoFiles) {
  TFileRegistry registry(nullptr);
  // The two names agree in their first 308 characters and differ in the last, so a comparison that
  // stopped early would merge them.
  const std::string stem = "\\Memory\\" + std::string(300, 'n');
  for (const char* last : {"1", "2"}) {
    TBaseFile* file = nullptr;
    const std::int32_t h = registry.CreateFile(stem + last, true, file, false, false);
    ASSERT_GT(h, 0);
    file->Write(h, last, 1);
    ASSERT_EQ(registry.CloseFile(file, true, h), 0);
  }
  EXPECT_EQ(registry.FileCount(true), 2u);
  TBaseFile* file = nullptr;
  bool marked = false, readOnly = false;
  const std::int32_t h =
      registry.OpenFile(stem + "2", true, file, marked, readOnly, false, false, false);
  ASSERT_GT(h, 0);
  char c = 0;
  ASSERT_EQ(file->Read(h, &c, 1), 1);
  // Reading '2' shows that the lookup reached the second file and not the one with the same
  // beginning.
  EXPECT_EQ(c, '2');
}

TEST(FileRegistryDisk, ReadOnlyFilesOpenReadOnlyForEveryUser) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  WriteSystemFile(folder.System("ro.dat"), "ro");
  ASSERT_EQ(chmod(folder.System("ro.dat").c_str(), 0444), 0);
  TFileRegistry registry(nullptr);
  TBaseFile* file = nullptr;
  bool marked = false, readOnly = false;
  const std::int32_t h = registry.OpenFile(folder.Engine("ro.dat"), false, file, marked, readOnly,
                                           false, false, false);
  ASSERT_EQ(h, 1);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(readOnly);
  // Cleared so that the second open has to report both flags itself.
  marked = readOnly = false;
  TBaseFile* second = nullptr;
  // Handle 2 shows that this user joined the same object, so its flags come from a file that was
  // already open.
  EXPECT_EQ(registry.OpenFile(folder.Engine("RO.DAT"), false, second, marked, readOnly, false,
                              false, false),
            2);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(readOnly);
}

TEST(FileRegistryDisk, UnregisteredFilesAreRenamedAndDeletedOnDisk) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  WriteSystemFile(folder.System("a.dat"), "a");
  WriteSystemFile(folder.System("b.dat"), "b");
  TFileRegistry registry(nullptr);
  // A plain system rename would replace b.dat without a word; the registry checks for the target
  // first and refuses.
  EXPECT_EQ(registry.RenameFile(folder.Engine("a.dat"), false, folder.Engine("b.dat")),
            -VORTAQ_OSEACCES);  // exists on disk
  EXPECT_EQ(registry.RenameFile(folder.Engine("a.dat"), false, folder.Engine("c.dat")), 0);
  EXPECT_EQ(ReadSystemFile(folder.System("c.dat")), "a");
  EXPECT_EQ(registry.DeleteFile(folder.Engine("c.dat"), false), 0);
  EXPECT_FALSE(registry.FileExists(folder.Engine("c.dat"), false, false));
  EXPECT_EQ(registry.DeleteFile(folder.Engine("c.dat"), false), -VORTAQ_OSENOENT);
  // Working on files by name alone must not leave entries for them in the list.
  EXPECT_EQ(registry.FileCount(false), 0u);
}

}  // namespace file_registry_test
}  // namespace
}  // namespace vortaq
