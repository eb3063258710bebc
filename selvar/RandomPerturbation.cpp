/*
 * Adds small random offsets to weights, reaching clock, seeding and drawing through one
 * process-wide set of function pointers that can be swapped.
 */
#include "RandomPerturbation.h"

#include <cstdlib>
#include <ctime>

namespace {

long ClockSeconds() { return static_cast<long>(std::time(nullptr)); }
void SeedLibc(unsigned seed) { srandom(seed); }
int DrawLibc() { return std::rand(); }

// Built on first use; the returned reference lets the setter overwrite it in place.
SelvarRandomSource& CurrentSource() {
  static SelvarRandomSource source = DefaultSelvarRandomSource();
  return source;
}

}  // namespace

SelvarRandomSource DefaultSelvarRandomSource() {
  SelvarRandomSource s;
  s.clock = &ClockSeconds;
  s.seed = &SeedLibc;
  s.draw = &DrawLibc;
  return s;
}

SelvarRandomSource SetSelvarRandomSource(const SelvarRandomSource& source) {
  // Copied before the assignment below overwrites the shared object.
  SelvarRandomSource previous = CurrentSource();
  CurrentSource() = source;
  return previous;
}

void RandomPertubWeight(double* weights, int n) {
  const SelvarRandomSource& s = CurrentSource();
  s.seed(static_cast<unsigned>(s.clock()));
  // 2^-31 as a double, exactly.
  const double scale = 1.0 / 2147483648.0;
  for (int i = 0; i < n; ++i) {
    // A draw of 1073741824 (2^30) gives 0.5 * 0.001 = 0.0005.
    const double u = static_cast<double>(s.draw()) * scale * 0.001;
    weights[i] += u;
  }
}
