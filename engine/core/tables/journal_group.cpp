// The commit of several tables' journals as one (contract, protocol and
// record layout in core/tables/journal_group.h).
#include "core/tables/journal_group.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/table_journal.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

constexpr std::uint8_t kSignature[4] = {'V', 'Q', 'R', 'T'};
constexpr std::uint8_t kCommitMark[4] = {'D', 'O', 'N', 'E'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kTrailerSize = 8;
// No group names more tables than a database holds; a record longer than
// this is not one of ours.
constexpr std::int32_t kLongestRecord = 1 << 20;

void Put16(std::uint8_t* At, std::uint16_t Value) {
  At[0] = static_cast<std::uint8_t>(Value);
  At[1] = static_cast<std::uint8_t>(Value >> 8);
}

std::uint16_t Get16(const std::uint8_t* At) {
  return static_cast<std::uint16_t>(At[0] | (At[1] << 8));
}

// The folder part of a file name, separator included ("" for none).
std::string FolderOf(std::string_view FileName) {
  const std::size_t slash = FileName.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(FileName.substr(0, slash + 1));
}

// A tie no live group of this folder has: unique within the process by a
// counter, across processes by the process id and the clock, mixed so that
// no two draws share a value but by chance.
std::uint64_t NewTie() {
  static std::atomic<std::uint64_t> counter{0};
  const auto now = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t value = (static_cast<std::uint64_t>(getpid()) << 40) ^ now ^
                        (++counter * 0x9E3779B97F4A7C15ull);
  // A finaliser of splitmix64: every input bit reaches every output bit.
  value ^= value >> 30;
  value *= 0xBF58476D1CE4E5B9ull;
  value ^= value >> 27;
  value *= 0x94D049BB133111EBull;
  value ^= value >> 31;
  return value == 0 ? 1 : value;
}

// The journals' names within their folder, as the record lists them.
std::vector<std::string> MemberNames(const std::vector<TTableJournal*>& Journals) {
  std::vector<std::string> names;
  for (const TTableJournal* journal : Journals) {
    const std::string& name = journal->FileName();
    names.push_back(name.substr(FolderOf(name).size()));
  }
  return names;
}

std::vector<std::uint8_t> RecordText(std::uint64_t Tie, const std::vector<std::string>& Names) {
  std::vector<std::uint8_t> text(kHeaderSize, 0);
  std::memcpy(text.data(), kSignature, 4);
  StoreLE32(text.data() + 4, kVersion);
  StoreLE64(text.data() + 8, Tie);
  StoreLE32(text.data() + 16, static_cast<std::uint32_t>(Names.size()));
  for (const std::string& name : Names) {
    const std::size_t at = text.size();
    text.resize(at + 2 + name.size());
    Put16(text.data() + at, static_cast<std::uint16_t>(name.size()));
    std::memcpy(text.data() + at + 2, name.data(), name.size());
  }
  const std::uint32_t check = JournalChecksum(text.data(), text.size());
  const std::size_t at = text.size();
  text.resize(at + kTrailerSize);
  StoreLE32(text.data() + at, check);
  std::memcpy(text.data() + at + 4, kCommitMark, 4);
  return text;
}

enum class TRecordState : std::uint8_t { Missing, NotWhole, Whole, Unreadable };

// Reads the record RecordName: Whole, with the journals it names, when it
// is whole and of Tie; Unreadable (with the system's error) when it is
// there but cannot be read.
TRecordState ReadRecordText(const std::string& RecordName, std::uint64_t Tie,
                            std::vector<std::string>& Names) {
  Names.clear();
  if (!OSFileExists(RecordName)) return TRecordState::Missing;
  const std::int32_t handle = OSOpenFile(RecordName, true, false, false, false);
  if (handle < 0) {
    return OSFileExists(RecordName) ? TRecordState::Unreadable : TRecordState::Missing;
  }
  std::vector<std::uint8_t> text(static_cast<std::size_t>(kLongestRecord) + 1);
  const std::int32_t got = OSReadFile(handle, text.data(), kLongestRecord + 1);
  OSCloseFile(handle);
  if (got < 0) return TRecordState::Unreadable;
  if (got > kLongestRecord) return TRecordState::NotWhole;
  text.resize(static_cast<std::size_t>(got));
  if (text.size() < kHeaderSize + kTrailerSize || std::memcmp(text.data(), kSignature, 4) != 0 ||
      LoadLE32(text.data() + 4) != kVersion || LoadLE64(text.data() + 8) != Tie) {
    return TRecordState::NotWhole;
  }
  const std::uint8_t* trailer = text.data() + text.size() - kTrailerSize;
  if (std::memcmp(trailer + 4, kCommitMark, 4) != 0 ||
      LoadLE32(trailer) != JournalChecksum(text.data(), text.size() - kTrailerSize)) {
    return TRecordState::NotWhole;
  }
  const std::uint32_t count = LoadLE32(text.data() + 16);
  std::size_t at = kHeaderSize;
  const std::size_t end = text.size() - kTrailerSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (end - at < 2) return TRecordState::NotWhole;
    const std::size_t length = Get16(text.data() + at);
    at += 2;
    if (end - at < length) return TRecordState::NotWhole;
    Names.emplace_back(reinterpret_cast<const char*>(text.data() + at), length);
    at += length;
  }
  return at == end ? TRecordState::Whole : TRecordState::NotWhole;
}

[[noreturn]] void Fail(TDataEngine& Engine, const std::string& Name, std::uint16_t Code) {
  TErrorNames names;
  names.TableName = Name;
  Engine.RaiseError(Code == 0 ? VORTAQ_READERR : Code, names);
}

// As ReadRecordText; a record that is there but cannot be read fails:
// guessing would decide a commit.
bool ReadRecord(TDataEngine& Engine, const std::string& RecordName, std::uint64_t Tie,
                std::vector<std::string>& Names) {
  const TRecordState state = ReadRecordText(RecordName, Tie, Names);
  if (state == TRecordState::Unreadable) Fail(Engine, RecordName, OSError());
  return state == TRecordState::Whole;
}

// A failure names TableName, a table of the group: the record is ours, not
// a file the user knows.
void WriteRecord(TDataEngine& Engine, const std::string& RecordName, const std::string& TableName,
                 const std::vector<std::uint8_t>& Text, bool OSFlush) {
  const auto fail = [&] {
    const std::uint16_t code = OSError();
    Fail(Engine, TableName, code == 0 ? VORTAQ_WRITEERR : code);
  };
  if (!OSWriteSmallFile(RecordName, Text.data(), Text.size(), OSFlush)) fail();
  if (OSFlush && !OSFlushFolder(FolderOf(RecordName))) fail();
}

// Each step over every journal, the first failure passed on after all.
template <class TStep>
void ForEach(const std::vector<TTableJournal*>& Journals, TStep&& Step) {
  std::exception_ptr failure;
  for (TTableJournal* journal : Journals) {
    try {
      Step(*journal);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void ClearAll(const std::vector<TTableJournal*>& Journals) {
  for (TTableJournal* journal : Journals) journal->Clear();
}

void RetireQuietly(TTableJournal& Journal) {
  try {
    Journal.Retire();
  } catch (...) {
  }
}

}  // namespace

std::string TJournalGroup::RecordName(std::string_view JournalFileName, std::uint64_t Tie) {
  static const char kDigits[] = "0123456789abcdef";
  std::string name = FolderOf(JournalFileName);
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(Tie >> shift) & 0xF];
  name += kExtension;
  return name;
}

void TJournalGroup::Commit(const std::vector<TTableJournal*>& Journals, bool OSFlush) {
  std::vector<TTableJournal*> members;
  for (TTableJournal* journal : Journals) {
    if (journal->ImageCount() > 0) {
      members.push_back(journal);
    } else {
      journal->Clear();
    }
  }
  if (members.empty()) return;
  if (members.size() == 1) {
    members.front()->Commit(OSFlush);
    return;
  }
  TDataEngine& engine = members.front()->Engine();
  const std::uint64_t tie = NewTie();
  const std::string record = RecordName(members.front()->FileName(), tie);
  for (TTableJournal* journal : members) journal->Seal(tie);

  // Up to the commit point: a failure leaves the files untouched (G1).
  std::size_t started = 0;
  try {
    for (TTableJournal* journal : members) {
      ++started;
      journal->WriteOut(OSFlush);
    }
    WriteRecord(engine, record, members.front()->TableName(), RecordText(tie, MemberNames(members)),
                OSFlush);
  } catch (...) {
    OSDeleteSmallFile(record);
    for (std::size_t i = 0; i < started; ++i) RetireQuietly(*members[i]);
    ClearAll(members);
    throw;
  }

  // The room, given back when refused; the record goes only after it, so a
  // kill on the way finds the group whole and replays it.
  try {
    ForEach(members, [](TTableJournal& Journal) { Journal.Reserve(); });
  } catch (...) {
    try {
      ForEach(members, [](TTableJournal& Journal) { Journal.CutBack(); });
    } catch (...) {
    }
    OSDeleteSmallFile(record);
    for (TTableJournal* journal : members) RetireQuietly(*journal);
    ClearAll(members);
    throw;
  }

  auto apply = [&](bool Sync) {
    for (TTableJournal* journal : members) journal->ApplyDataHeader();
    for (TTableJournal* journal : members) journal->ApplyRest(Sync);
  };
  try {
    apply(OSFlush);
  } catch (const std::exception&) {
    try {
      apply(true);
    } catch (...) {
      // The journals and the record stay: recovery finishes the commit.
      ClearAll(members);
      throw;
    }
  }
  ClearAll(members);
  // Every journal retired before the record goes (G2); one that stays
  // keeps the record for its recovery.
  bool retired = true;
  for (TTableJournal* journal : members) {
    try {
      journal->Retire();
    } catch (...) {
      retired = false;
    }
  }
  if (retired) OSDeleteSmallFile(record);
}

void TJournalGroup::Sweep(std::string_view Folder) {
  std::vector<std::string> found;
  try {
    OSFindFiles(found, std::string(Folder) + "*" + std::string(kExtension), true);
  } catch (...) {
    return;
  }
  for (const std::string& name : found) {
    // The tie is the name: 16 hex digits.
    if (name.size() != 16 + kExtension.size()) continue;
    std::uint64_t tie = 0;
    bool hex = true;
    for (std::size_t i = 0; i < 16 && hex; ++i) {
      const char c = name[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      hex = digit >= 0;
      tie = (tie << 4) | static_cast<std::uint64_t>(hex ? digit : 0);
    }
    if (!hex) continue;
    const std::string record = std::string(Folder) + name;
    std::vector<std::string> names;
    // A record a live group holds open reads as unreadable, and stays.
    if (ReadRecordText(record, tie, names) != TRecordState::Whole) continue;
    bool pending = false;
    for (const std::string& journal : names) {
      pending = pending || TTableJournal::PendingWithTie(std::string(Folder) + journal, tie);
    }
    if (!pending) OSDeleteFile(record);
  }
}

bool TJournalGroup::Committed(TDataEngine& Engine, std::string_view JournalFileName,
                              std::uint64_t Tie) {
  std::vector<std::string> names;
  return ReadRecord(Engine, RecordName(JournalFileName, Tie), Tie, names);
}

void TJournalGroup::Forget(TDataEngine& Engine, std::string_view JournalFileName,
                           std::uint64_t Tie) {
  const std::string record = RecordName(JournalFileName, Tie);
  if (!OSFileExists(record)) return;
  std::vector<std::string> names;
  if (ReadRecord(Engine, record, Tie, names)) {
    const std::string folder = FolderOf(JournalFileName);
    for (const std::string& name : names) {
      if (TTableJournal::PendingWithTie(folder + name, Tie)) return;
    }
  }
  OSDeleteFile(record);
}

}  // namespace vortaq
