// Mask operations that work on the voxels alone (no level set): largest 26-connected
// region, up-sampling crop, closing, dilation, erosion and the one-voxel-hole report.
#include "MaskOperations.h"

#include <cstddef>
#include <deque>
#include <iostream>
#include <vector>

#include "VolumeArrays.h"

namespace {

// Flat copy of a bool volume, index x + X (y + Y z).
std::vector<unsigned char> CopyMask(bool*** mask, int X, int Y, int Z) {
  std::vector<unsigned char> copy(static_cast<std::size_t>(X) * Y * Z);
  std::size_t i = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) copy[i++] = mask[z][y][x] ? 1 : 0;
  return copy;
}

inline std::size_t FlatIndex(int x, int y, int z, int X, int Y) {
  return static_cast<std::size_t>(x) +
         static_cast<std::size_t>(X) * (static_cast<std::size_t>(y) +
                                        static_cast<std::size_t>(Y) * static_cast<std::size_t>(z));
}

// Sets the 3x3x3 block around the interior voxel (x, y, z) of `mask` to `value`.
inline void SetBlock(bool*** mask, int x, int y, int z, bool value) {
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) mask[z + dz][y + dy][x + dx] = value;
}

}  // namespace

void FindLargestConnectedRegion(int*** volume, int X, int Y, int Z) {
  if (volume == nullptr || X < 1 || Y < 1 || Z < 1) return;
  const std::size_t n = static_cast<std::size_t>(X) * Y * Z;
  std::vector<int> label(n, 0);
  // First in, first out; a deque releases its consumed blocks, so the queue's memory
  // follows the growth front rather than the component's size.
  std::deque<SeedPoint> queue;
  std::vector<int> sizes;
  int c = 0;

  // Every voxel before the previous seed in scan order is labelled or not -1, and growth
  // only labels voxels and clears -1 values, so each search resumes at the previous seed.
  std::size_t seed = 0;  // flat index of (cx, cy, cz), the next voxel to test
  int cx = 0, cy = 0, cz = 0;
  for (;;) {
    bool found = false;
    while (cz < Z) {
      if (label[seed] == 0 && volume[cz][cy][cx] == -1) {
        found = true;
        break;
      }
      ++seed;
      if (++cx == X) {
        cx = 0;
        if (++cy == Y) {
          cy = 0;
          ++cz;
        }
      }
    }
    if (!found) break;
    const int sx = cx, sy = cy, sz = cz;
    ++c;
    queue.push_back(SeedPoint{sx, sy, sz});
    int size = 0;
    while (!queue.empty()) {
      ++size;
      const SeedPoint v = queue.front();
      queue.pop_front();
      label[FlatIndex(v.x, v.y, v.z, X, Y)] = c;
      for (int dz = -1; dz <= 1; ++dz) {
        const int z = v.z + dz;
        if (z < 0 || z >= Z) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          const int y = v.y + dy;
          if (y < 0 || y >= Y) continue;
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = v.x + dx;
            if (x < 0 || x >= X) continue;
            if (label[FlatIndex(x, y, z, X, Y)] == 0 && volume[z][y][x] == -1) {
              queue.push_back(SeedPoint{x, y, z});
              volume[z][y][x] = 1;  // queued once only
            }
          }
        }
      }
    }
    sizes.push_back(size);
  }

  // The first component of the largest size wins (labels are 1-based positions).
  int chosen = 0;
  int largest = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] > largest) {
      largest = sizes[i];
      chosen = static_cast<int>(i) + 1;
    }
  }

  std::size_t i = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x, ++i) volume[z][y][x] = (chosen > 0 && label[i] == chosen) ? -1 : 1;
}

bool*** MaskUpSample(int*** volume, int value, int& X, int& Y, int& Z, int& offX, int& offY,
                     int& offZ) {
  if (volume == nullptr || X < 1 || Y < 1 || Z < 1) return nullptr;
  const VoxelBox box = BoundingBox(volume, X, Y, Z, [value](int v) { return v == value; });
  if (box.Empty()) return nullptr;
  int minX = box.lo[0], minY = box.lo[1], minZ = box.lo[2];
  int maxX = box.hi[0], maxY = box.hi[1], maxZ = box.hi[2];

  minX -= 2;
  minY -= 2;
  minZ -= 2;
  maxX += 2;
  maxY += 2;
  maxZ += 2;
  const int srcX = X, srcY = Y, srcZ = Z;
  const int newX = 2 * (maxX - minX + 1);
  const int newY = 2 * (maxY - minY + 1);
  const int newZ = 2 * (maxZ - minZ + 1);

  bool*** mask = NewVolume3D<bool>(newX, newY, newZ, false);
  for (int w = 0; w < newZ; ++w) {
    const int sz = minZ + w / 2;
    if (sz < 0 || sz >= srcZ) continue;  // the widened box may leave the grid
    for (int v = 0; v < newY; ++v) {
      const int sy = minY + v / 2;
      if (sy < 0 || sy >= srcY) continue;
      const int* row = volume[sz][sy];
      bool* out = mask[w][v];
      for (int u = 0; u < newX; ++u) {
        const int sx = minX + u / 2;
        out[u] = sx >= 0 && sx < srcX && row[sx] == value;
      }
    }
  }

  X = newX;
  Y = newY;
  Z = newZ;
  offX = minX;
  offY = minY;
  offZ = minZ;
  return mask;
}

void MaskClosing(bool*** mask, int X, int Y, int Z) {
  if (mask == nullptr || X < 1 || Y < 1 || Z < 1) return;
  // Dilate from the mask into the scratch copy (the copy starts equal to the mask).
  std::vector<unsigned char> scratch = CopyMask(mask, X, Y, Z);
  for (int z = 1; z < Z - 1; ++z)
    for (int y = 1; y < Y - 1; ++y)
      for (int x = 1; x < X - 1; ++x) {
        if (!mask[z][y][x]) continue;
        for (int dz = -1; dz <= 1; ++dz)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) scratch[FlatIndex(x + dx, y + dy, z + dz, X, Y)] = 1;
      }
  // The dilated mask becomes the mask; erode it from the scratch copy.
  std::size_t i = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) mask[z][y][x] = scratch[i++] != 0;
  for (int z = 1; z < Z - 1; ++z)
    for (int y = 1; y < Y - 1; ++y)
      for (int x = 1; x < X - 1; ++x) {
        if (scratch[FlatIndex(x, y, z, X, Y)] != 0) continue;
        mask[z - 1][y][x] = false;
        mask[z][y - 1][x] = false;
        mask[z][y][x - 1] = false;
        mask[z][y][x + 1] = false;
        mask[z][y + 1][x] = false;
        mask[z + 1][y][x] = false;
      }
}

void MaskDilation(bool*** mask, int X, int Y, int Z) {
  if (mask == nullptr || X < 1 || Y < 1 || Z < 1) return;
  const std::vector<unsigned char> copy = CopyMask(mask, X, Y, Z);
  for (int z = 1; z < Z - 1; ++z)
    for (int y = 1; y < Y - 1; ++y)
      for (int x = 1; x < X - 1; ++x)
        if (copy[FlatIndex(x, y, z, X, Y)] != 0) SetBlock(mask, x, y, z, true);
}

void MaskErosion(bool*** mask, int X, int Y, int Z) {
  if (mask == nullptr || X < 1 || Y < 1 || Z < 1) return;
  const std::vector<unsigned char> copy = CopyMask(mask, X, Y, Z);
  for (int z = 1; z < Z - 1; ++z)
    for (int y = 1; y < Y - 1; ++y)
      for (int x = 1; x < X - 1; ++x)
        if (copy[FlatIndex(x, y, z, X, Y)] == 0) SetBlock(mask, x, y, z, false);
}

void DetectInteriorPoints(bool*** mask, int X, int Y, int Z) {
  if (mask == nullptr) return;
  for (int z = 1; z < Z - 1; ++z)
    for (int y = 1; y < Y - 1; ++y)
      for (int x = 1; x < X - 1; ++x) {
        if (mask[z][y][x]) continue;
        if (mask[z - 1][y][x] && mask[z + 1][y][x] && mask[z][y - 1][x] && mask[z][y + 1][x] &&
            mask[z][y][x - 1] && mask[z][y][x + 1]) {
          std::cout << "Interior point: " << x << " " << y << " " << z << "\n";
        }
      }
}
