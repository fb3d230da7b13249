/*
 * Keeps files in two sorted lists, one for memory and one for disk, and lets the users of one name
 * share one object. Callers create or open by name, receive a handle and a pointer the registry
 * still owns, and give both back to CloseFile. Each list changes only under its own lock. A disk
 * file leaves its list with its last close, though its cache marks may wait in FKeptMarks; a
 * memory file stays unless temporary, since the object holds its contents.
 */
#include "core/files/file_registry.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/engine_error.h"
#include "core/files/memory_file.h"
#include "core/files/physical_file.h"
#include "library/os/files.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "library/text/pattern_match.h"

namespace vortaq {

namespace {

// The name without leading and trailing blanks (characters below 33, as
// the engine trims).
std::string_view Trimmed(std::string_view name) {
  std::size_t first = 0, last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) < 33) --last;
  return name.substr(first, last - first);
}

// Registry order: trimmed names ignoring case under the user's locale. The
// whole name counts, however long: two paths that differ only past their
// 255th character are two files.
int CompareNames(std::string_view a, std::string_view b) {
  return AnsiCompareText(Trimmed(a), Trimmed(b));
}

// The name part of a path, without the extension when asked.
std::string NamePart(std::string_view path, bool withExtension) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!withExtension) {
    // Searched after the folder is cut off, so a dot in a folder's name starts no extension:
    // "a.b/c.d.dat" gives "c.d".
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
  }
  return std::string(name);
}

}  // namespace

// Turning this off stops CloseFile from keeping new marks; OpenFile still uses those already kept,
// as it does not ask the switch.
void TFileRegistry::SetKeepClosedMarks(bool On) {
  SetFastPath(TFastPath::KeepClosedMarks, On);
}

bool TFileRegistry::KeepsClosedMarks() {
  return FastPathOn(TFastPath::KeepClosedMarks);
}

TFileRegistry::TFileRegistry(TDataEngine* Owner) : FDataEngine(Owner) {}

// The caller holds the disk list's lock, which also guards FKeptMarks. A name without kept marks
// is no error.
void TFileRegistry::DropMarks(std::string_view Value) {
  std::erase_if(FKeptMarks,
                [&](const TKeptMarks& Kept) { return CompareNames(Kept.Name, Value) == 0; });
}

TFileRegistry::~TFileRegistry() {
  FreeFiles();
}

std::unique_ptr<TBaseFile> TFileRegistry::MakeFile(bool IsMemory) {
  if (IsMemory) return std::make_unique<TMemoryFile>(FDataEngine);
  return std::make_unique<TPhysicalFile>(FDataEngine);
}

std::size_t TFileRegistry::FileCount(bool IsMemory) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  return list.Files.size();
}

void TFileRegistry::FreeFiles() {
  for (const bool isMemory : {false, true}) {
    TFileList& list = ListFor(isMemory);
    std::lock_guard<std::recursive_mutex> guard(list.Section);
    while (!list.Files.empty()) list.Files.pop_back();
    if (!isMemory) FKeptMarks.clear();
  }
}

// Takes no lock itself: the caller holds the list's section, and IndexPos is good only until the
// list changes. On a miss it is the slot that keeps the order: looking for d in a, c, e tests c,
// moves low to 2, tests e, moves high to 2 and gives 2.
bool TFileRegistry::FindFile(std::string_view Value, bool IsMemory, std::int32_t& IndexPos) {
  const auto& files = ListFor(IsMemory).Files;
  std::size_t low = 0, high = files.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareNames(files[middle]->FileName(), Value);
    if (order == 0) {
      IndexPos = static_cast<std::int32_t>(middle);
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  IndexPos = static_cast<std::int32_t>(low);
  return false;
}

void TFileRegistry::GetFileNames(bool IsMemory, std::string_view DirMask, bool IncludeExtensions,
                                 std::vector<std::string>& List) {
  List.clear();
  if (!IsMemory) {
    OSFindFiles(List, DirMask, IncludeExtensions);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(FMemoryFileList.Section);
  for (const auto& file : FMemoryFileList.Files) {
    if (WildcardMatch(file->FileName(), DirMask, WildcardStyle::File, "", TextCase::Ignore)) {
      List.push_back(NamePart(file->FileName(), IncludeExtensions));
    }
  }
}

bool TFileRegistry::FileExists(std::string_view Value, bool IsMemory, bool) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  std::int32_t position;
  if (FindFile(Value, IsMemory, position)) return true;
  return !IsMemory && OSFileExists(Value);
}

std::string TFileRegistry::GetTempFileName(std::string_view TempDirectory,
                                           std::string_view Extension, bool IsMemory,
                                           bool IsHidden) {
  const auto thread = static_cast<std::int32_t>(OSGetCurrentThreadID());
  // The whole thread id and a separator: threads of a server share the
  // folder, and no two live threads then share a prefix.
  const std::string prefix = std::to_string(std::llabs(thread)) + "_";
  const std::string folder = AddTrailingBackslash(TempDirectory);
  // Thread 1234 with ".tmp" tries 1234_0.tmp, then 1234_1.tmp and so on. The name is returned
  // without creating the file.
  for (std::uint64_t i = 0;; ++i) {
    std::string candidate = folder + prefix + std::to_string(i) + std::string(Extension);
    if (!FileExists(candidate, IsMemory, IsHidden)) return candidate;
  }
}

std::int32_t TFileRegistry::CreateFile(std::string_view Value, bool IsMemory, TBaseFile*& NewFile,
                                       bool IsTemporary, bool IsHidden) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  // The contents are about to be replaced, so a later open must not resume marks taken on the old
  // ones.
  if (!IsMemory) DropMarks(Value);
  std::int32_t position;
  if (FindFile(Value, IsMemory, position)) {
    TBaseFile* file = list.Files[static_cast<std::size_t>(position)].get();
    // An idle entry is reused in its slot, which keeps the order; one in use cannot be emptied
    // under its users.
    if (file->UseCount() > 0) return -VORTAQ_OSEACCES;
    file->SetExclusive(true);
    file->SetTemporary(IsTemporary);
    file->SetHidden(IsHidden);
    const std::int32_t result = file->CreateNew();
    if (result >= 0) NewFile = file;
    return result;
  }
  std::unique_ptr<TBaseFile> file = MakeFile(IsMemory);
  file->SetFileName(Value);
  file->SetExclusive(true);
  file->SetTemporary(IsTemporary);
  file->SetHidden(IsHidden);
  const std::int32_t result = file->CreateNew();
  if (result < 0) return result;
  NewFile = file.get();
  // Listed only after success, so a failed creation leaves no entry. The position is still right
  // because the lock has been held since the search.
  list.Files.insert(list.Files.begin() + position, std::move(file));
  return result;
}

std::int32_t TFileRegistry::OpenFile(std::string_view Value, bool IsMemory, TBaseFile*& NewFile,
                                     bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive,
                                     bool IsTemporary, bool IsHidden) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  std::int32_t position;
  if (FindFile(Value, IsMemory, position)) {
    TBaseFile* file = list.Files[static_cast<std::size_t>(position)].get();
    // The first user sets the sharing mode. Later ones join only if neither that mode nor their
    // own request is exclusive, and cannot change it.
    if (file->UseCount() == 0) {
      file->SetExclusive(IsExclusive);
      file->SetTemporary(IsTemporary);
      file->SetHidden(IsHidden);
    } else if (file->Exclusive() || IsExclusive) {
      return -VORTAQ_OSEACCES;
    }
    file->SetReadOnly(IsReadOnly);
    const std::int32_t result = file->Open();
    if (result >= 0) NewFile = file;
    IsMarkedReadOnly = file->MarkedReadOnly();
    IsReadOnly = file->ReadOnly();
    return result;
  }
  if (IsMemory) return -VORTAQ_OSENOENT;
  auto made = std::make_unique<TPhysicalFile>(FDataEngine);
  for (auto kept = FKeptMarks.begin(); kept != FKeptMarks.end(); ++kept) {
    if (CompareNames(kept->Name, Value) != 0) continue;
    // Handed over before Open, which drops the marks if the file's identity differs from the kept
    // one. The entry is used up even if the open fails, and the erase invalidates the iterator, so
    // the loop must end.
    made->ResumeFrom(kept->Marks, kept->Identity);
    FKeptMarks.erase(kept);
    break;
  }
  std::unique_ptr<TBaseFile> file = std::move(made);
  file->SetFileName(Value);
  file->SetExclusive(IsExclusive);
  file->SetTemporary(IsTemporary);
  file->SetHidden(IsHidden);
  file->SetReadOnly(IsReadOnly);
  const std::int32_t result = file->Open();
  IsMarkedReadOnly = file->MarkedReadOnly();
  IsReadOnly = file->ReadOnly();
  if (result < 0) return result;
  NewFile = file.get();
  list.Files.insert(list.Files.begin() + position, std::move(file));
  return result;
}

std::int32_t TFileRegistry::CloseFile(TBaseFile* ExistingFile, bool IsMemory,
                                      std::int32_t FileHandle) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  // Found by identity, without touching the object: a stale pointer must
  // not be followed.
  const auto it = std::find_if(list.Files.begin(), list.Files.end(),
                               [ExistingFile](const std::unique_ptr<TBaseFile>& file) {
                                 return file.get() == ExistingFile;
                               });
  if (it == list.Files.end() || (*it)->UseCount() == 0) return -VORTAQ_OSENOENT;
  TBaseFile* file = it->get();
  TKeptMarks kept;
  // Decided before Close, since ClosingMarks needs the system handle that the last close gives up.
  // The cast holds because this list is filled only with TPhysicalFile objects.
  const bool keep = !IsMemory && !file->Temporary() && file->UseCount() == 1 &&
                    KeepsClosedMarks() &&
                    static_cast<TPhysicalFile*>(file)->ClosingMarks(kept.Marks, kept.Identity);
  file->Close(FileHandle);
  if (file->UseCount() > 0) return 0;
  if (keep) {
    kept.Name = file->FileName();
    // Leaves one entry per name; at the limit of kKeptMarks the front one, the oldest, makes room.
    DropMarks(kept.Name);
    if (FKeptMarks.size() >= kKeptMarks) FKeptMarks.erase(FKeptMarks.begin());
    FKeptMarks.push_back(std::move(kept));
  }
  if (file->Temporary()) {
    file->Delete();
    list.Files.erase(it);
  } else if (!IsMemory) {
    list.Files.erase(it);
  }
  return 0;
}

std::int32_t TFileRegistry::RenameFile(std::string_view Value, bool IsMemory,
                                       std::string_view NewName) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  // Both names may stand for other contents afterwards, so marks kept under either are dropped,
  // even if the rename is then refused.
  if (!IsMemory) {
    DropMarks(Value);
    DropMarks(NewName);
  }
  std::int32_t target;
  if (FindFile(NewName, IsMemory, target)) return -VORTAQ_OSEACCES;
  std::int32_t position;
  if (FindFile(Value, IsMemory, position)) {
    auto it = list.Files.begin() + position;
    if ((*it)->UseCount() > 0) return -VORTAQ_OSEACCES;
    const std::int32_t result = (*it)->Rename(NewName);
    if (result < 0) return result;
    // The slot is erased before the second search because FindFile would follow the emptied
    // pointer and because the removal shifts positions. Renaming a to d in a, c, e first gives
    // target 2; with a gone it is 1, and the list becomes c, d, e.
    std::unique_ptr<TBaseFile> file = std::move(*it);
    list.Files.erase(it);
    FindFile(NewName, IsMemory, target);
    list.Files.insert(list.Files.begin() + target, std::move(file));
    return 0;
  }
  if (IsMemory) return -VORTAQ_OSENOENT;
  // A disk file without an entry needs none for this; a short-lived object carries the rename and
  // is gone on return.
  TPhysicalFile transient(FDataEngine);
  transient.SetFileName(Value);
  return transient.Rename(NewName);
}

std::int32_t TFileRegistry::DeleteFile(std::string_view Value, bool IsMemory) {
  TFileList& list = ListFor(IsMemory);
  std::lock_guard<std::recursive_mutex> guard(list.Section);
  if (!IsMemory) DropMarks(Value);
  std::int32_t position;
  if (FindFile(Value, IsMemory, position)) {
    const auto it = list.Files.begin() + position;
    // A file in use is refused before anything is touched on disk, and its entry stays for its
    // users.
    if ((*it)->UseCount() > 0) return -VORTAQ_OSEACCES;
    const std::int32_t result = (*it)->Delete();
    list.Files.erase(it);  // goes even when the deletion failed
    return result;
  }
  if (IsMemory) return -VORTAQ_OSENOENT;
  TPhysicalFile transient(FDataEngine);
  transient.SetFileName(Value);
  return transient.Delete();
}

}  // namespace vortaq
