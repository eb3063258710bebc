// Weighted Laplace-Beltrami matrices, the shifted eigen solve and eigenfunction matching.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MeshALBEigenOptimization.h"
#include "MeshLBEigen.h"
#include "SelvarFixtures.h"
#include "orv_run.h"

using selvartest::Table;

namespace {

// The anonymous namespace gives this struct internal linkage, so another test source can define
// its own Surface. This one assembles the mass model only.
struct Surface {
  CMeshALBEigenOptimization opt;
  int n = 0;
  explicit Surface(const orvtest::MeshRecords& m) {
    // release() hands over a raw pointer; the smart pointer no longer deletes the mesh.
    opt.SetMesh(selvartest::Build(m).release());
    n = opt.GetNbrVertex();
  }
  // Weights, assembly and solve must run in this order. A solve brings back the solver's own order
  // and signs, undoing any earlier matching.
  bool Solve(const std::vector<double>& w, int k) {
    opt.SetWeight(w.data());
    opt.ConformalWeight_ComputeMatrices();
    return opt.ComputeEigenSystem_Robust(k);
  }
  double Lambda(int i) { return opt._pMtxEigenSolver->_eigenValues[i]; }
};

// The cosine of the angle between a and b: scale drops out but sign stays, so b = -3a gives -1. A
// zero vector gives NaN, which fails both the greater-than and the less-than checks.
double Correlation(const double* a, const double* b, int n) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

}  // namespace

TEST(CMeshALBEigenOptimization, UniformWeightsAreThePlainLaplaceBeltramiSystem) {
  const orvtest::MeshRecords rec = selvartest::EllipsoidBump(3);
  Surface s(rec);
  s.opt.SetUniformWeight();
  s.opt.ConformalWeight_ComputeMatrices();
  // A second mesh from the same records, so the two assemblers share no state.
  auto plainMesh = selvartest::Build(rec);
  MeshLBEigen lb;
  lb.SetMesh(plainMesh.get());
  ASSERT_TRUE(lb.GenFEMtx(0.0));
  // Equal counts are asserted first because the loop walks both arrays in step. It covers all
  // three numbers of a triplet, so column and row must agree too, which means both assemblers emit
  // entries in the same order.
  ASSERT_EQ(s.opt._nTriplet, lb.NTriplet());
  for (int e = 0; e < 3 * s.opt._nTriplet; ++e) {
    EXPECT_NEAR(s.opt._UTriplets[e], lb.MTriplets()[e], 1e-15) << "mass entry " << e / 3;
    EXPECT_NEAR(s.opt._QTriplets[e], lb.KTriplets()[e], 1e-12) << "stiffness entry " << e / 3;
  }
  const int k = 8;
  ASSERT_TRUE(s.opt.ComputeEigenSystem_Robust(k));
  // The two calls count differently: ComputeEV takes the number of eigenpairs, 9 here, while the
  // robust solve takes the highest index needed, 8.
  ASSERT_TRUE(lb.ComputeEV(k + 1));
  for (int i = 0; i <= k; ++i)
    EXPECT_NEAR(s.Lambda(i), lb._mtxEigenSolver._eigenValues[i], 1e-9 * (1.0 + std::fabs(s.Lambda(i)))) << i;
  // The constant function has eigenvalue zero; a shift left in place by the robust solve would
  // show up here.
  EXPECT_NEAR(s.Lambda(0), 0.0, 1e-9);
}

TEST(CMeshALBEigenOptimization, IcosphereClusters) {
  Surface s(orvtest::Icosphere(3));
  s.opt.SetUniformWeight();
  s.opt.ConformalWeight_ComputeMatrices();
  // On the unit sphere the eigenvalues are l(l+1) with multiplicity 2l+1: 0 once, 2 three times
  // and 6 five times. Order 8 therefore ends exactly with the second cluster. The wide tolerances
  // allow for the error of the triangulated sphere.
  ASSERT_TRUE(s.opt.ComputeEigenSystem_Robust(8));
  EXPECT_NEAR(s.Lambda(0), 0.0, 1e-9);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(s.Lambda(i), 2.0, 0.03) << i;
  for (int i = 4; i <= 8; ++i) EXPECT_NEAR(s.Lambda(i), 6.0, 0.1) << i;
}

TEST(CMeshALBEigenOptimization, DoubledWeightsDoubleMassAndHalveEigenvalues) {
  Surface s(selvartest::EllipsoidBump(3));
  std::vector<double> w = selvartest::SmoothWeights(*s.opt._mesh), w2 = w;
  for (double& x : w2) x *= 2.0;
  const int k = 6;
  ASSERT_TRUE(s.Solve(w, k));
  // Copies, because the second Solve overwrites the arrays that these pointers lead to.
  std::vector<double> Q1(s.opt._QTriplets, s.opt._QTriplets + 3 * s.opt._nTriplet);
  std::vector<double> U1(s.opt._UTriplets, s.opt._UTriplets + 3 * s.opt._nTriplet);
  std::vector<double> lam1(k + 1);
  for (int i = 0; i <= k; ++i) lam1[i] = s.Lambda(i);
  ASSERT_TRUE(s.Solve(w2, k));
  double qmax = 0.0;
  for (double q : Q1) qmax = std::max(qmax, std::fabs(q));
  for (int e = 0; e < s.opt._nTriplet; ++e) {
    EXPECT_NEAR(s.opt._UTriplets[3 * e + 2], 2.0 * U1[3 * e + 2], 1e-15);
    // The robust solve shifts Q by U and back: Q is what it was, up to rounding.
    EXPECT_NEAR(s.opt._QTriplets[3 * e + 2], Q1[3 * e + 2], 1e-13 * qmax);
  }
  // From Q phi = lambda U phi, doubling U halves lambda, so 3 becomes 1.5. Index 0 is left out
  // because its eigenvalue is about zero, and the relative tolerance would vanish with it.
  for (int i = 1; i <= k; ++i) EXPECT_NEAR(s.Lambda(i), 0.5 * lam1[i], 1e-9 * lam1[i]) << i;
}

TEST(CMeshALBEigenOptimization, MatchingKeepsOrderAndSignAcrossSolves) {
  Surface s(selvartest::EllipsoidBump(3));
  const int n = s.n, K = 6;
  std::vector<double> w = selvartest::SmoothWeights(*s.opt._mesh);
  ASSERT_TRUE(s.Solve(w, K));
  // K + 1 rows so that row i belongs to eigenpair i. Row 0 stays out of the comparisons, as
  // 1/sqrt(lambda_0) has no use for an eigenvalue of about zero.
  Table F(K + 1, n);
  // With 0 as second argument there are no earlier rows to match; the later calls pass K and match
  // rows 1 to K.
  ASSERT_TRUE(s.opt.GetAllEigenFunctions_Weighted(F.ptr(), 0));
  // Row i is eigenvector i scaled by 1/sqrt(lambda_i); the solver's order is unchanged.
  for (int i = 1; i <= K; ++i) {
    const double sc = 1.0 / std::sqrt(s.Lambda(i));
    for (int l = 0; l < n; l += 37) EXPECT_NEAR(F.rows[i][l], s.opt._pMtxEigenSolver->_eigenVectors[i][l] * sc, 1e-14);
  }
  // The row pointers are rebuilt on the copy's own data, so that they cannot refer to F, which the
  // next matching call overwrites.
  Table previous = F;
  previous.rows.clear();
  for (auto& r : previous.data) previous.rows.push_back(r.data());

  // Slightly perturbed weights, new solve: the same order and signs come back.
  std::vector<double> w2 = w;
  // Changes the weights by at most 0.1 percent, enough for a different solve yet little enough to
  // expect correlations above 0.99.
  for (int v = 0; v < n; ++v) w2[v] *= 1.0 + 1e-3 * std::cos(3.0 * v);
  ASSERT_TRUE(s.Solve(w2, K));
  // Forced by hand, so that there is a sign to correct even when the solver returns the same signs
  // as before.
  for (int l = 0; l < n; ++l) s.opt._pMtxEigenSolver->_eigenVectors[2][l] *= -1.0;  // a solver sign flip
  // F is both input and output: it enters with the previous eigenfunctions and leaves with the new
  // ones.
  ASSERT_TRUE(s.opt.GetAllEigenFunctions_Weighted(F.ptr(), K));
  for (int i = 1; i <= K; ++i) EXPECT_GT(Correlation(F.rows[i], previous.rows[i], n), 0.99) << i;

  // A swapped pair in the previous table is followed, and the solver is permuted with it.
  std::swap(previous.data[3], previous.data[4]);
  // Swapping two vectors swaps their buffers, so the old row pointers would still show the
  // unswapped order. They have to be set again for the swap to be seen through ptr().
  for (int i = 0; i <= K; ++i) previous.rows[i] = previous.data[i].data();
  ASSERT_TRUE(s.Solve(w2, K));
  // Read before matching, which reorders the solver's eigenvalues in place.
  const double lam3 = s.Lambda(3), lam4 = s.Lambda(4);
  // A separate table, because the call overwrites its argument and previous is still needed for
  // the comparison.
  Table G = previous;
  for (int i = 0; i <= K; ++i) G.rows[i] = G.data[i].data();
  ASSERT_TRUE(s.opt.GetAllEigenFunctions_Weighted(G.ptr(), K));
  for (int i = 1; i <= K; ++i) EXPECT_GT(Correlation(G.rows[i], previous.rows[i], n), 0.99) << i;
  // Exact equality holds because the eigenvalues are moved, not computed again.
  EXPECT_EQ(s.Lambda(3), lam4);
  EXPECT_EQ(s.Lambda(4), lam3);
  // Solver row 3 is now the eigenvector written to table row 3.
  const double sc = 1.0 / std::sqrt(s.Lambda(3));
  for (int l = 0; l < n; l += 17) EXPECT_NEAR(G.rows[3][l], s.opt._pMtxEigenSolver->_eigenVectors[3][l] * sc, 1e-14);

  // SetSignFromPreviousResults: a negated table row negates the new eigenvector.
  ASSERT_TRUE(s.Solve(w2, K));
  // A copy from before the sign change, which happens in the solver's own array.
  std::vector<double> e1(s.opt._pMtxEigenSolver->_eigenVectors[1], s.opt._pMtxEigenSolver->_eigenVectors[1] + n);
  Table H(K + 1, n);
  // The table repeats the current eigenvectors with only row 1 negated, so each row's match is
  // certain and the sign is all that can differ.
  for (int i = 1; i <= K; ++i)
    for (int l = 0; l < n; ++l) H.rows[i][l] = s.opt._pMtxEigenSolver->_eigenVectors[i][l] * (i == 1 ? -1.0 : 1.0);
  s.opt.SetSignFromPreviousResults(H.ptr());
  // Negation is exact in floating point, so no tolerance is needed.
  for (int l = 0; l < n; l += 11) EXPECT_EQ(s.opt._pMtxEigenSolver->_eigenVectors[1][l], -e1[l]);
}

TEST(CMeshALBEigenOptimization, MatchingAgainstZeroOrNaNRowsLosesNoEigenvector) {
  Surface s(selvartest::EllipsoidBump(2));
  const int n = s.n, K = 5;
  std::vector<double> w(n, 1.0);
  // Neither kind of row offers a usable match: products with zeros are all equal, and comparisons
  // with NaN are false. A search for the best match that relied on finding a winner could leave a
  // row without an eigenvector or use one twice.
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "zero rows" : "NaN rows");
    ASSERT_TRUE(s.Solve(w, K));
    std::vector<double> lam(K + 1);
    for (int i = 0; i <= K; ++i) lam[i] = s.Lambda(i);
    Table F(K + 1, n);
    for (int i = 1; i <= K; ++i)
      for (int l = 0; l < n; ++l) F.rows[i][l] = mode == 0 ? 0.0 : std::nan("");
    ASSERT_TRUE(s.opt.GetAllEigenFunctions_Weighted(F.ptr(), K));
    // Each eigenvector 1..K is used once, in ascending order, none is eigenvector 0.
    for (int i = 1; i <= K; ++i) {
      // Exact equality shows that the solver's order was left alone.
      EXPECT_EQ(s.Lambda(i), lam[i]);
      // An eigenvector used twice would correlate at 1. Different ones are orthogonal in the U
      // inner product, not in this plain one, so the bound is 0.5 rather than zero.
      for (int j = 1; j < i; ++j) EXPECT_LT(std::fabs(Correlation(F.rows[i], F.rows[j], n)), 0.5);
      // In the NaN mode this also shows that the old contents were replaced in full.
      for (int l = 0; l < n; ++l) ASSERT_TRUE(std::isfinite(F.rows[i][l]));
    }
  }
}

TEST(CMeshALBEigenOptimization, MeshChecks) {
  using orvtest::MakePoint;
  using orvtest::MakeTriangle;
  struct Case {
    const char* name;
    orvtest::MeshRecords rec;
    const char* message;  // empty: accepted
  };
  orvtest::MeshRecords tet = orvtest::Tetrahedron(1.0);
  orvtest::MeshRecords lonely = tet;
  // The tetrahedron uses indices 0 to 3, so the added point is vertex 4, the number expected in
  // the message.
  lonely.points.push_back(MakePoint(3, 3, 3));
  orvtest::MeshRecords flipped = tet;
  // Exchanging two corners reverses the winding of one face, which then runs along its edges in
  // the same direction as its neighbours.
  std::swap(flipped.faces[1].v[0], flipped.faces[1].v[1]);
  orvtest::MeshRecords fin = tet;  // a fifth face on edge (0, 1)
  fin.points.push_back(MakePoint(2, 2, 2));
  // Both end points come from an edge that two faces share already, so this face is the third on
  // it; index 4 is the point just added.
  fin.faces.push_back(MakeTriangle(fin.faces[0].v[0], fin.faces[0].v[1], 4));
  orvtest::MeshRecords noFaces;
  noFaces.points = tet.points;
  const Case cases[] = {
      {"tetrahedron", tet, ""},
      {"open grid", orvtest::SquareGrid(3), ""},
      {"two components", orvtest::Union(tet, orvtest::Translated(tet, 4, 0, 0)), "several connected components"},
      {"vertex in no face", lonely, "vertex 4 lies in no face"},
      {"inconsistent orientation", flipped, "not consistently oriented"},
      {"edge of three faces", fin, "more than two faces"},
      {"no faces", noFaces, "no faces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = selvartest::Build(c.rec);
    ASSERT_TRUE(mesh);
    std::string error;
    const bool ok = CMeshALBEigenOptimization::CheckMesh(*mesh, "m.obj", error);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      // Position 0 means that the message begins with the name passed to CheckMesh, so the user
      // can tell which mesh was refused.
      EXPECT_EQ(error.find("m.obj: "), 0u) << error;
    }
  }
  CMeshALBEigenOptimization opt;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(opt.LoadMeshFromFile("/nonexistent/dir/surface.obj"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("surface.obj"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST(CMeshALBEigenOptimization, TooFewVerticesAndSavedEigenfunctions) {
  Surface s(orvtest::Octahedron());
  s.opt.SetUniformWeight();
  s.opt.ConformalWeight_ComputeMatrices();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.opt.ComputeEigenSystem_Robust(5));  // 7 eigenpairs of 6 vertices
  EXPECT_NE(testing::internal::GetCapturedStdout().find("only 6 vertices"), std::string::npos);
  EXPECT_EQ(s.opt._pMtxEigenSolver, nullptr);
  // By the count above, order 3 asks for 5 eigenpairs, which 6 vertices can supply. The value 4
  // can be checked by hand: for the function that is 1 at +e_1, -1 at -e_1 and 0 elsewhere, the
  // stiffness row at +e_1 gives 4/sqrt(3) and the mass row sqrt(3)/3, and their ratio is 4.
  ASSERT_TRUE(s.opt.ComputeEigenSystem_Robust(3));
  // Octahedron with vertices at +-e_i: eigenvalues 0, 4, 4, 4.
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(s.Lambda(i), 4.0, 1e-9);
  const std::string dir = orvtest::ScratchDir("save_ef");
  ASSERT_TRUE(s.opt.SaveEF2File((dir + "/ef.raw").c_str()));
  // 144 bytes: three functions of six 8-byte doubles, with no room for a header.
  EXPECT_EQ(orvtest::ReadFile(dir + "/ef.raw").size(), 8u * 3u * 6u);
  testing::internal::CaptureStdout();
  // The parent directory does not exist, so the output cannot be opened and the call must report
  // it. The capture around it only keeps the message out of the test log.
  EXPECT_FALSE(s.opt.SaveEF2File((dir + "/missing/ef.raw").c_str()));
  testing::internal::GetCapturedStdout();
}

TEST(CMeshALBEigenOptimization, RealSurfaces) {
  struct Case {
    const char* file;
    const char* message;  // empty: accepted and solved
  };
  const Case cases[] = {
      {"meshes_polyobj/cgal_sphere966.obj", ""},
      {"meshes_polyobj/cgal_eight.obj", ""},
      {"meshes_polyobj/cgal_head.obj", ""},  // open surface
      {"meshes_polyobj/cgal_bones.obj", "several connected components"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = orvtest::SharedData(c.file);
    // GTEST_SKIP returns from the whole test, so the first absent mesh also ends the loop for the
    // cases after it.
    if (path.empty()) GTEST_SKIP() << "shared data absent";
    CMeshALBEigenOptimization opt;
    testing::internal::CaptureStdout();
    const bool ok = opt.LoadMeshFromFile(path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    if (std::string(c.message).empty()) {
      ASSERT_TRUE(ok) << out;
      opt.SetUniformWeight();
      opt.ConformalWeight_ComputeMatrices();
      ASSERT_TRUE(opt.ComputeEigenSystem_Robust(5));
      // Eigenvalues scale with the inverse square of the mesh size, so zero is judged against the
      // first non-zero eigenvalue instead of a fixed number.
      EXPECT_NEAR(opt._pMtxEigenSolver->_eigenValues[0], 0.0, 1e-8 * opt._pMtxEigenSolver->_eigenValues[1]);
      for (int i = 1; i <= 5; ++i) EXPECT_GT(opt._pMtxEigenSolver->_eigenValues[i], 0.0);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      // The refusal must name the path as well as the reason.
      EXPECT_NE(out.find(path), std::string::npos) << out;
    }
  }
}
