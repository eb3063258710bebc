// MtxGenEigen on matrices with closed-form spectra, its failure paths and its files.
#include "MtxGenEigen.h"
#include "SpectralTestUtil.h"

#include <gtest/gtest.h>

#include <orv_run.h>

#include <cmath>
#include <cstring>

using solvertest::CaptureOut;

namespace {

// Free-end path Laplacian (singular: constant null vector), n x n, as triplets; eigenvalues
// 4 sin^2(k pi / 2n), k = 0..n-1. `extra` appends isolated rows/columns with a zero diagonal.
std::vector<double> PathLaplacian(int n, int extra = 0) {
  std::vector<double> t;
  for (int j = 0; j < n; ++j) {
    const double diag = (j == 0 || j == n - 1) ? 1.0 : 2.0;
    t.insert(t.end(), {double(j), double(j), diag});
    if (j > 0) t.insert(t.end(), {double(j), double(j - 1), -1.0});
    if (j + 1 < n) t.insert(t.end(), {double(j), double(j + 1), -1.0});
  }
  for (int j = n; j < n + extra; ++j) t.insert(t.end(), {double(j), double(j), 0.0});
  return t;
}

std::vector<double> ScaledIdentity(int n, double c, int extra = 0) {
  std::vector<double> t;
  for (int j = 0; j < n; ++j) t.insert(t.end(), {double(j), double(j), c});
  for (int j = n; j < n + extra; ++j) t.insert(t.end(), {double(j), double(j), 0.0});
  return t;
}

int Count(const std::vector<double>& t) { return int(t.size() / 3); }

}  // namespace

TEST(MtxGenEigen, NcvAndWorkspaceSizes) {
  EXPECT_EQ(MtxGenEigen::NcvFor(5, 1000), 20);
  EXPECT_EQ(MtxGenEigen::NcvFor(6, 1000), 24);
  EXPECT_EQ(MtxGenEigen::NcvFor(3, 10), 10);
  EXPECT_EQ(MtxGenEigen::NcvFor(20, 37706), 80);
}

TEST(MtxGenEigen, PathLaplacianClosedForm) {
  // Singular K (free ends) with M = 2 I: lambda_k = 2 sin^2(k pi / 2n).
  const int n = 300, nev = 8;
  const std::vector<double> K = PathLaplacian(n), M = ScaledIdentity(n, 2.0);
  MtxGenEigen s;
  ASSERT_TRUE(s.LoadMatrices(K.data(), Count(K), M.data(), Count(M)));
  ASSERT_TRUE(s.CompEVecs(nev));
  EXPECT_TRUE(s._bSolved);
  ASSERT_EQ(s.Nev(), nev);
  EXPECT_GT(s.Shift(), 0.0);
  for (int k = 0; k < nev; ++k) {
    SCOPED_TRACE(k);
    const double expected = 2.0 * std::pow(std::sin(k * M_PI / (2.0 * n)), 2);
    EXPECT_NEAR(s._eigenValues[k], expected, 1e-12);
    // Residual of K x = lambda M x for eigenvector k.
    const double* x = s.GetEV(k);
    std::vector<double> kx(n), mx(n);
    s.StiffnessMtx().MtxTimesVec(x, kx.data());
    s.kv(x, mx.data());
    double res = 0.0;
    for (int i = 0; i < n; ++i) res = std::max(res, std::fabs(kx[i] - s._eigenValues[k] * mx[i]));
    EXPECT_LT(res, 1e-10);
    // M-orthonormal.
    for (int l = 0; l <= k; ++l) {
      double dot = 0.0;
      for (int i = 0; i < n; ++i) dot += s._eigenVectors[l][i] * mx[i];
      EXPECT_NEAR(dot, l == k ? 1.0 : 0.0, 1e-10) << "pair " << l;
    }
  }
  // Eigenvector 0 is constant.
  for (int i = 1; i < n; ++i) ASSERT_NEAR(s._eigenVectors[0][i], s._eigenVectors[0][0], 1e-10);
  // inv_av solves the shifted system (K + sigma M) x = b.
  std::vector<double> b(n), x(n), kx(n), mx(n);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.1 * i);
  ASSERT_TRUE(s.inv_av(b.data(), x.data()));
  s.StiffnessMtx().MtxTimesVec(x.data(), kx.data());
  s.kv(x.data(), mx.data());
  for (int i = 0; i < n; ++i) ASSERT_NEAR(kx[i] + s.Shift() * mx[i], b[i], 1e-8);
  // One factorisation served every iteration of the eigen solve and the solve above.
  EXPECT_EQ(s.ShiftedMtx().FactorizationCount(), 1);
  EXPECT_GT(s.OperatorApplications(), 1);
}

TEST(MtxGenEigen, ExplicitShiftGivesSameEigenvalues) {
  const int n = 120;
  const std::vector<double> K = PathLaplacian(n), M = ScaledIdentity(n, 1.0);
  for (double sigma : {1e-6, 0.5, 3.0}) {
    SCOPED_TRACE(sigma);
    MtxGenEigen s;
    s.SetShift(sigma);
    ASSERT_TRUE(s.LoadMatrices(K.data(), Count(K), M.data(), Count(M)));
    ASSERT_TRUE(s.CompEVecs(4));
    EXPECT_EQ(s.Shift(), sigma);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(s._eigenValues[k], 4.0 * std::pow(std::sin(k * M_PI / (2.0 * n)), 2), 1e-12);
  }
}

TEST(MtxGenEigen, FailuresGiveCleanResult) {
  struct Case {
    const char* name;
    std::vector<double> K, M;
    int nev;
    const char* message;
  };
  const std::vector<Case> cases = {
      // An unknown with no stiffness and no mass (a vertex used by no face): the shifted
      // operator is exactly singular.
      {"isolated unknown", PathLaplacian(40, 1), ScaledIdentity(40, 1.0, 1), 3, "could not be factored"},
      {"too many eigenpairs", PathLaplacian(4), ScaledIdentity(4, 1.0), 4, "cannot compute 4 eigenpairs"},
      {"no eigenpairs", PathLaplacian(4), ScaledIdentity(4, 1.0), 0, "cannot compute 0 eigenpairs"},
      {"size mismatch", PathLaplacian(30), ScaledIdentity(31, 1.0), 3, "mass matrix is 31 x 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MtxGenEigen s;
    ASSERT_TRUE(s.LoadMatrices(c.K.data(), Count(c.K), c.M.data(), Count(c.M)));
    bool ok = true;
    const std::string out = CaptureOut([&] { ok = s.CompEVecs(c.nev); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(s._bSolved);
    EXPECT_EQ(s.Nev(), 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  // A malformed matrix is refused at load time, and the solve then does not start.
  MtxGenEigen s;
  const std::vector<double> M = ScaledIdentity(4, 1.0);
  const double badK[] = {0, 0, 1, 2, 2, 1};
  std::string out = CaptureOut([&] { EXPECT_FALSE(s.LoadMatrices(badK, 2, M.data(), Count(M))); });
  EXPECT_NE(out.find("column 1 is missing"), std::string::npos) << out;
  out = CaptureOut([&] { EXPECT_FALSE(s.CompEVecs(2)); });
  EXPECT_NE(out.find("not loaded"), std::string::npos) << out;
}

TEST(MtxGenEigen, EigenvectorFileAndIndexRange) {
  const int n = 50;
  const std::vector<double> K = PathLaplacian(n), M = ScaledIdentity(n, 1.0);
  const std::string dir = orvtest::ScratchDir("eigen_files");
  orvtest::WriteFile(dir + "/K.bin", std::string(reinterpret_cast<const char*>(K.data()), K.size() * 8));
  orvtest::WriteFile(dir + "/M.bin", std::string(reinterpret_cast<const char*>(M.data()), M.size() * 8));
  MtxGenEigen s;
  ASSERT_TRUE(s.LoadMatrices((dir + "/K.bin").c_str(), (dir + "/M.bin").c_str()));
  ASSERT_TRUE(s.CompEVecs(3));
  ASSERT_TRUE(s.WriteEVecs((dir + "/ev.raw").c_str()));
  const std::string bytes = orvtest::ReadFile(dir + "/ev.raw");
  ASSERT_EQ(bytes.size(), n * sizeof(double));
  EXPECT_EQ(std::memcmp(bytes.data(), s.GetEV(2), bytes.size()), 0);  // the last eigenvector

  EXPECT_EXIT({ solvertest::StdoutToStderr(); s.GetEV(3); }, testing::ExitedWithCode(1),
              "^ERROR: ev index out of range \n$");
  EXPECT_EXIT({ solvertest::StdoutToStderr(); s.GetEV(-1); }, testing::ExitedWithCode(1),
              "ERROR: ev index out of range");
  EXPECT_EXIT({ solvertest::StdoutToStderr(); s.WriteEVecs((dir + "/no/such/dir/ev.raw").c_str()); },
              testing::ExitedWithCode(1), "^Failed to open .*/no/such/dir/ev.raw\n.*/no/such/dir/ev.raw: No such file or directory\n$");
  EXPECT_EXIT({ solvertest::StdoutToStderr(); s.LoadMatrices("/nonexistent/K.bin", "/nonexistent/M.bin"); },
              testing::ExitedWithCode(1), "^fail to open file\n$");

  MtxGenEigen empty;
  std::string out = CaptureOut([&] { EXPECT_FALSE(empty.WriteEVecs((dir + "/none.raw").c_str())); });
  EXPECT_NE(out.find("no eigenvector"), std::string::npos);
  EXPECT_FALSE(orvtest::FileExists(dir + "/none.raw"));
}

// Diagonal K and non-identity M: lambda_i = k_i / m_i, eigenvector e_i / sqrt(m_i). The
// eigenvalues come back ascending whatever the unknowns' order, each with its own eigenvector,
// M-normalised; under the default shift and under an explicit zero shift alike.
TEST(MtxGenEigen, DiagonalProblemReturnsAscendingPairsMNormalised) {
  const int n = 40;
  std::vector<double> k(n), m(n);
  for (int i = 0; i < n; ++i) {
    m[i] = 0.5 + (i * 7 % 11) * 0.25;
    k[i] = double((i * 17) % n + 1) * m[i];  // lambda_i = (17 i mod 40) + 1, all distinct
  }
  std::vector<double> K, M;
  for (int i = 0; i < n; ++i) {
    K.insert(K.end(), {double(i), double(i), k[i]});
    M.insert(M.end(), {double(i), double(i), m[i]});
  }
  for (double shift : {-1.0, 0.0}) {
    SCOPED_TRACE(shift);
    MtxGenEigen s;
    if (shift >= 0.0) s.SetShift(shift);
    ASSERT_TRUE(s.LoadMatrices(K.data(), n, M.data(), n));
    const int nev = 5;
    ASSERT_TRUE(s.CompEVecs(nev));
    for (int e = 0; e < nev; ++e) {
      EXPECT_NEAR(s._eigenValues[e], e + 1.0, 1e-10);
      const int idx = [&] {
        for (int i = 0; i < n; ++i)
          if ((i * 17) % n == e) return i;
        return -1;
      }();
      const double* x = s.GetEV(e);
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(std::fabs(x[i]), i == idx ? 1.0 / std::sqrt(m[i]) : 0.0, 1e-10)
            << "pair " << e << " entry " << i;
    }
  }
}
