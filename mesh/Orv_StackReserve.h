// Grows the main thread's stack once, at the start of a program, so that later growth never
// needs new address space.
//
// The kernel extends the stack one page at a time as it is first touched, and every extension
// counts against the address-space limit (`ulimit -v`). A run that has filled that limit with
// its heap dies of SIGSEGV at its next deeper call instead of seeing an allocation fail (a
// std::bad_alloc, reported as the shortage it is). Touching kStackReserveBytes of stack first
// makes the stack that large for the rest of the process (it never shrinks); the programs' own
// calls stay far below it. When the limit leaves no room for the reserve (probed with an
// anonymous mapping of the same size, released at once), nothing is touched: such a run fails
// on its first large allocation anyway.
#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace Orv {

constexpr std::size_t kStackReserveBytes = std::size_t{1} << 20;

namespace detail {

// A frame of kStackReserveBytes, written one page at a time from its lowest address (the
// current stack pointer) up, so every page of the range becomes part of the stack.
[[gnu::noinline]] inline void TouchStackFrame() {
  char frame[kStackReserveBytes];
  volatile char* page = frame;  // volatile: the writes stay although nothing reads them
  for (std::size_t i = 0; i < kStackReserveBytes; i += 4096) page[i] = 0;
  page[kStackReserveBytes - 1] = 0;
}

}  // namespace detail

inline void ReserveStack() {
  void* probe = mmap(nullptr, kStackReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (probe == MAP_FAILED) return;
  munmap(probe, kStackReserveBytes);
  detail::TouchStackFrame();
}

}  // namespace Orv
