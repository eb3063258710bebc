// The correspondence program's additions to the sparse and eigen solvers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "SelvarSolver.h"

namespace {

// Triplets (column, row, value) of a symmetric positive definite tridiagonal n x n matrix:
// 4 on the diagonal, -1 beside it.
std::vector<double> Tridiagonal(int n) {
  std::vector<double> t;
  for (int c = 0; c < n; ++c) {
    t.insert(t.end(), {double(c), double(c), 4.0});
    if (c > 0) t.insert(t.end(), {double(c), double(c - 1), -1.0});
    if (c + 1 < n) t.insert(t.end(), {double(c), double(c + 1), -1.0});
  }
  return t;
}

std::vector<double> Diagonal(const std::vector<double>& d) {
  std::vector<double> t;
  for (size_t i = 0; i < d.size(); ++i) t.insert(t.end(), {double(i), double(i), d[i]});
  return t;
}

}  // namespace

TEST(SelvarSparseMtx, TestLUSolverInvertsInPlace) {
  const int n = 40;
  std::vector<double> t = Tridiagonal(n);
  SelvarSparseMtx A;
  ASSERT_TRUE(A.LoadFEMtx(t.data(), static_cast<int>(t.size() / 3)));
  std::vector<double> X(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) X[static_cast<size_t>(i) * n + i] = 1.0;
  ASSERT_TRUE(A.TestLUSolver(X.data(), X.data()));
  // A * column c of the result is the unit vector e_c.
  std::vector<double> y(n);
  for (int c = 0; c < n; ++c) {
    A.MtxTimesVec(&X[static_cast<size_t>(c) * n], y.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], i == c ? 1.0 : 0.0, 1e-13) << "column " << c << " row " << i;
  }
  // Block-wise solves of the same factors agree with one block.
  std::vector<double> B(static_cast<size_t>(n) * 7), X1(B.size()), X2(B.size());
  for (size_t i = 0; i < B.size(); ++i) B[i] = std::sin(0.37 * double(i));
  ASSERT_TRUE(A.SolveInBlocks(B.data(), X1.data(), 7, 7));
  ASSERT_TRUE(A.SolveInBlocks(B.data(), X2.data(), 7, 3));
  for (size_t i = 0; i < B.size(); ++i) EXPECT_NEAR(X1[i], X2[i], 1e-14);
  A.ReleaseMemory();
}

TEST(SelvarSparseMtx, DenseLoadAndTransposedProduct) {
  double c0[2] = {1.0, 2.0}, c1[2] = {3.0, 4.0};
  double* cols[2] = {c0, c1};
  SelvarSparseMtx A;
  ASSERT_TRUE(A.LoadFEMtx(cols, 2));
  EXPECT_EQ(A.Nnz(), 4);
  double x[2] = {1.0, 1.0}, y[2];
  A.MtxTimesVec(x, y);  // rows (1, 3) and (2, 4)
  EXPECT_EQ(y[0], 4.0);
  EXPECT_EQ(y[1], 6.0);
  A.MtxTransTimesVec(x, y);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 7.0);
  EXPECT_FALSE(A.LoadFEMtx(cols, 0));
}

TEST(SelvarMtxGenEigen, EigenvalueAccessAndScaledCopies) {
  // K = diag(0, 4, 9, 16, 25, ...), M = identity: eigenvalues 0, 4, 9 with unit vectors.
  const int n = 24;
  std::vector<double> kd(n), md(n, 1.0);
  for (int i = 0; i < n; ++i) kd[i] = double(i) * i + (i > 0 ? 2.0 * i + 1.0 : 0.0);  // 0, 4, 9, 16, ...
  std::vector<double> K = Diagonal(kd), M = Diagonal(md);
  SelvarMtxGenEigen solver;
  ASSERT_TRUE(solver.LoadMatrices(K.data(), n, M.data(), n));
  ASSERT_TRUE(solver.CompEVecs(3));
  ASSERT_TRUE(solver._bSolved);
  EXPECT_NEAR(solver.GetEigenValue(0), 0.0, 1e-10);
  EXPECT_NEAR(solver.GetEigenValue(1), 4.0, 1e-10);
  EXPECT_NEAR(solver.GetEigenValue(2), 9.0, 1e-10);
  std::vector<std::vector<double> > out(3, std::vector<double>(n)), raw = out;
  double* rows[3] = {out[0].data(), out[1].data(), out[2].data()};
  double* rawRows[3] = {raw[0].data(), raw[1].data(), raw[2].data()};
  solver.GetAllEV_Weighted(rows);
  solver.GetAllEV(rawRows);
  for (int l = 0; l < n; ++l) {
    EXPECT_EQ(out[0][l], raw[0][l]);
    EXPECT_NEAR(out[1][l], raw[1][l] / 2.0, 1e-15);
    EXPECT_NEAR(out[2][l], raw[2][l] / 3.0, 1e-15);
  }
  EXPECT_NEAR(std::fabs(raw[1][1]), 1.0, 1e-10);
  EXPECT_EXIT(solver.GetEigenValue(3), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(solver.GetEigenValue(-1), testing::ExitedWithCode(1), "");
}

TEST(SelvarMtxGenEigen, OutOfRangeMessage) {
  SelvarMtxGenEigen solver;  // holds no eigenpair
  // The message goes to standard output; route it to standard error for the death test.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        solver.GetEigenValue(0);
      },
      testing::ExitedWithCode(1), "ERROR: index out of range \n");
}
