/*
 * Turns a requested folder and file name into open descriptors, and reads or replaces files
 * through them. Locate is the gate: it matches the path to a configured database root, allows only
 * that root or one of its document folders, and opens it step by step. OpenFile, ReadFile and
 * WriteFile ask it for document folders only, while OpenFolder also accepts the root. Later steps
 * work relative to the descriptor Locate returned, not to the path text, so a folder renamed
 * meanwhile does not redirect them.
 */
#include "fileservice/served_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vortaq::fileservice {

namespace {

constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxNameBytes = 255;

bool HasControl(const std::string& text) {
  for (const char c : text) {
    // Without the cast, a platform with signed char would see the bytes of UTF-8 letters as
    // negative and refuse every accented name.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The components of a path with "\" read as "/", "." and empty ones
// skipped; false when one is "..".
bool SplitServedPath(const std::string& path, std::vector<std::string>& parts) {
  std::string part;
  // Ends one component: "tn61-k\os\." gives "tn61-k" and "os", while ".." stops the split.
  auto close = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (const char c : path) {
    if (c == '/' || c == '\\') {
      if (!close()) return false;
    } else {
      part += c;
    }
  }
  // The last component has no separator after it, so it is closed here; a trailing ".." is caught
  // too.
  return close();
}

bool StartsWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
  // An empty prefix would match every path. A root whose real path could not be resolved has one,
  // and must match nothing.
  if (prefix.empty() || parts.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (parts[i] != prefix[i]) return false;
  }
  return true;
}

// Reads errno, so it must run before any other call that could change it.
Reach FromErrno() {
  // A link (ELOOP), a file where a folder should be (ENOTDIR): not a path
  // this service follows.
  return errno == ENOENT ? Reach::kMissing : Reach::kRefused;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other's is taken over; other is left with
    // -1, so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ServedFolders::ServedFolders(const std::vector<std::pair<std::string, std::string>>& databases,
                             long long minFreeDisk)
    : minFreeDisk_(minFreeDisk) {
  for (const auto& [name, folder] : databases) {
    Root root;
    root.name = name;
    root.folder = folder;
    SplitServedPath(folder, root.configured);
    // The resolved path is kept beside the configured one, so an absolute request matches in
    // either spelling when the folder is reached through a link. realpath allocates the text,
    // hence the free.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
      SplitServedPath(real, root.real);
      std::free(real);
    }
    roots_.push_back(std::move(root));
  }
}

bool ServedFolders::AcceptedName(const std::string& arquivo) {
  return !arquivo.empty() && arquivo.size() <= kMaxNameBytes && arquivo != "." && arquivo != ".." &&
         arquivo.find_first_of("/\\") == std::string::npos && !HasControl(arquivo);
}

Reach ServedFolders::OpenFolder(const std::string& pasta, Descriptor& folder) const {
  return Locate(pasta, false, folder);
}

Reach ServedFolders::Locate(const std::string& pasta, bool documentsOnly,
                            Descriptor& folder) const {
  if (pasta.empty() || pasta.size() > kMaxPathBytes || HasControl(pasta)) return Reach::kRefused;
  std::vector<std::string> parts;
  if (!SplitServedPath(pasta, parts)) return Reach::kRefused;
  const Root* root = nullptr;
  std::size_t skip = 0;
  // A leading separator means an absolute path, compared with both spellings of each root;
  // otherwise the first component must be a database name. "tn61-k\os" gives skip 1 and one
  // component below the root.
  if (pasta.front() == '/' || pasta.front() == '\\') {
    for (const Root& r : roots_) {
      for (const auto* prefix : {&r.configured, &r.real}) {
        if (root == nullptr && StartsWith(parts, *prefix)) root = &r, skip = prefix->size();
      }
    }
  } else {
    for (const Root& r : roots_) {
      if (!parts.empty() && parts.front() == r.name) root = &r, skip = 1;
    }
  }
  if (root == nullptr) return Reach::kRefused;
  // The database's folder itself (its tables) or a document folder: nothing else.
  const std::size_t below = parts.size() - skip;
  bool document = false;
  if (below == 1) {
    for (const char* name : kDocumentFolders) document = document || parts[skip] == name;
  }
  if (!(document || (below == 0 && !documentsOnly))) return Reach::kRefused;
  // The configured folder itself may be a link; O_NOFOLLOW applies only to what lies below it.
  Descriptor at(::open(root->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return Reach::kMissing;
  for (std::size_t i = skip; i < parts.size(); ++i) {
    // O_NOFOLLOW guards just the last component of a path, so each component is opened by itself
    // from its parent's descriptor.
    Descriptor next(
        ::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return FromErrno();
    at = std::move(next);
  }
  folder = std::move(at);
  return Reach::kOk;
}

Reach ServedFolders::OpenFile(const std::string& pasta, const std::string& arquivo,
                              Descriptor& file, long long& size) const {
  if (!AcceptedName(arquivo)) return Reach::kRefused;
  Descriptor folder;
  if (const Reach r = Locate(pasta, true, folder); r != Reach::kOk) return r;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular file check below
  // then refuses it.
  Descriptor opened(
      ::openat(folder.get(), arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!opened.valid()) return FromErrno();
  struct stat info {};
  // Asks the open descriptor, so the type and size belong to the very file that will be read,
  // whatever the name points to by then.
  if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Reach::kRefused;
  size = info.st_size;
  file = std::move(opened);
  return Reach::kOk;
}

Reach ServedFolders::ReadFile(const std::string& pasta, const std::string& arquivo,
                              long long maxBytes, std::string& bytes) const {
  Descriptor file;
  long long size = 0;
  if (const Reach r = OpenFile(pasta, arquivo, file, size); r != Reach::kOk) return r;
  if (size > maxBytes) return Reach::kTooLarge;
  // Cleared only once the file is open and within the limit; a failure during the loop leaves the
  // part read so far in bytes.
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Reach::kRefused;
    if (n == 0) return Reach::kOk;
    bytes.append(chunk, static_cast<std::size_t>(n));
    // The file grew since it was measured.
    if (static_cast<long long>(bytes.size()) > maxBytes) return Reach::kTooLarge;
  }
}

Reach ServedFolders::WriteFile(const std::string& pasta, const std::string& arquivo,
                               const std::function<bool(int fd)>& fill) const {
  // The content goes to a temporary file in the same folder, which is renamed over arquivo only
  // when complete, so a reader finds the old file or the new one, never a half. fill returns false
  // to give up the write.
  if (!AcceptedName(arquivo)) return Reach::kRefused;
  Descriptor folder;
  if (const Reach r = Locate(pasta, true, folder); r != Reach::kOk) return r;
  if (!RoomLeft(folder.get())) return Reach::kNoSpace;
  static std::atomic<unsigned> counter{0};
  // Process id and counter keep parallel writes of one name apart. Cutting arquivo to 200 bytes
  // leaves room for the additions: with ten digits each for id and counter the name has 228 bytes,
  // under the limit of 255.
  const std::string part = "." + arquivo.substr(0, 200) + ".part-" + std::to_string(::getpid()) +
                           "-" + std::to_string(++counter);
  Descriptor out(::openat(folder.get(), part.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
  if (!out.valid()) return Reach::kRefused;
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // content that never reached the disk.
  bool ok = fill(out.get()) && ::fsync(out.get()) == 0;
  out = Descriptor();
  // What was written may have taken the disk below the margin.
  const bool room = !ok || RoomLeft(folder.get());
  if (ok && room) ok = ::renameat(folder.get(), part.c_str(), folder.get(), arquivo.c_str()) == 0;
  if (!ok || !room) {
    ::unlinkat(folder.get(), part.c_str(), 0);
    return room ? Reach::kRefused : Reach::kNoSpace;
  }
  return Reach::kOk;
}

bool ServedFolders::RoomLeft(int folder) const {
  if (minFreeDisk_ <= 0) return true;
  struct statvfs disk {};
  // A disk that cannot be measured counts as full, so the write is refused.
  if (::fstatvfs(folder, &disk) != 0) return false;
  // Counts the blocks open to unprivileged users, widened before the product: 1000 blocks of 4096
  // bytes are 4096000.
  const auto free = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
  return free >= static_cast<unsigned long long>(minFreeDisk_);
}

}  // namespace vortaq::fileservice
