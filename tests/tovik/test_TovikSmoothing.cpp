// The smoothing functions of Tovik on small closed meshes with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MeshFixtures.h"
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
