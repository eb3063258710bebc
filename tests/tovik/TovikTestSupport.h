// Helpers of the Tovik end-to-end tests: labelled volumes written as Analyze pairs (by the
// byte-exact fixture writer, independent of the program's writer), the polygon object file
// read back by the mesh library's checked reader, and geometric and topological checks of a
// surface.
#pragma once

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AnalyzeFixtures.h"
#include "CObjFileReader.h"
#include "Orv_MeshRecords.h"
#include "RecordInvariants.h"

namespace toviktest {

// A labelled volume (the Analyze fixtures' volume, x fastest) with the painting and counting
// the end-to-end tests use.
struct LabelVolume : orvtest::LabelVolume {
  LabelVolume(int x, int y, int z) : orvtest::LabelVolume(x, y, z) {}
  bool inGrid(int x, int y, int z) const {
    return x >= 0 && y >= 0 && z >= 0 && x < X && y < Y && z < Z;
  }
  void Paint(const std::function<bool(int, int, int)>& pred, float label) {
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x)
          if (pred(x, y, z)) at(x, y, z) = label;
  }
  size_t Count(float label) const { return CountEqual(label); }
};

// Digital ball: (x - c)^2 + (y - c)^2 + (z - c)^2 <= r^2 around (cx, cy, cz).
inline std::function<bool(int, int, int)> Ball(double cx, double cy, double cz, double r) {
  return [=](int x, int y, int z) {
    const double dx = x - cx, dy = y - cy, dz = z - cz;
    return dx * dx + dy * dy + dz * dz <= r * r;
  };
}

// Solid torus around the z axis through (cx, cy), centre plane z = cz.
inline std::function<bool(int, int, int)> Torus(double cx, double cy, double cz, double R,
                                                double r) {
  return [=](int x, int y, int z) {
    const double rho = std::hypot(x - cx, y - cy) - R;
    return rho * rho + (z - cz) * (z - cz) <= r * r;
  };
}

// Writes <name>.hdr and <name>.img. datatype 2 (u8), 4 (i16), 8 (i32) or 16 (float).
inline void WriteAnalyze(const std::string& name, const LabelVolume& v, short datatype = 2,
                         bool bigEndian = false) {
  orvtest::WriteAnalyzePair(name, v, datatype, bigEndian);
}

// A polygon object file read back by the mesh library's checked reader.
struct Surface {
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  bool ok = false;
  std::string error;  // the reader's message when !ok
};

inline Surface ReadSurface(const std::string& path) {
  Surface s;
  CObjFileReader reader;
  s.ok = reader.ReadChecked(path.c_str(), s.points, nullptr, s.faces, s.error);
  return s;
}

// Empty when the surface is closed, 2-manifold (every edge in exactly two faces, every
// vertex with one fan) and consistently oriented; otherwise names the first fault.
inline std::string CheckClosedManifold(const Surface& s) {
  return orvtest::CheckClosedOrientedManifold(s.points, s.faces);
}

inline int EulerCharacteristic(const Surface& s) { return orvtest::EulerCharacteristic(s.points, s.faces); }

struct Vec {
  double x, y, z;
};
inline Vec P(const Surface& s, int i) {
  const float* p = s.points[static_cast<size_t>(i)].p;
  return {p[0], p[1], p[2]};
}
inline Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline double SignedVolume(const Surface& s) {
  double v = 0.0;
  for (const auto& t : s.faces) v += Dot(P(s, t.v[0]), Cross(P(s, t.v[1]), P(s, t.v[2])));
  return v / 6.0;
}

inline double Area(const Surface& s) {
  double a = 0.0;
  for (const auto& t : s.faces) {
    const Vec n = Cross(Sub(P(s, t.v[1]), P(s, t.v[0])), Sub(P(s, t.v[2]), P(s, t.v[0])));
    a += 0.5 * std::sqrt(Dot(n, n));
  }
  return a;
}

// Centroid of the enclosed solid (volume-weighted over the tetrahedra to the origin).
inline Vec SolidCentroid(const Surface& s) {
  Vec c{0, 0, 0};
  double v = 0.0;
  for (const auto& t : s.faces) {
    const Vec a = P(s, t.v[0]), b = P(s, t.v[1]), d = P(s, t.v[2]);
    const double w = Dot(a, Cross(b, d)) / 6.0;
    c.x += w * (a.x + b.x + d.x) / 4.0;
    c.y += w * (a.y + b.y + d.y) / 4.0;
    c.z += w * (a.z + b.z + d.z) / 4.0;
    v += w;
  }
  return {c.x / v, c.y / v, c.z / v};
}

// For a voxel surface in image coordinates (voxel (i, j, k) centred at (i sx, j sy, k sz)):
// empty when every triangle has an object voxel just behind it and a background voxel just
// in front of it; `object(x, y, z)` tells which voxels are object (outside the grid: no).
inline std::string CheckFacesAwayFromObject(const Surface& s, double sx, double sy, double sz,
                                            const std::function<bool(int, int, int)>& object) {
  for (size_t f = 0; f < s.faces.size(); ++f) {
    const auto& t = s.faces[f];
    const Vec a = P(s, t.v[0]), b = P(s, t.v[1]), c = P(s, t.v[2]);
    Vec n = Cross(Sub(b, a), Sub(c, a));
    const double len = std::sqrt(Dot(n, n));
    n = {n.x / len, n.y / len, n.z / len};
    const Vec m{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    auto voxelAt = [&](double sign) {
      const int x = static_cast<int>(std::lround((m.x + sign * 0.25 * sx * n.x) / sx));
      const int y = static_cast<int>(std::lround((m.y + sign * 0.25 * sy * n.y) / sy));
      const int z = static_cast<int>(std::lround((m.z + sign * 0.25 * sz * n.z) / sz));
      return object(x, y, z);
    };
    if (!voxelAt(-1.0) || voxelAt(+1.0))
      return "face " + std::to_string(f) + " does not face away from the object";
  }
  return std::string();
}

// Lines of a text that start with `prefix`.
inline int CountLines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

// Tovik's arguments: input, the given settings in their places among the fixed ones, output,
// then `tail`.
inline std::vector<std::string> TextArgs(const std::string& in, const std::string& numEV,
                                         const std::string& threshold, const std::string& maxIter,
                                         const std::string& subPixel, const std::string& out,
                                         const std::vector<std::string>& tail = {}) {
  std::vector<std::string> a = {in, "1", "0", numEV, threshold, maxIter, subPixel, "1", out};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

}  // namespace toviktest
