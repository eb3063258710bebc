// The distance update of one vertex through one face: the two-point update, which corners
// count, and the unfolding of obtuse angles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "GeodesicFixtures.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_GeodesicFace;
using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;

namespace {

Orv_GeodesicVertex* GV(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicVertex*>(m.GetVertex(i)); }
Orv_GeodesicFace* GF(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicFace*>(m.GetFace(i)); }

void Reach(Orv_GeodesicVertex& v, Orv_GeodesicVertex* front, double d) {
  v.SetState(Orv_GeodesicVertex::dead);
  v.SetFront(front);
  v.SetDistance(d);
}

double Weight2(Orv_GeodesicVertex&) { return 2.0; }

}  // namespace

TEST(SethianUpdate, EquilateralTriangleCases) {
  struct Case {
    const char* what;
    double TA, TB, a, b, cosine, F, expected;
  } cases[] = {
      {"both corners at 0: the height", 0, 0, 1, 1, 0.5, 1, std::sqrt(3.0) / 2},
      {"TA 0, TB 1: zero discriminant, root rejected, one-sided", 0, 1, 1, 1, 0.5, 1, 1},
      {"weight scales the height", 0, 0, 1, 1, 0.5, 2, std::sqrt(3.0)},
      {"right angle: the update is accepted from inside", 1, 1, 1, 1, 0, 1, 1 + std::sqrt(0.5)},
      {"obtuse angle: the window is empty, one-sided", 0, 0.5, 1, 1, -0.5, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(Orv_GeodesicMesh::ComputeUpdate_SethianMethod(c.TA, c.TB, c.a, c.b, c.cosine, c.F), c.expected,
                1e-12);
  }
}

TEST(SethianUpdate, AgreesToTheLastBitWithTheQuadraticAsWritten) {
  // The update evaluated term by term as its formula reads (squares taken first, q0 the product
  // of b^2 and u^2 - F^2 a^2 s^2), over acute, right and obtuse triangles with varied distances
  // and weights: the same roots, windows and fall-backs, bit for bit.
  auto formula = [](double TA, double TB, double a, double b, double c, double F) {
    const double u = TB - TA, s = std::sqrt(1 - c * c);
    const double q2 = (a * a) + (b * b) - 2 * a * b * c;
    const double q1 = (a * c - b) * b * u;
    const double q0 = (b * b) * ((u * u) - (F * F) * (a * a) * (s * s));
    const double D = (q1 * q1) - q2 * q0;
    double t = -1e9;
    if (D >= 0 && std::fabs(q2) > 1e-9) {
      t = (-q1 - std::sqrt(D)) / q2;
      const double k = (t - u) * b / t;
      if (u > t || a * c > k || k > a / c) t = (std::sqrt(D) - q1) / q2;
    } else if (D >= 0 && q1 != 0) {
      t = -q0 / q1;
    }
    const double k = (t - u) * b / t;
    if (t > u && a * c < k && k < a / c) return t + TA;
    return std::min(F * a + TB, F * b + TA);
  };
  int differentFromOneSided = 0;
  for (int i = 0; i < 2000; ++i) {
    // Deterministic spread of inputs: lengths 0.3..3.3, cosines -0.9..0.99, weights 0.5..3.
    const double a = 0.3 + 3.0 * std::fmod(i * 0.6180339887, 1.0);
    const double b = 0.3 + 3.0 * std::fmod(i * 0.4142135623, 1.0);
    const double c = -0.9 + 1.89 * std::fmod(i * 0.7320508075, 1.0);
    const double F = 0.5 + 2.5 * std::fmod(i * 0.2360679774, 1.0);
    const double TA = 10.0 * std::fmod(i * 0.1415926535, 1.0);
    const double TB = TA + (std::fmod(i * 0.5772156649, 1.0) - 0.5) * 2.0 * F * std::max(a, b);
    const double got = Orv_GeodesicMesh::ComputeUpdate_SethianMethod(TA, TB, a, b, c, F);
    ASSERT_EQ(got, formula(TA, TB, a, b, c, F)) << "case " << i;
    differentFromOneSided += got < std::min(F * a + TB, F * b + TA);
  }
  EXPECT_GT(differentFromOneSided, 200);  // many cases go through the accepted root
}

TEST(VertexDistance, OnlyCornersOfTheExtendedFrontCount) {
  // One equilateral face of side 1: C = 0, A = 1, B = 2.
  orvtest::MeshRecords r;
  r.points = {orvtest::MakePoint(0, 0, 0), orvtest::MakePoint(1, 0, 0), orvtest::MakePoint(0.5, std::sqrt(3.0) / 2, 0)};
  r.faces = {orvtest::MakeTriangle(0, 1, 2)};
  auto mesh = orvtest::BuildMesh(r);
  Orv_GeodesicVertex &C = *GV(*mesh, 0), &A = *GV(*mesh, 1), &B = *GV(*mesh, 2);
  Orv_GeodesicVertex S, other;  // two start vertices outside the face
  enum Corner { kFar, kSame, kOther };
  struct Case {
    const char* what;
    Corner a, b;
    double TA, TB;
    bool weight2;
    double expected;
  } cases[] = {
      {"both count", kSame, kSame, 0, 0, false, std::sqrt(3.0) / 2},
      {"only A counts", kSame, kOther, 0.3, 0, false, 1.3},
      {"only B counts", kFar, kSame, 0, 0.2, false, 1.2},
      {"only B counts, weight 2", kFar, kSame, 0, 0.2, true, 2.2},
      {"both far", kFar, kFar, 0, 0, false, 1e9},
      {"neither counts: both of another front", kOther, kOther, 0, 0, false, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mesh->ResetGeodesicMesh();
    if (c.a != kFar) Reach(A, c.a == kSame ? &S : &other, c.TA);
    if (c.b != kFar) Reach(B, c.b == kSame ? &S : &other, c.TB);
    mesh->RegisterWeightCallbackFunction(c.weight2 ? &Weight2 : nullptr);
    EXPECT_NEAR(mesh->ComputeVertexDistance(*GF(*mesh, 0), C, A, B, S), c.expected, 1e-7);  // float points
  }
}

TEST(VertexDistance, ObtuseAngleIsUnfoldedAcrossTheOppositeEdge) {
  // An obtuse angle at C (about 147 degrees) with a vertex W across AB straight above C. The
  // corners carry the distances of a planar front from Q = (0, 10): C's true distance is 10.
  orvtest::MeshRecords r;
  r.points = {orvtest::MakePoint(0, 0, 0), orvtest::MakePoint(1, 0.25, 0), orvtest::MakePoint(-1, 0.25, 0),
              orvtest::MakePoint(0, 2, 0)};
  r.faces = {orvtest::MakeTriangle(0, 1, 2), orvtest::MakeTriangle(2, 1, 3)};
  orvtest::MeshRecords boundary = r;
  boundary.faces.pop_back();
  const double sqrt1 = std::sqrt(1 + 9.75 * 9.75);
  const double oneSided = std::sqrt(1 + 0.0625) + sqrt1;

  enum WState { kWSameFront, kWOtherFront, kWFar };
  struct Case {
    const char* what;
    bool unfolding, withW;
    WState w;
    double expected;
  } cases[] = {
      {"unfolded through W", true, true, kWSameFront, 10.0},
      {"W of another front still serves", true, true, kWOtherFront, 10.0},
      {"W unreached: one-sided", true, true, kWFar, oneSided},
      {"unfolding off: one-sided", false, true, kWSameFront, oneSided},
      {"no face across AB: one-sided", true, false, kWSameFront, oneSided},
  };
  const bool saved = Orv_GeodesicMesh::bUseUnfolding_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Orv_GeodesicMesh::bUseUnfolding_ = c.unfolding;
    auto mesh = orvtest::BuildMesh(c.withW ? r : boundary);
    Orv_GeodesicVertex S, other;
    Orv_GeodesicVertex &C = *GV(*mesh, 0), &A = *GV(*mesh, 1), &B = *GV(*mesh, 2);
    Reach(A, &S, sqrt1);
    Reach(B, &S, sqrt1);
    if (c.withW && c.w != kWFar) Reach(*GV(*mesh, 3), c.w == kWSameFront ? &S : &other, 8.0);
    EXPECT_NEAR(mesh->ComputeVertexDistance(*GF(*mesh, 0), C, A, B, S), c.expected, 1e-6);
  }
  Orv_GeodesicMesh::bUseUnfolding_ = saved;

  // The unfolding itself: W, its distance from C and the cosines to the two edges.
  auto mesh = orvtest::BuildMesh(r);
  double dist = -1, cosA = -1, cosB = -1;
  Orv_GeodesicVertex* W = Orv_GeodesicMesh::UnfoldTriangle(*GF(*mesh, 0), *GV(*mesh, 0), *GV(*mesh, 1),
                                                            *GV(*mesh, 2), dist, cosA, cosB);
  EXPECT_EQ(W, GV(*mesh, 3));
  EXPECT_NEAR(dist, 2.0, 1e-6);
  EXPECT_NEAR(cosA, 0.25 / std::sqrt(1.0625), 1e-6);
  EXPECT_NEAR(cosB, 0.25 / std::sqrt(1.0625), 1e-6);
  auto open = orvtest::BuildMesh(boundary);
  EXPECT_EQ(Orv_GeodesicMesh::UnfoldTriangle(*GF(*open, 0), *GV(*open, 0), *GV(*open, 1), *GV(*open, 2), dist,
                                             cosA, cosB),
            nullptr);
}

TEST(VertexDistance, UnfoldingAcrossACollapsedEdgeMeetsTheFarVertexAtTheImageOfA) {
  // A and B at one place: the edge image scaled to |A W| and divided by |A B| = 0 is the zero
  // vector (the vector class's division by zero), so W's image is A's and the walk stops there.
  orvtest::MeshRecords r;
  r.points = {orvtest::MakePoint(0, 0, 0), orvtest::MakePoint(1, 0, 0), orvtest::MakePoint(1, 0, 0),
              orvtest::MakePoint(2, 1, 0)};
  r.faces = {orvtest::MakeTriangle(0, 1, 2), orvtest::MakeTriangle(2, 1, 3)};
  auto mesh = orvtest::BuildMesh(r);
  double dist = -1, cosA = -1, cosB = -1;
  EXPECT_EQ(Orv_GeodesicMesh::UnfoldTriangle(*GF(*mesh, 0), *GV(*mesh, 0), *GV(*mesh, 1), *GV(*mesh, 2), dist, cosA,
                                             cosB),
            GV(*mesh, 3));
  EXPECT_EQ(dist, 1.0);
  EXPECT_EQ(cosA, 1.0);
  EXPECT_EQ(cosB, 1.0);
}

TEST(VertexDistance, UnfoldingGivesUpAfterFiftyFaces) {
  // C sees A = (1, e) and B = (-1, e) under an angle of almost 180 degrees; across AB a ladder
  // of `rungs` squares (rails x = -1 and x = 1, every vertex outside the narrow wedge of acute
  // directions) leads to an apex on the axis, inside the wedge. The walk crosses two faces per
  // square, so the apex is the 2 rungs + 1st face it enters: found while that is at most 50.
  const double e = 0.01;
  struct Case {
    int rungs;
    bool found;
  } cases[] = {{1, true}, {24, true}, {25, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rungs);
    orvtest::MeshRecords r;
    r.points = {orvtest::MakePoint(0, 0, 0)};
    for (int k = 0; k <= c.rungs; ++k) {  // vertex 1 + 2k on the right rail, 2 + 2k on the left
      r.points.push_back(orvtest::MakePoint(1, e + k, 0));
      r.points.push_back(orvtest::MakePoint(-1, e + k, 0));
    }
    const int apex = static_cast<int>(r.points.size());
    r.points.push_back(orvtest::MakePoint(0, e + c.rungs + 1, 0));
    r.faces = {orvtest::MakeTriangle(0, 1, 2)};
    for (int k = 0; k < c.rungs; ++k) {
      const int br = 1 + 2 * k, bl = 2 + 2 * k, tr = br + 2, tl = bl + 2;
      r.faces.push_back(orvtest::MakeTriangle(bl, br, tl));
      r.faces.push_back(orvtest::MakeTriangle(br, tr, tl));
    }
    r.faces.push_back(orvtest::MakeTriangle(2 + 2 * c.rungs, 1 + 2 * c.rungs, apex));
    auto mesh = orvtest::BuildMesh(r);
    double dist = -1, cosA = -1, cosB = -1;
    Orv_GeodesicVertex* W = Orv_GeodesicMesh::UnfoldTriangle(*GF(*mesh, 0), *GV(*mesh, 0), *GV(*mesh, 1),
                                                              *GV(*mesh, 2), dist, cosA, cosB);
    if (c.found) {
      EXPECT_EQ(W, GV(*mesh, apex));
      EXPECT_NEAR(dist, e + c.rungs + 1, 1e-5);  // a planar mesh unfolds onto itself
      EXPECT_GT(cosA, 0);
      EXPECT_GT(cosB, 0);
    } else {
      EXPECT_EQ(W, nullptr);
      EXPECT_EQ(dist, -1);  // outputs untouched
    }
  }
}

TEST(VertexDistance, RightAngleIsNotUnfolded) {
  // Right angle at C with a vertex across AB whose distance 0 would win if it were used.
  orvtest::MeshRecords r;
  r.points = {orvtest::MakePoint(0, 0, 0), orvtest::MakePoint(1, 0, 0), orvtest::MakePoint(0, 1, 0),
              orvtest::MakePoint(1, 1, 0)};
  r.faces = {orvtest::MakeTriangle(0, 1, 2), orvtest::MakeTriangle(2, 1, 3)};
  auto mesh = orvtest::BuildMesh(r);
  Orv_GeodesicVertex S;
  Reach(*GV(*mesh, 1), &S, 1);
  Reach(*GV(*mesh, 2), &S, 1);
  Reach(*GV(*mesh, 3), &S, 0);
  EXPECT_NEAR(mesh->ComputeVertexDistance(*GF(*mesh, 0), *GV(*mesh, 0), *GV(*mesh, 1), *GV(*mesh, 2), S),
              1 + std::sqrt(0.5), 1e-12);
}
