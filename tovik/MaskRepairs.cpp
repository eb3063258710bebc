// Mask operations that let the fixed-topology level set decide which voxels move: the two
// contact repairs and the level-set based largest-region filter.
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "FixedTopologyFastLevelSet3D.h"
#include "MaskOperations.h"
#include "VolumeArrays.h"

namespace {

// Runs the level set from `start` (-1 inside, +1 outside) with `speed` and the given
// topology flag, and calls inside(i) for every voxel (flat index i = x + X (y + Y z)) whose
// level-set value is negative. Returns the number of those voxels, or -1 when the level
// set could not be set up (then inside is never called).
template <typename Visit>
long RunLevelSet(float*** start, float*** speed, int X, int Y, int Z, bool topology, Visit inside) {
  CFixedTopologyFastLevelSet3D levelSet;
  if (!levelSet.Initialize(start, X, Y, Z, 0.25f)) return -1;
  levelSet.setGaussWin(1.0f, 5, 0.2f, 0.8f);
  levelSet.SetTopologyFlag(topology);
  levelSet.ComputeGenusZeroSurface(speed);
  const int* phi = levelSet.getLevelSetFunction();
  if (phi == nullptr) return -1;
  const std::size_t n = static_cast<std::size_t>(X) * Y * Z;
  long count = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (phi[i] < 0) {
      inside(i);
      ++count;
    }
  return count;
}

// The mask becomes the negative voxels of a level-set run (unchanged if the run failed).
void RunLevelSetIntoMask(float*** start, float*** speed, bool*** mask, int X, int Y, int Z) {
  std::vector<unsigned char> in(static_cast<std::size_t>(X) * Y * Z, 0);
  if (RunLevelSet(start, speed, X, Y, Z, true, [&](std::size_t i) { in[i] = 1; }) < 0) return;
  std::size_t i = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) mask[z][y][x] = in[i++] != 0;
}

void SetFromMask(float*** image, bool*** mask, int X, int Y, int Z, float onTrue, float onFalse) {
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) image[z][y][x] = mask[z][y][x] ? onTrue : onFalse;
}

void PrintCase(int which, int x, int y, int z) {
  std::cout << "Case " << which << " at " << x << " " << y << "  " << z << "\n";
}

bool ValidGrid(bool*** mask, int X, int Y, int Z) {
  return mask != nullptr && X >= 1 && Y >= 1 && Z >= 1 &&
         static_cast<long long>(X) * Y * Z <= static_cast<long long>(0x7fffffff);
}

// The pass loop of the two contact repairs: up to three passes, each announced with its
// "Iter" line. A pass sets the speed from the mask (+1 object, -1 background), lets
// mark(speed) set -1 on the voxels that may change and say whether it marked any, and then,
// when it did, moves the mask by a topology-preserving level-set run started from the mask.
// The passes stop after the first one that marks nothing.
template <typename Mark>
void RepairPasses(bool*** mask, int X, int Y, int Z, Mark mark) {
  float*** speed = NewVolume3D<float>(X, Y, Z, -1.0f);
  float*** start = NewVolume3D<float>(X, Y, Z, 1.0f);
  bool changed = true;
  for (int pass = 1; pass <= 3 && changed; ++pass) {
    std::cout << "Iter " << pass << " for mask modification" << "\n";
    SetFromMask(speed, mask, X, Y, Z, 1.0f, -1.0f);
    changed = mark(speed);
    if (changed) {
      SetFromMask(start, mask, X, Y, Z, -1.0f, 1.0f);
      RunLevelSetIntoMask(start, speed, mask, X, Y, Z);
    }
  }
  DeleteVolume3D(speed, Y, Z);
  DeleteVolume3D(start, Y, Z);
}

}  // namespace

void ModifyMaskForGoodMesh(bool*** mask, int X, int Y, int Z) {
  if (!ValidGrid(mask, X, Y, Z)) return;
  RepairPasses(mask, X, Y, Z, [&](float*** speed) {
    bool changed = false;
    // Case 1: foreground voxels touching only at a corner (none of the six other voxels of
    // their 2x2x2 cube is foreground).
    for (int z = 1; z < Z - 1; ++z)
      for (int y = 1; y < Y - 1; ++y)
        for (int x = 1; x < X - 1; ++x) {
          if (!mask[z][y][x]) continue;
          for (int dz = -1; dz <= 1; dz += 2)
            for (int dy = -1; dy <= 1; dy += 2)
              for (int dx = -1; dx <= 1; dx += 2) {
                if (!mask[z + dz][y + dy][x + dx]) continue;
                const bool bridged = mask[z][y][x + dx] || mask[z][y + dy][x] || mask[z + dz][y][x] ||
                                     mask[z][y + dy][x + dx] || mask[z + dz][y][x + dx] ||
                                     mask[z + dz][y + dy][x];
                if (bridged) continue;
                speed[z][y][x] = -1.0f;
                speed[z + dz][y + dy][x + dx] = -1.0f;
                changed = true;
                PrintCase(1, x, y, z);
              }
        }

    // Case 2: foreground voxels touching only along an edge (neither of the two voxels of
    // their 2x2 square is foreground).
    for (int z = 1; z < Z - 1; ++z)
      for (int y = 1; y < Y - 1; ++y)
        for (int x = 1; x < X - 1; ++x) {
          if (!mask[z][y][x]) continue;
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                if (std::abs(dx) + std::abs(dy) + std::abs(dz) != 2) continue;
                if (!mask[z + dz][y + dy][x + dx]) continue;
                // The two box voxels at L1 distance 1 from v: one per non-zero component.
                bool bridged = false;
                if (dx != 0) bridged = bridged || mask[z][y][x + dx];
                if (dy != 0) bridged = bridged || mask[z][y + dy][x];
                if (dz != 0) bridged = bridged || mask[z + dz][y][x];
                if (bridged) continue;
                speed[z][y][x] = -1.0f;
                speed[z + dz][y + dy][x + dx] = -1.0f;
                changed = true;
                PrintCase(2, x, y, z);
              }
        }
    return changed;
  });
}

void ModifyBackgroundForGoodMesh(bool*** mask, int X, int Y, int Z) {
  if (!ValidGrid(mask, X, Y, Z)) return;
  RepairPasses(mask, X, Y, Z, [&](float*** speed) {
    bool changed = false;
    // Background voxels touching only at a corner: the six voxels between them are all
    // foreground; the whole cube may leave the object.
    for (int z = 1; z < Z - 1; ++z)
      for (int y = 1; y < Y - 1; ++y)
        for (int x = 1; x < X - 1; ++x) {
          if (mask[z][y][x]) continue;
          for (int dz = -1; dz <= 1; dz += 2)
            for (int dy = -1; dy <= 1; dy += 2)
              for (int dx = -1; dx <= 1; dx += 2) {
                if (mask[z + dz][y + dy][x + dx]) continue;
                const bool open = !mask[z][y][x + dx] || !mask[z][y + dy][x] || !mask[z + dz][y][x] ||
                                  !mask[z][y + dy][x + dx] || !mask[z + dz][y][x + dx] ||
                                  !mask[z + dz][y + dy][x];
                if (open) continue;
                for (int oz = 0; oz <= 1; ++oz)
                  for (int oy = 0; oy <= 1; ++oy)
                    for (int ox = 0; ox <= 1; ++ox) speed[z + oz * dz][y + oy * dy][x + ox * dx] = -1.0f;
                changed = true;
                PrintCase(1, x, y, z);
              }
        }
    return changed;
  });
}

void FindLargestConnectedRegion2(bool*** mask, int X, int Y, int Z) {
  if (!ValidGrid(mask, X, Y, Z)) return;
  const std::size_t n = static_cast<std::size_t>(X) * Y * Z;
  std::vector<int> label(n, 0);
  // The region of the largest run so far. A later run may relabel voxels of an earlier
  // region (growth from a seed that the earlier run could not reach), so the result is
  // kept as grown instead of being read back from the labels.
  std::vector<unsigned char> best(n, 0);
  float*** speed = NewVolume3D<float>(X, Y, Z, -1.0f);
  float*** start = NewVolume3D<float>(X, Y, Z, 1.0f);
  SetFromMask(speed, mask, X, Y, Z, 1.0f, -1.0f);

  int counter = 0;
  long largest = 0;
  // Labels are only ever set, never cleared, and every seed searched so far is labelled
  // or was skipped, so each seed search resumes after the previous seed instead of at
  // the volume's start.
  std::size_t seed = 0;
  for (;;) {
    int sx = 0, sy = 0, sz = 0;
    bool found = false;
    for (; seed < n && !found; ++seed) {
      sx = static_cast<int>(seed % static_cast<std::size_t>(X));
      sy = static_cast<int>((seed / static_cast<std::size_t>(X)) % static_cast<std::size_t>(Y));
      sz = static_cast<int>(seed / (static_cast<std::size_t>(X) * Y));
      if (mask[sz][sy][sx] && label[seed] == 0) found = true;
    }
    if (!found) break;
    ++counter;
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) start[z][y][x] = 1.0f;
    start[sz][sy][sx] = -1.0f;
    const long count = RunLevelSet(start, speed, X, Y, Z, false, [&](std::size_t i) { label[i] = counter; });
    if (count < 0) break;
    if (count > largest) {  // ties keep the earlier region
      largest = count;
      for (std::size_t i = 0; i < n; ++i) best[i] = label[i] == counter;
    }
  }

  // Without any foreground no region is chosen and the mask stays empty.
  std::size_t i = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) mask[z][y][x] = best[i++] != 0;
  DeleteVolume3D(speed, Y, Z);
  DeleteVolume3D(start, Y, Z);
}
