// Three-level voxel volumes indexed [z][y][x]: an array of Z pointers to arrays of Y
// pointers to rows of X elements (x fastest), each level made with array new. This is the
// layout every volume of the volume-to-surface pipeline uses; a volume is passed as the
// array followed by X, Y, Z.
#pragma once

// Allocates a Z x Y x X volume with every element set to `value`. Sizes must be >= 1.
// The caller owns the result and frees it with DeleteVolume3D.
template <typename T>
T*** NewVolume3D(int X, int Y, int Z, T value) {
  T*** v = new T**[Z];
  for (int z = 0; z < Z; ++z) {
    v[z] = new T*[Y];
    for (int y = 0; y < Y; ++y) {
      v[z][y] = new T[X];
      for (int x = 0; x < X; ++x) v[z][y][x] = value;
    }
  }
  return v;
}

// Frees a volume made by NewVolume3D (or laid out the same way) row by row; null is a no-op.
template <typename T>
void DeleteVolume3D(T*** v, int Y, int Z) {
  if (v == nullptr) return;
  for (int z = 0; z < Z; ++z) {
    for (int y = 0; y < Y; ++y) delete[] v[z][y];
    delete[] v[z];
  }
  delete[] v;
}

// The smallest box holding every voxel whose value satisfies `inside`: per axis (x, y, z) the
// lowest and highest index, inclusive. lo = (X, Y, Z) and hi = (-1, -1, -1) when no voxel does.
struct VoxelBox {
  int lo[3];
  int hi[3];
  bool Empty() const { return hi[0] < 0; }
};

template <typename T, typename Inside>
VoxelBox BoundingBox(T*** v, int X, int Y, int Z, Inside inside) {
  VoxelBox b = {{X, Y, Z}, {-1, -1, -1}};
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        if (!inside(v[z][y][x])) continue;
        const int p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
          if (p[k] < b.lo[k]) b.lo[k] = p[k];
          if (p[k] > b.hi[k]) b.hi[k] = p[k];
        }
      }
  return b;
}
