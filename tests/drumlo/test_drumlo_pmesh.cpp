// The collapse machinery in-process: target rule, costs and their ties, validation, limits,
// topology and geometry refusals, updates after a collapse and the replay operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include "drumlo_fixtures.h"
#include "pmesh.h"

using namespace drumlotest;

namespace {

Mesh FromSurface(const Surface& s) {
  Mesh m;
  std::istringstream in(ToPolyObj(s));
  EXPECT_TRUE(m.LoadMincObjFile(in, "fixture"));
  return m;
}

// The active part of a mesh, as the program writes it.
Surface Active(Mesh& m) {
  std::ostringstream out;
  EXPECT_TRUE(m.WriteMincObjFile(out));
  Surface s;
  EXPECT_TRUE(ParsePolyObj(out.str(), s));
  return s;
}

// A strip of two rows: every edge that the two-common-neighbour rule allows joins two
// boundary vertices across the strip, so collapsing it would pinch the surface.
Surface Strip(int n) {
  Surface s;
  for (int i = 0; i < n; ++i) s.pts.push_back({double(i), 0.0, 0.0});
  for (int i = 0; i < n; ++i) s.pts.push_back({double(i), 0.5, 0.1 * i * i});
  for (int i = 0; i + 1 < n; ++i) {
    int b0 = i, b1 = i + 1, t0 = n + i, t1 = n + i + 1;
    s.tris.push_back({t0, b0, b1});
    s.tris.push_back({t0, b1, t1});
  }
  return s;
}

// A lumpy torus placed far from the origin (image coordinates), no exact cost ties.
Surface LumpyTorus(P3 centre) {
  Surface s = Torus(30, 14, 30.0, 9.0, centre);
  for (size_t i = 0; i < s.pts.size(); ++i) s.pts[i].z += 0.7 * std::sin(0.37 * double(i));
  return s;
}

const PMesh::EdgeCost kAllMethods[] = {PMesh::SHORTEST_EDGE, PMesh::MELAX, PMesh::QUADRIC,
                                       PMesh::QUADRIC_AREA_WEIGHTED};

}  // namespace

TEST(DrumloPMesh, TargetRule) {
  struct Case {
    int nActive;
    double ratio;
    bool ok;
    int target;
  };
  // Below 1 a fraction (the single-precision product, truncated, never all triangles), 1 or
  // more a count (truncated) up to INT_MAX.
  const Case cases[] = {
      {1000, 0.5, true, 500},    {1000, 250.0, true, 250},   {1000, 1.0, true, 1},
      {1000, 0.0, true, 0},      {1000, -0.5, true, -500},   {1000, 0.999, true, 999},
      {2390, 0.6, true, 1434},   {2390, 0.1, true, 239},     {80, 0.6, true, 48},
      {1000, 0.99999999, true, 999}, {2390, 0.99999999, true, 2389},
      {1000, 0.9999999999999999, true, 999}, {0, 0.99999999, true, 0},
      {1000, 250.9, true, 250},  {1000, 2147483520.0, true, 2147483520},
      {1000, 2147483647.0, true, 2147483647}, {1000, 2147483647.5, true, 2147483647},
      {1000, 2147483648.0, false, 0}, {1000, 3e9, false, 0}, {1000, -3e9, false, 0},
      {1000, NAN, false, 0},     {1000, INFINITY, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    int t = 12345;
    EXPECT_EQ(PMesh::targetTriangleCount(c.nActive, c.ratio, t), c.ok);
    if (c.ok) {
      EXPECT_EQ(t, c.target);
    }
  }
}

TEST(DrumloPMesh, StopsAtTheTargetAndMovesToTheMidpoint) {
  Mesh src = FromSurface(Icosphere(2));
  for (PMesh::EdgeCost ec : kAllMethods) {
    SCOPED_TRACE(ec);
    PMesh none(&src, ec, 320.0f);
    EXPECT_TRUE(none._edgeCollList.empty());
    EXPECT_EQ(none._workMesh.getNumTriangles(), 320);

    PMesh one(&src, ec, 319.0f);
    ASSERT_EQ(one._edgeCollList.size(), 1u);
    EXPECT_EQ(one._workMesh.getNumTriangles(), 318);
    EXPECT_EQ(one._numTrisNow, 318);
    const EdgeCollapse& r = one._edgeCollList[0];
    EXPECT_EQ(r._trisRemoved.size(), 2u);
    Vec3 mid = (src.getVertex(r._vc).getXYZ() + src.getVertex(r._vn).getXYZ()) / 2.0f;
    EXPECT_EQ(one._workMesh.getVertex(r._vn).getXYZ(), mid);
    const auto& w = one._workMesh.getVertex(r._vn).getDecimationNbrVerts();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0]._vertIndex, r._vn);
    EXPECT_EQ(w[1]._vertIndex, r._vc);
    EXPECT_EQ(w[0]._weight, 0.5);
    EXPECT_EQ(w[1]._weight, 0.5);
  }
}

TEST(DrumloPMesh, RefusesCollapsesThatBreakTheManifold) {
  struct Case {
    const char* name;
    Surface s;
  };
  const Case cases[] = {{"tetrahedron", Tetrahedron()}, {"strip", Strip(8)}};
  for (const Case& c : cases) {
    Mesh src = FromSurface(c.s);
    TopologyReport before = Topology(c.s);
    for (PMesh::EdgeCost ec : kAllMethods) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(ec));
      PMesh pm(&src, ec, 0.0f);
      TopologyReport after = Topology(Active(pm._workMesh));
      EXPECT_TRUE(after.manifold);
      EXPECT_EQ(after.euler(), before.euler());
      EXPECT_EQ(pm._numTrisNow, pm._workMesh.getNumTriangles());
      // Melax takes boundary edges too (a strip may shrink to one triangle); the other
      // methods need two common neighbours, which here only the pinching edges have.
      if (ec != PMesh::MELAX || std::string(c.name) == "tetrahedron") {
        EXPECT_TRUE(pm._edgeCollList.empty());
        EXPECT_EQ(after.F, before.F);
      }
    }
  }
  // The strip's rungs do pass the two-common-neighbour rule: the refusal is the link test.
  Mesh strip = FromSurface(Strip(8));
  PMesh probe(&strip, PMesh::SHORTEST_EDGE, 1e6f);
  vertex v = probe._workMesh.getVertex(9);
  probe.shortEdgeCollapseCost(probe._workMesh, v);
  EXPECT_EQ(v.minCostEdgeVert(), 1);
  EdgeCollapse ec;
  ec._vc = 9;
  ec._vn = 1;
  EXPECT_TRUE(probe.testBadTopology(ec, probe._workMesh));
}

TEST(DrumloPMesh, RefusesFlipsAndZeroAreaTriangles) {
  // Planar fan around c = 0; collapsing c into n0 = 1 moves n0 to (2, 0, 0).
  Surface fan;
  fan.pts = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {-2, -2, 0}, {0, -0.2, 0}};
  fan.tris = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
  // The same fan with the lower ring vertex moved so that no triangle flips.
  Surface fine = fan;
  fine.pts[3] = {-2, 0.5, 0};
  fine.pts[4] = {1, -2, 0};
  // A surviving triangle whose corner lands exactly on its other corner: a zero-length edge.
  Surface pinch;
  pinch.pts = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  pinch.tris = {{0, 2, 3}, {0, 1, 4}};
  struct Case {
    const char* name;
    Surface s;
    bool bad;
  };
  const Case cases[] = {{"flip", fan, true}, {"fine", fine, false}, {"zero_length_edge", pinch, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m = FromSurface(c.s);
    PMesh pm(&m, PMesh::SHORTEST_EDGE, 1e6f);  // no collapse: the limits below are ours
    pm._minAngle = 0.0f;
    pm._maxEdgeLen = 1e30f;
    EdgeCollapse ec;
    ec._vc = 0;
    ec._vn = 1;
    vertex vc = pm._workMesh.getVertex(0);
    EXPECT_EQ(pm.testBadTriangle(ec, vc, pm._workMesh), c.bad);
  }
}

TEST(DrumloCosts, CandidatesTiesAndFlatRegions) {
  // Icosahedron: every edge has the same length and two common neighbours; the lowest
  // index wins the tie.
  Mesh ico = FromSurface(Icosphere(0));
  PMesh pm(&ico, PMesh::SHORTEST_EDGE, 1e6f);
  vertex v0 = pm._workMesh.getVertex(0);
  EXPECT_FLOAT_EQ(static_cast<float>(pm.shortEdgeCollapseCost(pm._workMesh, v0)),
                  (pm._workMesh.getVertex(0).getXYZ() - pm._workMesh.getVertex(1).getXYZ()).length());
  EXPECT_EQ(v0.minCostEdgeVert(), 1);
  // A vertex without neighbours has no candidate.
  Surface lone = Icosphere(0);
  lone.pts.push_back({5, 5, 5});
  Mesh lm = FromSurface(lone);
  PMesh lp(&lm, PMesh::QUADRIC, 1e6f);
  vertex last = lp._workMesh.getVertex(12);
  EXPECT_EQ(lp.quadricCollapseCost(lp._workMesh, last), std::numeric_limits<double>::infinity());
  EXPECT_EQ(last.getCost(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(last.minCostEdgeVert(), -1);

  // Flat interior: quadric cost 0, also on a tilted plane far from the origin (where single
  // precision products would leave an error of order 0.1).
  struct Case {
    const char* name;
    P3 offset;
  };
  for (const Case& c : {Case{"origin", {0, 0, 0}}, Case{"far", {1000, 1000, 1000}}}) {
    SCOPED_TRACE(c.name);
    Surface g = Grid(8, 0.5);
    for (P3& p : g.pts) p = {c.offset.x + p.x, c.offset.y + p.y, c.offset.z + 0.3 * p.x + 0.2 * p.y};
    Mesh gm = FromSurface(g);
    for (PMesh::EdgeCost ec : {PMesh::QUADRIC, PMesh::QUADRIC_AREA_WEIGHTED}) {
      PMesh gp(&gm, ec, 1e6f);
      vertex inner = gp._workMesh.getVertex(3 * 8 + 3);
      double cost = gp.quadricCollapseCost(gp._workMesh, inner);
      EXPECT_GE(inner.minCostEdgeVert(), 0);
      EXPECT_LT(std::fabs(cost), 1e-6) << cost;
    }
  }
}

TEST(DrumloCosts, BorderPenalties) {
  const int n = 5;
  Mesh closed = FromSurface(Icosphere(1));
  std::set<border> none;
  for (int i = 0; i < closed.getNumVerts(); ++i) closed.getVertex(i).getAllBorderEdges(none, closed);
  EXPECT_TRUE(none.empty());

  Mesh g = FromSurface(Grid(n, 1.0));
  std::set<border> borders;
  for (int i = 0; i < g.getNumVerts(); ++i) g.getVertex(i).getAllBorderEdges(borders, g);
  EXPECT_EQ(borders.size(), size_t(4 * (n - 1)));
  // Vertex 2 lies on the y = 0 side with two boundary edges along x: each adds
  // 1000 q q^T with q = (0, +-1, 0, 0) to the plane quadric, once.
  PMesh pm(&g, PMesh::QUADRIC, 1e6f);
  double Q[4][4];
  pm._workMesh.getVertex(2).getQuadric(Q);
  vertex plain = pm._workMesh.getVertex(2);
  plain.calcQuadric(pm._workMesh, false);
  double P[4][4];
  plain.getQuadric(P);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(Q[i][j] - P[i][j], (i == 1 && j == 1) ? 2000.0 : 0.0, 1e-9) << i << j;
}

TEST(DrumloPMesh, NormalsStayFreshAndTheMelaxMethodRuns) {
  Mesh src = FromSurface(Torus(24, 12, 3.0, 1.0));
  for (PMesh::EdgeCost ec : kAllMethods) {
    SCOPED_TRACE(ec);
    PMesh pm(&src, ec, 0.2f);
    Mesh& m = pm._workMesh;
    EXPECT_LE(m.getNumTriangles(), 115) << pm.getEdgeCostDesc();  // 576 * 0.2
    EXPECT_GE(m.getNumTriangles(), 114) << pm.getEdgeCostDesc();
    for (int t = 0; t < m.getNumTriSlots(); ++t) {
      if (!m.getTri(t).isActive()) continue;
      triangle fresh(m.getTri(t));  // the copy recomputes the normal from the positions
      EXPECT_EQ(fresh.getNormalVec3(), m.getTri(t).getNormalVec3()) << "triangle " << t;
    }
    TopologyReport r = Topology(Active(m));
    EXPECT_TRUE(r.closed && r.manifold);
    EXPECT_EQ(r.euler(), 0);
  }
}

TEST(DrumloPMesh, ReplayUndoesAndRedoesEveryRecord) {
  Surface s = Icosphere(2);
  Mesh src = FromSurface(s);
  PMesh pm(&src, PMesh::QUADRIC, 0.1f);
  Mesh& m = pm._workMesh;
  ASSERT_FALSE(pm._edgeCollList.empty());
  std::vector<std::array<int, 3>> decimated;
  for (int t = 0; t < m.getNumTriSlots(); ++t) {
    int a, b, c;
    m.getTri(t).getVerts(a, b, c);
    decimated.push_back({a, b, c});
  }
  const int after = m.getNumTriangles();
  EXPECT_EQ(pm._numTrisNow, after);
  EXPECT_FALSE(pm.collapseEdge());  // the position stands after the last record

  while (pm.splitVertex()) {
  }
  EXPECT_EQ(m.getNumTriangles(), 320);
  EXPECT_EQ(pm._numTrisNow, 320);
  for (int t = 0; t < m.getNumTriSlots(); ++t) {
    int a, b, c;
    m.getTri(t).getVerts(a, b, c);
    EXPECT_EQ((std::array<int, 3>{a, b, c}), s.tris[t]) << "triangle " << t;
  }
  TopologyReport full = Topology(Active(m));
  EXPECT_TRUE(full.closed && full.manifold);
  EXPECT_EQ(full.F, 320);

  while (pm.collapseEdge()) {
  }
  EXPECT_EQ(m.getNumTriangles(), after);
  for (int t = 0; t < m.getNumTriSlots(); ++t) {
    if (!m.getTri(t).isActive()) continue;
    int a, b, c;
    m.getTri(t).getVerts(a, b, c);
    EXPECT_EQ((std::array<int, 3>{a, b, c}), decimated[t]);
  }
}

TEST(DrumloPMesh, TriangleSoupsNeverTripTheChecks) {
  // Arbitrary triangles over a few points (repeated, duplicated, non-manifold, degenerate):
  // every method runs to the end and keeps its running count equal to the active triangles.
  unsigned state = 12345;
  auto next = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int seed = 0; seed < 60; ++seed) {
    Surface s;
    const unsigned nV = 4 + next(30);
    for (unsigned i = 0; i < nV; ++i)
      s.pts.push_back({double(next(3)), double(next(4)) * 0.5, next(2) ? 0.0 : next(100) * 0.01});
    const unsigned nF = 1 + next(80);
    for (unsigned i = 0; i < nF; ++i)
      s.tris.push_back({int(next(nV)), int(next(nV)), int(next(nV))});
    Mesh src = FromSurface(s);
    for (PMesh::EdgeCost ec : kAllMethods) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " method " + std::to_string(ec));
      PMesh pm(&src, ec, 0.0f);
      EXPECT_EQ(pm._numTrisNow, pm._workMesh.getNumTriangles());
      EXPECT_LE(pm._workMesh.getNumTriangles(), src.getNumTriangles());
    }
  }
}

// With every edge of the same length, the first queue element is vertex 0 (equal costs
// leave in insertion order) and it collapses into its lowest-index neighbour.
TEST(DrumloQueue, EqualCostsCollapseTheFirstInsertedVertexFirst) {
  Mesh ico = FromSurface(Icosphere(0));
  PMesh pm(&ico, PMesh::SHORTEST_EDGE, 18.0f);
  ASSERT_EQ(pm._edgeCollList.size(), 1u);
  EXPECT_EQ(pm._edgeCollList[0]._vc, 0);
  EXPECT_EQ(pm._edgeCollList[0]._vn, 1);
}

// The quadric cost of v is the smallest, over its candidates n, of (Q_v + Q_n) evaluated at
// n itself. On a closed surface n lies on all its own planes, so that is the sum over v's
// triangles of the squared distance of n to their planes (times the summed areas of v and n
// when area-weighted, the plane quadrics then weighted by area).
TEST(DrumloCosts, QuadricCostIsTheErrorAtTheTarget) {
  Surface s = LumpyTorus({100, 100, 100});
  Mesh m = FromSurface(s);
  for (PMesh::EdgeCost ec : {PMesh::QUADRIC, PMesh::QUADRIC_AREA_WEIGHTED}) {
    SCOPED_TRACE(ec);
    const bool weighted = ec == PMesh::QUADRIC_AREA_WEIGHTED;
    PMesh pm(&m, ec, 1e6f);  // quadrics built, no collapse
    std::vector<std::vector<int>> trisOf(s.pts.size());
    std::vector<double> areaOf(s.pts.size(), 0.0);
    for (size_t t = 0; t < s.tris.size(); ++t)
      for (int c : s.tris[t]) {
        trisOf[c].push_back(static_cast<int>(t));
        areaOf[c] += 0.5 * Len(Normal(s, s.tris[t]));
      }
    for (int v : {0, 17, 211, 419}) {
      SCOPED_TRACE(v);
      double best = 0;
      int bestN = -1;
      for (int n : pm._workMesh.getVertex(v).getVertNeighbors()) {
        double err = 0;
        for (int t : trisOf[v]) {
          P3 nrm = Normal(s, s.tris[t]);
          double l = Len(nrm);
          double d = Dot(nrm, Sub(s.pts[n], s.pts[s.tris[t][0]])) / l;
          err += (weighted ? 0.5 * l : 1.0) * d * d;
        }
        if (weighted) err *= areaOf[v] + areaOf[n];
        if (bestN < 0 || err < best) { best = err; bestN = n; }
      }
      vertex w = pm._workMesh.getVertex(v);
      double cost = pm.quadricCollapseCost(pm._workMesh, w);
      EXPECT_EQ(w.minCostEdgeVert(), bestN);
      EXPECT_NEAR(cost, best, 1e-4 * best + 1e-9);
    }
  }
}

// After decimation the neighbour and triangle sets of every vertex still in use are exactly
// the vertices it shares an active triangle with and the active triangles it is a corner of.
TEST(DrumloPMesh, CollapseUpdatesKeepTheNeighbourSetsExact) {
  Mesh m = FromSurface(LumpyTorus({0, 0, 0}));
  for (PMesh::EdgeCost ec : {PMesh::SHORTEST_EDGE, PMesh::QUADRIC, PMesh::QUADRIC_AREA_WEIGHTED}) {
    SCOPED_TRACE(ec);
    PMesh pm(&m, ec, 0.1f);
    Mesh& w = pm._workMesh;
    std::vector<std::set<int>> nbrs(static_cast<size_t>(w.getNumVerts())), tris(nbrs.size());
    for (int t = 0; t < w.getNumTriSlots(); ++t) {
      if (!w.getTri(t).isActive()) continue;
      int c[3];
      w.getTri(t).getVerts(c[0], c[1], c[2]);
      for (int k = 0; k < 3; ++k) {
        tris[c[k]].insert(t);
        nbrs[c[k]].insert(c[(k + 1) % 3]);
        nbrs[c[k]].insert(c[(k + 2) % 3]);
      }
    }
    for (int v = 0; v < w.getNumVerts(); ++v) {
      if (tris[v].empty()) continue;
      const vertex& x = w.getVertex(v);
      EXPECT_EQ(std::set<int>(x.getVertNeighbors().begin(), x.getVertNeighbors().end()), nbrs[v]) << v;
      EXPECT_EQ(std::set<int>(x.getTriNeighbors().begin(), x.getTriNeighbors().end()), tris[v]) << v;
    }
  }
}

// The edge-length limit rejects only lengths strictly above it, and with a minimum angle of
// 0 no corner is rejected.
TEST(DrumloPMesh, EdgeLengthLimitIsStrictAndZeroAngleRejectsNoCorner) {
  Surface fan;  // planar fan around 0; collapsing 0 into 1 moves 1 to (2, 0, 0)
  fan.pts = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {-2, 0.5, 0}, {1, -2, 0}};
  fan.tris = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
  Mesh m = FromSurface(fan);
  PMesh pm(&m, PMesh::SHORTEST_EDGE, 1e6f);
  EdgeCollapse ec;
  ec._vc = 0;
  ec._vn = 1;
  vertex vc = pm._workMesh.getVertex(0);
  // Longest surviving edge after the move, in single precision as the test measures it.
  const Vec3 mid(2, 0, 0);
  float longest = 0;
  for (const Tri& t : {Tri{0, 2, 3}, Tri{0, 3, 4}})
    for (int k = 0; k < 3; ++k) {
      auto at = [&](int i) { return i == 0 ? mid : pm._workMesh.getVertex(i).getXYZ(); };
      longest = std::max(longest, (at(t[(k + 1) % 3]) - at(t[k])).length());
    }
  struct Case {
    float maxLen;
    bool bad;
  };
  for (const Case& c : {Case{longest, false}, Case{std::nextafter(longest, 0.0f), true}}) {
    SCOPED_TRACE(c.maxLen);
    pm._minAngle = 0.0f;
    pm._maxEdgeLen = c.maxLen;
    EXPECT_EQ(pm.testBadTriangle(ec, vc, pm._workMesh), c.bad);
  }
}
