/*
 * Gives each TSafeObject a numeric handle and checks or resolves handles through one process-wide
 * registry guarded by a mutex. The constructor registers the object and the destructor removes it.
 * A handle joins a slot number with a generation that changes on removal, so an old handle does
 * not match the slot's next occupant. Lookups return a plain pointer after the lock is released,
 * so the caller must see to it that the object stays alive.
 */
#include "library/objects/safe_object.h"

#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace vortaq {

namespace {

// Cuts the slot number out of a handle, which needs kMaxObjects to be a power of two.
constexpr std::uint32_t kSlotMask = TSafeObject::kMaxObjects - 1;
constexpr std::uint32_t kMaxGeneration = (1u << (32 - TSafeObject::kSlotBits)) - 1;

// A null object marks a free slot. While object is set, generation is the one in its handle.
struct TEntry {
  TSafeObject* object = nullptr;
  std::uint32_t generation = 1;  // the generation the next occupant gets
  TSafeObjectKind kind{};
  TSafeHandle owner = 0;
};

// Generations run 1 .. kMaxGeneration, so a handle is never 0.
std::uint32_t NextGeneration(std::uint32_t generation) {
  return generation == kMaxGeneration ? 1 : generation + 1;
}

class THandleRegistry {
 public:
  TSafeHandle Add(TSafeObject* object, TSafeObjectKind kind, TSafeHandle owner) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::uint32_t slot;
    // Prefer a fresh slot while few are free: a freed slot then waits behind
    // kReuseDelay others before its next generation is handed out.
    if (!FFree.empty() &&
        (FFree.size() > TSafeObject::kReuseDelay || FEntries.size() >= TSafeObject::kMaxObjects)) {
      // Takes the slot that has been free the longest.
      slot = FFree.front();
      FFree.pop_front();
    } else if (FEntries.size() < TSafeObject::kMaxObjects) {
      slot = static_cast<std::uint32_t>(FEntries.size());
      FEntries.emplace_back();
    } else {
      throw std::bad_alloc();
    }
    TEntry& entry = FEntries[slot];
    entry.object = object;
    entry.kind = kind;
    entry.owner = owner;
    // With 16 slot bits, for example, generation 3 in slot 5 would give 0x00030005.
    return (entry.generation << TSafeObject::kSlotBits) | slot;
  }

  // An unknown or outdated handle is ignored. Advancing the generation here makes every copy of
  // the old handle fail in Find, even after the slot is reused.
  void Remove(TSafeHandle handle) {
    std::lock_guard<std::mutex> lock(FMutex);
    TEntry* entry = Find(handle);
    if (entry == nullptr) return;
    entry->object = nullptr;
    entry->generation = NextGeneration(entry->generation);
    FFree.push_back(handle & kSlotMask);
  }

  // Walks every slot ever used while holding the lock, so the cost follows the peak number of
  // objects.
  std::size_t Count(TSafeObjectKind kind) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::size_t n = 0;
    for (const TEntry& entry : FEntries) {
      if (entry.object != nullptr && entry.kind == kind) ++n;
    }
    return n;
  }

  // A null kind or owner skips that check.
  TSafeObject* Lookup(TSafeHandle handle, const TSafeObjectKind* kind, const TSafeHandle* owner) {
    std::lock_guard<std::mutex> lock(FMutex);
    const TEntry* entry = Find(handle);
    if (entry == nullptr) return nullptr;
    if (kind != nullptr && entry->kind != *kind) return nullptr;
    if (owner != nullptr && entry->owner != *owner) return nullptr;
    return entry->object;
  }

 private:
  // The live entry named by handle, or nullptr. Caller holds FMutex.
  TEntry* Find(TSafeHandle handle) {
    const std::uint32_t slot = handle & kSlotMask;
    const std::uint32_t generation = handle >> TSafeObject::kSlotBits;
    if (generation == 0 || slot >= FEntries.size()) return nullptr;
    TEntry& entry = FEntries[slot];
    if (entry.object == nullptr || entry.generation != generation) return nullptr;
    return &entry;
  }

  std::mutex FMutex;
  // Growth may move the entries, so a pointer from Find holds only while FMutex is held.
  std::vector<TEntry> FEntries;
  std::deque<std::uint32_t> FFree;
};

// Never destroyed: objects may outlive static destruction order.
THandleRegistry& Registry() {
  static THandleRegistry* registry = new THandleRegistry;
  return *registry;
}

}  // namespace

TSafeObject::TSafeObject(TSafeObjectKind Kind, TSafeHandle OwnerSession)
    : FKind(Kind), FOwnerSession(OwnerSession) {
  // If Add throws, construction fails and the destructor does not run, so there is no handle to
  // remove.
  FHandle = Registry().Add(this, Kind, OwnerSession);
}

TSafeObject::~TSafeObject() {
  Registry().Remove(FHandle);
}

bool TSafeObject::IsObject(TSafeHandle Handle) {
  return Registry().Lookup(Handle, nullptr, nullptr) != nullptr;
}

bool TSafeObject::IsObject(TSafeHandle Handle, TSafeObjectKind Kind) {
  return Registry().Lookup(Handle, &Kind, nullptr) != nullptr;
}

std::size_t TSafeObject::LiveCount(TSafeObjectKind Kind) {
  return Registry().Count(Kind);
}

// A null OwnerSession accepts an object of any owner.
TSafeObject* TSafeObject::Lookup(TSafeHandle Handle, TSafeObjectKind Kind,
                                 const TSafeHandle* OwnerSession) {
  return Registry().Lookup(Handle, &Kind, OwnerSession);
}

}  // namespace vortaq
