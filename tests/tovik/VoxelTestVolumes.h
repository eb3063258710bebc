// Test helpers for voxel volumes: an owning wrapper around the [z][y][x] three-level
// arrays, shape painters (ball, torus, box), a capture of std::cout, and the topology check
// of the flat point and triangle records that the voxel-face mesh builder emits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Orv_MeshRecords.h"
#include "RecordInvariants.h"
#include "VolumeArrays.h"

namespace voxeltest {

// Owns a volume made by NewVolume3D; x fastest, indexed v[z][y][x].
template <typename T>
class Volume {
 public:
  Volume(int X, int Y, int Z, T value) : X_(X), Y_(Y), Z_(Z), v_(NewVolume3D<T>(X, Y, Z, value)) {}
  // Takes over a volume laid out by NewVolume3D (for example MaskUpSample's result).
  Volume(T*** adopted, int X, int Y, int Z) : X_(X), Y_(Y), Z_(Z), v_(adopted) {}
  ~Volume() { DeleteVolume3D<T>(v_, Y_, Z_); }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  T*** data() const { return v_; }
  T& at(int x, int y, int z) { return v_[z][y][x]; }
  const T& at(int x, int y, int z) const { return v_[z][y][x]; }
  int X() const { return X_; }
  int Y() const { return Y_; }
  int Z() const { return Z_; }

  // Sets every voxel where pred(x, y, z) holds.
  void Paint(const std::function<bool(int, int, int)>& pred, T value) {
    for (int z = 0; z < Z_; ++z)
      for (int y = 0; y < Y_; ++y)
        for (int x = 0; x < X_; ++x)
          if (pred(x, y, z)) v_[z][y][x] = value;
  }
  void Box(int x0, int y0, int z0, int x1, int y1, int z1, T value) {
    Paint([&](int x, int y, int z) {
      return x >= x0 && x <= x1 && y >= y0 && y <= y1 && z >= z0 && z <= z1;
    }, value);
  }
  std::size_t Count(T value) const {
    std::size_t n = 0;
    for (int z = 0; z < Z_; ++z)
      for (int y = 0; y < Y_; ++y)
        for (int x = 0; x < X_; ++x) n += (v_[z][y][x] == value);
    return n;
  }
  // Voxels equal to value, as "x,y,z" in scan order (short and readable in failures).
  std::vector<std::string> Where(T value) const {
    std::vector<std::string> out;
    for (int z = 0; z < Z_; ++z)
      for (int y = 0; y < Y_; ++y)
        for (int x = 0; x < X_; ++x)
          if (v_[z][y][x] == value) {
            std::ostringstream s;
            s << x << "," << y << "," << z;
            out.push_back(s.str());
          }
    return out;
  }

 private:
  int X_, Y_, Z_;
  T*** v_;
};

// Captures what the code under test writes to std::cout while it lives.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string str() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

// Digital ball (x-cx)^2 + (y-cy)^2 + (z-cz)^2 <= r2.
inline std::function<bool(int, int, int)> Ball(int cx, int cy, int cz, int r2) {
  return [=](int x, int y, int z) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r2;
  };
}

// Solid torus around the z axis through (cx, cy, cz): (rho - R)^2 + dz^2 <= r^2.
inline std::function<bool(int, int, int)> Torus(double cx, double cy, double cz, double R,
                                                double r) {
  return [=](int x, int y, int z) {
    const double rho = std::hypot(x - cx, y - cy);
    return (rho - R) * (rho - R) + (z - cz) * (z - cz) <= r * r;
  };
}

// Topology of a triangle soup given as records.
using orvtest::SurfaceTopology;
inline SurfaceTopology Analyse(const std::vector<PointCoordinateData>& points,
                               const std::vector<TriangleFaceData>& faces) {
  return orvtest::TopologyOf(points, faces);
}

}  // namespace voxeltest
