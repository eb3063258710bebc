// Eigen-derivatives by vertex weights, checked against finite differences of real solves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MeshALBEigenOptimization.h"
#include "SelvarFixtures.h"

using Orv::Orv_Vertex;
using Orv::Orv_VertexIterator;

namespace {

// Selects a whole family of calls. kMass pairs ConformalWeight_ComputeMatrices with the
// ConformalWeight_ gradients, and the weights enter U; kStiffness pairs ComputeMatrices with the
// unprefixed gradients, and the weights enter Q. Assembly and gradient must come from the same
// family, or a derivative is compared with differences of another matrix.
enum Model { kMass, kStiffness };

// One surface with matrices built for either weight model.
struct Surface {
  // Holds only the latest matrices and eigenpairs, so whatever must outlive the next Build or
  // Solve has to be copied out first.
  CMeshALBEigenOptimization opt;
  int n = 0;
  explicit Surface(const orvtest::MeshRecords& m) {
    // release() gives up the smart pointer's ownership, so this struct does not delete the mesh
    // once SetMesh has the raw pointer.
    opt.SetMesh(selvartest::Build(m).release());
    n = opt.GetNbrVertex();
  }
  // Assembles without solving, so eigenpairs from an earlier Solve no longer belong to the
  // matrices afterwards. The weights go in first because assembly reads them; w needs one entry
  // per vertex, since only its pointer is passed.
  void Build(const std::vector<double>& w, Model model) {
    opt.SetWeight(w.data());
    if (model == kMass)
      opt.ConformalWeight_ComputeMatrices();
    else
      opt.ComputeMatrices();
  }
  // After success the tests read Lambda and Phi at indices 0 to k, eigenpair 0 being the constant
  // one.
  bool Solve(const std::vector<double>& w, Model model, int k) {
    Build(w, model);
    return opt.ComputeEigenSystem_Robust(k);
  }
  // Reads the solver's arrays with no bounds check, so a successful Solve must come first.
  double Lambda(int i) { return opt._pMtxEigenSolver->_eigenValues[i]; }
  const double* Phi(int i) { return opt._pMtxEigenSolver->_eigenVectors[i]; }
  // y = (matrix of the triplets) x.
  static void Apply(const double* T, int nnz, const double* x, double* y, int n) {
    // Cleared first because the next loop accumulates: several triplets share a row.
    for (int i = 0; i < n; ++i) y[i] = 0.0;
    // A triplet is (column, row, value), all stored as doubles, hence the casts. The entry (2, 5,
    // 0.3) adds 0.3 * x[2] to y[5].
    for (int e = 0; e < nnz; ++e) y[static_cast<int>(T[3 * e + 1])] += T[3 * e + 2] * x[static_cast<int>(T[3 * e])];
  }
};

double Norm(const std::vector<double>& a) {
  double s = 0.0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

// The error is relative to b, the reference, so b must not be the zero vector. With a = 1.0001 b
// the result is 1e-4.
double RelError(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d(a.size());
  for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return Norm(d) / Norm(b);
}

// The highest eigenpair tested is 5 and its gap check reads Lambda(6), so a smaller order would
// not do.
const int kOrder = 6;
// Indices into the 642 vertices of EllipsoidBump(3); a coarser surface would need smaller ones.
const int kVertices[] = {0, 57, 230, 411, 640};

// Central finite differences of eigenpair j by weight v, the eigenvector signs aligned with
// the unperturbed one (U-inner product).
void FiniteDifference(Surface& s, const std::vector<double>& w, Model model, int j, int v, double h,
                      const std::vector<double>& phi, const std::vector<double>& Uphi, double& dLambda,
                      std::vector<double>& dPhi) {
  std::vector<double> plus, minus;
  double lp = 0, lm = 0;
  // Side 0 solves at w_v + h and side 1 at w_v - h. Both go through the same Surface, which is
  // left holding the solution for w_v - h on return.
  for (int side = 0; side < 2; ++side) {
    std::vector<double> ww = w;
    ww[v] += side == 0 ? h : -h;
    // ASSERT_TRUE returns from the enclosing function on failure and needs it to be void, so the
    // results leave through reference parameters.
    ASSERT_TRUE(s.Solve(ww, model, kOrder));
    std::vector<double> e(s.Phi(j), s.Phi(j) + s.n);
    // An eigenvector is fixed only up to sign. As phi^T U phi = 1, this product is close to +1 or
    // -1 and its sign tells which one the solver chose. Without the flip, plus and minus could be
    // near phi and -phi, and for h = 1e-4 the quotient would be about 1e4 * phi instead of a
    // derivative.
    double dot = 0.0;
    for (int i = 0; i < s.n; ++i) dot += e[i] * Uphi[i];
    if (dot < 0)
      for (double& x : e) x = -x;
    (side == 0 ? plus : minus) = e;
    (side == 0 ? lp : lm) = s.Lambda(j);
  }
  // In a central difference the even terms of the expansion cancel, leaving an error of order h^2.
  // The small divisor amplifies solver noise, though: at h = 1e-4 a noise of 1e-12 in each side
  // grows to about 1e-8. Changing h trades one error against the other.
  dLambda = (lp - lm) / (2 * h);
  dPhi.resize(s.n);
  for (int i = 0; i < s.n; ++i) dPhi[i] = (plus[i] - minus[i]) / (2 * h);
  (void)phi;
}

// j must lie between 1 and kOrder - 1, because the test also reads the eigenvalues at j - 1 and j
// + 1.
struct GradientCase {
  Model model;
  int j;
};

class EigenGradientFD : public testing::TestWithParam<GradientCase> {};

}  // namespace

// The derivative lists are exact: U (mass model) and Q (stiffness model) are linear in the
// weights, so the difference of two assemblies one unit apart is dU/dw_v (dQ/dw_v).
TEST(EigenGradientLists, MatchAssembledMatrixDerivatives) {
  Surface s(selvartest::EllipsoidBump(3));
  std::vector<double> w = selvartest::SmoothWeights(*s.opt._mesh);
  const int n = s.n;
  std::vector<double> x(n), y1(n), y0(n), yList(n), ySwapped(n);
  // A varied vector, because against a constant one the entries of a row could cancel and hide a
  // wrong value.
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.7 * i) + 0.5;
  for (Model model : {kMass, kStiffness}) {
    for (int v : kVertices) {
      SCOPED_TRACE(testing::Message() << (model == kMass ? "mass" : "stiffness") << " model, weight " << v);
      std::vector<double> w1 = w;
      // Linearity makes a step of any size exact; a full unit keeps the difference large against
      // rounding, which the 1e-12 tolerance below relies on.
      w1[v] += 1.0;
      s.Build(w1, model);
      const double* T = model == kMass ? s.opt._UTriplets : s.opt._QTriplets;
      // The product is taken before the second Build, which replaces the matrix.
      Surface::Apply(T, s.opt._nTriplet, x.data(), y1.data(), n);
      s.Build(w, model);
      // The pointer is fetched again rather than assuming that assembly reuses the same array.
      T = model == kMass ? s.opt._UTriplets : s.opt._QTriplets;
      Surface::Apply(T, s.opt._nTriplet, x.data(), y0.data(), n);
      std::vector<MtxElement> list;
      if (model == kMass)
        s.opt.ConformalWeight_UMtxGradient(v, list);
      else
        s.opt.QMtxGradient(v, list);
      Orv_Vertex* vx = s.opt._mesh->GetVertex(v);
      const int d = static_cast<int>(vx->GetNumberNeighbor());
      // The list has 1 + 3d leading entries, then two per neighbour, one for its right face and
      // one for its left. A vertex with d = 6 gives 31 entries, the last 12 starting at index 19.
      // The count holds because both faces exist around these vertices.
      EXPECT_EQ(static_cast<int>(list.size()), 1 + 5 * d);
      CMeshALBEigenOptimization::SparseMtxVectorProduct(list, n, x.data(), yList.data());
      std::vector<double> diff(n);
      for (int i = 0; i < n; ++i) diff[i] = y1[i] - y0[i];
      // Makes the tolerances relative to the size of the derivative. A zero here would mean that
      // the weight does not move the matrix, and there would be nothing to compare.
      const double scale = Norm(diff);
      ASSERT_GT(scale, 0.0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(yList[i], diff[i], 1e-12 * scale) << "row " << i;

      if (model == kStiffness) {
        // Area/60 for those entries (the mass model's density term) misses as well: the
        // stiffness entry (r, q) depends on w_v through -cot(corner v)/6.
        std::vector<MtxElement> swapped = list;
        // First of the entries between two neighbours of v, after the 1 + 3d leading ones.
        size_t e = 1 + 3 * static_cast<size_t>(d);
        // The walk must follow the list's own order, neighbour by neighbour and right face before
        // left, as e is the only link between a face and its entry. A missing face does not
        // advance e.
        for (Orv_VertexIterator it = vx->BeginVertexIterator(); it != vx->EndVertexIterator(); ++it) {
          if (it.GetRightFace()) swapped[e++].value = it.GetRightFace()->GetArea() / 60.0;
          if (it.GetLeftFace()) swapped[e++].value = it.GetLeftFace()->GetArea() / 60.0;
        }
        CMeshALBEigenOptimization::SparseMtxVectorProduct(swapped, n, x.data(), ySwapped.data());
        std::vector<double> swappedDiff(n);
        for (int i = 0; i < n; ++i) swappedDiff[i] = ySwapped[i] - diff[i];
        // A lower bound on the error of a wrong list: it shows that the comparison above can tell
        // the two formulas apart.
        EXPECT_GT(Norm(swappedDiff), 0.1 * scale);
      }
      if (model == kMass) {
        // Minus a sixth of the cotangents at r and at v (the stiffness model's entry) for the
        // entries between two neighbours of v is not the derivative of this mass matrix (the
        // A/60 density term is): it misses by the order of the derivative itself.
        std::vector<MtxElement> swapped = list;
        size_t e = 1 + 3 * static_cast<size_t>(d);
        for (Orv_VertexIterator it = vx->BeginVertexIterator(); it != vx->EndVertexIterator(); ++it) {
          Orv_Vertex* r = *it;
          if (it.GetRightFace()) {
            // The third corner of the face, found from the two known ones; the cotangents are then
            // taken at r and at v, the first argument of each call.
            Orv_Vertex* q = it.GetRightFace()->GetVertex(*vx, *r);
            swapped[e++].value = -(CMeshALBEigenOptimization::CotAtVertex(r, vx, q) +
                                CMeshALBEigenOptimization::CotAtVertex(vx, q, r)) / 6.0;
          }
          if (it.GetLeftFace()) {
            Orv_Vertex* q = it.GetLeftFace()->GetVertex(*vx, *r);
            swapped[e++].value = -(CMeshALBEigenOptimization::CotAtVertex(r, vx, q) +
                                CMeshALBEigenOptimization::CotAtVertex(vx, q, r)) / 6.0;
          }
        }
        CMeshALBEigenOptimization::SparseMtxVectorProduct(swapped, n, x.data(), ySwapped.data());
        std::vector<double> swappedDiff(n);
        for (int i = 0; i < n; ++i) swappedDiff[i] = ySwapped[i] - diff[i];
        EXPECT_GT(Norm(swappedDiff), 0.5 * scale);
      }
    }
  }
}

// The order matters: solve, differentiate, copy all analytic results, and only then run the finite
// differences, which solve again in the same Surface.
TEST_P(EigenGradientFD, MatchesFiniteDifferences) {
  const GradientCase c = GetParam();
  Surface s(selvartest::EllipsoidBump(3));
  const int n = s.n;
  const std::vector<double> w = selvartest::SmoothWeights(*s.opt._mesh);
  ASSERT_TRUE(s.Solve(w, c.model, kOrder));
  // The fixture has no repeated eigenvalue near j.
  ASSERT_GT(std::fabs(s.Lambda(c.j) - s.Lambda(c.j - 1)), 1e-3 * s.Lambda(c.j));
  // The eigenvector derivative contains factors 1 / (lambda_j - lambda_k), so a tiny gap would
  // inflate errors in both the analytic and the difference result.
  ASSERT_GT(std::fabs(s.Lambda(c.j + 1) - s.Lambda(c.j)), 1e-3 * s.Lambda(c.j));
  const bool ok = c.model == kMass ? s.opt.ConformalWeight_ComputeEigenGradient(c.j) : s.opt.ComputeEigenGradient(c.j);
  ASSERT_TRUE(ok);
  // Copied with no solve since the gradient call, so phi has the sign that the gradient rows
  // belong to.
  const std::vector<double> phi(s.Phi(c.j), s.Phi(c.j) + n);
  std::vector<double> Uphi(n);
  // Uses U of the unperturbed weights, so it must run before FiniteDifference assembles perturbed
  // ones.
  Surface::Apply(s.opt._UTriplets, s.opt._nTriplet, phi.data(), Uphi.data(), n);
  std::vector<std::vector<double> > G;
  std::vector<double> gl;
  for (int v : kVertices) {
    // Row v holds the change of the eigenfunction at all n vertices per unit of weight v.
    G.emplace_back(s.opt.GetEigenFunctionGradient()[v], s.opt.GetEigenFunctionGradient()[v] + n);
    gl.push_back(s.opt.GetEigenValueGradient()[v]);
  }
  // Normalisation terms -1/2 phi^T U'_v phi of the mass model.
  std::vector<double> normTerm;
  for (int v : kVertices) {
    std::vector<MtxElement> list;
    std::vector<double> t(n);
    s.opt.ConformalWeight_UMtxGradient(v, list);
    CMeshALBEigenOptimization::SparseMtxVectorProduct(list, n, phi.data(), t.data());
    // Differentiating phi^T U phi = 1 gives 2 phi^T U phi' + phi^T U' phi = 0, so phi' has the
    // component -1/2 phi^T U' phi along phi. In the stiffness model U does not depend on the
    // weights and the term is zero.
    normTerm.push_back(c.model == kMass ? -0.5 * CMeshALBEigenOptimization::VectorInnerProduct(n, phi.data(), t.data())
                                        : 0.0);
  }
  const double h = 1e-4;
  for (size_t a = 0; a < G.size(); ++a) {
    const int v = kVertices[a];
    SCOPED_TRACE(testing::Message() << "eigenpair " << c.j << ", weight " << v);
    double fdLambda = 0.0;
    std::vector<double> fdPhi;
    // From here on s holds a perturbed solution; the checks below use only the copies made above.
    FiniteDifference(s, w, c.model, c.j, v, h, phi, Uphi, fdLambda, fdPhi);
    EXPECT_NEAR(gl[a], fdLambda, 1e-4 * std::fabs(fdLambda));
    EXPECT_LT(RelError(G[a], fdPhi), 1e-4);
    if (c.model == kMass) {
      // Without the normalisation term (1/2) phi^T U' phi the derivative is visibly wrong.
      std::vector<double> without = G[a];
      for (int i = 0; i < n; ++i) without[i] -= normTerm[a] * phi[i];
      // The bound is ten times the tolerance that the full derivative meets, so leaving the term
      // out cannot pass unnoticed.
      EXPECT_GT(RelError(without, fdPhi), 1e-3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EigenGradientFD,
                         testing::Values(GradientCase{kMass, 1}, GradientCase{kMass, 2}, GradientCase{kMass, 5},
                                         GradientCase{kStiffness, 1}, GradientCase{kStiffness, 4}),
                         [](const testing::TestParamInfo<GradientCase>& i) {
                           // Yields names such as MassEigenpair1; GoogleTest needs them unique and
                           // made of letters, digits and underscores.
                           return std::string(i.param.model == kMass ? "Mass" : "Stiffness") + "Eigenpair" +
                                  std::to_string(i.param.j);
                         });

TEST(EigenGradient, ConstantEigenpairHasClosedForm) {
  // Eigenpair 0: phi = c 1 with c^2 1^T U 1 = 1, lambda = 0. So d lambda = 0 and
  // d phi / d w_v = -1/2 c^3 (1^T U'_v 1) 1.
  Surface s(selvartest::EllipsoidBump(3));
  const int n = s.n;
  const std::vector<double> w = selvartest::SmoothWeights(*s.opt._mesh);
  ASSERT_TRUE(s.Solve(w, kMass, kOrder));
  ASSERT_TRUE(s.opt.ConformalWeight_ComputeEigenGradient(0));
  // One entry is enough because the vector is constant. Its sign may be either, as c cubed carries
  // it into the expected value.
  const double c = s.Phi(0)[0];
  const double lambda1 = s.Lambda(1);
  for (int v : kVertices) {
    std::vector<MtxElement> list;
    s.opt.ConformalWeight_UMtxGradient(v, list);
    double total = 0.0;
    // With all-ones vectors on both sides each entry counts once, so the sum needs no row or
    // column indices.
    for (const MtxElement& e : list) total += e.value;
    // With S = 1^T U 1 and c = S^(-1/2), dc = -1/2 c^3 S'. For S = 4 and S' = 1, c is 0.5 and dc
    // is -0.0625.
    const double expect = -0.5 * c * c * c * total;
    // The expected value is zero, so the first non-zero eigenvalue supplies the scale for the
    // tolerance.
    EXPECT_NEAR(s.opt.GetEigenValueGradient()[v], 0.0, 1e-9 * lambda1);
    for (int i = 0; i < n; i += 13) EXPECT_NEAR(s.opt.GetEigenFunctionGradient()[v][i], expect, 1e-6 * std::fabs(expect));
  }
}

TEST(EigenGradient, RepeatedEigenvalueIsReported) {
  // The icosphere's first non-constant eigenvalue is threefold: no derivative of a single
  // eigenvector exists, the call says so and leaves zeros instead of huge values.
  Surface s(orvtest::Icosphere(2));
  std::vector<double> w(s.n, 1.0);
  ASSERT_TRUE(s.Solve(w, kMass, 4));
  testing::internal::CaptureStdout();
  // Index 2 is the middle of the cluster 1 to 3, with an equal eigenvalue on either side.
  EXPECT_FALSE(s.opt.ConformalWeight_ComputeEigenGradient(2));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("repeated"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  // A later derivative of a simple eigenpair still works.
  ASSERT_TRUE(s.opt.ConformalWeight_ComputeEigenGradient(0));
  for (int i = 0; i < s.n; ++i) ASSERT_TRUE(std::isfinite(s.opt.GetEigenFunctionGradient()[3][i]));
}

TEST(EigenGradient, PinnedMatrixAndMaxMagnitude) {
  const double x[4] = {0.5, -2.0, 2.0, 1.0};
  // -2.0 and 2.0 tie in magnitude, and the first one wins.
  EXPECT_EQ(CMeshALBEigenOptimization::MaxMagnitudeElement(x, 4), 1);
  const double z[2] = {0.0, 0.0};
  // An all-zero vector still gives a valid index.
  EXPECT_EQ(CMeshALBEigenOptimization::MaxMagnitudeElement(z, 2), 0);
  Surface s(orvtest::Octahedron());
  s.opt.SetUniformWeight();
  s.opt.ConformalWeight_ComputeMatrices();
  std::vector<double> T(3 * s.opt._nTriplet);
  // At an eigenvalue Q - lambda U is singular. Replacing the row and column of the pinned vertex,
  // here 0, by those of the identity fixes one unknown, which makes the system solvable when the
  // eigenvalue is simple.
  s.opt.FormEFGradientMatrix(0.5, s.opt._nTriplet, 0, T.data());
  for (int e = 0; e < s.opt._nTriplet; ++e) {
    const int col = static_cast<int>(T[3 * e]), row = static_cast<int>(T[3 * e + 1]);
    const double expect = (col == 0 && row == 0) ? 1.0
                          : (col == 0 || row == 0)
                              ? 0.0
                              : s.opt._QTriplets[3 * e + 2] - 0.5 * s.opt._UTriplets[3 * e + 2];
    // Exact equality is intended: the expected value repeats the same single multiplication and
    // subtraction.
    EXPECT_EQ(T[3 * e + 2], expect) << "entry " << e;
  }
  EXPECT_EQ(T[2], 1.0);  // vertex 0's diagonal comes first
}

TEST(EigenGradient, SizeBeyondMemoryIsRefused) {
  Surface s(selvartest::EllipsoidBump(3));
  std::vector<double> w(s.n, 1.0);
  ASSERT_TRUE(s.Solve(w, kMass, 3));
  // The result takes 642 * 642 * 8 = 3297312 bytes, above the budget of 1000000.
  CMeshALBEigenOptimization::SetGradientMemoryBudget(1e6);  // the 642 x 642 result needs 3.3 MB
  testing::internal::CaptureStdout();
  const bool ok = s.opt.ConformalWeight_ComputeEigenGradient(1);
  const std::string out = testing::internal::GetCapturedStdout();
  // The budget is static and would carry over into later tests, so it is reset before the checks.
  CMeshALBEigenOptimization::SetGradientMemoryBudget(0.0);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("642 vertices need"), std::string::npos) << out;
  EXPECT_EQ(s.opt.GetEigenFunctionGradient(), nullptr);
  // No new Solve is needed: the refusal left the eigenpairs usable.
  EXPECT_TRUE(s.opt.ConformalWeight_ComputeEigenGradient(1));
}

TEST(EigenGradient, ProductsEqualTheFullDerivative) {
  // The linear-memory products give what the weight optimisation sums from the full
  // nV x nV derivative: sum_x a[x] * row i.
  Surface s(selvartest::EllipsoidBump(3));
  const int n = s.n;
  const std::vector<double> w = selvartest::SmoothWeights(*s.opt._mesh);
  for (Model model : {kMass, kStiffness}) {
    SCOPED_TRACE(model == kMass ? "mass model" : "stiffness model");
    ASSERT_TRUE(s.Solve(w, model, kOrder));
    const int j = 3;
    std::vector<std::vector<double> > a(2, std::vector<double>(n)), out(2, std::vector<double>(n));
    for (int x = 0; x < n; ++x) {
      a[0][x] = std::cos(0.3 * x);
      a[1][x] = s.Phi(j)[x] * (1.0 + 0.1 * std::sin(x));  // close to phi: exercises alpha
    }
    // Views into a and out, which must not be resized while these pointers are in use.
    const double* ap[2] = {a[0].data(), a[1].data()};
    double* op[2] = {out[0].data(), out[1].data()};
    ASSERT_TRUE(model == kMass ? s.opt.ConformalWeight_ComputeEigenGradientProducts(j, 2, ap, op)
                               : s.opt.ComputeEigenGradientProducts(j, 2, ap, op));
    // Copied before the full derivative below delivers its values through the same getter.
    const std::vector<double> fastLambda(s.opt.GetEigenValueGradient(), s.opt.GetEigenValueGradient() + n);
    ASSERT_TRUE(model == kMass ? s.opt.ConformalWeight_ComputeEigenGradient(j) : s.opt.ComputeEigenGradient(j));
    double** G = s.opt.GetEigenFunctionGradient();
    for (int p = 0; p < 2; ++p) {
      std::vector<double> full(n);
      double scale = 0.0;
      for (int i = 0; i < n; ++i) {
        full[i] = CMeshALBEigenOptimization::VectorInnerProduct(n, G[i], a[p].data());
        // The largest entry sets the tolerance, so entries near zero are not held to an
        // unreachable relative accuracy.
        scale = std::max(scale, std::fabs(full[i]));
      }
      for (int i = 0; i < n; ++i) ASSERT_NEAR(out[p][i], full[i], 1e-9 * scale) << "vector " << p << " weight " << i;
    }
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(fastLambda[i], s.opt.GetEigenValueGradient()[i], 1e-12 * std::fabs(s.Lambda(j))) << i;
  }
}
