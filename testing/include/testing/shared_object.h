// One object in memory that a test shares with the children it forks
// afterwards: made in an anonymous shared mapping, so what any of them
// writes there (atomics, tallies, the first fault found) the others and
// the parent read. Pages are reserved only as they are touched, so a large
// object costs what is used of it. The mapping goes with its owner.
#pragma once

#include <sys/mman.h>

#include <new>
#include <type_traits>

namespace vortaq::testing {

template <class T>
class TSharedObject {
  static_assert(std::is_trivially_destructible_v<T>,
                "a child's exit must leave nothing of it to destroy");

 public:
  TSharedObject() {
    void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;
    // Default-initialized: what has no initializer stays the mapping's
    // zeros, and a large array is not written through.
    object_ = new (memory) T;
  }
  ~TSharedObject() {
    if (object_ != nullptr) munmap(object_, sizeof(T));
  }
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  // False when the mapping could not be made.
  bool ok() const { return object_ != nullptr; }
  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace vortaq::testing
