// QV::Array<T>: the one container of the system. Up to three dimensions,
// row-major, contiguous, range-checked, with views onto rows and slices and a
// fixed growth rule (a fresh array gets exactly n slots, later growth 2n + 10).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "std/check.h"

namespace QV {

// True for the elementary types whose arrays are moved and copied as raw bytes.
template <class T>
constexpr bool isElementaryType() {
  return std::is_same<T, bool>::value || std::is_same<T, char>::value ||
         std::is_same<T, unsigned char>::value || std::is_same<T, short>::value ||
         std::is_same<T, unsigned short>::value || std::is_same<T, int>::value ||
         std::is_same<T, unsigned int>::value || std::is_same<T, long>::value ||
         std::is_same<T, unsigned long>::value || std::is_same<T, float>::value ||
         std::is_same<T, double>::value;
}

template <class T>
class Array {
 public:
  static constexpr uint32_t elementSize = sizeof(T);
  static constexpr bool memMoveDefault = isElementaryType<T>();

  T* elements = nullptr;
  T* elementsEnd = nullptr;
  uint32_t elementCount = 0;
  uint32_t dimensionCount = 0;
  uint32_t extent0 = 0, extent1 = 0, extent2 = 0;
  uint32_t capacity = 0;
  bool isView = false;
  bool memMove = memMoveDefault;

  // construction and destruction
  Array() {}
  explicit Array(uint32_t n) { resize(n); }
  Array(uint32_t e0, uint32_t e1) { resize(e0, e1); }
  Array(uint32_t e0, uint32_t e1, uint32_t e2) { resize(e0, e1, e2); }
  Array(const Array& a) { assign(a); }
  // Moving keeps what the source was (a view stays a view): subarray returns views by value.
  Array(Array&& a) noexcept
      : elements(a.elements), elementsEnd(a.elementsEnd), elementCount(a.elementCount),
        dimensionCount(a.dimensionCount), extent0(a.extent0), extent1(a.extent1),
        extent2(a.extent2), capacity(a.capacity), isView(a.isView), memMove(a.memMove) {
    a.elements = a.elementsEnd = nullptr;
    a.elementCount = a.dimensionCount = a.extent0 = a.extent1 = a.extent2 = a.capacity = 0;
    a.isView = false;
  }
  ~Array() {
    if (capacity) delete[] elements;
  }
  Array& operator=(const Array& a) {
    assign(a);
    return *this;
  }
  // Moving an owning array into an owning one of the same copy mode swaps their blocks;
  // a view on either side is copied element by element, as a view's memory is not its own.
  Array& operator=(Array&& a) noexcept {
    if (&a == this) return *this;
    if (isView || a.isView || memMove != a.memMove) {
      assign(a);
      return *this;
    }
    std::swap(elements, a.elements);
    std::swap(elementsEnd, a.elementsEnd);
    std::swap(elementCount, a.elementCount);
    std::swap(dimensionCount, a.dimensionCount);
    std::swap(extent0, a.extent0);
    std::swap(extent1, a.extent1);
    std::swap(extent2, a.extent2);
    std::swap(capacity, a.capacity);
    return *this;
  }
  Array& operator=(const T& x) {
    fill(x);
    return *this;
  }

  // shape queries
  uint32_t N() const { return elementCount; }
  uint32_t nd() const { return dimensionCount; }
  uint32_t d0() const { return extent0; }
  uint32_t d1() const { return extent1; }
  uint32_t d2() const { return extent2; }

  // resize to n, (e0, e1) or (e0, e1, e2) without keeping contents
  void resize(uint32_t n) {
    dimensionCount = 1;
    extent0 = n;
    resizeMemory(n, false);
  }
  void resize(uint32_t e0, uint32_t e1) {
    dimensionCount = 2;
    extent0 = e0;
    extent1 = e1;
    resizeMemory(countOf(e0, e1, 1), false);
  }
  void resize(uint32_t e0, uint32_t e1, uint32_t e2) {
    dimensionCount = 3;
    extent0 = e0;
    extent1 = e1;
    extent2 = e2;
    resizeMemory(countOf(e0, e1, e2), false);
  }

  // resize keeping the first min(old N, new N) elements in memory order
  void resizeKeep(uint32_t n) {
    dimensionCount = 1;
    extent0 = n;
    resizeMemory(n, true);
  }
  void resizeKeep(uint32_t e0, uint32_t e1) {
    dimensionCount = 2;
    extent0 = e0;
    extent1 = e1;
    resizeMemory(countOf(e0, e1, 1), true);
  }

  // take a's shape, contents not kept
  template <class S>
  void resizeLike(const Array<S>& a) {
    dimensionCount = a.dimensionCount;
    extent0 = a.extent0;
    extent1 = a.extent1;
    extent2 = a.extent2;
    resizeMemory(a.elementCount, false);
  }

  // reinterpret as e0 x e1 without touching memory
  void reshape(uint32_t e0, uint32_t e1) {
    QV_CHECK((uint64_t)e0 * e1 == elementCount, "reshape must preserve total memory size");
    dimensionCount = 2;
    extent0 = e0;
    extent1 = e1;
    extent2 = 0;
  }

  // checked element access
  T& operator()(uint32_t i) const {
    QV_CHECK(dimensionCount == 1 && i < extent0 && i < elementCount,
             "1D range error (" << dimensionCount << "=1," << i << "<" << extent0 << ")");
    return elements[i];
  }
  T& operator()(uint32_t i, uint32_t j) const {
    QV_CHECK(dimensionCount == 2 && i < extent0 && j < extent1,
             "2D range error (" << dimensionCount << "=2," << i << "<" << extent0 << "," << j
                                << "<" << extent1 << ")");
    return elements[i * extent1 + j];
  }
  T& operator()(uint32_t i, uint32_t j, uint32_t k) const {
    QV_CHECK(dimensionCount == 3 && i < extent0 && j < extent1 && k < extent2,
             "3D range error (" << dimensionCount << "=3," << i << "<" << extent0 << "," << j
                                << "<" << extent1 << "," << k << "<" << extent2 << ")");
    return elements[(i * extent1 + j) * extent2 + k];
  }

  // set every element to x
  void fill(const T& x) {
    for (T* p = elements; p != elementsEnd; ++p) *p = x;
  }

  // copy shape and elements of a
  void assign(const Array& a) {
    if (&a == this) return;
    resizeLike(a);
    copyElements(elements, a.elements, elementCount);
  }

  // set all bytes to zero (elementary element types only)
  void zeroBytes() {
    QV_CHECK(memMove, "can set array's memory to zero only if memMove option is true");
    if (elementCount) std::memset((void*)elements, 0, (size_t)elementCount * elementSize);
  }

  // append one element: a column grows by one row, anything else becomes 1D
  void append(const T& x) {
    T copy = x;  // x may live in this array's block
    if (dimensionCount == 2 && extent1 == 1)
      resizeKeep(extent0 + 1, 1);
    else
      resizeKeep(elementCount + 1);
    elementsEnd[-1] = std::move(copy);
  }

  // append an array: a new last row when its length is the row width, else 1D
  // (a may be this array or a view into its block: its count and offset are taken before
  // the block can move)
  void append(const Array& a) {
    uint32_t old = elementCount, count = a.elementCount;
    uintptr_t from = (uintptr_t)a.elements, begin = (uintptr_t)elements;
    bool inside = capacity && from >= begin && from < begin + (uintptr_t)capacity * sizeof(T);
    size_t offset = inside ? a.elements - elements : 0;
    if (dimensionCount == 2 && extent1 == count)
      resizeKeep(extent0 + 1, extent1);
    else
      resizeKeep(elementCount + count);
    copyElements(elements + old, inside ? elements + offset : a.elements, count);
  }

  // remove row i of a matrix, moving the rows behind it up
  void removeRow(uint32_t i) {
    QV_CHECK(memMove, "only with memMove");
    QV_CHECK(dimensionCount == 2, "only for matricies");
    QV_CHECK(i < extent0, "range check error");
    std::memmove((void*)(elements + i * extent1), (void*)(elements + (i + 1) * extent1),
                 (size_t)(extent0 - 1 - i) * extent1 * elementSize);
    resizeKeep(extent0 - 1, extent1);
  }

  // remove element i by moving the last element into its place
  void removeByLast(uint32_t i) {
    T& slot = (*this)(i);  // checked before the last element is touched
    slot = std::move(elementsEnd[-1]);
    resizeKeep(elementCount - 1);
  }

  // a view of row i (2D) or slice i (3D)
  Array subarray(uint32_t i) const {
    QV_CHECK(dimensionCount >= 2, "can't create subarray of array less than 2 dimensions");
    Array v;
    v.isView = true;
    v.memMove = memMove;
    if (dimensionCount == 2) {
      v.elements = &(*this)(i, 0);
      v.dimensionCount = 1;
      v.extent0 = extent1;
      v.elementCount = extent1;
    } else {
      v.elements = &(*this)(i, 0, 0);
      v.dimensionCount = 2;
      v.extent0 = extent1;
      v.extent1 = extent2;
      v.elementCount = extent1 * extent2;
    }
    v.elementsEnd = v.elements + v.elementCount;
    return v;
  }

  // become a view of all of a, releasing own memory
  void viewOf(const Array& a) {
    if (capacity) delete[] elements;
    capacity = 0;
    isView = true;
    elements = a.elements;
    elementCount = a.elementCount;
    elementsEnd = a.elementsEnd;
    dimensionCount = a.dimensionCount;
    extent0 = a.extent0;
    extent1 = a.extent1;
    extent2 = a.extent2;
    memMove = a.memMove;
  }

  // element count e0 e1 e2 in 64 bits, saturated at the largest 64-bit value
  static uint64_t countOf(uint64_t e0, uint64_t e1, uint64_t e2) {
    uint64_t n;
    if (__builtin_mul_overflow(e0 * e1, e2, &n)) return UINT64_MAX;  // e0 e1 < 2^64 always
    return n;
  }

  // the single place where memory changes: n elements, old ones kept if asked; a count
  // beyond the 32-bit element count is an allocation that cannot succeed
  void resizeMemory(uint64_t n, bool keep) {
    if (n == elementCount) return;
    QV_CHECK(!isView,
             "real resize of subarray is not allowed! (only a resize without changing memory size)");
    uint64_t slots = 0;
    if (n > 0 && capacity == 0)
      slots = n;
    else if (n > capacity || 2 * (uint64_t)n + 10 < capacity / 2)
      slots = 2 * (uint64_t)n + 10;
    if (slots) {
      // a slot count beyond the 32-bit capacity is an allocation that cannot succeed
      T* block = slots > UINT32_MAX ? nullptr : new (std::nothrow) T[slots];
      if (!block) {
        uint64_t bytes;
        if (__builtin_mul_overflow(n, (uint64_t)elementSize, &bytes)) bytes = UINT64_MAX;
        QV_HALT("QV::Array failed memory allocation of " << bytes << "bytes");
      }
      if (keep) {
        uint32_t k = n < elementCount ? n : elementCount;
        if (memMove) {
          if (k) std::memmove((void*)block, (void*)elements, (size_t)k * elementSize);
        } else {
          for (uint32_t i = k; i-- > 0;) block[i] = std::move(elements[i]);
        }
      }
      if (capacity) delete[] elements;
      elements = block;
      capacity = (uint32_t)slots;
    }
    elementCount = (uint32_t)n;
    elementsEnd = elements + n;
  }

 private:
  // copy n elements as raw bytes or element by element
  void copyElements(T* to, const T* from, uint32_t n) {
    if (!n) return;
    if (memMove)
      std::memmove((void*)to, (const void*)from, (size_t)n * elementSize);
    else
      for (uint32_t i = 0; i < n; i++) to[i] = from[i];
  }
};

}  // namespace QV
