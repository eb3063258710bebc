// Helpers of the Tovik end-to-end tests: labelled volumes written as Analyze pairs (the
// 348-byte header laid out here, independently of the program's writer), the polygon
// object file read back into records, and geometric and topological checks of a surface.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Orv_MeshRecords.h"

namespace toviktest {

// A labelled volume: values[x + X (y + Y z)].
struct LabelVolume {
  int X = 0, Y = 0, Z = 0;
  float sx = 1.0f, sy = 1.0f, sz = 1.0f;
  std::vector<float> values;

  LabelVolume(int x, int y, int z)
      : X(x), Y(y), Z(z), values(static_cast<size_t>(x) * y * z, 0.0f) {}
  float& at(int x, int y, int z) {
    return values[static_cast<size_t>(x) + X * (y + static_cast<size_t>(Y) * z)];
  }
  float at(int x, int y, int z) const {
    return values[static_cast<size_t>(x) + X * (y + static_cast<size_t>(Y) * z)];
  }
  bool inGrid(int x, int y, int z) const {
    return x >= 0 && y >= 0 && z >= 0 && x < X && y < Y && z < Z;
  }
  void Paint(const std::function<bool(int, int, int)>& pred, float label) {
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x)
          if (pred(x, y, z)) at(x, y, z) = label;
  }
  size_t Count(float label) const {
    size_t n = 0;
    for (float v : values) n += v == label ? 1 : 0;
    return n;
  }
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

template <typename T>
void Put(std::string& bytes, size_t offset, T value, bool bigEndian) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if (bigEndian) {
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  }
  std::memcpy(&bytes[offset], b, sizeof(T));
}

// Writes <name>.hdr and <name>.img. datatype 2 (u8), 4 (i16), 8 (i32) or 16 (float).
inline void WriteAnalyze(const std::string& name, const LabelVolume& v, short datatype = 2,
                         bool bigEndian = false) {
  std::string hdr(348, '\0');
  Put<int32_t>(hdr, 0, 348, bigEndian);
  hdr[38] = 'r';
  const short dims[5] = {4, static_cast<short>(v.X), static_cast<short>(v.Y),
                         static_cast<short>(v.Z), 1};
  for (int i = 0; i < 5; ++i) Put<int16_t>(hdr, 40 + 2 * i, dims[i], bigEndian);
  const short bits = datatype == 2 ? 8 : datatype == 4 ? 16 : 32;
  Put<int16_t>(hdr, 70, datatype, bigEndian);
  Put<int16_t>(hdr, 72, bits, bigEndian);
  const float pix[4] = {0.0f, v.sx, v.sy, v.sz};
  for (int i = 0; i < 4; ++i) Put<float>(hdr, 76 + 4 * i, pix[i], bigEndian);
  std::string img;
  const size_t n = v.values.size();
  img.assign(n * static_cast<size_t>(bits / 8), '\0');
  for (size_t i = 0; i < n; ++i) {
    const float f = v.values[i];
    switch (datatype) {
      case 2:
        img[i] = static_cast<char>(static_cast<unsigned char>(f));
        break;
      case 4:
        Put<int16_t>(img, 2 * i, static_cast<int16_t>(f), bigEndian);
        break;
      case 8:
        Put<int32_t>(img, 4 * i, static_cast<int32_t>(f), bigEndian);
        break;
      default:
        Put<float>(img, 4 * i, f, bigEndian);
        break;
    }
  }
  std::ofstream(name + ".hdr", std::ios::binary)
      .write(hdr.data(), static_cast<std::streamsize>(hdr.size()));
  std::ofstream(name + ".img", std::ios::binary)
      .write(img.data(), static_cast<std::streamsize>(img.size()));
}

// A polygon object file read back token by token (the layout the programs write).
struct Surface {
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  bool ok = false;
};

inline Surface ReadSurface(const std::string& path) {
  Surface s;
  std::ifstream in(path);
  char letter = 0;
  if (!(in >> letter) || letter != 'P') return s;
  float f;
  int a, b, nV;
  if (!(in >> f >> f >> f >> a >> b >> nV) || nV < 0) return s;
  s.points.resize(static_cast<size_t>(nV));
  for (auto& p : s.points)
    if (!(in >> p.p[0] >> p.p[1] >> p.p[2])) return s;
  for (int i = 0; i < nV; ++i)
    if (!(in >> f >> f >> f)) return s;
  int nF = 0;
  float flag = 0;
  if (!(in >> nF >> flag) || nF < 0) return s;
  const int colours = flag == 2.0f ? 4 * nV : 4;
  for (int i = 0; i < colours + nF; ++i)
    if (!(in >> f)) return s;
  s.faces.resize(static_cast<size_t>(nF));
  for (auto& t : s.faces)
    if (!(in >> t.v[0] >> t.v[1] >> t.v[2])) return s;
  for (const auto& t : s.faces)
    for (int k = 0; k < 3; ++k)
      if (t.v[k] < 0 || t.v[k] >= nV) return s;
  s.ok = true;
  return s;
}

inline uint64_t EdgeKey(int a, int b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Empty when the surface is closed, 2-manifold (every edge in exactly two faces, every
// vertex with one fan) and consistently oriented; otherwise names the first fault.
inline std::string CheckClosedManifold(const Surface& s) {
  std::unordered_map<uint64_t, int> next;  // directed edge a->b of face (a, b, c) -> c
  std::vector<int> facesAt(s.points.size(), 0);
  for (size_t f = 0; f < s.faces.size(); ++f) {
    const int* v = s.faces[f].v;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3], c = v[(k + 2) % 3];
      if (a == b) return "degenerate face " + std::to_string(f);
      if (!next.emplace(EdgeKey(a, b), c).second)
        return "directed edge used twice (non-manifold or inconsistent) at face " +
               std::to_string(f);
      ++facesAt[static_cast<size_t>(a)];
    }
  }
  for (const auto& e : next) {
    const int a = static_cast<int>(e.first >> 32), b = static_cast<int>(e.first & 0xffffffffu);
    if (next.find(EdgeKey(b, a)) == next.end())
      return "open or inconsistently oriented edge " + std::to_string(a) + "-" + std::to_string(b);
  }
  // One fan per vertex: walking around a from one outgoing edge visits all its faces.
  std::vector<int> firstOut(s.points.size(), -1);
  for (const auto& e : next) firstOut[e.first >> 32] = static_cast<int>(e.first & 0xffffffffu);
  for (size_t a = 0; a < s.points.size(); ++a) {
    if (facesAt[a] == 0) return "vertex " + std::to_string(a) + " in no face";
    int b = firstOut[a], steps = 0;
    do {
      b = next[EdgeKey(static_cast<int>(a), b)];
      ++steps;
    } while (b != firstOut[a] && steps <= facesAt[a]);
    if (steps != facesAt[a]) return "vertex " + std::to_string(a) + " has more than one fan";
  }
  return std::string();
}

inline int EulerCharacteristic(const Surface& s) {
  std::unordered_map<uint64_t, int> edges;
  for (const auto& t : s.faces)
    for (int k = 0; k < 3; ++k) {
      int a = t.v[k], b = t.v[(k + 1) % 3];
      if (a > b) std::swap(a, b);
      edges[EdgeKey(a, b)] = 1;
    }
  return static_cast<int>(s.points.size()) - static_cast<int>(edges.size()) +
         static_cast<int>(s.faces.size());
}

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

}  // namespace toviktest
