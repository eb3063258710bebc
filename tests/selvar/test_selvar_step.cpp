// In-process tests of the correspondence driver's pieces: the weight gradient against finite
// differences of the correspondence energy, the smoothing, the clamped update, the random
// perturbation seam, the re-solve loop's cap, the weight file reader and the edge distortion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CObjFileWriter.h"
#include "ClosestPoint2Triangle.h"
#include "MeshFixtures.h"
#include "OptimizationStep.h"
#include "RandomPerturbation.h"
#include "SelvarOrders.h"
#include "SelvarDriver.h"
#include "SelvarFixtures.h"
#include "SelvarRunState.h"
#include "orv_run.h"

namespace {

// Writes records as a polygon object file (normals unused by the readers' mesh building).
std::string WriteRecords(const std::string& dir, const std::string& name, const orvtest::MeshRecords& m) {
  const std::string path = dir + "/" + name;
  std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
  CObjFileWriter writer;
  EXPECT_TRUE(writer.write(path.c_str(), m.points, normals, m.faces));
  return path;
}

// Barycentric interpolation of `other`'s table rows 1..k at the images of `from`.
void Interpolate(SelvarSurface& from, SelvarSurface& other, double** otherPhi, double** out, int k) {
  for (int j = 1; j <= k; ++j)
    for (int v = 0; v < from.n; ++v) {
      const int* c = &from.otherCorners[3 * v];
      const Orv::Orv_Vector3D& b = from.bary[v];
      out[j][v] = b[0] * otherPhi[j][c[0]] + b[1] * otherPhi[j][c[1]] + b[2] * otherPhi[j][c[2]];
    }
  (void)other;
}

// ES + ET with the maps held fixed, the tables given.
double FixedMapEnergy(SelvarRunState& st, double** phiS, double** phiT) {
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  const int k = st.order;
  CSelvarTable IS(k + 1, S.n), IT(k + 1, T.n);
  Interpolate(S, T, phiT, IS.Rows(), k);
  Interpolate(T, S, phiS, IT.Rows(), k);
  std::vector<double> d(S.n + T.n), r(S.n + T.n);
  return CorrespondenceEnergy(S.object->_U0, phiS, IS.Rows(), k, S.n, S.area, d.data(), r.data()) +
         CorrespondenceEnergy(T.object->_U0, phiT, IT.Rows(), k, T.n, T.area, d.data(), r.data());
}

class SelvarGradient : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::ScratchDir("gradient");
    const std::string sp = WriteRecords(dir_, "s.obj", selvartest::EllipsoidBump(2));
    const std::string tp = WriteRecords(dir_, "t.obj", selvartest::OtherShape(2));
    st_.maxOrder = 3;
    st_.order = 3;
    st_.signBits.assign(3, 1);
    ASSERT_TRUE(LoadSelvarSurface(st_.source, sp.c_str(), "source", 3));
    ASSERT_TRUE(LoadSelvarSurface(st_.target, tp.c_str(), "target", 0));
    for (SelvarSurface* s : {&st_.source, &st_.target}) {
      s->weights = selvartest::SmoothWeights(*s->mesh);
      std::string error;
      ASSERT_TRUE(SetUpSelvarEigenSystem(*s, st_.maxOrder, st_.order, 3, error)) << error;
      s->object->_pMtxEigenSolver->GetAllEV_Weighted(s->phi.Rows());
    }
    double es = 0, et = 0;
    ComputeBothMaps(st_, es, et);
    ASSERT_GT(es + et, 1e-6);  // residuals not trivially zero
  }

  std::string dir_;
  SelvarRunState st_;
};

// The gradient from the derivative's products equals the one from the full vertex-by-vertex
// derivative.
TEST_F(SelvarGradient, ProductsEqualTheFullDerivative) {
  SelvarSurface& S = st_.source;
  SelvarSurface& T = st_.target;
  st_.useFullDerivative = true;
  ASSERT_TRUE(ComputeWeightGradients(st_));
  const std::vector<double> fullS = S.gradient, fullT = T.gradient;
  st_.useFullDerivative = false;
  ASSERT_TRUE(ComputeWeightGradients(st_));
  for (const auto& pair : {std::make_pair(&fullS, &S.gradient), std::make_pair(&fullT, &T.gradient)}) {
    double scale = 0.0;
    for (double g : *pair.first) scale = std::max(scale, std::fabs(g));
    ASSERT_GT(scale, 0.0);
    for (std::size_t i = 0; i < pair.first->size(); ++i)
      EXPECT_NEAR((*pair.second)[i], (*pair.first)[i], 1e-9 * scale) << "vertex " << i;
  }
}

// The step's gradient (unsmoothed) is half the derivative of ES + ET by each weight, with the
// maps held fixed: checked by central differences of re-solved eigen systems.
TEST_F(SelvarGradient, MatchesFiniteDifferencesOfTheEnergy) {
  ASSERT_TRUE(ComputeWeightGradients(st_));
  SelvarSurface& S = st_.source;
  SelvarSurface& T = st_.target;
  const int k = st_.order;
  // Reference tables of the unperturbed solves (the alignment target of every re-solve).
  CSelvarTable refS(S.phi.NbrRows(), S.n), refT(T.phi.NbrRows(), T.n);
  for (int i = 0; i < S.phi.NbrRows(); ++i) std::copy(S.phi.Row(i), S.phi.Row(i) + S.n, refS.Row(i));
  for (int i = 0; i < T.phi.NbrRows(); ++i) std::copy(T.phi.Row(i), T.phi.Row(i) + T.n, refT.Row(i));
  const double e0 = FixedMapEnergy(st_, refS.Rows(), refT.Rows());

  struct Probe {
    SelvarSurface* surface;
    int vertex;
  };
  const Probe probes[] = {{&S, 0}, {&S, 37}, {&S, 111}, {&T, 5}, {&T, 80}};
  const double h = 1e-4;
  for (const Probe& pr : probes) {
    SCOPED_TRACE(pr.surface->name + " vertex " + std::to_string(pr.vertex));
    SelvarSurface& s = *pr.surface;
    CSelvarTable& ref = (&s == &S) ? refS : refT;
    double e[2];
    for (int side = 0; side < 2; ++side) {
      std::vector<double> saved = s.weights;
      s.weights[pr.vertex] += side == 0 ? h : -h;
      s.object->SetWeight(s.weights.data());
      s.object->ConformalWeight_ComputeMatrices();
      s.object->ResetMtxEigenSolver();
      ASSERT_TRUE(s.object->ComputeEigenSystem_Robust(k + s.extraEigenpairs));
      CSelvarTable aligned(ref.NbrRows(), s.n);
      for (int i = 0; i < ref.NbrRows(); ++i) std::copy(ref.Row(i), ref.Row(i) + s.n, aligned.Row(i));
      s.object->GetAllEigenFunctions_Weighted(aligned.Rows(), k);
      e[side] = (&s == &S) ? FixedMapEnergy(st_, aligned.Rows(), refT.Rows())
                           : FixedMapEnergy(st_, refS.Rows(), aligned.Rows());
      s.weights = saved;
    }
    const double fd = (e[0] - e[1]) / (2 * h);
    const double analytic = 2.0 * s.gradient[pr.vertex];
    EXPECT_NEAR(analytic, fd, 1e-3 * std::fabs(fd) + 1e-6 * e0) << "fd " << fd << " analytic " << analytic;
  }
}


// One pass of the Jacobi smoothing on an octahedron (valence 4 everywhere), with exact values.
TEST(SelvarSmoothMeshFeature, AveragesWithTheOneRing) {
  std::unique_ptr<Orv::Orv_GeodesicMesh> mesh = orvtest::BuildMesh(orvtest::Octahedron());
  ASSERT_TRUE(mesh);
  struct Case {
    const char* name;
    std::vector<double> values;
    int passes;
    std::vector<double> expect;
  };
  // Vertex 0 = +x; its neighbours are 2, 3, 4, 5 and vertex 1 (-x) is opposite.
  const Case cases[] = {
      {"no pass", {1, 0, 0, 0, 0, 0}, 0, {1, 0, 0, 0, 0, 0}},
      {"negative passes", {1, 0, 0, 0, 0, 0}, -2, {1, 0, 0, 0, 0, 0}},
      {"spike", {1, 0, 0, 0, 0, 0}, 1, {0.7, 0, 0.075, 0.075, 0.075, 0.075}},
      {"constant", {2.5, 2.5, 2.5, 2.5, 2.5, 2.5}, 5, {2.5, 2.5, 2.5, 2.5, 2.5, 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> v = c.values;
    SmoothMeshFeature(mesh.get(), v.data(), c.passes);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], c.expect[i], 1e-15) << "vertex " << i;
  }
  // Two passes read the first pass's values (Jacobi, not Gauss-Seidel).
  std::vector<double> v = {1, 0, 0, 0, 0, 0};
  SmoothMeshFeature(mesh.get(), v.data(), 2);
  EXPECT_NEAR(v[0], 0.7 * 0.7 + 0.3 * 0.075, 1e-15);
  EXPECT_NEAR(v[1], 0.3 * 0.075, 1e-15);
}

TEST(SelvarSmoothMeshFeature, VertexInNoFaceKeepsItsValue) {
  orvtest::MeshRecords m = orvtest::Octahedron();
  m.points.push_back(orvtest::MakePoint(3, 3, 3));
  std::unique_ptr<Orv::Orv_GeodesicMesh> mesh = orvtest::BuildMesh(m);
  ASSERT_TRUE(mesh);
  std::vector<double> v = {0, 0, 0, 0, 0, 0, 4.0};
  SmoothMeshFeature(mesh.get(), v.data(), 3);
  EXPECT_EQ(v[6], 4.0);
}

// The clamped update: the gradient moves a weight by at most 0.025, never below 0.1.
TEST(SelvarUpdateWeights, ClampsEveryMove) {
  struct Case {
    double w, g, delta, expect;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1.0, 0.01, 1.0, 0.99},     // inside the band
      {1.0, 0.05, 0.5, 0.975},    // u exactly 0.025: middle branch, moves by u
      {1.0, -0.05, 0.5, 1.025},   // u exactly -0.025
      {1.0, 0.2, 1.0, 0.975},     // clamped from above
      {1.0, -3.0, 1.0, 1.025},    // clamped from below
      {0.11, 0.02, 1.0, 0.1},     // would fall below 0.1
      {0.05, 0.0, 1.0, 0.1},      // an initial weight below 0.1 is raised
      {1.0, nan, 1.0, 1.025},     // a NaN gradient takes the last branch
      {nan, 0.0, 1.0, 0.1},       // a NaN weight ends at the floor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " g " + std::to_string(c.g) + " delta " + std::to_string(c.delta));
    double w = c.w;
    UpdateWeights(&w, &c.g, 1, c.delta);
    EXPECT_DOUBLE_EQ(w, c.expect);
  }
}

namespace seam {
long FixedClock() { return 1234567; }
unsigned gSeed = 0;
unsigned gState = 0;
int gDraws = 0;
void Seed(unsigned s) {
  gSeed = s;
  gState = s;
}
int Draw() {
  ++gDraws;
  gState = gState * 1103515245u + 12345u;
  return static_cast<int>(gState & 0x7fffffffu);
}
}  // namespace seam

// The perturbation reseeds from the clock at every call, one draw per weight, each adding
// draw * 2^-31 * 0.001.
TEST(SelvarRandomPerturbation, IsReproducibleThroughTheSeam) {
  const SelvarRandomSource previous = SetSelvarRandomSource({&seam::FixedClock, &seam::Seed, &seam::Draw});
  std::vector<double> a(50, 1.0), b(50, 1.0);
  seam::gDraws = 0;
  RandomPertubWeight(a.data(), 50);
  EXPECT_EQ(seam::gSeed, 1234567u);
  EXPECT_EQ(seam::gDraws, 50);
  RandomPertubWeight(b.data(), 50);
  EXPECT_EQ(a, b);  // same second, same sequence
  seam::Seed(1234567u);
  for (int i = 0; i < 50; ++i) {
    const double expect = 1.0 + static_cast<double>(seam::Draw()) * (1.0 / 2147483648.0) * 0.001;
    EXPECT_EQ(a[i], expect) << i;
    EXPECT_GE(a[i] - 1.0, 0.0);
    EXPECT_LT(a[i] - 1.0, 0.001);
  }
  SetSelvarRandomSource(previous);
}

// A solve that can never succeed (a tetrahedron has too few vertices for eigenpairs 0..3)
// stops after the capped attempts, with the weights perturbed between them.
TEST(SelvarResolveEigenSystem, StopsAfterTheCappedAttempts) {
  const std::string dir = orvtest::ScratchDir("resolve");
  const std::string path = WriteRecords(dir, "tet.obj", orvtest::Tetrahedron());
  SelvarSurface s;
  ASSERT_TRUE(LoadSelvarSurface(s, path.c_str(), "target", 0));
  s.weights.assign(4, 1.0);
  const SelvarRandomSource previous = SetSelvarRandomSource({&seam::FixedClock, &seam::Seed, &seam::Draw});
  std::string error;
  testing::internal::CaptureStdout();
  const bool ok = SetUpSelvarEigenSystem(s, 3, 3, 4, error);
  testing::internal::GetCapturedStdout();
  SetSelvarRandomSource(previous);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("target"), std::string::npos) << error;
  EXPECT_NE(error.find("4 attempts"), std::string::npos) << error;
  // Three perturbations between four attempts, each reseeded with the same clock value.
  seam::Seed(1234567u);
  std::vector<double> one(4, 0.0);
  for (double& x : one) x = static_cast<double>(seam::Draw()) * (1.0 / 2147483648.0) * 0.001;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.weights[i], 1.0 + 3 * one[i], 1e-15) << i;
}

// After a successful re-solve every eigenvector points the way of its table row.
TEST(SelvarResolveEigenSystem, AlignsSignsWithTheTable) {
  const std::string dir = orvtest::ScratchDir("resolve_sign");
  const std::string path = WriteRecords(dir, "e.obj", selvartest::EllipsoidBump(2));
  SelvarSurface s;
  ASSERT_TRUE(LoadSelvarSurface(s, path.c_str(), "source", 3));
  s.weights.assign(static_cast<std::size_t>(s.n), 1.0);
  std::string error;
  ASSERT_TRUE(SetUpSelvarEigenSystem(s, 4, 4, 3, error)) << error;
  s.object->_pMtxEigenSolver->GetAllEV_Weighted(s.phi.Rows());
  for (int i = 1; i <= 7; ++i)  // flip some rows of the table
    if (i % 2)
      for (int v = 0; v < s.n; ++v) s.phi.Row(i)[v] = -s.phi.Row(i)[v];
  s.weights[10] += 0.01;
  ASSERT_TRUE(ResolveEigenSystem(s, 7, 3, error)) << error;
  for (int i = 1; i <= 7; ++i) {
    double dot = 0.0;
    for (int v = 0; v < s.n; ++v) dot += s.phi.Row(i)[v] * s.object->_pMtxEigenSolver->_eigenVectors[i][v];
    EXPECT_GT(dot, 0.0) << "eigenvector " << i;
  }
}

TEST(SelvarWeightFile, RequiresExactlyNFinitePositiveDoubles) {
  auto bytes = [](std::vector<double> w) { return std::string(reinterpret_cast<const char*>(w.data()), 8 * w.size()); };
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string data;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"exact", bytes({1.0, 0.5, 2.0}), ""},
      {"empty", "", "holds 0 bytes, expected 24"},
      {"short", bytes({1.0, 0.5}), "holds 16 bytes, expected 24"},
      {"partial double", bytes({1.0, 0.5}) + "abc", "holds 19 bytes"},
      {"long", bytes({1.0, 0.5, 2.0, 3.0}), "holds 32 bytes, expected 24"},
      {"infinite", bytes({1.0, inf, 2.0}), "weight 1 is inf"},
      {"not a number", bytes({1.0, 0.5, std::nan("")}), "weight 2 is nan"},
      {"negative", bytes({-1.0, 0.5, 2.0}), "weight 0 is -1"},
      {"zero", bytes({1.0, 0.0, 2.0}), "weight 1 is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.data);
    std::vector<double> w = {7.0};
    std::string error;
    const bool ok = ReadWeights(in, "w.raw", 3, w, error);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(w, (std::vector<double>{1.0, 0.5, 2.0}));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_NE(error.find("w.raw"), std::string::npos) << error;
      EXPECT_EQ(w, std::vector<double>{7.0});  // unchanged
    }
  }
  std::vector<double> w;
  std::string error;
  EXPECT_FALSE(ReadWeightFile((orvtest::ScratchDir("weights") + "/none.raw").c_str(), 3, w, error));
  EXPECT_NE(error.find("none.raw"), std::string::npos) << error;
}

// Each vertex mapped onto itself (weight 1 on its own corner): ratio 1; onto a copy scaled
// by 2: ratio 2.
TEST(SelvarMeanEdgeDistortionRatio, MeasuresTheLargestStretch) {
  orvtest::MeshRecords m = selvartest::EllipsoidBump(1);
  std::unique_ptr<Orv::Orv_GeodesicMesh> source = orvtest::BuildMesh(m);
  for (PointCoordinateData& p : m.points)
    for (float& c : p.p) c *= 2.0f;
  std::unique_ptr<Orv::Orv_GeodesicMesh> scaled = orvtest::BuildMesh(m);
  ASSERT_TRUE(source && scaled);
  const unsigned n = source->GetNbrVertex();
  std::vector<int> faceMap(n);
  std::vector<Orv::Orv_Vector3D> bary(n);
  for (unsigned v = 0; v < n; ++v) {
    Orv::Orv_Face* f = source->GetVertex(v)->GetFace();
    faceMap[v] = static_cast<int>(f->GetID());
    const int corner = f->GetEdgeNumber(*source->GetVertex(v));
    bary[v] = Orv::Orv_Vector3D(corner == 0, corner == 1, corner == 2);
  }
  EXPECT_NEAR(MeanEdgeDistortionRatio(source.get(), source.get(), faceMap.data(), bary), 1.0, 1e-12);
  EXPECT_NEAR(MeanEdgeDistortionRatio(source.get(), scaled.get(), faceMap.data(), bary), 2.0, 1e-6);
  // Everything mapped onto one point: no stretch at all.
  std::vector<int> one(n, 0);
  std::vector<Orv::Orv_Vector3D> corner0(n, Orv::Orv_Vector3D(1, 0, 0));
  EXPECT_EQ(MeanEdgeDistortionRatio(source.get(), source.get(), one.data(), corner0), 0.0);
}

// Both surfaces of a run state set up as the driver does (uniform weights), tables filled.
void SetUpState(SelvarRunState& st, const std::string& sp, const std::string& tp, int maxOrder, int order) {
  st.maxOrder = maxOrder;
  st.order = order;
  st.signBits.assign(static_cast<std::size_t>(maxOrder), 1);
  ASSERT_TRUE(LoadSelvarSurface(st.source, sp.c_str(), "source", 3));
  ASSERT_TRUE(LoadSelvarSurface(st.target, tp.c_str(), "target", 0));
  for (SelvarSurface* s : {&st.source, &st.target}) {
    s->weights.assign(static_cast<std::size_t>(s->n), 1.0);
    std::string error;
    ASSERT_TRUE(SetUpSelvarEigenSystem(*s, maxOrder, order, 3, error)) << error;
    s->object->_pMtxEigenSolver->GetAllEV_Weighted(s->phi.Rows());
  }
}

double Dot(const double* a, const double* b, int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += a[i] * b[i];
  return d;
}

// The sign search finds, on one surface solved twice, the signs that make the source rows
// agree with the target rows, and prints them least significant first.
TEST(SelvarSignSearch, FindsTheSignsThatAlignTheSurfaces) {
  const std::string dir = orvtest::ScratchDir("signs");
  const std::string path = WriteRecords(dir, "e.obj", selvartest::EllipsoidBump(2));
  SelvarRunState st;
  SetUpState(st, path, path, 3, 3);
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  for (int v = 0; v < T.n; ++v) T.phi.Row(2)[v] = -T.phi.Row(2)[v];  // make sure some sign differs
  st.signBits.assign(3, 0);
  int expected = 0;
  std::string line = "MinCase: ";
  for (int i = 1; i <= 3; ++i) {
    const bool agree = Dot(S.phi.Row(i), T.phi.Row(i), S.n) > 0;
    expected |= (agree ? 1 : 0) << (i - 1);
    line += agree ? "1 " : "0 ";
  }
  testing::internal::CaptureStdout();
  const int chosen = SearchFirstSigns(st);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(chosen, expected);
  EXPECT_EQ(out, line + "\n");
  for (int i = 1; i <= 3; ++i) EXPECT_GT(Dot(S.phi.Row(i), T.phi.Row(i), S.n), 0.0) << "row " << i;
  EXPECT_EQ(st.signBits, std::vector<int>(3, 1));
}

class SelvarOrderGrowth : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = orvtest::ScratchDir("growth");
    const std::string path = WriteRecords(dir, "e.obj", selvartest::EllipsoidBump(2));
    // Tables of order 4: source rows 0..7, target rows 0..4.
    SetUpState(st_, path, path, 4, 4);
    candidates_.Allocate(st_.maxOrder + 4, st_.source.n);
    for (int i = 0; i < 8; ++i) original_.emplace_back(st_.source.phi.Row(i), st_.source.phi.Row(i) + st_.source.n);
  }
  void ExpectSourceRow(int row, int candidate, double sign) {
    for (int v = 0; v < st_.source.n; ++v)
      ASSERT_EQ(st_.source.phi.Row(row)[v], sign * original_[candidate][v]) << "row " << row << " vertex " << v;
  }
  SelvarRunState st_;
  CSelvarTable candidates_;
  std::vector<std::vector<double> > original_;
};

// The target's new eigenfunctions are known source candidates (one negated): the growth from
// order 2 to 4 picks them with their signs and appends the unchosen ones in order.
TEST_F(SelvarOrderGrowth, PicksTheCandidatesThatMatchTheTarget) {
  SelvarSurface& T = st_.target;
  for (int v = 0; v < T.n; ++v) {
    T.phi.Row(1)[v] = original_[1][v];
    T.phi.Row(2)[v] = original_[2][v];
    T.phi.Row(3)[v] = -original_[5][v];
    T.phi.Row(4)[v] = original_[3][v];
  }
  ChooseNewEigenfunctions(st_, 2, candidates_);
  ExpectSourceRow(3, 5, -1.0);
  ExpectSourceRow(4, 3, 1.0);
  ExpectSourceRow(5, 4, 1.0);
  ExpectSourceRow(6, 6, 1.0);
  ExpectSourceRow(7, 7, 1.0);
}

// When the target's new rows are zero, both signs of every candidate give the same energy and
// no candidate wins: the first unchosen candidate is taken, in order, with its own sign.
TEST_F(SelvarOrderGrowth, NoWinningCandidateTakesTheFirstUnchosen) {
  SelvarSurface& T = st_.target;
  for (int v = 0; v < T.n; ++v) T.phi.Row(3)[v] = T.phi.Row(4)[v] = 0.0;
  ChooseNewEigenfunctions(st_, 2, candidates_);
  for (int row = 3; row <= 7; ++row) ExpectSourceRow(row, row, 1.0);
}
}  // namespace
