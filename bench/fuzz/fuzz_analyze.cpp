// libFuzzer harness: the Analyze reader (float and label forms). The input is the 348 header
// bytes followed by the image file's bytes. Headers announcing more than 2^22 voxels are
// skipped: the reader allocates the announced array before it reads (as it must), and the
// fuzzer's memory limit would report that allocation rather than a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "analyze.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t cut = size < 348 ? size : 348;
  const std::string hdr(reinterpret_cast<const char*>(data), cut);
  const std::string img(reinterpret_cast<const char*>(data) + cut, size - cut);
  if (hdr.size() == 348) {
    AnalyzeHeader h;
    std::memcpy(static_cast<void*>(&h), hdr.data(), 348);
    AnalyzeIOClass probe;
    if (probe.byteSwapNecessary(&h)) probe.swapHeader(h);
    if (h.voxelCount() > (1LL << 22)) return 0;
  }
  for (int signedShort = 0; signedShort < 2; ++signedShort) {
    std::istringstream hin(hdr), iin(img);
    AnalyzeIOClass io;
    AnalyzeImage image;
    const int code = io.readImage(hin, iin, &image, signedShort != 0);
    Require(code >= 0 && code <= 4);
    if (code == 0 || code == 3 || code == 4) {
      const long long n = image.header.voxelCount();
      Require(n > 0 && image.data && image.count == static_cast<size_t>(n));
    }
    if (code == 0) {
      // Every voxel is addressable through the header's dims.
      const AnalyzeHeader& h = image.header;
      volatile float sink = io.getVoxelValue(&image, h.dim[1] - 1, h.dim[2] - 1, h.dim[3] - 1);
      (void)sink;
    }
  }
  std::istringstream hin(hdr), iin(img);
  AnalyzeIOClass io;
  AnalyzeLabelImage label;
  const int code = io.readLabelImage(hin, iin, &label);
  Require(code >= 0 && code <= 4);
  if (code == 0) Require(label.data && label.count == static_cast<size_t>(label.header.voxelCount()));
  return 0;
}
