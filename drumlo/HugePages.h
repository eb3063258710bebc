// Asks the kernel to back a large, not yet touched array with huge pages. The collapse
// loop reads vertex and triangle records in scattered order; with 4 KiB pages nearly every
// such read also misses the address-translation cache.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

inline void AdviseHugePages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = 4096;
  if (bytes < (size_t(4) << 20)) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}
