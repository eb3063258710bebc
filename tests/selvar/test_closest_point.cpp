// Point-to-triangle distance in N dimensions and the closest-point search between surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ClosestPoint2Triangle.h"
#include "MeshALBEigenOptimization.h"
#include "SelvarFixtures.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_Vector3D;
using Orv::Orv_VectorND;
using selvartest::Table;

namespace {

Orv_VectorND Vec(const std::vector<double>& x) {
  Orv_VectorND v(static_cast<unsigned>(x.size()));
  for (unsigned i = 0; i < x.size(); ++i) v.SetData(i, x[i]);
  return v;
}

// Squared distance, with no root taken, to match what the solver returns. The loop runs over the
// length of `a`, so `b` must be at least as long.
double Dist2(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t i = 0; i < a.size(); ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

std::vector<double> Lerp(const std::vector<double>& a, const std::vector<double>& b, double u) {
  std::vector<double> r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] + u * (b[i] - a[i]);
  return r;
}

// Projects p onto the line through a and b, then clamps the parameter to the segment. For p = (2,
// 1), a = (1, 0), b = (3, 0): num = 2, den = 4, u = 0.5, the nearest point is (2, 0) and the
// result is 1.
double SegmentDist2(const std::vector<double>& p, const std::vector<double>& a, const std::vector<double>& b) {
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < p.size(); ++i) {
    num += (p[i] - a[i]) * (b[i] - a[i]);
    den += (b[i] - a[i]) * (b[i] - a[i]);
  }
  // Equal end points give den = 0. Taking u = 0 then measures the distance to that single point
  // instead of dividing by zero.
  double u = den > 0.0 ? num / den : 0.0;
  u = std::min(1.0, std::max(0.0, u));
  return Dist2(p, Lerp(a, b, u));
}

// Independent reference: the interior projection when it falls inside, else the nearest edge.
double ReferenceDist2(const std::vector<double>& v0, const std::vector<double>& v1, const std::vector<double>& v2,
                      const std::vector<double>& p) {
  // The edges alone give the answer when the projection falls outside the triangle or the triangle
  // has no area, so they are the starting value.
  double best = std::min({SegmentDist2(p, v0, v1), SegmentDist2(p, v0, v2), SegmentDist2(p, v1, v2)});
  double a00 = 0, a01 = 0, a11 = 0, r0 = 0, r1 = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double e0 = v1[i] - v0[i], e1 = v2[i] - v0[i], d = p[i] - v0[i];
    // Dot products of the two edges from v0 with each other and with p - v0. They are all that the
    // projection needs, which is why the same code serves any dimension.
    a00 += e0 * e0;
    a01 += e0 * e1;
    a11 += e1 * e1;
    r0 += d * e0;
    r1 += d * e1;
  }
  const double det = a00 * a11 - a01 * a01;
  // det is a00 * a11 times the squared sine of the angle at v0, so comparing it with a00 * a11
  // makes the test independent of the triangle's size. Collinear or equal corners fail it, and the
  // edge result stands.
  if (det > 1e-12 * a00 * a11) {
    // Cramer's rule for p - v0 = s * e0 + t * e1 in the least-squares sense. With the unit right
    // triangle and p = (0.25, 0.25, 0.5), s = t = 0.25 and the squared distance is 0.25.
    const double s = (a11 * r0 - a01 * r1) / det, t = (a00 * r1 - a01 * r0) / det;
    if (s >= 0 && t >= 0 && s + t <= 1) {
      std::vector<double> q(p.size());
      for (size_t i = 0; i < p.size(); ++i) q[i] = v0[i] + s * (v1[i] - v0[i]) + t * (v2[i] - v0[i]);
      best = std::min(best, Dist2(p, q));
    }
  }
  return best;
}

// The result's own consistency: weights in [0,1] summing to 1, closest = sum of weighted
// corners, distance = |closest - p|^2.
void ExpectConsistent(const std::vector<std::vector<double> >& V, const std::vector<double>& p,
                      const Orv_VectorND& closest, const Orv_Vector3D& b, double d) {
  // These checks show that the outputs agree with one another, not that the point is the nearest.
  // Callers compare the distance with a reference for that.
  EXPECT_NEAR(b[0] + b[1] + b[2], 1.0, 1e-12);
  for (int m = 0; m < 3; ++m) {
    EXPECT_GE(b[m], -1e-12);
    EXPECT_LE(b[m], 1.0 + 1e-12);
  }
  std::vector<double> c(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    c[i] = closest.GetData(static_cast<unsigned>(i));
    EXPECT_NEAR(c[i], b[0] * V[0][i] + b[1] * V[1][i] + b[2] * V[2][i], 1e-9);
  }
  EXPECT_NEAR(d, Dist2(c, p), 1e-9 * (1.0 + d));
}

}  // namespace

TEST(ClosestPoint2Triangle, MatchesReferenceInSeveralDimensions) {
  // The fixed seed repeats the same sequence on each run, so a reported dimension and trial number
  // can be reproduced.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  ClosestPoint2Triangle solver;
  for (int dim : {2, 3, 5, 12}) {
    for (int trial = 0; trial < 400; ++trial) {
      SCOPED_TRACE(testing::Message() << "dim " << dim << " trial " << trial);
      std::vector<std::vector<double> > V(3, std::vector<double>(dim));
      std::vector<double> p(dim);
      // Each fourth trial scales the point by 5, which often puts it beyond an edge or corner,
      // where the result has to be clamped. The other trials draw the point from the same box as
      // the corners.
      const double spread = trial % 4 == 0 ? 5.0 : 1.0;  // some points far outside
      for (auto& v : V)
        for (double& x : v) x = U(gen);
      for (double& x : p) x = spread * U(gen);
      // `closest` is default-constructed here, so the solver has to give it its length before
      // ExpectConsistent reads it.
      Orv_VectorND v0 = Vec(V[0]), v1 = Vec(V[1]), v2 = Vec(V[2]), pp = Vec(p), closest;
      Orv_Vector3D b;
      const double d = solver.ComputeSolution(v0, v1, v2, pp, closest, b);
      EXPECT_NEAR(d, ReferenceDist2(V[0], V[1], V[2], p), 1e-9);
      ExpectConsistent(V, p, closest, b, d);
    }
  }
}

TEST(ClosestPoint2Triangle, NamedRegions) {
  ClosestPoint2Triangle solver;
  const std::vector<std::vector<double> > V = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Orv_VectorND v0 = Vec(V[0]), v1 = Vec(V[1]), v2 = Vec(V[2]), closest;
  Orv_Vector3D b;
  // Inside: the squared distance to the plane, weights strictly inside.
  Orv_VectorND inside = Vec({0.25, 0.25, 0.5});
  EXPECT_NEAR(solver.ComputeSolution(v0, v1, v2, inside, closest, b), 0.25, 1e-15);
  // Weights are in corner order: with s = t = 0.25 for V1 and V2, V0 gets 1 - 0.25 - 0.25 = 0.5.
  EXPECT_NEAR(b[0], 0.5, 1e-15);
  EXPECT_NEAR(b[1], 0.25, 1e-15);
  EXPECT_NEAR(b[2], 0.25, 1e-15);
  // Beyond corner V1.
  Orv_VectorND beyond = Vec({2.0, -0.5, 0.0});
  // The nearest point is V1 = (1, 0, 0), at squared distance 1 * 1 + 0.5 * 0.5 = 1.25. The weights
  // are compared exactly, because a result on a corner must have no rounding residue on the
  // others.
  EXPECT_NEAR(solver.ComputeSolution(v0, v1, v2, beyond, closest, b), 1.25, 1e-15);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(b[1], 1.0);
  EXPECT_EQ(b[2], 0.0);
  // A point on the triangle has distance exactly 0.
  Orv_VectorND on = Vec({0.5, 0.5, 0.0});
  // This point is the midpoint of the edge V1-V2, where s + t = 1, so it also tests the boundary
  // between the interior and edge cases.
  EXPECT_EQ(solver.ComputeSolution(v0, v1, v2, on, closest, b), 0.0);
}

TEST(ClosestPoint2Triangle, DegenerateTrianglesFallBackToEdges) {
  ClosestPoint2Triangle solver;
  struct Case {
    const char* name;
    std::vector<std::vector<double> > V;
    std::vector<double> p;
  };
  // Each triangle has zero area, by dimension, by collinear corners or by equal ones. In the
  // first, 1.7 lies beyond the corner at 1, giving 0.7 * 0.7 = 0.49; in the last, all edges shrink
  // to (1, 2), giving 1 + 4 = 5.
  const Case cases[] = {
      {"1-D embedding", {{0.0}, {1.0}, {0.4}}, {1.7}},
      {"1-D point inside", {{0.3}, {-1.0}, {2.0}}, {0.5}},
      {"collinear in 3-D", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0.5, 2.0, 0.0}},
      {"two equal corners", {{1, 0}, {1, 0}, {3, 0}}, {2.0, 1.0}},
      {"all corners equal", {{1, 2}, {1, 2}, {1, 2}}, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orv_VectorND v0 = Vec(c.V[0]), v1 = Vec(c.V[1]), v2 = Vec(c.V[2]), p = Vec(c.p), closest;
    Orv_Vector3D b;
    const double d = solver.ComputeSolution(v0, v1, v2, p, closest, b);
    ASSERT_TRUE(std::isfinite(d));
    // A triangle without area is the union of its edges, so the smallest edge distance is the full
    // answer and no interior case is needed.
    const double ref = std::min({SegmentDist2(c.p, c.V[0], c.V[1]), SegmentDist2(c.p, c.V[0], c.V[2]),
                                 SegmentDist2(c.p, c.V[1], c.V[2])});
    EXPECT_NEAR(d, ref, 1e-12);
    ExpectConsistent(c.V, c.p, closest, b, d);
  }
  // A corner that is not a number never yields a distance, let alone 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // p coincides with the valid corner v0, so ignoring the NaN corner would give exactly 0, which a
  // search would take for a perfect match.
  Orv_VectorND v0 = Vec({0, 0}), v1 = Vec({nan, 0}), v2 = Vec({0, 1}), p = Vec({0, 0}), closest;
  Orv_Vector3D b(0.25, 0.25, 0.5);
  EXPECT_TRUE(std::isnan(solver.ComputeSolution(v0, v1, v2, p, closest, b)));
  // b was preset to recognisable values; finding 0.5 still there shows that the failed call did
  // not overwrite this weight.
  EXPECT_EQ(b[2], 0.5);
}

namespace {

// Search fixture: the asymmetric ellipsoid as both meshes, with a coordinate embedding
// (rows 1..3 = x, y, z), so every vertex embedding is distinct and no triangle degenerate.
struct SearchFixture {
  std::unique_ptr<Orv_GeodesicMesh> from, to;
  // Declared before the tables and faceMap because members are initialised in declaration order
  // and those sizes are computed from nF and nT.
  int nF, nT;
  // Tables have k + 1 rows. Row 0 stays zero and the embedding uses rows 1 to k.
  Table fromEF, toEF, interp;
  // Starts at -7, which is no face number, so a vertex the search leaves out fails
  // ExpectValidMaps.
  std::vector<int> faceMap;
  // Starts empty; the search has to size it to one entry per vertex of `from`.
  std::vector<Orv_Vector3D> bary;
  SearchFixture(const orvtest::MeshRecords& a, const orvtest::MeshRecords& b, int k)
      : from(selvartest::Build(a)),
        to(selvartest::Build(b)),
        nF(static_cast<int>(a.points.size())),
        nT(static_cast<int>(b.points.size())),
        fromEF(k + 1, nF),
        toEF(k + 1, nT),
        interp(k + 1, nF),
        faceMap(nF, -7) {
    for (int i = 1; i <= k; ++i) {
      // Beyond three rows the coordinates repeat with a larger factor, through integer division:
      // row 4 is x * 2, row 6 is z * 2. The added rows stretch the embedding but keep distinct
      // points distinct.
      for (int v = 0; v < nF; ++v) fromEF.rows[i][v] = from->GetVertex(v)->GetPosition()[(i - 1) % 3] * (1.0 + (i - 1) / 3);
      for (int v = 0; v < nT; ++v) toEF.rows[i][v] = to->GetVertex(v)->GetPosition()[(i - 1) % 3] * (1.0 + (i - 1) / 3);
    }
  }
};

// Checks that the three outputs describe the same point: the face must exist, and the weights
// applied to its corners' embedding must reproduce the interpolated rows. It does not check that
// the chosen face is the nearest.
void ExpectValidMaps(SearchFixture& f, int k) {
  ASSERT_EQ(static_cast<int>(f.bary.size()), f.nF);
  for (int v = 0; v < f.nF; ++v) {
    ASSERT_GE(f.faceMap[v], 0);
    ASSERT_LT(f.faceMap[v], static_cast<int>(f.to->GetNbrFace()));
    const Orv_Vector3D& b = f.bary[v];
    EXPECT_NEAR(b[0] + b[1] + b[2], 1.0, 1e-12);
    Orv::Orv_Face* face = f.to->GetFace(f.faceMap[v]);
    for (int i = 1; i <= k; ++i) {
      double expect = 0.0;
      for (int m = 0; m < 3; ++m) {
        EXPECT_GE(b[m], -1e-12);
        // The corner's ID is the column in the table, so columns must follow the vertex numbering
        // of the mesh.
        expect += b[m] * f.toEF.rows[i][face->GetVertex(m)->GetID()];
      }
      ASSERT_TRUE(std::isfinite(f.interp.rows[i][v]));
      EXPECT_NEAR(f.interp.rows[i][v], expect, 1e-9);
    }
  }
}

// Every vertex maps onto a face holding itself, with weight 1 on itself.
void ExpectIdentity(SearchFixture& f) {
  for (int v = 0; v < f.nF; ++v) {
    Orv::Orv_Face* face = f.to->GetFace(f.faceMap[v]);
    int corner = -1;
    for (int m = 0; m < 3; ++m)
      if (static_cast<int>(face->GetVertex(m)->GetID()) == v) corner = m;
    ASSERT_GE(corner, 0) << "vertex " << v << " mapped to face " << f.faceMap[v];
    EXPECT_NEAR(f.bary[v][corner], 1.0, 1e-9) << "vertex " << v;
  }
}

}  // namespace

TEST(ClosestPointInEmbeddingSpace, IdenticalSurfacesMapOntoThemselves) {
  const int k = 3;
  SearchFixture f(selvartest::EllipsoidBump(3), selvartest::EllipsoidBump(3), k);
  std::vector<int> signs(k, 1);
  const double e = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(), f.toEF.ptr(),
                                                f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
  EXPECT_NEAR(e, 0.0, 1e-20);
  ExpectValidMaps(f, k);
  ExpectIdentity(f);

  // A sign bit 0 with the negated row is the same search.
  for (int v = 0; v < f.nF; ++v) f.fromEF.rows[2][v] = -f.fromEF.rows[2][v];
  // signs counts from 0 and the rows from 1, so signs[1] belongs to row 2, the one negated above.
  signs[1] = 0;
  // Copied before the call, which overwrites faceMap.
  std::vector<int> firstMap = f.faceMap;
  const double e2 = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(),
                                                 f.toEF.ptr(), f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
  // Negation is exact in floating point, so energy and faces must be identical, not merely close.
  EXPECT_EQ(e2, e);
  EXPECT_EQ(f.faceMap, firstMap);

  // The initialised form started from that map finds the same faces.
  const double e3 = ClosestPointInEmbeddingSpaceWithInitialization(f.from.get(), f.fromEF.ptr(), signs.data(),
                                                                   f.to.get(), f.toEF.ptr(), f.faceMap.data(),
                                                                   f.interp.ptr(), f.bary, k);
  EXPECT_NEAR(e3, 0.0, 1e-20);
  ExpectIdentity(f);
}

TEST(ClosestPointInEmbeddingSpace, DifferentResolutionsAndWrongSigns) {
  // Coarse onto fine: every image lies within the embedding of the fine surface, close to
  // the vertex itself; with one sign flipped the energy is far larger.
  const int k = 3;
  SearchFixture f(selvartest::EllipsoidBump(2), selvartest::EllipsoidBump(3), k);
  std::vector<int> signs(k, 1);
  const double e = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(), f.toEF.ptr(),
                                                f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
  ExpectValidMaps(f, k);
  EXPECT_LT(e, 1e-4);
  // Mirrors the x row of `from`. The ellipsoid with its bump has no such symmetry, so no good
  // match remains.
  signs[0] = 0;
  const double flipped = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(),
                                                      f.toEF.ptr(), f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
  // A wrong sign may only raise the energy; the map itself must still be well formed.
  ExpectValidMaps(f, k);
  EXPECT_GT(flipped, 1e3 * e);
}

TEST(ClosestPointInEmbeddingSpace, EveryComponentIsSeeded) {
  // Two disjoint copies: the second component is not reachable from vertex 0 by edges.
  orvtest::MeshRecords a = selvartest::EllipsoidBump(2);
  // The x extent of one copy stays within -1.25 to 1.25, since the bump adds at most 0.25, so a
  // shift of 5 keeps the copies apart. All embedded points remain distinct and the identity is the
  // only zero-energy map.
  orvtest::MeshRecords two = orvtest::Union(a, orvtest::Translated(a, 5.0, 0.0, 0.0));
  const int k = 3;
  SearchFixture f(two, two, k);
  std::vector<int> signs(k, 1);
  const double e = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(), f.toEF.ptr(),
                                                f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
  EXPECT_NEAR(e, 0.0, 1e-20);
  ExpectValidMaps(f, k);
  ExpectIdentity(f);
}

TEST(ClosestPointInEmbeddingSpace, OneEigenfunctionAndNaNEntries) {
  // k = 1: every embedded triangle is degenerate. Maps stay valid and finite.
  {
    // With one row the embedding is the x axis and each triangle becomes an interval. Many faces
    // can then hold the same value, so validity is checked and not identity.
    const int k = 1;
    SearchFixture f(selvartest::EllipsoidBump(2), selvartest::EllipsoidBump(3), k);
    std::vector<int> signs(k, 1);
    const double e = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(),
                                                  f.toEF.ptr(), f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
    EXPECT_TRUE(std::isfinite(e));
    EXPECT_LT(e, 1e-6);
    ExpectValidMaps(f, k);
    const double e2 = ClosestPointInEmbeddingSpaceWithInitialization(f.from.get(), f.fromEF.ptr(), signs.data(),
                                                                     f.to.get(), f.toEF.ptr(), f.faceMap.data(),
                                                                     f.interp.ptr(), f.bary, k);
    // Starting from a finished map, the search may keep or improve it but not make it worse; the
    // margin is for rounding.
    EXPECT_LE(e2, e + 1e-15);
    ExpectValidMaps(f, k);
  }
  // A to-vertex whose values are not numbers is never chosen; nothing becomes distance 0.
  {
    const int k = 3;
    SearchFixture f(selvartest::EllipsoidBump(2), selvartest::EllipsoidBump(2), k);
    const int bad = 17;
    for (int i = 1; i <= k; ++i) f.toEF.rows[i][bad] = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> signs(k, 1);
    const double e = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(),
                                                  f.toEF.ptr(), f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
    EXPECT_TRUE(std::isfinite(e));
    // Vertex 17 of `from` still has finite values but has lost its exact partner, so some distance
    // must remain. A total of 0 would mean that a NaN had been accepted as a match.
    EXPECT_GT(e, 0.0);
    ExpectValidMaps(f, k);
    for (int v = 0; v < f.nF; ++v) {
      Orv::Orv_Face* face = f.to->GetFace(f.faceMap[v]);
      // The vertex must not be a corner even with weight 0, because 0 times NaN is still NaN and
      // would spoil the interpolated rows.
      for (int m = 0; m < 3; ++m) EXPECT_NE(static_cast<int>(face->GetVertex(m)->GetID()), bad);
    }
  }
}

TEST(ClosestPointInEmbeddingSpace, InitialisedFormRecoversFromABadMap) {
  const int k = 3;
  SearchFixture f(selvartest::EllipsoidBump(2), selvartest::EllipsoidBump(2), k);
  std::vector<int> signs(k, 1);
  // Run only to fill faceMap with a good map, which is then damaged in two entries.
  ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(), f.toEF.ptr(), f.faceMap.data(),
                               f.interp.ptr(), f.bary, k, 3);
  f.faceMap[3] = -1;  // not a face
  // One entry lies below the valid range and one above it, so both bounds are exercised before the
  // number can be used as an index.
  f.faceMap[4] = static_cast<int>(f.to->GetNbrFace()) + 10;
  const double e = ClosestPointInEmbeddingSpaceWithInitialization(f.from.get(), f.fromEF.ptr(), signs.data(),
                                                                  f.to.get(), f.toEF.ptr(), f.faceMap.data(),
                                                                  f.interp.ptr(), f.bary, k);
  EXPECT_NEAR(e, 0.0, 1e-20);
  ExpectValidMaps(f, k);
  ExpectIdentity(f);
}

TEST(FindClosestPoint, NearestColumnIncludingRowZero) {
  Table A(3, 2), B(3, 3), C(3, 2);
  // Columns of B: (row1,row2) = (0,0), (1,1), (5,5); row 0 carries a tag.
  for (int j = 0; j < 3; ++j) {
    // The tag shows which column was copied and also that row 0 plays no part in the distance. If
    // it counted, against the zeros in row 0 of A, column 0 with the smallest tag would win both
    // times.
    B.rows[0][j] = 100.0 + j;
    B.rows[1][j] = B.rows[2][j] = (j == 2 ? 5.0 : j);
  }
  // Query (0.9, 1.2) has squared distance 0.05 to (1, 1) and 2.25 to (0, 0), so column 1 wins.
  // Query (4, 6) has 2 to (5, 5) and 34 to (1, 1), so column 2 wins.
  A.rows[1][0] = 0.9;
  A.rows[2][0] = 1.2;
  A.rows[1][1] = 4.0;
  A.rows[2][1] = 6.0;
  FindClosestPoint(A.ptr(), B.ptr(), C.ptr(), 2, 3, 2);
  EXPECT_EQ(C.rows[0][0], 101.0);
  EXPECT_EQ(C.rows[1][0], 1.0);
  EXPECT_EQ(C.rows[0][1], 102.0);
}

TEST(ClosestPointInEmbeddingSpace, IdentityWithRealEigenfunctions) {
  // The weighted eigenfunctions of one surface matched against themselves: the search
  // finds every vertex itself.
  const orvtest::MeshRecords rec = selvartest::EllipsoidBump(3);
  const int k = 6;
  // The constructor fills the rows with coordinates; the eigenfunctions read below replace them in
  // rows that already have the right size.
  SearchFixture f(rec, rec, k);
  CMeshALBEigenOptimization opt;
  // release() gives up the unique_ptr's ownership, so the mesh is not freed at the end of this
  // statement while opt still uses it.
  opt.SetMesh(selvartest::Build(rec).release());
  std::vector<double> w = selvartest::SmoothWeights(*opt._mesh);
  opt.SetWeight(w.data());
  // The order matters: the weights are set before the matrices are computed, and the
  // eigenfunctions are read after the system has been solved.
  opt.ConformalWeight_ComputeMatrices();
  ASSERT_TRUE(opt.ComputeEigenSystem_Robust(k));
  ASSERT_TRUE(opt.GetAllEigenFunctions_Weighted(f.fromEF.ptr(), 0));
  // Both tables come from the same solve. An eigenfunction is determined only up to its sign, so
  // this is what makes all signs equal to 1 correct here.
  ASSERT_TRUE(opt.GetAllEigenFunctions_Weighted(f.toEF.ptr(), 0));
  std::vector<int> signs(k, 1);
  const double e = ClosestPointInEmbeddingSpace(f.from.get(), f.fromEF.ptr(), signs.data(), f.to.get(), f.toEF.ptr(),
                                                f.faceMap.data(), f.interp.ptr(), f.bary, k, 3);
  EXPECT_NEAR(e, 0.0, 1e-20);
  ExpectValidMaps(f, k);
  ExpectIdentity(f);
}

// The closest point is stored into `closest` as by assigning a freshly computed vector: a
// vector that shared closest's storage before the call (the search keeps its best point that
// way) keeps its values.
TEST(ClosestPoint2Triangle, ResultDoesNotWriteIntoSharedStorage) {
  auto vec = [](std::initializer_list<double> x) {
    Orv::Orv_VectorND v(static_cast<unsigned>(x.size()));
    unsigned i = 0;
    for (double e : x) v.SetData(i++, e);
    return v;
  };
  Orv::Orv_VectorND v0 = vec({0, 0, 0}), v1 = vec({1, 0, 0}), v2 = vec({0, 1, 0});
  Orv::Orv_VectorND first = vec({0.25, 0.25, 0.5}), second = vec({2.0, -0.5, 0.0});
  ClosestPoint2Triangle solver;
  // `closest` already has the right length, so a solver that simply wrote in place would be
  // tempted to reuse its storage.
  Orv::Orv_VectorND closest(3), kept;
  Orv::Orv_Vector3D b;
  solver.ComputeSolution(v0, v1, v2, first, closest, b);
  kept = closest;  // shares the storage of the first result
  solver.ComputeSolution(v0, v1, v2, second, closest, b);
  // The first is the projection of `first` into the plane, the second is corner V1. Had the second
  // call written into the shared storage, `kept` would read (1, 0, 0) as well.
  const double expectFirst[3] = {0.25, 0.25, 0.0}, expectSecond[3] = {1.0, 0.0, 0.0};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(kept.GetData(i), expectFirst[i]) << i;
    EXPECT_EQ(closest.GetData(i), expectSecond[i]) << i;
  }
  // Unshared storage of the right length is reused in place.
  kept.Reset(3);
  // Shares the storage once more and then resets the alias, so that `closest` can be written again
  // without another vector depending on its values.
  Orv::Orv_VectorND alias = closest;
  alias.Reset(3);
  solver.ComputeSolution(v0, v1, v2, first, closest, b);
  EXPECT_EQ(closest.GetData(0), 0.25);
}
