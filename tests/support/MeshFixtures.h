// Small test meshes with exact answers, as flat records (consistently oriented: outward for the
// closed ones, +z for the open grid), and a helper that builds an Orv_GeodesicMesh from them.
//
//   Tetrahedron(a)       regular, edge a, centred at the origin     V 4   F 4    chi 2
//   Octahedron()         vertices +-e_i                              V 6   F 8    chi 2
//   Cube()               [-0.5, 0.5]^3, area 6, volume 1             V 8   F 12   chi 2
//   Icosphere(L)         on the unit sphere                          V 10*4^L+2, F 20*4^L
//   Torus(R, r, nu, nv)  tube radius r about a circle of radius R    V nu*nv, F 2*nu*nv, chi 0
//   SquareGrid(n)        open, n x n cells on [0,1]^2 (z = 0)        V (n+1)^2, F 2n^2
//
// Header-only; link orv_mesh.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_MeshRecords.h"

namespace orvtest {

struct MeshRecords {
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
};

inline PointCoordinateData MakePoint(double x, double y, double z) {
  PointCoordinateData p;
  p.p[0] = static_cast<float>(x);
  p.p[1] = static_cast<float>(y);
  p.p[2] = static_cast<float>(z);
  return p;
}

inline TriangleFaceData MakeTriangle(int a, int b, int c) {
  TriangleFaceData t;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  return t;
}

namespace detail {

// Orients every triangle of a convex, origin-centred point set away from the origin.
inline void OrientConvexOutward(MeshRecords& m) {
  for (TriangleFaceData& t : m.faces) {
    const float* a = m.points[t.v[0]].p;
    const float* b = m.points[t.v[1]].p;
    const float* c = m.points[t.v[2]].p;
    double u[3], w[3], n[3], s = 0;
    for (int k = 0; k < 3; ++k) {
      u[k] = double(b[k]) - a[k];
      w[k] = double(c[k]) - a[k];
    }
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
    for (int k = 0; k < 3; ++k) s += n[k] * (double(a[k]) + b[k] + c[k]);
    if (s < 0) std::swap(t.v[1], t.v[2]);
  }
}

}  // namespace detail

inline MeshRecords Tetrahedron(double a = 1.0) {
  MeshRecords m;
  const double s = a / (2.0 * std::sqrt(2.0));
  m.points = {MakePoint(s, s, s), MakePoint(s, -s, -s), MakePoint(-s, s, -s), MakePoint(-s, -s, s)};
  m.faces = {MakeTriangle(1, 2, 3), MakeTriangle(0, 3, 2), MakeTriangle(0, 1, 3), MakeTriangle(0, 2, 1)};
  detail::OrientConvexOutward(m);
  return m;
}

inline MeshRecords Octahedron() {
  MeshRecords m;
  m.points = {MakePoint(1, 0, 0),  MakePoint(-1, 0, 0), MakePoint(0, 1, 0),
              MakePoint(0, -1, 0), MakePoint(0, 0, 1),  MakePoint(0, 0, -1)};
  for (int sx = 0; sx < 2; ++sx)
    for (int sy = 0; sy < 2; ++sy)
      for (int sz = 0; sz < 2; ++sz) m.faces.push_back(MakeTriangle(sx, 2 + sy, 4 + sz));
  detail::OrientConvexOutward(m);
  return m;
}

inline MeshRecords Cube() {
  MeshRecords m;
  for (int i = 0; i < 8; ++i)  // vertex i has x = bit 0, y = bit 1, z = bit 2
    m.points.push_back(MakePoint((i & 1) - 0.5, ((i >> 1) & 1) - 0.5, ((i >> 2) & 1) - 0.5));
  m.faces = {MakeTriangle(0, 2, 3), MakeTriangle(0, 3, 1),   // z = -0.5
             MakeTriangle(4, 5, 7), MakeTriangle(4, 7, 6),   // z = +0.5
             MakeTriangle(0, 1, 5), MakeTriangle(0, 5, 4),   // y = -0.5
             MakeTriangle(2, 6, 7), MakeTriangle(2, 7, 3),   // y = +0.5
             MakeTriangle(0, 4, 6), MakeTriangle(0, 6, 2),   // x = -0.5
             MakeTriangle(1, 3, 7), MakeTriangle(1, 7, 5)};  // x = +0.5
  return m;
}

// Subdivided icosahedron projected on the unit sphere (coordinates normalised in double, then
// stored as floats).
inline MeshRecords Icosphere(int level) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::vector<double> > p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                         {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                         {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (auto& q : p) {
    double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    for (double& c : q) c /= n;
  }
  std::vector<TriangleFaceData> f = {
      MakeTriangle(0, 11, 5), MakeTriangle(0, 5, 1),  MakeTriangle(0, 1, 7),   MakeTriangle(0, 7, 10),
      MakeTriangle(0, 10, 11), MakeTriangle(1, 5, 9), MakeTriangle(5, 11, 4),  MakeTriangle(11, 10, 2),
      MakeTriangle(10, 7, 6), MakeTriangle(7, 1, 8),  MakeTriangle(3, 9, 4),   MakeTriangle(3, 4, 2),
      MakeTriangle(3, 2, 6),  MakeTriangle(3, 6, 8),  MakeTriangle(3, 8, 9),   MakeTriangle(4, 9, 5),
      MakeTriangle(2, 4, 11), MakeTriangle(6, 2, 10), MakeTriangle(8, 6, 7),   MakeTriangle(9, 8, 1)};
  for (int l = 0; l < level; ++l) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      std::pair<int, int> key(std::min(a, b), std::max(a, b));
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      std::vector<double> q(3);
      for (int k = 0; k < 3; ++k) q[k] = 0.5 * (p[a][k] + p[b][k]);
      double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      for (double& c : q) c /= n;
      p.push_back(q);
      int id = static_cast<int>(p.size()) - 1;
      mid[key] = id;
      return id;
    };
    std::vector<TriangleFaceData> g;
    g.reserve(f.size() * 4);
    for (const TriangleFaceData& tr : f) {
      int a = tr.v[0], b = tr.v[1], c = tr.v[2];
      int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      g.push_back(MakeTriangle(a, ab, ca));
      g.push_back(MakeTriangle(b, bc, ab));
      g.push_back(MakeTriangle(c, ca, bc));
      g.push_back(MakeTriangle(ab, bc, ca));
    }
    f.swap(g);
  }
  MeshRecords m;
  for (const auto& q : p) m.points.push_back(MakePoint(q[0], q[1], q[2]));
  m.faces = f;
  detail::OrientConvexOutward(m);
  return m;
}

// Torus about the z axis; vertex (i, j) = i * nv + j at angles u = 2 pi i / nu (around z) and
// v = 2 pi j / nv (around the tube). nu, nv >= 3.
inline MeshRecords Torus(double R, double r, int nu, int nv) {
  MeshRecords m;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      double u = 2 * pi * i / nu, v = 2 * pi * j / nv;
      m.points.push_back(MakePoint((R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u),
                                   r * std::sin(v)));
    }
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      int a = i * nv + j, b = ((i + 1) % nu) * nv + j;
      int c = ((i + 1) % nu) * nv + (j + 1) % nv, d = i * nv + (j + 1) % nv;
      m.faces.push_back(MakeTriangle(a, b, c));
      m.faces.push_back(MakeTriangle(a, c, d));
    }
  return m;
}

// Open grid of n x n squares on [0,1]^2 in the plane z = 0, each split along its diagonal from
// (i, j) to (i+1, j+1); vertex (i, j) at (i/n, j/n) has index j * (n + 1) + i; normals +z.
inline MeshRecords SquareGrid(int n) {
  MeshRecords m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.points.push_back(MakePoint(double(i) / n, double(j) / n, 0));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      m.faces.push_back(MakeTriangle(a, b, c));
      m.faces.push_back(MakeTriangle(a, c, d));
    }
  return m;
}

// Records with every point moved by (dx, dy, dz).
inline MeshRecords Translated(MeshRecords m, double dx, double dy, double dz) {
  for (PointCoordinateData& p : m.points) {
    p.p[0] = static_cast<float>(p.p[0] + dx);
    p.p[1] = static_cast<float>(p.p[1] + dy);
    p.p[2] = static_cast<float>(p.p[2] + dz);
  }
  return m;
}

// Two meshes as one record set (b's indices shifted past a's points).
inline MeshRecords Union(const MeshRecords& a, const MeshRecords& b) {
  MeshRecords m = a;
  const int off = static_cast<int>(a.points.size());
  m.points.insert(m.points.end(), b.points.begin(), b.points.end());
  for (TriangleFaceData t : b.faces) m.faces.push_back(MakeTriangle(t.v[0] + off, t.v[1] + off, t.v[2] + off));
  return m;
}

// A geodesic mesh built from the records with Initialize (elements and face connectivity; not
// reoriented, no normals). Null when an index is out of range.
inline std::unique_ptr<Orv::Orv_GeodesicMesh> BuildMesh(MeshRecords m) {
  std::unique_ptr<Orv::Orv_GeodesicMesh> mesh(new Orv::Orv_GeodesicMesh());
  if (!mesh->Initialize(m.points, m.faces)) return nullptr;
  return mesh;
}

}  // namespace orvtest
