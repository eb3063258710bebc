// Small surfaces for the decimation tests, the polygon object text they are stored in, an
// independent parser of that text and checks of topology and orientation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace drumlotest {

struct P3 {
  double x, y, z;
};
using Tri = std::array<int, 3>;

struct Surface {
  std::vector<P3> pts;
  std::vector<Tri> tris;
  std::vector<P3> normals;  // as read from a file (may be empty)
};

inline P3 Sub(const P3& a, const P3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P3 Cross(const P3& a, const P3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Len(const P3& a) { return std::sqrt(Dot(a, a)); }

// Unit icosphere with 10*4^level+2 vertices, outward-facing triangles.
inline Surface Icosphere(int level, double radius = 1.0, P3 centre = {0, 0, 0}) {
  Surface s;
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<P3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                       {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<Tri> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                        {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                        {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                        {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  auto norm = [](P3 p) { double l = Len(p); return P3{p.x / l, p.y / l, p.z / l}; };
  for (auto& p : v) p = norm(p);
  for (int l = 0; l < level; ++l) {
    std::map<std::pair<int, int>, int> mids;
    auto mid = [&](int a, int b) {
      auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      P3 m = norm({(v[a].x + v[b].x) / 2, (v[a].y + v[b].y) / 2, (v[a].z + v[b].z) / 2});
      v.push_back(m);
      return mids[key] = static_cast<int>(v.size()) - 1;
    };
    std::vector<Tri> g;
    for (const Tri& tr : f) {
      int a = mid(tr[0], tr[1]), b = mid(tr[1], tr[2]), c = mid(tr[2], tr[0]);
      g.push_back({tr[0], a, c});
      g.push_back({tr[1], b, a});
      g.push_back({tr[2], c, b});
      g.push_back({a, b, c});
    }
    f = g;
  }
  for (auto& p : v) s.pts.push_back({centre.x + radius * p.x, centre.y + radius * p.y, centre.z + radius * p.z});
  s.tris = f;
  return s;
}

// Torus around the z axis: nu segments around the axis, nv around the tube (outward normals).
inline Surface Torus(int nu, int nv, double R, double r, P3 centre = {0, 0, 0}) {
  Surface s;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      double u = 2 * pi * i / nu, w = 2 * pi * j / nv;
      s.pts.push_back({centre.x + (R + r * std::cos(w)) * std::cos(u),
                       centre.y + (R + r * std::cos(w)) * std::sin(u), centre.z + r * std::sin(w)});
    }
  auto id = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      s.tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return s;
}

// Open n x n grid in the z = 0 plane with a gentle bump, spacing h, normals towards +z.
inline Surface Grid(int n, double h = 1.0, double bump = 0.0) {
  Surface s;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double x = i * h, y = j * h;
      double c = (n - 1) * h / 2;
      double z = bump * std::exp(-((x - c) * (x - c) + (y - c) * (y - c)) / (c * c));
      s.pts.push_back({x, y, z});
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      if ((i + j) % 2 == 0) {
        s.tris.push_back({a, b, d});
        s.tris.push_back({a, d, c});
      } else {
        s.tris.push_back({a, b, c});
        s.tris.push_back({b, d, c});
      }
    }
  return s;
}

inline Surface Tetrahedron() {
  Surface s;
  s.pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  s.tris = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return s;
}

// The surface in the polygon object layout (zero normals, colour flag 2).
inline std::string ToPolyObj(const Surface& s) {
  std::ostringstream o;
  o.precision(9);
  o << "P  0.3 0.7 0.5 100 1 " << s.pts.size() << " \n";
  for (const P3& p : s.pts) o << p.x << " " << p.y << " " << p.z << " \n";
  for (size_t i = 0; i < s.pts.size(); ++i) o << "0 0 1 \n";
  o << "\n" << s.tris.size() << " \n2 ";
  for (size_t i = 0; i < s.pts.size(); ++i) o << " 0.7 0.6 0.3 1 \n";
  o << "\n";
  for (size_t i = 1; i <= s.tris.size(); ++i) o << 3 * i << (i % 8 == 0 ? " \n" : " ");
  o << "\n";
  int k = 0;
  for (const Tri& t : s.tris)
    for (int c : t) o << c << (++k % 8 == 0 ? " \n" : " ");
  o << "\n";
  return o.str();
}

// Independent parser of the polygon object layout; false on any malformed content.
inline bool ParsePolyObj(const std::string& text, Surface& s) {
  std::istringstream in(text);
  char c;
  if (!(in >> c) || c != 'P') return false;
  double d;
  long nV, nF;
  for (int i = 0; i < 5; ++i)
    if (!(in >> d)) return false;
  if (!(in >> nV) || nV < 0) return false;
  s.pts.assign(static_cast<size_t>(nV), P3{});
  s.normals.assign(static_cast<size_t>(nV), P3{});
  for (auto& p : s.pts)
    if (!(in >> p.x >> p.y >> p.z)) return false;
  for (auto& p : s.normals)
    if (!(in >> p.x >> p.y >> p.z)) return false;
  if (!(in >> nF) || nF < 0) return false;
  double flag;
  if (!(in >> flag)) return false;
  for (long i = 0; i < (flag == 2 ? 4 * nV : 4); ++i)
    if (!(in >> d)) return false;
  for (long i = 0; i < nF; ++i)
    if (!(in >> d)) return false;
  s.tris.assign(static_cast<size_t>(nF), Tri{});
  for (auto& t : s.tris)
    if (!(in >> t[0] >> t[1] >> t[2])) return false;
  for (auto& t : s.tris)
    for (int k : t)
      if (k < 0 || k >= nV) return false;
  return true;
}

struct TopologyReport {
  bool manifold = true;     // every edge on 1 or 2 triangles, consistently oriented, no pinched vertex
  bool closed = true;       // every edge on exactly 2 triangles
  bool usesAllPoints = true;
  long V = 0, E = 0, F = 0;
  long euler() const { return V - E + F; }
};

inline TopologyReport Topology(const Surface& s) {
  TopologyReport r;
  r.V = static_cast<long>(s.pts.size());
  r.F = static_cast<long>(s.tris.size());
  std::map<std::pair<int, int>, int> directed;
  std::map<std::pair<int, int>, int> undirected;
  std::vector<int> used(s.pts.size(), 0);
  for (const Tri& t : s.tris) {
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) r.manifold = false;
    for (int k = 0; k < 3; ++k) {
      int a = t[k], b = t[(k + 1) % 3];
      used[static_cast<size_t>(a)] = 1;
      if (++directed[{a, b}] > 1) r.manifold = false;
      ++undirected[{std::min(a, b), std::max(a, b)}];
    }
  }
  for (int u : used)
    if (!u) r.usesAllPoints = false;
  r.E = static_cast<long>(undirected.size());
  for (const auto& e : undirected) {
    if (e.second > 2) r.manifold = false;
    if (e.second != 2) r.closed = false;
  }
  // Every vertex's triangles must form one fan (a single cycle or path of corners).
  std::vector<std::vector<std::pair<int, int>>> fan(s.pts.size());
  for (const Tri& t : s.tris)
    for (int k = 0; k < 3; ++k) fan[static_cast<size_t>(t[k])].push_back({t[(k + 1) % 3], t[(k + 2) % 3]});
  for (auto& f : fan) {
    if (f.empty()) continue;
    // Walk from an edge start that is nobody's end (open fan) or any (closed fan).
    std::map<int, int> next;
    std::set<int> ends;
    for (auto& e : f) { next[e.first] = e.second; ends.insert(e.second); }
    int start = f[0].first;
    for (auto& e : f)
      if (!ends.count(e.first)) { start = e.first; break; }
    size_t steps = 0;
    int cur = start;
    while (next.count(cur) && steps <= f.size()) {
      cur = next[cur];
      ++steps;
      if (cur == start) break;
    }
    if (steps != f.size()) r.manifold = false;
  }
  return r;
}

// Smallest |cos| margin: largest absolute corner cosine and longest edge over all triangles.
inline void AngleAndLength(const Surface& s, double& maxAbsCos, double& maxLen) {
  maxAbsCos = 0;
  maxLen = 0;
  for (const Tri& t : s.tris)
    for (int k = 0; k < 3; ++k) {
      P3 a = s.pts[t[k]], b = s.pts[t[(k + 1) % 3]], c = s.pts[t[(k + 2) % 3]];
      P3 e1 = Sub(b, a), e2 = Sub(c, a);
      maxLen = std::max(maxLen, Len(e1));
      double l = Len(e1) * Len(e2);
      if (l > 0) maxAbsCos = std::max(maxAbsCos, std::fabs(Dot(e1, e2)) / l);
    }
}

inline P3 Normal(const Surface& s, const Tri& t) {
  return Cross(Sub(s.pts[t[1]], s.pts[t[0]]), Sub(s.pts[t[2]], s.pts[t[1]]));
}
inline P3 Centroid(const Surface& s, const Tri& t) {
  const P3 &a = s.pts[t[0]], &b = s.pts[t[1]], &c = s.pts[t[2]];
  return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// The smallest dot product of the unit normals of two triangles sharing an edge (1 when no
// edge is shared by exactly two triangles); -1 means one triangle lies folded onto the other.
inline double MinDihedralCosine(const Surface& s) {
  std::map<std::pair<int, int>, std::vector<int>> edgeTris;
  for (size_t f = 0; f < s.tris.size(); ++f)
    for (int k = 0; k < 3; ++k) {
      int a = s.tris[f][k], b = s.tris[f][(k + 1) % 3];
      edgeTris[{std::min(a, b), std::max(a, b)}].push_back(static_cast<int>(f));
    }
  auto unit = [&](int f) {
    P3 n = Normal(s, s.tris[static_cast<size_t>(f)]);
    double l = Len(n);
    return l > 0 ? P3{n.x / l, n.y / l, n.z / l} : n;
  };
  double worst = 1.0;
  for (const auto& [edge, tris] : edgeTris)
    if (tris.size() == 2) worst = std::min(worst, Dot(unit(tris[0]), unit(tris[1])));
  return worst;
}

}  // namespace drumlotest
