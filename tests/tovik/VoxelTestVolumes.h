// Test helpers for voxel volumes: an owning wrapper around the [z][y][x] three-level
// arrays, shape painters (ball, torus, box), and topology checks of the flat point and
// triangle records that the voxel-face mesh builder emits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Orv_MeshRecords.h"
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
struct SurfaceTopology {
  int vertices = 0;
  int edges = 0;
  int faces = 0;
  int components = 0;         // connected components of the faces (through shared vertices)
  bool closed = false;        // every edge lies on exactly two triangles
  bool manifold = false;      // closed, and every vertex's triangles form a single fan
  int Euler() const { return vertices - edges + faces; }
};

inline SurfaceTopology Analyse(const std::vector<PointCoordinateData>& points,
                               const std::vector<TriangleFaceData>& faces) {
  SurfaceTopology t;
  t.vertices = static_cast<int>(points.size());
  t.faces = static_cast<int>(faces.size());
  std::map<std::pair<int, int>, int> edgeCount;
  for (const auto& f : faces)
    for (int k = 0; k < 3; ++k) {
      int a = f.v[k], b = f.v[(k + 1) % 3];
      if (a > b) std::swap(a, b);
      ++edgeCount[{a, b}];
    }
  t.edges = static_cast<int>(edgeCount.size());
  t.closed = !faces.empty();
  for (const auto& e : edgeCount)
    if (e.second != 2) t.closed = false;

  // Components by union-find over the vertices of each triangle.
  std::vector<int> parent(points.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> find = [&](int i) { return parent[i] == i ? i : parent[i] = find(parent[i]); };
  for (const auto& f : faces) {
    parent[find(f.v[1])] = find(f.v[0]);
    parent[find(f.v[2])] = find(f.v[0]);
  }
  std::set<int> roots;
  for (const auto& f : faces) roots.insert(find(f.v[0]));
  t.components = static_cast<int>(roots.size());

  // Manifold vertices: the link (opposite edges of the incident triangles) is one cycle.
  t.manifold = t.closed;
  if (t.manifold) {
    std::vector<std::vector<std::pair<int, int>>> link(points.size());
    for (const auto& f : faces)
      for (int k = 0; k < 3; ++k) link[f.v[k]].push_back({f.v[(k + 1) % 3], f.v[(k + 2) % 3]});
    for (std::size_t v = 0; v < link.size() && t.manifold; ++v) {
      const auto& L = link[v];
      if (L.empty()) continue;
      std::map<int, std::vector<int>> adj;
      for (const auto& e : L) {
        adj[e.first].push_back(e.second);
        adj[e.second].push_back(e.first);
      }
      for (const auto& a : adj)
        if (a.second.size() != 2) t.manifold = false;
      if (!t.manifold) break;
      // Walk the cycle from one link vertex; it must visit them all.
      int start = adj.begin()->first, prev = -1, cur = start, steps = 0;
      do {
        const auto& nb = adj[cur];
        const int next = (nb[0] != prev) ? nb[0] : nb[1];
        prev = cur;
        cur = next;
        ++steps;
      } while (cur != start && steps <= static_cast<int>(adj.size()));
      if (steps != static_cast<int>(adj.size())) t.manifold = false;
    }
  }
  return t;
}

}  // namespace voxeltest
