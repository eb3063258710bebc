// libFuzzer harness: the whole Tovik program on small Analyze pairs (at most 4096 voxels).
// The input is the 348 header bytes, one option byte (bit 0: sub-pixel resolution, bit 1:
// genus zero, bit 2: Laplacian instead of spectral smoothing, bit 3: mask output) and the
// image bytes. Every run must end with a status (0 or 1); a surface written with status 0
// must read back with the checked reader and hold only finite coordinates.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "TovikDriver.h"
#include "analyze.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program reports on standard output; keep the fuzzer's console readable.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 349) return 0;
  AnalyzeHeader h;
  std::memcpy(static_cast<void*>(&h), data, 348);
  AnalyzeIOClass probe;
  if (probe.byteSwapNecessary(&h)) probe.swapHeader(h);
  if (h.voxelCount() > 4096 || h.dim[1] > 64 || h.dim[2] > 64 || h.dim[3] > 64) return 0;
  const uint8_t options = data[348];
  static const std::string base = orvfuzz::TempPath("tovik", "");
  static const std::string out = base + "_out.obj", mask = base + "_mask";
  std::vector<uint8_t> hdr(data, data + 348);
  if (!orvfuzz::WriteBytes(base + ".hdr", hdr.data(), hdr.size()) ||
      !orvfuzz::WriteBytes(base + ".img", data + 349, size - 349))
    return 0;
  std::remove(out.c_str());
  std::vector<std::string> args = {"Tovik", base, "1", "0", "3", "1.5", "2",
                                   (options & 1) ? "1" : "0", (options & 2) ? "1" : "0", out,
                                   (options & 4) ? "1" : "0"};
  if (options & 8) {
    args.push_back("0");
    args.push_back(base + "_boundary.obj");
    args.push_back(mask);
    args[7] = "0";  // the mask output needs sub-pixel resolution off
  }
  const int status = RunTovik(args, std::cout, std::cerr);
  if (status != 0 && status != 1) std::abort();
  if (status == 0) {
    std::FILE* f = std::fopen(out.c_str(), "rb");
    if (f == nullptr) return 0;  // the empty-label case writes nothing
    std::fclose(f);
    std::vector<PointCoordinateData> points;
    std::vector<TriangleFaceData> faces;
    std::string error;
    if (!CObjFileReader().ReadChecked(out.c_str(), points, nullptr, faces, error)) {
      std::fprintf(stderr, "surface written with status 0 does not read back: %s\n", error.c_str());
      std::abort();
    }
  }
  return 0;
}
