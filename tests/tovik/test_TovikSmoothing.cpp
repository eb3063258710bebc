// The smoothing functions of Tovik on small closed meshes with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "MtxGenEigen.h"
#include "Smoothing.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_Vector3D;

namespace {

std::vector<Orv_Vector3D> Positions(Orv_GeodesicMesh& m) {
  std::vector<Orv_Vector3D> p;
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) p.push_back(m.GetVertex(i)->GetPosition());
  return p;
}

double Distance(const Orv_Vector3D& a, const Orv_Vector3D& b) { return (a - b).Norm(); }

}  // namespace

// One eigenfunction (the constant) collapses the surface onto its mass-weighted centroid;
// four (constant and the three linear ones of a sphere) give back the sphere.
TEST(TovikSmoothing, SubspaceProjectionOnASphere) {
  struct Case {
    int level, K;
    double tolerance;  // largest distance from the expected position
    bool collapse;     // expected: the centre (true) or the vertex's own position
  } cases[] = {{2, 1, 1e-6, true}, {3, 4, 2e-3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " K " << c.K);
    auto mesh = orvtest::BuildMesh(orvtest::Translated(orvtest::Icosphere(c.level), 1.0, 2.0, 3.0));
    ASSERT_TRUE(mesh);
    const std::vector<Orv_Vector3D> before = Positions(*mesh);
    testing::internal::CaptureStdout();
    const bool ok = SubspaceProjection(mesh.get(), c.K);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(out.find("MeanError: "), 0u) << out;
    EXPECT_NE(out.find("\nStdError: "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    const std::vector<Orv_Vector3D> after = Positions(*mesh);
    double worst = 0.0;
    for (size_t i = 0; i < after.size(); ++i) {
      const Orv_Vector3D expected = c.collapse ? Orv_Vector3D(1.0, 2.0, 3.0) : before[i];
      worst = std::max(worst, Distance(after[i], expected));
    }
    EXPECT_LT(worst, c.tolerance);
    // The normals were recomputed for the new positions: unit length.
    for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i)
      EXPECT_NEAR(mesh->GetVertex(i)->GetNormal().Norm(), 1.0, 1e-9);
  }
}

// No eigenfunction, or more than half the vertices, is refused; the mesh is kept.
TEST(TovikSmoothing, SubspaceProjectionRefusesTooManyEigenfunctions) {
  for (int K : {0, 4}) {
    SCOPED_TRACE(K);
    auto mesh = orvtest::BuildMesh(orvtest::Octahedron());
    ASSERT_TRUE(mesh);
    const std::vector<Orv_Vector3D> before = Positions(*mesh);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SubspaceProjection(mesh.get(), K));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    const std::vector<Orv_Vector3D> after = Positions(*mesh);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(Distance(after[i], before[i]), 0.0);
  }
}

// Every vertex moves to the mean of its neighbours, all at once. On a tetrahedron the
// neighbours are the three other vertices: p' = (S - p) / 3 with the sum S unchanged.
TEST(TovikSmoothing, LaplacianSmoothingMovesToTheNeighbourMean) {
  for (int K : {0, 1, 2, 3}) {
    SCOPED_TRACE(K);
    auto mesh = orvtest::BuildMesh(orvtest::Translated(orvtest::Tetrahedron(2.0), 0.5, -1.0, 4.0));
    ASSERT_TRUE(mesh);
    std::vector<Orv_Vector3D> expected = Positions(*mesh);
    Orv_Vector3D sum(0, 0, 0);
    for (const auto& p : expected) sum = sum + p;
    for (int k = 0; k < K; ++k)
      for (auto& p : expected) p = Orv_Vector3D((sum - p) / 3.0);
    testing::internal::CaptureStdout();
    LaplacianSmoothing(mesh.get(), K);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<Orv_Vector3D> after = Positions(*mesh);
    for (size_t i = 0; i < after.size(); ++i) {
      if (K == 0) {
        EXPECT_EQ(Distance(after[i], expected[i]), 0.0);
      } else {
        EXPECT_LT(Distance(after[i], expected[i]), 1e-12);
      }
    }
  }
  // The octahedron's neighbours of every vertex cancel: one iteration moves all to 0.
  auto mesh = orvtest::BuildMesh(orvtest::Octahedron());
  ASSERT_TRUE(mesh);
  LaplacianSmoothing(mesh.get(), 1);
  for (const auto& p : Positions(*mesh)) EXPECT_LT(p.Norm(), 1e-12);
}

// Regression: a surface of two pieces was projected onto the first K eigenfunctions of the
// whole, where the small piece (the wall of a small cavity in a real scan) owns only its
// constant one and collapsed onto its centroid, and the large piece lost one of its linear
// eigenfunctions to the second constant. Each piece is projected onto its own first K: with
// K = 4 both spheres come back.
TEST(TovikSmoothing, SmallPieceIsNotCollapsedOntoItsCentroid) {
  struct Sphere {
    int level;
    double radius, x;
  } spheres[] = {{3, 10.0, 0.0}, {2, 1.0, 25.0}};
  orvtest::MeshRecords both;
  for (const Sphere& s : spheres) {
    orvtest::MeshRecords m = orvtest::Icosphere(s.level);
    for (PointCoordinateData& p : m.points)
      for (int k = 0; k < 3; ++k) p.p[k] = static_cast<float>(p.p[k] * s.radius);
    both = orvtest::Union(both, orvtest::Translated(m, s.x, 0.0, 0.0));
  }
  auto mesh = orvtest::BuildMesh(both);
  ASSERT_TRUE(mesh);
  const std::vector<Orv_Vector3D> before = Positions(*mesh);
  testing::internal::CaptureStdout();
  const bool ok = SubspaceProjection(mesh.get(), 4);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // one report for the surface
  const std::vector<Orv_Vector3D> after = Positions(*mesh);
  const size_t nLarge = orvtest::Icosphere(3).points.size();
  double worst[2] = {0.0, 0.0};
  for (size_t i = 0; i < after.size(); ++i) {
    const int piece = i < nLarge ? 0 : 1;
    worst[piece] = std::max(worst[piece], Distance(after[i], before[i]) / spheres[piece].radius);
  }
  EXPECT_LT(worst[0], 1e-2);
  EXPECT_LT(worst[1], 1e-2);
}

// A memo answers a second smoothing of the identical mesh without an eigen solve, with the
// same positions and the same report; any change of the mesh or of K solves afresh.
TEST(TovikSmoothing, MemoReusesOnlyTheIdenticalProblem) {
  const orvtest::MeshRecords sphere = orvtest::Translated(orvtest::Icosphere(2), 1.0, 2.0, 3.0);
  struct Case {
    const char* name;
    std::function<void(orvtest::MeshRecords&)> change;
    int K;
    bool reused;
  } cases[] = {
      {"identical mesh", [](orvtest::MeshRecords&) {}, 6, true},
      {"one coordinate moved", [](orvtest::MeshRecords& m) { m.points[7].p[1] += 1e-6f; }, 6, false},
      {"corners of one face rotated",
       [](orvtest::MeshRecords& m) {
         TriangleFaceData& f = m.faces[3];
         f = TriangleFaceData{{f.v[1], f.v[2], f.v[0]}};
       },
       6, false},
      {"two faces swapped", [](orvtest::MeshRecords& m) { std::swap(m.faces[0], m.faces[1]); }, 6,
       false},
      {"other eigenfunction count", [](orvtest::MeshRecords&) {}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpectralSmoothingMemo memo;
    auto first = orvtest::BuildMesh(sphere);
    ASSERT_TRUE(first);
    testing::internal::CaptureStdout();
    const long solves0 = MtxGenEigen::SolveCount();
    ASSERT_TRUE(SubspaceProjection(first.get(), 6, &memo));
    const std::string firstOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(MtxGenEigen::SolveCount(), solves0 + 1);

    orvtest::MeshRecords records = sphere;
    c.change(records);
    auto second = orvtest::BuildMesh(records);
    ASSERT_TRUE(second);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SubspaceProjection(second.get(), c.K, &memo));
    const std::string secondOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(MtxGenEigen::SolveCount(), solves0 + (c.reused ? 1 : 2));
    EXPECT_EQ(memo.Reuses(), c.reused ? 1 : 0);
    if (c.reused) {
      EXPECT_EQ(secondOut, firstOut);
      const std::vector<Orv_Vector3D> a = Positions(*first), b = Positions(*second);
      for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(a[i][k], b[i][k]) << "vertex " << i;
      for (unsigned i = 0; i < first->GetNbrVertex(); ++i)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(first->GetVertex(i)->GetNormal()[k], second->GetVertex(i)->GetNormal()[k]);
    }
  }
}

// A smoothing that fails keeps the memo of the last one that succeeded.
TEST(TovikSmoothing, FailedSmoothingLeavesTheMemo) {
  const orvtest::MeshRecords sphere = orvtest::Icosphere(1);
  SpectralSmoothingMemo memo;
  auto mesh = orvtest::BuildMesh(sphere);
  ASSERT_TRUE(mesh);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(SubspaceProjection(mesh.get(), 4, &memo));
  auto tooMany = orvtest::BuildMesh(sphere);
  EXPECT_FALSE(SubspaceProjection(tooMany.get(), static_cast<int>(sphere.points.size()), &memo));
  auto again = orvtest::BuildMesh(sphere);
  const long solves = MtxGenEigen::SolveCount();
  EXPECT_TRUE(SubspaceProjection(again.get(), 4, &memo));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(MtxGenEigen::SolveCount(), solves);
  EXPECT_EQ(memo.Reuses(), 1);
}
