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
