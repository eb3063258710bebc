// Fixed-topology level set and Analyze I/O on large volumes: wall time per phase, sweep
// counts and peak memory. Usage: voxel_levelset_bench [grid edge, default 160]
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FixedTopologyFastLevelSet3D.h"
#include "VolumeArrays.h"
#include "analyze.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The high-water mark of the whole process: it never falls, so a later line also carries the peak
// of the runs before it.
long PeakMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

struct Shape {
  const char* name;
  bool (*inside)(int, int, int, int);
};

bool Ball(int x, int y, int z, int n) {
  double c = (n - 1) / 2.0, r = 0.4 * n;
  return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= r * r;
}

bool Torus(int x, int y, int z, int n) {
  double c = (n - 1) / 2.0, R = 0.25 * n, r = 0.12 * n;
  double q = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) - R;
  return q * q + (z - c) * (z - c) <= r * r;
}

// Times one evolution towards the shape. The start is negative inside and the speed positive
// inside the target; fromBox chooses a start that must shrink, otherwise a small block must grow.
void RunLevelSet(const Shape& shape, int n, bool fromBox) {
  float*** init = NewVolume3D<float>(n, n, n, 1.0f);
  float*** speed = NewVolume3D<float>(n, n, n, -1.0f);
  // Inverted bounds, so that the first voxel inside the shape sets both ends on each axis.
  int lo[3] = {n, n, n}, hi[3] = {-1, -1, -1};
  long voxels = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        if (shape.inside(x, y, z, n)) {
          speed[z][y][x] = 1.0f;
          ++voxels;
          int c[3] = {x, y, z};
          for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
          }
        }
  if (fromBox) {
    // The box is filled solid, so for the torus it covers the hole as well.
    for (int z = lo[2]; z <= hi[2]; ++z)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int x = lo[0]; x <= hi[0]; ++x) init[z][y][x] = -1.0f;
  } else {
    // 3x3x3 block around a voxel well inside the region (on its tube for the torus).
    int cx = n / 2, cy = n / 2, cz = n / 2;
    // The centre of a torus lies in its hole, so the block moves along x to the ring: for n = 160,
    // from 80 to int(79.5 + 40) = 119.
    if (!shape.inside(cx, cy, cz, n)) cx = static_cast<int>((n - 1) / 2.0 + 0.25 * n);
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) init[cz + dz][cy + dy][cx + dx] = -1.0f;
  }

  CFixedTopologyFastLevelSet3D ls;
  auto t0 = std::chrono::steady_clock::now();
  ls.Initialize(init, n, n, n, 0.1f);
  double tInit = Seconds(t0);
  ls.SetTopologyFlag(true);
  ls.setGaussWin(1.0f, 3, 0.5f, 0.5f);
  // The drivers print every sweep number; keep them off the report.
  std::streambuf* saved = std::cout.rdbuf();
  std::ostringstream sink;
  // Redirects std::cout only; the report uses printf and is not affected. The old buffer must be
  // back before sink goes out of scope, or std::cout would keep a dangling pointer.
  std::cout.rdbuf(sink.rdbuf());
  t0 = std::chrono::steady_clock::now();
  int staged = ls.ComputeGenusZeroSurfaceMultiStage(speed, 8);
  double tStaged = Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  // Called on the same object without another Initialize; the voxel counts below describe the
  // state after both calls.
  int plain = ls.ComputeGenusZeroSurface(speed);
  double tPlain = Seconds(t0);
  std::cout.rdbuf(saved);

  // The result is a flat array with x running fastest, unlike the [z][y][x] volumes. For n = 160,
  // voxel (1, 2, 3) is at 1 + 320 + 76800 = 77121.
  const int* phi = ls.getLevelSetFunction();
  long inside = 0, wrong = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        bool in = phi[x + n * y + n * n * z] < 0;
        inside += in;
        // Counts disagreement both ways, target voxels left out and outside voxels taken in.
        wrong += in != (speed[z][y][x] > 0);
      }
  std::printf("%-6s %3d^3 from %-5s target %8ld  init %6.3f s  stages %4d sweeps %7.3f s  "
              "final %4d sweeps %7.3f s  result %8ld (differs %6ld)  peak %ld MB\n",
              shape.name, n, fromBox ? "box" : "block", voxels, tInit, staged, tStaged, plain, tPlain,
              inside, wrong, PeakMB());
  DeleteVolume3D(init, n, n);
  DeleteVolume3D(speed, n, n);
}

void RunAnalyze(int n) {
  AnalyzeImage image;
  image.header.dim[0] = 4;
  image.header.dim[1] = image.header.dim[2] = image.header.dim[3] = static_cast<short>(n);
  image.header.dim[4] = 1;
  // Type 4 with 16 bits is the signed short of the Analyze format; the values 0 to 999 written
  // below fit it exactly.
  image.header.datatype = 4;
  image.header.bitpix = 16;
  image.header.pixdim[1] = image.header.pixdim[2] = image.header.pixdim[3] = 1.0f;
  const size_t count = static_cast<size_t>(n) * n * n;
  image.data.reset(new float[count]);
  image.count = count;
  for (size_t i = 0; i < count; ++i) image.data[i] = static_cast<float>(i % 1000);
  const std::string base = "/tmp/voxel_levelset_bench_volume";
  AnalyzeIOClass io;
  auto t0 = std::chrono::steady_clock::now();
  int w = io.writeImage(base.c_str(), &image, true, true);
  double tWrite = Seconds(t0);
  // The written image stays alive during the read, so the reported peak includes it.
  AnalyzeImage back;
  t0 = std::chrono::steady_clock::now();
  int r = io.readImage(base.c_str(), &back, true);
  double tRead = Seconds(t0);
  std::printf("analyze int16 %d^3 (%zu voxels): write %d in %.3f s, read %d in %.3f s, peak %ld MB\n", n, count,
              w, tWrite, r, tRead, PeakMB());
  std::remove((base + ".hdr").c_str());
  std::remove((base + ".img").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 160;
  // Also catches an argument that is not a number, which atoi turns into 0.
  if (n < 16) n = 16;
  const Shape shapes[] = {{"ball", Ball}, {"torus", Torus}};
  for (const Shape& s : shapes)
    for (bool fromBox : {true, false}) RunLevelSet(s, n, fromBox);
  // Doubles the edge, so the default 160 gives 320^3 = 32768000 voxels.
  RunAnalyze(2 * n);
  return 0;
}
