// Records the largest single heap block (malloc, realloc, operator new) a
// test program asks for while a watch is open, and the sum of all of them. Only sanitized builds can
// see every block (through the sanitizer's allocation hook); elsewhere
// Available() is false and nothing is recorded.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace vortaq::testing {

inline std::atomic<std::size_t> largestBlock{0};
inline std::atomic<std::size_t> blockTotal{0};
inline std::atomic<bool> watchingBlocks{false};

// Open for its lifetime; one at a time.
class LargestAllocationWatch {
 public:
  LargestAllocationWatch() {
    Install();
    largestBlock.store(0);
    blockTotal.store(0);
    watchingBlocks.store(true);
  }
  ~LargestAllocationWatch() { watchingBlocks.store(false); }
  LargestAllocationWatch(const LargestAllocationWatch&) = delete;
  LargestAllocationWatch& operator=(const LargestAllocationWatch&) = delete;

  static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }
  std::size_t Largest() const {
    return largestBlock.load();
  }
  // Every block asked for, added up.
  std::size_t Total() const { return blockTotal.load(); }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!watchingBlocks.load(std::memory_order_relaxed)) return;
    blockTotal.fetch_add(size, std::memory_order_relaxed);
    std::size_t seen = largestBlock.load(std::memory_order_relaxed);
    while (size > seen && !largestBlock.compare_exchange_weak(seen, size)) {
    }
  }
  static void OnFree(const volatile void*) {}
  static void Install() {
    static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)installed;
  }
#else
  static void Install() {}
#endif
};

}  // namespace vortaq::testing
