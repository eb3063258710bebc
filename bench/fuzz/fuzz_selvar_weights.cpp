// libFuzzer harness: Selvar's weight raw file reader. The first input byte picks the vertex
// count (0..31); the rest is the file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "SelvarDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int n = data[0] % 32;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::vector<double> w{7.0};
  std::string error;
  if (ReadWeights(in, "w.raw", n, w, error)) {
    if (w.size() != static_cast<size_t>(n) || size - 1 != 8u * static_cast<size_t>(n)) std::abort();
    for (double x : w)
      if (!(std::isfinite(x) && x > 0.0)) std::abort();
  } else {
    if (error.empty() || error.find('\n') != std::string::npos || w.size() != 1 || w[0] != 7.0) std::abort();
  }
  return 0;
}
