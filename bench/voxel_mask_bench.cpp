// Mask operations and the voxel-face mesh builder on large volumes: wall time of each
// step, output sizes and peak memory.
//   voxel_mask_bench [N]   (grid N^3, default 256)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "MaskOperations.h"
#include "MeshFrom3DMask.h"
#include "VolumeArrays.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const int N = argc > 1 ? std::atoi(argv[1]) : 256;
  if (N < 16) {
    std::fprintf(stderr, "grid size must be at least 16\n");
    return 1;
  }
  // Leaves a margin around the ball: for N = 256 the centre is 128 and the radius 120, so it spans
  // 8 to 248 on each axis. At the minimum N = 16 the radius is 0 and the ball is one voxel.
  const int c = N / 2, r = N / 2 - 8;
  // A large ball, many small balls (many components for the region search) and a shell.
  int*** labels = NewVolume3D<int>(N, N, N, 1);
  long inBall = 0;
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const long d2 = static_cast<long>(x - c) * (x - c) + static_cast<long>(y - c) * (y - c) +
                        static_cast<long>(z - c) * (z - c);
        const bool ball = d2 <= static_cast<long>(r) * r;
        // Single voxels four apart on each axis, so no two specks touch each other. Foreground is
        // -1 and background 1 in this volume.
        const bool speck = (x % 4 == 1) && (y % 4 == 1) && (z % 4 == 1) && !ball;
        if (ball || speck) labels[z][y][x] = -1;
        inBall += ball;
      }
  std::printf("grid %d^3, ball radius %d (%ld voxels)\n", N, r, inBall);

  auto t0 = std::chrono::steady_clock::now();
  // Works in place on labels, which the later steps read again.
  FindLargestConnectedRegion(labels, N, N, N);
  std::printf("FindLargestConnectedRegion  %8.3f s\n", Seconds(t0));

  // Up-sampling a quarter-size crop keeps the bench's memory moderate.
  int*** small = NewVolume3D<int>(N / 2, N / 2, N / 2, 1);
  // Takes every second voxel on each axis, so 256^3 becomes 128^3, an eighth of the voxels. The
  // specks sit at odd coordinates and are never picked.
  for (int z = 0; z < N / 2; ++z)
    for (int y = 0; y < N / 2; ++y)
      for (int x = 0; x < N / 2; ++x) small[z][y][x] = labels[2 * z][2 * y][2 * x];
  // These go in as the input size and are used afterwards as the output size, so up is freed with
  // Y and Z but small with N / 2.
  int X = N / 2, Y = N / 2, Z = N / 2, ox = 0, oy = 0, oz = 0;
  t0 = std::chrono::steady_clock::now();
  bool*** up = MaskUpSample(small, -1, X, Y, Z, ox, oy, oz);
  std::printf("MaskUpSample (%d^3 in)      %8.3f s  -> %d x %d x %d\n", N / 2, Seconds(t0), X, Y, Z);
  DeleteVolume3D(up, Y, Z);
  DeleteVolume3D(small, N / 2, N / 2);

  bool*** mask = NewVolume3D<bool>(N, N, N, false);
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) mask[z][y][x] = labels[z][y][x] == -1;
  t0 = std::chrono::steady_clock::now();
  MaskClosing(mask, N, N, N);
  std::printf("MaskClosing                 %8.3f s\n", Seconds(t0));

  CMeshFrom3DMask<bool> builder;
  // The builder gets the closed mask, which must not be freed before GetMesh2 has run.
  builder.SetMask(mask, N, N, N, true, 1.0, 1.0, 1.0);
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces, voxels;
  t0 = std::chrono::steady_clock::now();
  builder.GetMesh2(points, faces, voxels);
  std::printf("GetMesh2                    %8.3f s  V %zu F %zu\n", Seconds(t0), points.size(),
              faces.size());
  // Covers the whole process up to here, not the mesh step alone.
  std::printf("peak RSS                    %8ld MB\n", PeakRssMb());

  DeleteVolume3D(mask, N, N);
  DeleteVolume3D(labels, N, N);
  return 0;
}
