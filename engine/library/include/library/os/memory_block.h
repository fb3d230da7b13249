// Memory blocks held in a variable: freeing one and clearing the variable
// in one step, so that no pointer to a freed block is left behind.
#pragma once

namespace vortaq {

// When p is not null, frees the block (it came from std::malloc, calloc or
// realloc) and sets p to null; never raises.
void FreeMemAndNil(void*& p) noexcept;

template <class T>
void FreeMemAndNil(T*& p) noexcept {
  void* q = p;
  p = nullptr;
  FreeMemAndNil(q);
}

}  // namespace vortaq
