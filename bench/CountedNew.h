// Every C++ allocation of a bench program counted, so a bench can show that
// the work it times allocates nothing. The operators replace the library's:
// include this in the one source file of a bench program only.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace countednew {

inline std::atomic<long> g_Allocations{0};

inline long Allocations() { return g_Allocations.load(std::memory_order_relaxed); }

inline void* Allocate(std::size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace countednew

void* operator new(std::size_t size) { return countednew::Allocate(size); }
void* operator new[](std::size_t size) { return countednew::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
