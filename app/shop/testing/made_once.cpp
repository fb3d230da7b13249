// The first folder of each kind, copied for the next ones.
//
// A test program runs as several processes at once (ctest's shards), and
// each made the same shops again: the models are kept beside the program,
// in made_once/<program>-<its modification time>/<kind>, made by the first
// process under a lock on the kind and read by the others. A rebuilt
// program makes them anew; a process that cannot write beside its program
// keeps its models in a temporary folder of its own.
#include "shop/testing/made_once.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "testing/temp_folder.h"

namespace vortaq::shop::testing {
namespace {

namespace fs = std::filesystem;

// The folder that holds this program's models, or empty when its folder
// cannot be written.
fs::path SharedRoot() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  struct stat info{};
  if (error || ::stat(program.c_str(), &info) != 0) return {};
  const fs::path folder = program.parent_path() / "made_once";
  const std::string mine = program.filename().string() + "-" +
                           std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." +
                           std::to_string(info.st_mtim.tv_nsec);
  const bool created = fs::create_directories(folder / mine, error);
  if (created) {
    // An earlier build's models are not read again.
    for (const fs::directory_entry& old : fs::directory_iterator(folder, error)) {
      const std::string name = old.path().filename().string();
      if (name != mine && name.rfind(program.filename().string() + "-", 0) == 0) fs::remove_all(old.path(), error);
    }
    error.clear();
  }
  if (error || ::access((folder / mine).c_str(), W_OK) != 0) return {};
  return folder / mine;
}

std::string FileName(const std::string& Kind) {
  std::string name;
  for (char c : Kind) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// An exclusive lock on a file, held for the object's life.
class KindLock {
 public:
  explicit KindLock(const fs::path& File) : fd_(::open(File.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("Cannot lock " + File.string());
  }
  ~KindLock() { ::close(fd_); }
  KindLock(const KindLock&) = delete;
  KindLock& operator=(const KindLock&) = delete;

 private:
  int fd_;
};

// The model of Kind under Root, made by Make if no process has made it: in
// a folder of this process's, renamed into place once whole.
fs::path SharedModel(const fs::path& Root, const std::string& Kind,
                     const std::function<void(const std::string& Folder)>& Make) {
  const fs::path model = Root / FileName(Kind);
  KindLock lock(Root / (FileName(Kind) + ".lock"));
  if (fs::is_directory(model)) return model;
  const fs::path making = Root / (FileName(Kind) + ".making-" + std::to_string(::getpid()));
  fs::remove_all(making);
  fs::create_directories(making);
  Make(making.string());
  fs::rename(making, model);
  return model;
}

// A model in a temporary folder of this process's. A forked child that
// exits normally leaves it to the process that made it.
class PrivateModel {
 public:
  PrivateModel() : owner_(::getpid()), folder_(std::make_unique<::vortaq::testing::TempFolder>()) {}
  ~PrivateModel() {
    if (::getpid() != owner_) (void)folder_.release();
  }
  PrivateModel(const PrivateModel&) = delete;
  PrivateModel& operator=(const PrivateModel&) = delete;

  bool ok() const { return folder_->ok(); }
  std::string Path() const { return folder_->System(); }

 private:
  pid_t owner_;
  std::unique_ptr<::vortaq::testing::TempFolder> folder_;
};

// Each kind's model path, once found or made by this process.
std::map<std::string, fs::path>& Models() {
  static std::map<std::string, fs::path> models;
  return models;
}

}  // namespace

void MakeOnce(const std::string& Kind, const std::string& Folder,
              const std::function<void(const std::string& Folder)>& Make) {
  fs::path& model = Models()[Kind];
  if (model.empty()) {
    static const fs::path root = SharedRoot();
    if (!root.empty()) {
      model = SharedModel(root, Kind, Make);
    } else {
      static std::map<std::string, std::unique_ptr<PrivateModel>> own;
      auto made = std::make_unique<PrivateModel>();
      if (!made->ok()) throw std::runtime_error("No temporary folder");
      Make(made->Path());
      model = made->Path();
      own[Kind] = std::move(made);
    }
  }
  fs::copy(model, Folder, fs::copy_options::recursive);
}

}  // namespace vortaq::shop::testing
