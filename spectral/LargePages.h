// Large zero-filled arrays backed by transparent huge pages where the kernel offers them.
//
// The eigen solver streams its n x ncv Lanczos basis from memory several times per step, and
// every solve streams the LU factors; with 4 KiB pages those sweeps spend a measurable part of
// their time in TLB misses. Memory asked for here is mapped on a 2 MiB boundary and marked
// for huge pages (madvise MADV_HUGEPAGE); where the kernel does not give them the memory is
// ordinary anonymous memory and everything works as before, only slower. Values are never
// affected.
#pragma once

#include <cstddef>

// An array of `count` doubles set to zero, owned by the object (not copyable, movable).
// Throws std::bad_alloc when the address space cannot hold it.
class LargePageArray {
 public:
  LargePageArray() = default;
  explicit LargePageArray(std::size_t count);
  ~LargePageArray();
  LargePageArray(const LargePageArray&) = delete;
  LargePageArray& operator=(const LargePageArray&) = delete;
  LargePageArray(LargePageArray&& other) noexcept;
  LargePageArray& operator=(LargePageArray&& other) noexcept;

  double* data() { return _data; }
  const double* data() const { return _data; }
  std::size_t size() const { return _count; }
  double* begin() { return _data; }
  double* end() { return _data + _count; }

 private:
  void Release();

  double* _data = nullptr;
  std::size_t _count = 0;
  void* _map = nullptr;      // the whole mapping (may start before _data)
  std::size_t _mapBytes = 0;
};

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) of memory that is already
// in use (malloc'ed by a library) with huge pages now (madvise MADV_COLLAPSE, Linux 6.1 and
// later). Contents are kept; a kernel without the call, or one that refuses, leaves the memory
// as it was. Meant for large arrays that are read many times afterwards (the LU factors).
void CollapseToLargePages(const void* p, std::size_t bytes);
