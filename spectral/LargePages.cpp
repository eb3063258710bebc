/*
 * Obtains zeroed double arrays straight from mmap and advises the kernel about huge pages, both
 * for these arrays and for memory allocated elsewhere. The madvise results are ignored, so a
 * refusal costs only speed, while a failed mapping throws.
 */
#include "LargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

}  // namespace

LargePageArray::LargePageArray(std::size_t count) : _count(count) {
  if (count == 0) return;
  // The margin of two huge pages keeps both the byte count and the added alignment slack from
  // wrapping around.
  if (count > (SIZE_MAX - 2 * kHugePage) / sizeof(double)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(double);
  // Small arrays gain nothing from huge pages; map them as they come.
  const std::size_t extra = bytes >= kHugePage ? kHugePage : 0;
  _mapBytes = bytes + extra;
  void* map = mmap(nullptr, _mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    _mapBytes = 0;
    _count = 0;
    throw std::bad_alloc();
  }
  _map = map;
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(map);
  if (extra) {
    // Rounding up skips less than 2 MiB, which the slack covers: a map at 0x201000 gives data at
    // 0x400000.
    start = (start + kHugePage - 1) & ~(kHugePage - 1);
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  }
  _data = reinterpret_cast<double*>(start);  // anonymous memory reads as zero
}

LargePageArray::~LargePageArray() { Release(); }

LargePageArray::LargePageArray(LargePageArray&& other) noexcept { *this = std::move(other); }

LargePageArray& LargePageArray::operator=(LargePageArray&& other) noexcept {
  if (this != &other) {
    Release();
    // Release has just emptied this object, so the swaps leave the source empty and its destructor
    // unmaps nothing.
    std::swap(_data, other._data);
    std::swap(_count, other._count);
    std::swap(_map, other._map);
    std::swap(_mapBytes, other._mapBytes);
  }
  return *this;
}

void LargePageArray::Release() {
  // Unmapping needs the original base and length, since _data may lie inside the mapping.
  if (_map) munmap(_map, _mapBytes);
  _map = nullptr;
  _mapBytes = 0;
  _data = nullptr;
  _count = 0;
}

void CollapseToLargePages(const void* p, std::size_t bytes) {
  if (!p || bytes < kHugePage) return;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  // Rounding inward leaves out partly covered pages: 5 MiB starting at 1 MiB yields the range 2 to
  // 6 MiB.
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_COLLAPSE);
}
