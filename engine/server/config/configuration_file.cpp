/*
 * Turns a server configuration into the bytes of its ".scf" file and back. On a save, WriteBody
 * lays the lists out as little-endian fields, Seal compresses and encrypts them behind a plain
 * eight-byte version, and WriteToFile replaces the file through a flushed ".new" copy and a
 * rename. On a load, ReadFromFile runs Open and then ReadBody, which undo those stages in reverse
 * and fall back to defaults if either refuses. WriteBody and ReadBody must agree field by field,
 * since nothing in the body names its fields. FIsDirty and FFileWasUnreadable carry state from a
 * load to the next save.
 */
#include "server/config/configuration_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "server/config/configuration.h"

namespace vortaq {

namespace {

// Atomic, because the hook may be set on one thread while another is saving.
std::atomic<TConfigSaveHook> saveHook{nullptr};

void Step(TConfigSaveStep S) {
  // Loads the pointer once, so the hook tested is the hook called even if it is cleared in
  // between.
  if (TConfigSaveHook hook = saveHook.load()) hook(S);
}

// Lets a unique_ptr own the buffers the engine returns from Compress and Decompress, which are
// released with free and not delete.
struct TFreeBlock {
  void operator()(void* p) const { std::free(p); }
};

// --- Body writer --------------------------------------------------------------------

class TBodyWriter {
 public:
  // Appends the low Width bytes, lowest first, whatever the byte order of the machine: Int(0x1234,
  // 2) adds 34 and then 12. Higher bits are dropped without a check.
  void Int(std::uint64_t Value, int Width) {
    for (int i = 0; i < Width; ++i) FBytes.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
  }
  void Bool(bool Value) { Int(Value ? 1 : 0, 1); }
  // Stores the bit pattern of the double, so a date comes back exactly as it was, with no
  // rounding.
  void Date(double Value) {
    std::uint64_t v;
    std::memcpy(&v, &Value, 8);
    Int(v, 8);
  }
  void Text(std::string_view Value) {
    // Cut to 255 characters because TBodyReader::Text refuses anything longer; one uncut text
    // would make the whole file unreadable at the next start.
    Value = Value.substr(0, 255);
    Int(Value.size(), 4);
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
  }
  // A count, then each pattern with its four-byte rights. TBodyReader::Rights depends on this
  // order.
  void Rights(const TConfigList<std::uint32_t>& Entries) {
    Int(Entries.size(), 4);
    for (const auto& [pattern, rights] : Entries) {
      Text(pattern);
      Int(rights, 4);
    }
  }
  std::vector<std::uint8_t> FBytes;
};

// --- Body reader: every read checked against what is left -------------------------

class TBodyReader {
 public:
  // Keeps only the pointer, so Body must outlive the reader.
  TBodyReader(const std::uint8_t* Body, std::size_t Size) : FBody(Body), FSize(Size) {}

  std::uint64_t Int(int Width) {
    Need(static_cast<std::size_t>(Width));
    std::uint64_t v = 0;
    // Goes from the last byte down, since the lowest is stored first: the bytes 34 12 give 0x12
    // and then 0x1234.
    for (int i = Width - 1; i >= 0; --i) v = v << 8 | FBody[FPos + static_cast<std::size_t>(i)];
    FPos += static_cast<std::size_t>(Width);
    return v;
  }
  bool Bool() { return Int(1) != 0; }
  double Date() {
    const std::uint64_t v = Int(8);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::string Text() {
    // Read as signed, so a stored FFFFFFFF becomes -1 and is refused by the range test.
    const auto n = static_cast<std::int32_t>(Int(4));
    if (n < 0 || n > 255) throw std::runtime_error("text too long");
    Need(static_cast<std::size_t>(n));
    std::string s(reinterpret_cast<const char*>(FBody + FPos), static_cast<std::size_t>(n));
    FPos += static_cast<std::size_t>(n);
    return s;
  }
  // A count of elements of at least MinSize bytes each that the rest of
  // the body could hold.
  std::size_t Count(std::size_t MinSize) {
    const auto n = static_cast<std::int32_t>(Int(4));
    // Bounds the loop that follows before it starts. With 20 bytes left and a MinSize of 8, a
    // count of 2 passes and 3 throws. Dividing what is left, and not multiplying n, keeps the test
    // free of overflow.
    if (n < 0 || static_cast<std::size_t>(n) > (FSize - FPos) / MinSize) throw std::runtime_error("count");
    return static_cast<std::size_t>(n);
  }
  void Rights(TConfigList<std::uint32_t>& Entries) {
    // An entry takes at least 8 bytes: the length of an empty pattern and its rights.
    for (std::size_t i = 0, n = Count(8); i < n; ++i) {
      std::string pattern = Text();
      const auto rights = static_cast<std::uint32_t>(Int(4));
      Entries.emplace(std::move(pattern), rights);
    }
  }

 private:
  void Need(std::size_t N) const {
    // FPos never passes FSize, so the subtraction cannot wrap; comparing FPos + N with FSize
    // could, for a large N.
    if (N > FSize - FPos) throw std::runtime_error("body ends early");
  }
  const std::uint8_t* FBody;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// Minimum stored sizes, for bounding counts.
constexpr std::size_t kMinText = 4;
// Four empty texts and the administrator flag, 17 bytes. The connection limit is left out because
// files before 40900 lack it; counting it could refuse a valid old file.
constexpr std::size_t kMinUser = 4 * kMinText + 1;
// Name, path and the count of rights, 12 bytes. The description is not counted, as files before
// 42200 have none.
constexpr std::size_t kMinDatabase = 2 * kMinText + 4;
// Name and the count of rights, 8 bytes; the description came with 42300.
constexpr std::size_t kMinProcedure = kMinText + 4;
// Name and description, run type, four dates, the four-byte interval field, seven days, two day
// numbers, twelve months and the last run: 74 bytes. Change it together with the event layout.
constexpr std::size_t kMinEvent = 2 * kMinText + 1 + 32 + 4 + 7 + 2 + 12 + 8;

// --- Files --------------------------------------------------------------------------

std::string ErrnoText(const std::string& What) { return What + ": " + std::strerror(errno); }

// Writes the whole file and flushes it to the disk; Half and Whole are the
// steps reported in between.
void WriteWholeFile(const std::string& Path, const std::vector<std::uint8_t>& Bytes, TConfigSaveStep Opened,
                    TConfigSaveStep Half, TConfigSaveStep Whole) {
  // O_TRUNC clears what an interrupted save may have left under the same name. The mode gives a
  // newly created file to its owner alone, as it holds the users' passwords.
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(ErrnoText("cannot create " + Path));
  // Closes the descriptor on every way out, including the throws below.
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  // Done stands here for "report nothing", which is how the backup copy is written without an
  // opening step.
  if (Opened != TConfigSaveStep::Done) Step(Opened);
  const std::size_t half = Bytes.size() / 2;
  // write may take fewer bytes than asked, so this goes on from where it stopped, and tries again
  // when a signal interrupts it.
  auto put = [&](std::size_t From, std::size_t To) {
    while (From < To) {
      const ssize_t n = ::write(fd, Bytes.data() + From, To - From);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error(ErrnoText("cannot write " + Path));
      From += static_cast<std::size_t>(n);
    }
  };
  put(0, half);
  Step(Half);
  put(half, Bytes.size());
  Step(Whole);
  // Has to succeed before the caller renames the file; otherwise a power loss could leave the
  // final name on data that never reached the disk.
  if (::fdatasync(fd) != 0) throw std::runtime_error(ErrnoText("cannot flush " + Path));
}

// A rename changes the folder and not the file, so the folder needs its own flush to make the new
// name last. This is best effort: the files are already in place, and a failure here does not fail
// the save.
void SyncFolderOf(const std::string& Path) {
  const auto folder = std::filesystem::absolute(Path).parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Bytes) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  // Through a string stream: GCC 12 warns of a null dereference inside
  // istreambuf_iterator's copy (-Wnull-dereference).
  std::ostringstream text;
  text << f.rdbuf();
  const std::string read = std::move(text).str();
  Bytes.assign(read.begin(), read.end());
  return !f.bad();
}

std::string BackupName(const std::string& FileName) {
  // Counts on the four-character ".scf" that SetFileName puts at the end: "dbsrvr.scf" gives
  // "dbsrvr.scb".
  return FileName.substr(0, FileName.size() - 4) + ".scb";
}

std::string AsideName(const std::string& FileName) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &tm);
  std::string name = FileName + ".unreadable-" + stamp;
  // Two saves within one second would get the same stamp, so "-1", "-2" and so on are tried until
  // a name is free.
  for (int i = 1; std::filesystem::exists(name); ++i) {
    name = FileName + ".unreadable-" + stamp + "-" + std::to_string(i);
  }
  return name;
}

}  // namespace

void SetConfigSaveHook(TConfigSaveHook Hook) { saveHook.store(Hook); }

// --- Body ---------------------------------------------------------------------------

std::vector<std::uint8_t> TConfigurationFile::WriteBody(const TConfiguration& Config) {
  // Callers such as WriteToFile already hold FSection on this thread, so the lock has to be
  // recursive.
  std::lock_guard guard(Config.FSection);
  TBodyWriter w;
  const TConfigServerSettings& s = Config.FServer;
  // From here on the order of the writes is the file format. A field added or moved needs the same
  // change in ReadBody, a version test there for older files, and a look at the minimum sizes
  // above.
  w.Int(s.AuthorizedAddresses.size(), 4);
  for (const auto& a : s.AuthorizedAddresses) w.Text(a);
  w.Int(s.BlockedAddresses.size(), 4);
  for (const auto& a : s.BlockedAddresses) w.Text(a);
  w.Bool(s.DenyLogins);
  w.Int(s.MaxConnections, 2);
  w.Int(s.Timeout, 2);
  w.Int(s.DeadSessionInterval, 2);
  w.Int(s.DeadSessionExpires, 2);
  w.Int(s.MaxDeadSessions, 2);
  w.Text(s.TemporaryDirectory);
  w.Int(Config.FUsers.size(), 4);
  for (const auto& [name, u] : Config.FUsers) {
    w.Text(name);
    w.Text(u.FullName);
    w.Text(u.Password);
    w.Text(u.Description);
    w.Bool(u.Administrator);
    w.Int(u.MaxConnections, 2);
  }
  w.Int(Config.FDatabases.size(), 4);
  for (const auto& [name, d] : Config.FDatabases) {
    w.Text(name);
    w.Text(d.Description);
    w.Text(d.Path);
    w.Rights(d.AuthorizedUsers);
  }
  w.Int(Config.FProcedures.size(), 4);
  for (const auto& [name, p] : Config.FProcedures) {
    w.Text(name);
    w.Text(p.Description);
    w.Rights(p.AuthorizedUsers);
  }
  w.Int(Config.FEvents.size(), 4);
  for (const auto& [name, e] : Config.FEvents) {
    w.Text(name);
    w.Text(e.Description);
    w.Int(e.RunType, 1);
    w.Date(e.StartDate);
    w.Date(e.EndDate);
    w.Date(e.StartTime);
    w.Date(e.EndTime);
    // Bytes 2-3 repeat the Sunday and Monday flags, as peers' files have it.
    w.Int(e.Interval, 2);
    w.Bool(e.Days[0]);
    w.Bool(e.Days[1]);
    for (bool d : e.Days) w.Bool(d);
    w.Int(e.DayOfMonth, 1);
    w.Int(e.DayOfWeek, 1);
    for (bool m : e.Months) w.Bool(m);
    w.Date(e.LastRun);
  }
  // FBytes is a member of a local and not a local itself, so without the move the whole body would
  // be copied.
  return std::move(w.FBytes);
}

bool TConfigurationFile::ReadBody(TConfiguration& Config, const std::uint8_t* Body, std::size_t Size,
                                  std::int64_t Version) {
  std::lock_guard guard(Config.FSection);
  TBodyReader r(Body, Size);
  TConfigServerSettings& s = Config.FServer;
  // Fills Config as it reads, so a failure halfway leaves part of the file in it; ReadFromFile
  // then calls SetDefault.
  try {
    for (std::size_t i = 0, n = r.Count(kMinText); i < n; ++i) s.AuthorizedAddresses.push_back(r.Text());
    for (std::size_t i = 0, n = r.Count(kMinText); i < n; ++i) s.BlockedAddresses.push_back(r.Text());
    s.DenyLogins = r.Bool();
    s.MaxConnections = static_cast<std::uint16_t>(r.Int(2));
    s.Timeout = static_cast<std::uint16_t>(r.Int(2));
    s.DeadSessionInterval = static_cast<std::uint16_t>(r.Int(2));
    s.DeadSessionExpires = static_cast<std::uint16_t>(r.Int(2));
    s.MaxDeadSessions = static_cast<std::uint16_t>(r.Int(2));
    s.TemporaryDirectory = r.Text();
    for (std::size_t i = 0, n = r.Count(kMinUser); i < n; ++i) {
      std::string name = r.Text();
      TConfigUser u;
      u.FullName = r.Text();
      u.Password = r.Text();
      u.Description = r.Text();
      u.Administrator = r.Bool();
      // Older files carry no limit per user, and their users get 100.
      u.MaxConnections = Version >= 40900 ? static_cast<std::uint16_t>(r.Int(2)) : 100;
      Config.FUsers.emplace(std::move(name), std::move(u));
    }
    for (std::size_t i = 0, n = r.Count(kMinDatabase); i < n; ++i) {
      std::string name = r.Text();
      TConfigDatabase d;
      // Read only where the file has it. Reading it from an older file would take the path for the
      // description and shift every field after it.
      if (Version >= 42200) d.Description = r.Text();
      d.Path = r.Text();
      r.Rights(d.AuthorizedUsers);
      Config.FDatabases.emplace(std::move(name), std::move(d));
    }
    // Files up to and including 40400 have no procedure section at all, not even a count, and go
    // straight on to the events.
    if (Version > 40400) {
      for (std::size_t i = 0, n = r.Count(kMinProcedure); i < n; ++i) {
        std::string name = r.Text();
        TConfigProcedure p;
        if (Version >= 42300) p.Description = r.Text();
        r.Rights(p.AuthorizedUsers);
        Config.FProcedures.emplace(std::move(name), std::move(p));
      }
    }
    for (std::size_t i = 0, n = r.Count(kMinEvent); i < n; ++i) {
      std::string name = r.Text();
      TConfigEvent e;
      e.Description = r.Text();
      e.RunType = static_cast<std::uint8_t>(r.Int(1));
      e.StartDate = r.Date();
      e.EndDate = r.Date();
      e.StartTime = r.Date();
      e.EndTime = r.Date();
      // Takes the two interval bytes and the two repeated day flags in one read and keeps the low
      // half: the bytes 05 00 01 00 give 0x00010005, and so 5. The full set of days follows.
      e.Interval = static_cast<std::uint16_t>(r.Int(4) & 0xFFFF);
      for (bool& d : e.Days) d = r.Bool();
      e.DayOfMonth = static_cast<std::uint8_t>(r.Int(1));
      e.DayOfWeek = static_cast<std::uint8_t>(r.Int(1));
      for (bool& m : e.Months) m = r.Bool();
      e.LastRun = r.Date();
      Config.FEvents.emplace(std::move(name), std::move(e));
    }
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

std::vector<std::uint8_t> TConfigurationFile::Seal(TConfiguration& Config, const std::vector<std::uint8_t>& Body) {
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  // Compressed before it is encrypted, because encrypted bytes no longer shrink.
  Config.FEngine.Compress(Body.data(), static_cast<std::uint32_t>(Body.size()), 9, out, outBytes);
  std::unique_ptr<void, TFreeBlock> deflated(out);
  std::vector<std::uint8_t> file(8 + outBytes);
  // The version stays outside the encrypted part, lowest byte first, so Open can judge it before
  // decrypting anything.
  for (int i = 0; i < 8; ++i) file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kConfigFileVersion >> (8 * i));
  if (outBytes > 0) std::memcpy(file.data() + 8, out, outBytes);
  Config.FEngine.Encrypt(Config.FData, file.data() + 8, static_cast<std::int32_t>(outBytes));
  return file;
}

bool TConfigurationFile::Open(TConfiguration& Config, const std::vector<std::uint8_t>& File,
                              std::vector<std::uint8_t>& Body, std::int64_t& Version) {
  // The first test also guards the second, whose subtraction would wrap for a file of fewer than 8
  // bytes.
  if (File.size() < 8 || File.size() - 8 > kMaxConfigBody) return false;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | File[static_cast<std::size_t>(i)];
  Version = static_cast<std::int64_t>(v);
  if (Version < 40000) return false;
  // Decrypt works in place, so it gets a copy and File stays as it was read.
  std::vector<std::uint8_t> sealed(File.begin() + 8, File.end());
  Config.FEngine.Decrypt(Config.FData, sealed.data(), static_cast<std::int32_t>(sealed.size()));
  void* out = nullptr;
  std::uint32_t outBytes = 0;
  try {
    // The limit holds for the inflated size too, since a small file can expand to a very large
    // body.
    Config.FEngine.Decompress(sealed.data(), static_cast<std::uint32_t>(sealed.size()), out, outBytes,
                              kMaxConfigBody);
  } catch (const EVORTAQEngineError&) {
    return false;
  }
  std::unique_ptr<void, TFreeBlock> inflated(out);
  Body.assign(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + outBytes);
  return true;
}

// --- The configuration's file operations ------------------------------------------

void TConfiguration::SetFileName(std::string_view Value) {
  std::lock_guard guard(FSection);
  std::string name = Value.empty() ? std::string("dbsrvr") : std::string(Value);
  // Takes off an extension already given, in any case, so that it is not doubled: "main.SCF" and
  // "main" both become "main.scf". An empty value gives "dbsrvr.scf".
  if (name.size() >= 4 && SameConfigName(std::string_view(name).substr(name.size() - 4), ".scf")) {
    name.resize(name.size() - 4);
  }
  FFileName = name + ".scf";
}

void TConfiguration::ReadFromFile() {
  std::lock_guard guard(FSection);
  FFileWasUnreadable = false;
  std::error_code ec;
  // A missing file is normal for a first start: defaults apply and nothing is logged.
  if (FFileName.empty() || !std::filesystem::exists(FFileName, ec)) {
    SetDefault();
    FIsDirty = false;
    return;
  }
  std::vector<std::uint8_t> file, body;
  std::int64_t version = 0;
  if (!ReadWholeFile(FFileName, file) || !TConfigurationFile::Open(*this, file, body, version) ||
      !TConfigurationFile::ReadBody(*this, body.data(), body.size(), version)) {
    Log(lcError, leConfiguration, "Configuration file corrupted or invalid, server starting using default settings");
    SetDefault();
    // Tells the next WriteToFile to keep the unreadable file under another name before replacing
    // it.
    FFileWasUnreadable = true;
  }
  // Clean even after falling back to defaults, so a damaged file stays untouched until a setting
  // changes.
  FIsDirty = false;
}

bool TConfiguration::WriteToFile() {
  std::lock_guard guard(FSection);
  // Nothing to save counts as success; changes without a file name to save them to count as
  // failure.
  if (!FIsDirty || FFileName.empty()) return !FIsDirty;
  try {
    // The whole file is built in memory first, so an error while sealing leaves the disk
    // untouched.
    const std::vector<std::uint8_t> file = TConfigurationFile::Seal(*this, TConfigurationFile::WriteBody(*this));
    std::error_code ec;
    const bool present = std::filesystem::exists(FFileName, ec);
    if (FFileWasUnreadable && present) {
      // Kept under another name; the rename below replaces the ".scf" whole.
      if (::link(FFileName.c_str(), AsideName(FFileName).c_str()) != 0) {
        throw std::runtime_error(ErrnoText("cannot set aside " + FFileName));
      }
      Step(TConfigSaveStep::SetAside);
    }
    const std::string fresh = FFileName + ".new";
    WriteWholeFile(fresh, file, TConfigSaveStep::NewOpened, TConfigSaveStep::NewHalfWritten,
                   TConfigSaveStep::NewWritten);
    Step(TConfigSaveStep::NewFlushed);
    std::vector<std::uint8_t> previous;
    // An unreadable file must not become the backup, where it would replace the last good one. The
    // backup has its own ".new" and rename, so the old ".scb" stays whole until the new one is on
    // disk.
    if (present && !FFileWasUnreadable && ReadWholeFile(FFileName, previous)) {
      const std::string backup = BackupName(FFileName);
      WriteWholeFile(backup + ".new", previous, TConfigSaveStep::Done, TConfigSaveStep::BackupHalfWritten,
                     TConfigSaveStep::BackupWritten);
      if (::rename((backup + ".new").c_str(), backup.c_str()) != 0) {
        throw std::runtime_error(ErrnoText("cannot rename " + backup));
      }
      Step(TConfigSaveStep::BackupRenamed);
    }
    // The rename swaps the files in one step: whoever opens ".scf" finds the old content or the
    // new, never a part.
    if (::rename(fresh.c_str(), FFileName.c_str()) != 0) {
      throw std::runtime_error(ErrnoText("cannot rename " + fresh));
    }
    Step(TConfigSaveStep::Renamed);
    SyncFolderOf(FFileName);
    Step(TConfigSaveStep::Done);
    FFileWasUnreadable = false;
    FIsDirty = false;
    return true;
  } catch (const std::exception& e) {
    // Both flags keep their values on this path, so changes stay marked as unsaved and a later
    // call tries again.
    Log(lcError, leConfiguration, std::string("Server could not save configuration file to disk - ") + e.what());
    return false;
  }
}

}  // namespace vortaq
