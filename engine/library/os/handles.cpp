#include "handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "library/os/errors.h"

namespace vortaq {

namespace {

struct InodeKey {
  dev_t device;
  ino_t inode;
  bool operator<(const InodeKey& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

std::mutex gInodesMutex;
std::map<InodeKey, std::weak_ptr<TInodeLocks>>& Inodes() {
  static auto* inodes = new std::map<InodeKey, std::weak_ptr<TInodeLocks>>();
  return *inodes;
}

std::shared_mutex gHandlesMutex;
std::unordered_map<std::int32_t, std::shared_ptr<TOSOpenFile>>& Handles() {
  static auto* handles = new std::unordered_map<std::int32_t, std::shared_ptr<TOSOpenFile>>();
  return *handles;
}

}  // namespace

TInodeLocks::~TInodeLocks() {
  std::lock_guard<std::mutex> lock(gInodesMutex);
  auto& inodes = Inodes();
  const auto it = inodes.find({device, inode});
  // A newer table for the same file may already have taken the slot.
  if (it != inodes.end() && it->second.expired()) inodes.erase(it);
}

TOSOpenFile::~TOSOpenFile() {
  if (fd >= 0) close(fd);
}

std::shared_ptr<TInodeLocks> InodeLocksFor(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> lock(gInodesMutex);
  std::weak_ptr<TInodeLocks>& slot = Inodes()[{device, inode}];
  std::shared_ptr<TInodeLocks> locks = slot.lock();
  if (!locks) {
    locks = std::make_shared<TInodeLocks>(device, inode);
    slot = locks;
  }
  return locks;
}

std::int32_t RegisterOpenFile(std::shared_ptr<TOSOpenFile> file) {
  const std::int32_t handle = file->fd;
  try {
    std::unique_lock<std::shared_mutex> lock(gHandlesMutex);
    Handles()[handle] = std::move(file);
  } catch (const std::bad_alloc&) {
    OSSetLastError(kOSErrorNotEnoughMemory);
    return -1;  // the entry closes the descriptor as it goes
  }
  return handle;
}

std::shared_ptr<TOSOpenFile> FindOpenFile(std::int32_t handle) {
  {
    std::shared_lock<std::shared_mutex> lock(gHandlesMutex);
    const auto& handles = Handles();
    const auto it = handles.find(handle);
    if (it != handles.end()) return it->second;
  }
  OSSetLastError(kOSErrorInvalidHandle);
  return nullptr;
}

std::shared_ptr<TOSOpenFile> UnregisterOpenFile(std::int32_t handle) {
  std::shared_ptr<TOSOpenFile> file;
  {
    std::unique_lock<std::shared_mutex> lock(gHandlesMutex);
    auto& handles = Handles();
    const auto it = handles.find(handle);
    if (it != handles.end()) {
      file = std::move(it->second);
      handles.erase(it);
    }
  }
  if (!file) OSSetLastError(kOSErrorInvalidHandle);
  return file;
}

}  // namespace vortaq
