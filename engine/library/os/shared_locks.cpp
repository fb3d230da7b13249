#include "shared_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "library/os/errors.h"
#include "library/os/locks.h"

namespace vortaq {

namespace {

constexpr std::uint64_t kMagic = 0x314B434F4C515456ull;  // "VTQLOCK1"
constexpr std::uint32_t kVersion = 2;
// The layout made and expected here: kVersion but in tests.
std::atomic<std::uint32_t> gLayout{kVersion};
// The layout of the table MapExisting last refused on this thread.
thread_local std::uint32_t tForeignLayout = 0;
// MapExisting's answer for a table of another layout.
constexpr int kForeignLayout = -1;
constexpr std::uint32_t kSlotBits = 10;
constexpr std::uint32_t kMaxHolders = 1u << kSlotBits;
constexpr std::uint32_t kSlotMask = kMaxHolders - 1;
constexpr std::uint32_t kGenerationLimit = 1u << (32 - kSlotBits);
constexpr std::uint32_t kMinClass = 10;
constexpr std::uint32_t kMaxClass = 31;

// Lock bytes of the object, far past its end.
constexpr std::int64_t kSetupByte = std::int64_t{1} << 40;
constexpr std::int64_t kUsersByte = kSetupByte + 1;
constexpr std::int64_t kSystemByte = kSetupByte + 2;
constexpr std::int64_t kLiveByte = kSetupByte + 4096;

constexpr std::uint64_t kEmpty = 0;
constexpr std::uint64_t kDeleted = 0xFFFFFFFF00000000ull;  // tag 0

}  // namespace

struct TSharedLockHolder {
  std::uint32_t tag;         // the holder's tag, 0 while the slot is free
  std::uint32_t count;       // registered entries of the tag
  std::uint32_t generation;  // the last generation handed out here
  std::uint32_t reserved;
};

struct TSharedLockHeader {
  std::uint64_t magic;  // written last by the initialiser
  std::uint32_t version;
  std::uint32_t headerSize;
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t first;
  std::int64_t length;
  pthread_mutex_t mutex;
  std::uint32_t tableClass;  // log2 of the entries of the area in use
  std::uint32_t used;        // entries of that area that are not empty
  std::uint32_t regionTag;   // holder of the whole region, 0 none
  std::uint32_t reserved;
  TSharedLockHolder holders[kMaxHolders];
};

namespace {

constexpr std::size_t kHeaderSize = (sizeof(TSharedLockHeader) + 4095) / 4096 * 4096;

static_assert(sizeof(TSharedLockHolder) == 16);
static_assert(offsetof(TSharedLockHeader, mutex) % 8 == 0);
static_assert(kHeaderSize % 4096 == 0);  // areas start on page boundaries

std::int64_t AreaOffset(std::uint32_t cls) {
  return static_cast<std::int64_t>(
      kHeaderSize + 8 * ((std::uint64_t{1} << cls) - (std::uint64_t{1} << kMinClass)));
}

std::size_t AreaSize(std::uint32_t cls) {
  return std::size_t{8} << cls;
}

std::uint64_t Capacity(std::uint32_t cls) {
  return std::uint64_t{1} << cls;
}

// Eight neighbouring bytes share one line of entries, and each group of
// eight lands at a hashed place: a statement locks its records in number
// order, and one cache line then serves eight of them instead of each
// lock and unlock missing the cache.
constexpr std::uint32_t kGroupBits = 3;

std::uint64_t Home(std::uint32_t key, std::uint32_t cls) {
  const std::uint64_t group =
      (std::uint64_t{key >> kGroupBits} * 0x9E3779B97F4A7C15ull) >> (64 - (cls - kGroupBits));
  return group << kGroupBits | (key & ((1u << kGroupBits) - 1));
}

std::uint64_t Pack(std::uint32_t key, std::uint32_t tag) {
  return std::uint64_t{key} << 32 | tag;
}

std::uint32_t KeyOf(std::uint64_t entry) {
  return static_cast<std::uint32_t>(entry >> 32);
}

std::uint32_t TagOf(std::uint64_t entry) {
  return static_cast<std::uint32_t>(entry);
}

// Single loads and stores, so that a process killed between two leaves
// every entry whole (invariant 6).
std::uint64_t Load(const std::uint64_t& entry) {
  return __atomic_load_n(&entry, __ATOMIC_RELAXED);
}

void Store(std::uint64_t& entry, std::uint64_t value) {
  __atomic_store_n(&entry, value, __ATOMIC_RELAXED);
}

void Store32(std::uint32_t& field, std::uint32_t value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

// A write or read lock of one byte of the object, or its release; waits
// only when asked to.
bool SetLock(int fd, short type, std::int64_t offset, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

constexpr char kNamePrefix[] = "vortaq-locks-";

// Removes the tables that no holder uses any more (all died, or left
// without detaching), other than Keep, as their last detacher would have.
// Any table busy being attached or detached is left for another time.
void SweepLeftTables(const std::string& Keep) {
  DIR* folder = opendir("/dev/shm");
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, kNamePrefix, sizeof kNamePrefix - 1) != 0) continue;
    const std::string name = std::string("/") + entry->d_name;
    if (name == Keep) continue;
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) continue;
    if (SetLock(fd, F_WRLCK, kSetupByte, false) && SetLock(fd, F_WRLCK, kUsersByte, false) &&
        SetLock(fd, F_WRLCK, kSystemByte, false)) {
      shm_unlink(name.c_str());
    }
    close(fd);
  }
  closedir(folder);
}

}  // namespace

// Holds the table's mutex, and maps the area in use. A previous owner that
// died holding it leaves the counts to be redone (invariant 6).
class TSharedLockTable::TGuard {
 public:
  explicit TGuard(TSharedLockTable& Table) : table_(Table) {
    const int result = pthread_mutex_lock(&Table.header_->mutex);
    if (result != 0 && result != EOWNERDEAD) {
      OSSetLastErrorFromErrno(result);
      return;
    }
    owned_ = true;
    ok_ = Table.EnsureMapped();
    if (result == EOWNERDEAD) {
      if (ok_) {
        Table.Recount();
      } else {
        // Counts unknown: the next insert rebuilds, which counts afresh.
        Store32(Table.header_->used, ~0u);
      }
      pthread_mutex_consistent(&Table.header_->mutex);
    }
  }
  ~TGuard() {
    if (owned_) pthread_mutex_unlock(&table_.header_->mutex);
  }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

  bool owned() const { return owned_; }
  bool ok() const { return ok_; }

 private:
  TSharedLockTable& table_;
  bool owned_ = false;
  bool ok_ = false;
};

std::unique_ptr<TSharedLockTable> TSharedLockTable::Attach(dev_t device, ino_t inode,
                                                           std::int64_t first,
                                                           std::int64_t length) {
  std::unique_ptr<TSharedLockTable> table;
  try {
    table.reset(new TSharedLockTable());
  } catch (const std::bad_alloc&) {
    OSSetLastError(kOSErrorNotEnoughMemory);
    return nullptr;
  }
  if (!table->Open(device, inode, first, length)) return nullptr;
  if (!table->system_ && !table->Claim()) return nullptr;
  return table;
}

std::uint32_t OSLockLayout() {
  return gLayout.load(std::memory_order_relaxed);
}

std::uint32_t OSForeignLockLayout() {
  return tForeignLayout;
}

void OSSetLockLayoutForTesting(std::uint32_t layout) {
  gLayout.store(layout == 0 ? kVersion : layout, std::memory_order_relaxed);
}

bool TSharedLockTable::Open(dev_t device, ino_t inode, std::int64_t first, std::int64_t length) {
  char name[96];
  std::snprintf(name, sizeof name, "/%s%llx-%llx-%llx", kNamePrefix,
                static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode),
                static_cast<unsigned long long>(first));
  try {
    name_ = name;
  } catch (const std::bad_alloc&) {
    OSSetLastError(kOSErrorNotEnoughMemory);
    return false;
  }
  // A name removed between our open and our setup lock is opened again; a
  // few rounds are plenty, since each needs another last user to go.
  for (int round = 0; round < 64; ++round) {
    const int fd = shm_open(name, O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
      // No shared memory on this machine: nobody keeps a table here.
      if (errno == ENOENT) {
        system_ = true;
        return true;
      }
      OSSetLastErrorFromErrno(errno);
      return false;
    }
    fchmod(fd, 0666);  // against the umask, for other users; refused unless ours
    struct stat info {};
    if (!SetLock(fd, F_WRLCK, kSetupByte, true) || fstat(fd, &info) != 0) {
      const int saved = errno;
      close(fd);
      OSSetLastErrorFromErrno(saved);
      return false;
    }
    if (info.st_nlink == 0) {
      close(fd);
      continue;
    }
    fd_ = fd;
    const bool alone = SetLock(fd, F_WRLCK, kUsersByte, false);
    int error = 0;
    if (alone && (HeldByOthers(kSystemByte) || Initialize(device, inode, first, length) != 0)) {
      // The system's locks: others use them already, or the table cannot
      // be made by this process.
      SetLock(fd, F_UNLCK, kUsersByte, false);
      system_ = SetLock(fd, F_RDLCK, kSystemByte, false);
      if (!system_) error = errno;
    } else if (!alone) {
      error = MapExisting(device, inode, first, length);
    }
    // Our read lock of kUsersByte marks us a user (it replaces the write
    // lock of an initialiser).
    if (error == 0 && !system_ && !SetLock(fd, F_RDLCK, kUsersByte, false)) error = errno;
    SetLock(fd, F_UNLCK, kSetupByte, false);
    if (error != 0) {
      if (header_ != nullptr) munmap(header_, kHeaderSize);
      header_ = nullptr;
      close(fd);
      fd_ = -1;
      if (error == kForeignLayout) {
        OSSetLastError(kOSErrorRevisionMismatch);
      } else {
        OSSetLastErrorFromErrno(error);
      }
      return false;
    }
    if (alone && !system_) SweepLeftTables(name_);
    return true;
  }
  OSSetLastError(kOSErrorSharingViolation);
  return false;
}

bool TSharedLockTable::HeldByOthers(std::int64_t byte) const {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = byte;
  probe.l_len = 1;
  // A probe that fails tells nothing: the byte is taken for held.
  return fcntl(fd_, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

int TSharedLockTable::Initialize(dev_t device, ino_t inode, std::int64_t first,
                                 std::int64_t length) {
  // Whatever the object holds was left by users now gone, and is made
  // anew, zeroed by cutting it to nothing first.
  const std::int64_t size = AreaOffset(kMinClass) + static_cast<std::int64_t>(AreaSize(kMinClass));
  if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, size) != 0) return errno;
  int error = posix_fallocate(fd_, 0, size);
  if (error != 0) return error;
  void* mapped = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) return errno;
  TSharedLockHeader& h = *static_cast<TSharedLockHeader*>(mapped);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  error = pthread_mutex_init(&h.mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (error != 0) {
    munmap(mapped, kHeaderSize);
    return error;
  }
  h.version = gLayout.load(std::memory_order_relaxed);
  h.headerSize = static_cast<std::uint32_t>(kHeaderSize);
  h.device = device;
  h.inode = inode;
  h.first = first;
  h.length = length;
  h.tableClass = kMinClass;
  h.used = 0;
  h.regionTag = 0;
  __atomic_store_n(&h.magic, kMagic, __ATOMIC_RELEASE);
  header_ = &h;
  return 0;
}

int TSharedLockTable::MapExisting(dev_t device, ino_t inode, std::int64_t first,
                                  std::int64_t length) {
  void* mapped = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) return errno;
  const TSharedLockHeader& h = *static_cast<TSharedLockHeader*>(mapped);
  // The mark and the version lead every layout; what follows is read only
  // when they are ours.
  if (h.magic != kMagic || h.version != gLayout.load(std::memory_order_relaxed) ||
      h.headerSize != kHeaderSize) {
    tForeignLayout = h.magic == kMagic ? h.version : 0;
    munmap(mapped, kHeaderSize);
    return kForeignLayout;
  }
  if (h.device != device || h.inode != inode || h.first != first || h.length != length) {
    munmap(mapped, kHeaderSize);
    return EINVAL;  // not this region's table
  }
  header_ = static_cast<TSharedLockHeader*>(mapped);
  return 0;
}

bool TSharedLockTable::Claim() {
  TGuard guard(*this);
  if (!guard.ok()) return false;
  TSharedLockHeader& h = *header_;
  // Free slots first; then those of holders whose liveness byte turns out
  // free, that is, dead ones.
  for (const bool taken : {false, true}) {
    for (std::uint32_t s = 0; s < kMaxHolders; ++s) {
      if ((h.holders[s].tag != 0) != taken) continue;
      if (!SetLock(fd_, F_WRLCK, kLiveByte + s, false)) continue;
      if (taken) FreeSlot(s);
      std::uint32_t generation = h.holders[s].generation + 1;
      if (generation >= kGenerationLimit) generation = 1;
      h.holders[s].generation = generation;
      h.holders[s].count = 0;
      slot_ = s;
      tag_ = generation << kSlotBits | s;
      Store32(h.holders[s].tag, tag_);
      return true;
    }
  }
  OSSetLastError(kOSErrorTooManyOpenFiles);
  return false;
}

TSharedLockTable::~TSharedLockTable() {
  if (header_ != nullptr && tag_ != 0) {
    TGuard guard(*this);
    if (guard.owned() && header_->holders[slot_].tag == tag_) FreeSlot(slot_);
    // Under the mutex: a free slot's byte is never held (see Claim).
    SetLock(fd_, F_UNLCK, kLiveByte + slot_, false);
  }
  if (entries_ != nullptr) munmap(entries_, AreaSize(mappedClass_));
  if (header_ != nullptr) munmap(header_, kHeaderSize);
  if (fd_ < 0) return;
  if (SetLock(fd_, F_WRLCK, kSetupByte, true)) {
    if (system_) SetLock(fd_, F_UNLCK, kSystemByte, false);
    if (SetLock(fd_, F_WRLCK, kUsersByte, false) && SetLock(fd_, F_WRLCK, kSystemByte, false)) {
      shm_unlink(name_.c_str());
    }
  }
  close(fd_);
}

bool TSharedLockTable::MapArea(std::uint32_t cls) {
  void* mapped =
      mmap(nullptr, AreaSize(cls), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, AreaOffset(cls));
  if (mapped == MAP_FAILED) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  if (entries_ != nullptr) munmap(entries_, AreaSize(mappedClass_));
  entries_ = static_cast<std::uint64_t*>(mapped);
  mappedClass_ = cls;
  return true;
}

bool TSharedLockTable::EnsureMapped() {
  const std::uint32_t cls = __atomic_load_n(&header_->tableClass, __ATOMIC_RELAXED);
  if (entries_ != nullptr && cls == mappedClass_) return true;
  if (cls < kMinClass || cls > kMaxClass) {
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  return MapArea(cls);
}

bool TSharedLockTable::Alive(std::uint32_t slot) const {
  if (slot == slot_) return true;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kLiveByte + slot;
  probe.l_len = 1;
  // A probe that fails tells nothing: the holder is taken for alive.
  if (fcntl(fd_, F_OFD_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}

bool TSharedLockTable::Registered(std::uint32_t tag) const {
  return tag != 0 && header_->holders[tag & kSlotMask].tag == tag;
}

bool TSharedLockTable::HolderLive(std::uint32_t tag) {
  if (!Registered(tag)) return false;
  const std::uint32_t slot = tag & kSlotMask;
  if (Alive(slot)) return true;
  FreeSlot(slot);
  return false;
}

void TSharedLockTable::FreeSlot(std::uint32_t slot) {
  TSharedLockHeader& h = *header_;
  if ((h.regionTag & kSlotMask) == slot) Store32(h.regionTag, 0);
  Store32(h.holders[slot].count, 0);
  Store32(h.holders[slot].tag, 0);
}

void TSharedLockTable::Recount() {
  TSharedLockHeader& h = *header_;
  for (TSharedLockHolder& holder : h.holders) holder.count = 0;
  std::uint32_t used = 0;
  const std::uint64_t capacity = Capacity(mappedClass_);
  for (std::uint64_t i = 0; i < capacity; ++i) {
    const std::uint64_t entry = Load(entries_[i]);
    if (entry == kEmpty) continue;
    ++used;
    if (Registered(TagOf(entry))) ++h.holders[TagOf(entry) & kSlotMask].count;
  }
  h.used = used;
}

bool TSharedLockTable::Rebuild(std::uint64_t needed) {
  TSharedLockHeader& h = *header_;
  // Dead holders go first, so that their entries are left behind.
  std::uint64_t live = 0;
  for (std::uint32_t s = 0; s < kMaxHolders; ++s) {
    if (h.holders[s].tag == 0) continue;
    if (!Alive(s)) {
      FreeSlot(s);
      continue;
    }
    live += h.holders[s].count;
  }
  if (needed < live + 1) needed = live + 1;
  // At most a quarter full afterwards, and never the area in use.
  std::uint32_t cls = kMinClass;
  while (Capacity(cls) < needed * 4 && cls <= kMaxClass) ++cls;
  if (cls == mappedClass_) ++cls;
  if (cls > kMaxClass) {
    OSSetLastError(kOSErrorNotEnoughMemory);
    return false;
  }
  const std::int64_t offset = AreaOffset(cls);
  const std::size_t size = AreaSize(cls);
  struct stat info {};
  if (fstat(fd_, &info) != 0 || (info.st_size < offset + static_cast<std::int64_t>(size) &&
                                 ftruncate(fd_, offset + static_cast<std::int64_t>(size)) != 0)) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  // Room taken now, so that a full memory fails here and not as a fault
  // when a page is first written.
  const int error = posix_fallocate(fd_, offset, static_cast<off_t>(size));
  if (error != 0) {
    OSSetLastErrorFromErrno(error);
    return false;
  }
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
  if (mapped == MAP_FAILED) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  auto* target = static_cast<std::uint64_t*>(mapped);
  std::memset(target, 0, size);
  const std::uint64_t mask = Capacity(cls) - 1;
  std::uint32_t used = 0;
  const std::uint64_t capacity = Capacity(mappedClass_);
  for (std::uint64_t i = 0; i < capacity; ++i) {
    const std::uint64_t entry = Load(entries_[i]);
    if (!Registered(TagOf(entry))) continue;
    std::uint64_t j = Home(KeyOf(entry), cls);
    while (target[j] != kEmpty) j = (j + 1) & mask;
    target[j] = entry;
    ++used;
  }
  // The switch (invariant 6): from here on the new area is the table.
  const std::uint32_t old = mappedClass_;
  Store32(h.tableClass, cls);
  Store32(h.used, used);
  munmap(entries_, AreaSize(old));
  // The old area's memory goes back to the system; other holders map the
  // new area before they look at entries again.
  fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, AreaOffset(old),
            static_cast<off_t>(AreaSize(old)));
  entries_ = target;
  mappedClass_ = cls;
  return true;
}

bool TSharedLockTable::LockByte(std::uint32_t index) {
  TGuard guard(*this);
  return guard.ok() && LockByteHeld(index);
}

std::size_t TSharedLockTable::LockBytes(const std::uint32_t* indexes, std::size_t count) {
  TGuard guard(*this);
  if (!guard.ok()) return 0;
  std::size_t taken = 0;
  while (taken < count && LockByteHeld(indexes[taken])) ++taken;
  return taken;
}

bool TSharedLockTable::LockByteHeld(std::uint32_t index) {
  TSharedLockHeader& h = *header_;
  const std::uint32_t region = h.regionTag;
  if (region != 0) {
    if (region == tag_ || HolderLive(region)) {
      OSSetLastError(kOSErrorLockViolation);
      return false;
    }
    Store32(h.regionTag, 0);
  }
  if ((std::uint64_t{h.used} + 1) * 2 > Capacity(mappedClass_)) {
    std::uint64_t held = 0;
    for (const TSharedLockHolder& holder : h.holders) {
      if (holder.tag != 0) held += holder.count;
    }
    if (!Rebuild(held + 1)) return false;
  }
  const std::uint64_t mask = Capacity(mappedClass_) - 1;
  std::uint64_t i = Home(index, mappedClass_);
  std::uint64_t reuse = ~std::uint64_t{0};
  for (;;) {
    const std::uint64_t entry = Load(entries_[i]);
    if (entry == kEmpty) break;
    const std::uint32_t tag = TagOf(entry);
    if (tag != 0 && KeyOf(entry) == index) {
      if (tag == tag_ || HolderLive(tag)) {
        OSSetLastError(kOSErrorLockViolation);
        return false;
      }
      reuse = i;  // the key's own entry, void: taken over (invariant 2)
      break;
    }
    if (reuse == ~std::uint64_t{0} && !Registered(tag)) reuse = i;
    i = (i + 1) & mask;
  }
  if (reuse == ~std::uint64_t{0}) {
    reuse = i;
    Store32(h.used, h.used + 1);
  }
  Store(entries_[reuse], Pack(index, tag_));
  Store32(h.holders[slot_].count, h.holders[slot_].count + 1);
  return true;
}

bool TSharedLockTable::UnlockByte(std::uint32_t index) {
  TGuard guard(*this);
  if (!guard.ok()) return false;
  const std::uint64_t mask = Capacity(mappedClass_) - 1;
  for (std::uint64_t i = Home(index, mappedClass_);; i = (i + 1) & mask) {
    const std::uint64_t entry = Load(entries_[i]);
    if (entry == kEmpty) break;
    if (TagOf(entry) == 0 || KeyOf(entry) != index) continue;
    if (TagOf(entry) != tag_) break;
    Store(entries_[i], kDeleted);
    Store32(header_->holders[slot_].count, header_->holders[slot_].count - 1);
    return true;
  }
  OSSetLastError(kOSErrorNotLocked);
  return false;
}

std::size_t TSharedLockTable::UnlockBytes(std::uint32_t* indexes, std::size_t count) {
  TGuard guard(*this);
  if (!guard.ok()) return count;
  const std::uint64_t mask = Capacity(mappedClass_) - 1;
  std::size_t kept = 0;
  std::uint32_t released = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint32_t index = indexes[n];
    bool found = false;
    for (std::uint64_t i = Home(index, mappedClass_);; i = (i + 1) & mask) {
      const std::uint64_t entry = Load(entries_[i]);
      if (entry == kEmpty) break;
      if (TagOf(entry) == 0 || KeyOf(entry) != index) continue;
      if (TagOf(entry) != tag_) break;
      Store(entries_[i], kDeleted);
      found = true;
      break;
    }
    if (found) {
      ++released;
    } else {
      if (kept == 0) OSSetLastError(kOSErrorNotLocked);
      indexes[kept++] = index;
    }
  }
  // One store of the count: a holder killed before it leaves the count
  // high, which the next owner of the mutex recounts (invariant 6).
  Store32(header_->holders[slot_].count, header_->holders[slot_].count - released);
  return kept;
}

bool TSharedLockTable::LockRegion() {
  TGuard guard(*this);
  if (!guard.ok()) return false;
  TSharedLockHeader& h = *header_;
  const std::uint32_t region = h.regionTag;
  if (region != 0 && (region == tag_ || HolderLive(region))) {
    OSSetLastError(kOSErrorLockViolation);
    return false;
  }
  for (std::uint32_t s = 0; s < kMaxHolders; ++s) {
    const TSharedLockHolder& holder = h.holders[s];
    if (holder.tag == 0 || holder.count == 0) continue;
    if (Alive(s)) {
      OSSetLastError(kOSErrorLockViolation);
      return false;
    }
    FreeSlot(s);
  }
  Store32(h.regionTag, tag_);
  return true;
}

bool TSharedLockTable::UnlockRegion() {
  TGuard guard(*this);
  if (!guard.ok()) return false;
  if (header_->regionTag != tag_) {
    OSSetLastError(kOSErrorNotLocked);
    return false;
  }
  Store32(header_->regionTag, 0);
  return true;
}

}  // namespace vortaq
