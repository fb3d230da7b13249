// ServedFolders: the only way the file service reaches files, and where its
// safety is kept.
//
// A folder of a request ("pasta", with "\" read as "/") is either absolute,
// and then lies inside one served folder (as configured or as its real
// path), or relative, and then starts with the name of a served database
// ("tn61-k\os" is the folder "os" of database tn61-k). Of a served folder
// (the database's own, holding its tables) only the shop's document
// folders "os", "documentos" and "imagens" are served: their files are
// read and written, while the served folder itself and those three may
// only be asked whether they exist. Any other folder, and any file of the
// database's own folder, is refused whatever the request. It is walked one
// component at a time from the served folder with openat and O_NOFOLLOW, so
// a symbolic link anywhere below a served folder is refused, whatever it
// points at, and no check can be raced by a link made after it. ".." is
// refused outright; "." and empty components are skipped. A file name
// ("arquivo") is one component: no "/" or "\", not "." or "..". Control
// characters are refused in both. Files are written whole: into a new file
// beside the target, then renamed over it, so a reader never sees half a
// file and a link at the target's name is replaced, never followed. No
// write starts, and no written file replaces the old one, while the disk
// of the folder has less free space than the margin given.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vortaq::fileservice {

// An owned file descriptor (-1: none).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What became of a request's path.
enum class Reach {
  kOk,
  // A well-formed path inside a served folder that names nothing.
  kMissing,
  // A path that leaves the served folders, or is not a path at all.
  kRefused,
  // Too large for the caller's bound.
  kTooLarge,
  // A write while the disk's free space is below the margin.
  kNoSpace,
};

// The folders of a database's folder whose files are served.
inline constexpr const char* kDocumentFolders[] = {"os", "documentos", "imagens"};

class ServedFolders {
 public:
  // name and absolute folder of each database served; writes need
  // minFreeDisk bytes free on the folder's disk.
  explicit ServedFolders(const std::vector<std::pair<std::string, std::string>>& databases,
                         long long minFreeDisk = 0);

  // The folder pasta names, open for openat: a served folder or one of its
  // document folders.
  Reach OpenFolder(const std::string& pasta, Descriptor& folder) const;
  // The regular file pasta/arquivo, open for reading, with its size.
  Reach OpenFile(const std::string& pasta, const std::string& arquivo, Descriptor& file,
                 long long& size) const;
  // The whole file, when it holds at most maxBytes.
  Reach ReadFile(const std::string& pasta, const std::string& arquivo, long long maxBytes,
                 std::string& bytes) const;
  // Writes pasta/arquivo whole from what fill writes into the descriptor it
  // is given (false from fill leaves the old file as it was).
  Reach WriteFile(const std::string& pasta, const std::string& arquivo,
                  const std::function<bool(int fd)>& fill) const;

  // arquivo is a name this service accepts.
  static bool AcceptedName(const std::string& arquivo);

 private:
  // The folder pasta names; with documentsOnly, only a document folder.
  Reach Locate(const std::string& pasta, bool documentsOnly, Descriptor& folder) const;
  bool RoomLeft(int folder) const;

  struct Root {
    std::string name;
    std::vector<std::string> configured;
    std::vector<std::string> real;
    std::string folder;
  };
  std::vector<Root> roots_;
  long long minFreeDisk_ = 0;
};

}  // namespace vortaq::fileservice
