/*
 * Reports a failed check on standard error and aborts, flushing standard output first so that
 * earlier messages survive.
 */
#include "DrumloCheck.h"

#include <cstdio>
#include <cstdlib>

namespace drumlo {

void CheckFailed(const char* condition, const char* file, int line, const char* function) {
  std::fflush(stdout);
  std::fprintf(stderr, "Drumlo: %s:%d: %s: Assertion `%s' failed.\n", file, line, function,
               condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace drumlo
