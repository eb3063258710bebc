// Topology checks of a triangle surface given as flat point and triangle records (0-based
// point indices, as the readers and the voxel mesh builder produce them). Indices must lie in
// 0..points.size()-1.
//
//   EulerCharacteristic          V - E + F (V: all points; E: distinct undirected edges)
//   CheckClosedOrientedManifold  empty when every directed edge is used once and its reverse
//                                once (closed, consistently oriented, every edge in exactly
//                                two triangles), no triangle repeats a point, every point is
//                                in a triangle and every point's triangles form one fan;
//                                otherwise one line naming the first fault
//   TopologyOf                   counts, components, closedness and single fans, without
//                                regard to orientation
//
// Header-only; needs only the record types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Orv_MeshRecords.h"

namespace orvtest {

namespace record_detail {

// Key of the directed edge a -> b.
inline uint64_t DirectedKey(int a, int b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Key of the undirected edge {a, b}.
inline uint64_t UndirectedKey(int a, int b) { return a < b ? DirectedKey(a, b) : DirectedKey(b, a); }

inline std::size_t CountUndirectedEdges(const std::vector<TriangleFaceData>& faces) {
  std::unordered_set<uint64_t> edges;
  edges.reserve(faces.size() * 2);
  for (const auto& t : faces)
    for (int k = 0; k < 3; ++k) edges.insert(UndirectedKey(t.v[k], t.v[(k + 1) % 3]));
  return edges.size();
}

// The first point (in index order) that lies in a triangle but whose link (the edges opposite
// it in its triangles) is not one cycle through all its link points; -1 when there is none.
// On a closed surface that is the first point whose triangles do not form a single fan.
inline int FirstPointWithoutSingleFan(std::size_t nPoints, const std::vector<TriangleFaceData>& faces) {
  std::vector<std::vector<std::pair<int, int>>> link(nPoints);
  for (const auto& f : faces)
    for (int k = 0; k < 3; ++k)
      link[static_cast<std::size_t>(f.v[k])].push_back({f.v[(k + 1) % 3], f.v[(k + 2) % 3]});
  for (std::size_t v = 0; v < nPoints; ++v) {
    const auto& L = link[v];
    if (L.empty()) continue;
    std::map<int, std::vector<int>> adj;
    for (const auto& e : L) {
      adj[e.first].push_back(e.second);
      adj[e.second].push_back(e.first);
    }
    for (const auto& a : adj)
      if (a.second.size() != 2) return static_cast<int>(v);
    // Walk the cycle from one link point; it must visit them all.
    int start = adj.begin()->first, prev = -1, cur = start, steps = 0;
    do {
      const auto& nb = adj[cur];
      const int next = (nb[0] != prev) ? nb[0] : nb[1];
      prev = cur;
      cur = next;
      ++steps;
    } while (cur != start && steps <= static_cast<int>(adj.size()));
    if (steps != static_cast<int>(adj.size())) return static_cast<int>(v);
  }
  return -1;
}

}  // namespace record_detail

inline int EulerCharacteristic(const std::vector<PointCoordinateData>& points,
                               const std::vector<TriangleFaceData>& faces) {
  return static_cast<int>(points.size()) - static_cast<int>(record_detail::CountUndirectedEdges(faces)) +
         static_cast<int>(faces.size());
}

inline std::string CheckClosedOrientedManifold(const std::vector<PointCoordinateData>& points,
                                               const std::vector<TriangleFaceData>& faces) {
  using record_detail::DirectedKey;
  std::unordered_set<uint64_t> directed;
  directed.reserve(faces.size() * 3);
  std::vector<int> facesAt(points.size(), 0);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int* v = faces[f].v;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      if (a == b) return "degenerate face " + std::to_string(f);
      if (!directed.insert(DirectedKey(a, b)).second)
        return "directed edge used twice (non-manifold or inconsistent) at face " + std::to_string(f);
      ++facesAt[static_cast<std::size_t>(a)];
    }
  }
  for (const uint64_t e : directed) {
    const int a = static_cast<int>(e >> 32), b = static_cast<int>(e & 0xffffffffu);
    if (directed.find(DirectedKey(b, a)) == directed.end())
      return "open or inconsistently oriented edge " + std::to_string(a) + "-" + std::to_string(b);
  }
  for (std::size_t a = 0; a < points.size(); ++a)
    if (facesAt[a] == 0) return "vertex " + std::to_string(a) + " in no face";
  const int bad = record_detail::FirstPointWithoutSingleFan(points.size(), faces);
  if (bad >= 0) return "vertex " + std::to_string(bad) + " has more than one fan";
  return std::string();
}

// Topology of a triangle soup given as records.
struct SurfaceTopology {
  int vertices = 0;
  int edges = 0;
  int faces = 0;
  int components = 0;    // connected components of the faces (through shared vertices)
  bool closed = false;   // every edge lies on exactly two triangles
  bool manifold = false; // closed, and every vertex's triangles form a single fan
  int Euler() const { return vertices - edges + faces; }
};

inline SurfaceTopology TopologyOf(const std::vector<PointCoordinateData>& points,
                                  const std::vector<TriangleFaceData>& faces) {
  SurfaceTopology t;
  t.vertices = static_cast<int>(points.size());
  t.faces = static_cast<int>(faces.size());
  std::unordered_map<uint64_t, int> edgeCount;
  edgeCount.reserve(faces.size() * 2);
  for (const auto& f : faces)
    for (int k = 0; k < 3; ++k) ++edgeCount[record_detail::UndirectedKey(f.v[k], f.v[(k + 1) % 3])];
  t.edges = static_cast<int>(edgeCount.size());
  t.closed = !faces.empty();
  for (const auto& e : edgeCount)
    if (e.second != 2) t.closed = false;

  // Components by union-find over the vertices of each triangle.
  std::vector<int> parent(points.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
      int& p = parent[static_cast<std::size_t>(i)];
      p = parent[static_cast<std::size_t>(p)];
      i = p;
    }
    return i;
  };
  for (const auto& f : faces) {
    parent[static_cast<std::size_t>(find(f.v[1]))] = find(f.v[0]);
    parent[static_cast<std::size_t>(find(f.v[2]))] = find(f.v[0]);
  }
  std::unordered_set<int> roots;
  for (const auto& f : faces) roots.insert(find(f.v[0]));
  t.components = static_cast<int>(roots.size());

  t.manifold = t.closed && record_detail::FirstPointWithoutSingleFan(points.size(), faces) < 0;
  return t;
}

}  // namespace orvtest
