// Replaces the global operator new of the test program that includes this
// header (in exactly one source file) by one that counts its calls, so that a
// test can show that a hot path allocates nothing.
#pragma once

#include <cstdlib>
#include <new>

namespace QVTest {
inline long newCalls = 0;  // calls of every form of operator new so far
}

void* operator new(size_t size) {
  QVTest::newCalls++;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  QVTest::newCalls++;
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept {
  return operator new(size, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
