// Topology of a voxel region given as a flat mask (x fastest, index x + X*(y + Y*z)),
// computed independently of the level set: components, cavities, Euler characteristic
// of the union of closed voxel cubes, handles, and the critical configurations that make
// 6- and 26-connectivity disagree. For a well-composed region the union of closed cubes is
// a 3-manifold with boundary, and handles = components + cavities - Euler.
#pragma once

#include <cstddef>
#include <vector>

namespace voxeltopo {

struct Region {
  int X, Y, Z;
  std::vector<unsigned char> in;  // 1 inside
  bool at(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0 || x >= X || y >= Y || z >= Z) return false;
    return in[static_cast<size_t>(x) + static_cast<size_t>(X) * (y + static_cast<size_t>(Y) * z)] != 0;
  }
};

// Components of the voxels equal to `inside` with 26- (conn 26) or 6-connectivity (conn 6).
// The background (inside = false) is taken on the grid enlarged by one outside layer, so
// every background voxel touching the border belongs to one unbounded component.
inline int Components(const Region& r, bool inside, int conn) {
  const int pad = inside ? 0 : 1;
  const int X = r.X + 2 * pad, Y = r.Y + 2 * pad, Z = r.Z + 2 * pad;
  auto member = [&](int x, int y, int z) { return r.at(x - pad, y - pad, z - pad) == inside; };
  std::vector<unsigned char> seen(static_cast<size_t>(X) * Y * Z, 0);
  auto idx = [&](int x, int y, int z) { return static_cast<size_t>(x) + static_cast<size_t>(X) * (y + static_cast<size_t>(Y) * z); };
  int count = 0;
  std::vector<int> stack;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        if (seen[idx(x, y, z)] || !member(x, y, z)) continue;
        ++count;
        seen[idx(x, y, z)] = 1;
        stack.assign({x, y, z});
        while (!stack.empty()) {
          int cz = stack.back(); stack.pop_back();
          int cy = stack.back(); stack.pop_back();
          int cx = stack.back(); stack.pop_back();
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                int l1 = (dx != 0) + (dy != 0) + (dz != 0);
                if (l1 == 0 || (conn == 6 && l1 > 1)) continue;
                int nx = cx + dx, ny = cy + dy, nz = cz + dz;
                if (nx < 0 || ny < 0 || nz < 0 || nx >= X || ny >= Y || nz >= Z) continue;
                if (seen[idx(nx, ny, nz)] || !member(nx, ny, nz)) continue;
                seen[idx(nx, ny, nz)] = 1;
                stack.push_back(nx);
                stack.push_back(ny);
                stack.push_back(nz);
              }
        }
      }
  return count;
}

// Euler characteristic V - E + F - C of the union of the closed unit cubes of the region.
inline long long Euler(const Region& r) {
  long long v = 0, e = 0, f = 0, c = 0;
  // Lattice point (a, b, c) is shared by voxels a-1..a, b-1..b, c-1..c.
  for (int z = 0; z <= r.Z; ++z)
    for (int y = 0; y <= r.Y; ++y)
      for (int x = 0; x <= r.X; ++x) {
        bool vert = false;
        for (int k = 0; k < 8 && !vert; ++k) vert = r.at(x - (k & 1), y - ((k >> 1) & 1), z - ((k >> 2) & 1));
        v += vert;
        // Edges from this point along +x, +y, +z.
        bool ex = r.at(x, y, z) || r.at(x, y - 1, z) || r.at(x, y, z - 1) || r.at(x, y - 1, z - 1);
        bool ey = r.at(x, y, z) || r.at(x - 1, y, z) || r.at(x, y, z - 1) || r.at(x - 1, y, z - 1);
        bool ez = r.at(x, y, z) || r.at(x - 1, y, z) || r.at(x, y - 1, z) || r.at(x - 1, y - 1, z);
        e += ex + ey + ez;
        // Faces with this lower corner, normal to x, y, z.
        bool fx = r.at(x, y, z) || r.at(x - 1, y, z);
        bool fy = r.at(x, y, z) || r.at(x, y - 1, z);
        bool fz = r.at(x, y, z) || r.at(x, y, z - 1);
        f += fx + fy + fz;
        c += r.at(x, y, z);
      }
  return v - e + f - c;
}

struct Topology {
  int components = 0;
  int cavities = 0;
  long long euler = 0;
  long long handles = 0;
};

inline Topology Describe(const Region& r) {
  Topology t;
  t.components = Components(r, true, 26);
  t.cavities = Components(r, false, 6) - 1;
  t.euler = Euler(r);
  t.handles = t.components + t.cavities - t.euler;
  return t;
}

// Number of critical configurations: 2x2 checkerboards in the three axis planes and
// 2x2x2 cubes whose only two voxels of one kind are opposite corners. The grid is taken
// with one outside layer around it.
inline int CriticalConfigurations(const Region& r) {
  int count = 0;
  for (int z = -1; z < r.Z; ++z)
    for (int y = -1; y < r.Y; ++y)
      for (int x = -1; x < r.X; ++x) {
        // 2-D squares with lower corner (x, y, z) in the planes xy, xz, yz.
        bool a, b, c, d;
        a = r.at(x, y, z); b = r.at(x + 1, y, z); c = r.at(x, y + 1, z); d = r.at(x + 1, y + 1, z);
        if (a == d && b == c && a != b) ++count;
        b = r.at(x + 1, y, z); c = r.at(x, y, z + 1); d = r.at(x + 1, y, z + 1);
        if (a == d && b == c && a != b) ++count;
        b = r.at(x, y + 1, z); c = r.at(x, y, z + 1); d = r.at(x, y + 1, z + 1);
        if (a == d && b == c && a != b) ++count;
        // 3-D cube with lower corner (x, y, z).
        bool cube[8];
        int inside = 0;
        for (int k = 0; k < 8; ++k) {
          cube[k] = r.at(x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1));
          inside += cube[k];
        }
        for (int k = 0; k < 4; ++k) {
          int opp = 7 - k;
          if (cube[k] != cube[opp]) continue;
          int same = cube[k] ? inside : 8 - inside;
          if (same == 2) ++count;
        }
      }
  return count;
}

}  // namespace voxeltopo
