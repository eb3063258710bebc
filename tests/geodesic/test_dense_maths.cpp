// Dense routines of the geodesic library: 1-based LU solves, Heron's area, the dense matrix
// over TNT with its JAMA eigen-decomposition.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Orv_MatrixNxP.h"
#include "Orv_Maths.h"
#include "Orv_VectorND.h"

using Orv::Orv_Maths;
using Orv::Orv_MatrixNxP;
using Orv::Orv_VectorND;

namespace {

// A 1-based n x n matrix filled from rows given 0-based; freed by the destructor.
struct OneBased {
  explicit OneBased(const std::vector<std::vector<double> >& rows)
      : n(static_cast<int>(rows.size())), a(Orv::matrix(1, n, 1, n)), b(Orv::fvector(1, n)) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i + 1][j + 1] = rows[i][j];
      b[i + 1] = 0;
    }
  }
  ~OneBased() {
    Orv::free_vector(b, 1, n);
    Orv::free_matrix(a, 1, n, 1, n);
  }
  int n;
  double** a;
  double* b;
};

struct Decomposition {
  std::vector<int> indx;
  double d;
};

Decomposition Decompose(OneBased& m) {
  Decomposition r;
  r.indx.assign(m.n + 1, -1);
  Orv::ludcmp(m.a, m.n, r.indx.data(), &r.d);
  return r;
}

}  // namespace

// The small cases that pin the LU routines, Heron's area and the dense matrix, one table.
TEST(DenseRoutines, SmallCasesGiveTheirKnownAnswers) {
  const std::vector<std::pair<std::string, std::function<void()> > > cases = {
      {"SolveLU of rows (2,1),(1,3) with (3,4) gives (1,1)",
       [] {
         OneBased m({{2, 1}, {1, 3}});
         m.b[1] = 3;
         m.b[2] = 4;
         Orv_Maths::SolveLU(m.a, 2, m.b);
         EXPECT_NEAR(m.b[1], 1.0, 1e-15);
         EXPECT_NEAR(m.b[2], 1.0, 1e-15);
       }},
      {"ludcmp of rows (0,1),(1,0) swaps them, d = -1",
       [] {
         OneBased m({{0, 1}, {1, 0}});
         Decomposition r = Decompose(m);
         EXPECT_EQ(r.d, -1.0);
         EXPECT_EQ(r.indx[1], 2);
         EXPECT_EQ(r.indx[2], 2);
         EXPECT_EQ(m.a[1][1], 1.0);
         EXPECT_EQ(m.a[1][2], 0.0);
         EXPECT_EQ(m.a[2][2], 1.0);
       }},
      {"singular rows (1,2),(2,4) complete with the second pivot 1e-9",
       [] {
         OneBased m({{1, 2}, {2, 4}});
         Decomposition r = Decompose(m);
         EXPECT_EQ(r.indx[1], 2);  // row (2, 4) pivots
         EXPECT_EQ(m.a[2][2], 1e-9);
         EXPECT_TRUE(std::isfinite(m.a[2][1]));
       }},
      {"an all-zero last row keeps its place (no swap with a stale pivot row)",
       [] {
         OneBased m({{1, 2}, {0, 0}});
         Decomposition r = Decompose(m);
         EXPECT_EQ(r.d, 1.0);
         EXPECT_EQ(r.indx[1], 1);
         EXPECT_EQ(r.indx[2], 2);
         EXPECT_EQ(m.a[1][1], 1.0);
         EXPECT_EQ(m.a[1][2], 2.0);
         EXPECT_EQ(m.a[2][1], 0.0);
         EXPECT_EQ(m.a[2][2], 1e-9);
       }},
      {"the zero matrix keeps its rows and gets pivots 1e-9",
       [] {
         OneBased m({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
         Decomposition r = Decompose(m);
         EXPECT_EQ(r.d, 1.0);
         for (int j = 1; j <= 3; ++j) {
           EXPECT_EQ(r.indx[j], j);
           EXPECT_EQ(m.a[j][j], 1e-9);
         }
         m.b[1] = m.b[2] = m.b[3] = 0;
         Orv::lubksb(m.a, 3, r.indx.data(), m.b);
         for (int j = 1; j <= 3; ++j) EXPECT_EQ(m.b[j], 0.0);
       }},
      {"SolveLU with an all-zero column and row gives large finite values, rows unswapped",
       [] {
         // Column 2 and row 3 are zero: both late pivots become 1e-9, x3 = 0 / 1e-9 and
         // x2 = 2.5 / 1e-9. A swap with a stale pivot row would mix rows 2 and 3.
         OneBased m({{2, 0, 1}, {1, 0, 3}, {0, 0, 0}});
         m.b[1] = 3;
         m.b[2] = 4;
         m.b[3] = 0;
         Orv_Maths::SolveLU(m.a, 3, m.b);
         EXPECT_DOUBLE_EQ(m.b[1], 1.5);
         EXPECT_DOUBLE_EQ(m.b[2], 2.5e9);
         EXPECT_EQ(m.b[3], 0.0);
       }},
      {"an empty system (n = 0) is decomposed and solved without allocating, d = +1",
       [] {
         int indx[1] = {-1};
         double d = 5.0;
         Orv::ludcmp(nullptr, 0, indx, &d);
         EXPECT_EQ(d, 1.0);
         EXPECT_EQ(indx[0], -1);
         Orv::lubksb(nullptr, 0, indx, nullptr);
         Orv_Maths::SolveLU(nullptr, 0, nullptr);
       }},
      {"Heron: (3,4,5) is 6, (1,1,3) is no triangle and gives 0",
       [] {
         EXPECT_DOUBLE_EQ(Orv_Maths::ComputeTriangleArea(3, 4, 5), 6.0);
         EXPECT_EQ(Orv_Maths::ComputeTriangleArea(1, 1, 3), 0.0);
         EXPECT_NEAR(Orv_Maths::ComputeTriangleArea(1, 1, 1), std::sqrt(3.0) / 4, 1e-15);
       }},
      {"2 x 3 times 3 x 2 is the 2 x 2 product; * 0.5 halves every element",
       [] {
         Orv_MatrixNxP A(2, 3), B(3, 2);
         const double a[2][3] = {{1, 2, 3}, {4, 5, 6}};
         const double b[3][2] = {{7, 8}, {9, 10}, {11, 12}};
         for (unsigned i = 0; i < 2; ++i)
           for (unsigned j = 0; j < 3; ++j) {
             A.SetData(i, j, a[i][j]);
             B.SetData(j, i, b[j][i]);
           }
         Orv_MatrixNxP C = A * B;
         ASSERT_EQ(C.GetNbrRows(), 2u);
         ASSERT_EQ(C.GetNbrCols(), 2u);
         EXPECT_EQ(C.GetData(0, 0), 58);
         EXPECT_EQ(C.GetData(0, 1), 64);
         EXPECT_EQ(C.GetData(1, 0), 139);
         EXPECT_EQ(C.GetData(1, 1), 154);
         Orv_MatrixNxP H = A * 0.5;
         ASSERT_EQ(H.GetNbrRows(), 2u);
         ASSERT_EQ(H.GetNbrCols(), 3u);
         for (unsigned i = 0; i < 2; ++i)
           for (unsigned j = 0; j < 3; ++j) EXPECT_EQ(H.GetData(i, j), 0.5 * a[i][j]);
       }},
      {"after B = A both share one storage",
       [] {
         Orv_MatrixNxP A(2, 2, 1.0), B(3, 3, 0.0);
         B = A;
         A.SetData(1, 0, 7.5);
         EXPECT_EQ(B.GetData(1, 0), 7.5);
         EXPECT_EQ(B.GetNbrRows(), 2u);
         Orv_MatrixNxP C(A);
         C.SetData(0, 1, -2.0);
         EXPECT_EQ(A.GetData(0, 1), -2.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    c.second();
  }
}

// A random well-conditioned 6 x 6 system (the size of the polynomial fit) against its known
// solution, with rows in an order that forces pivoting.
TEST(DenseRoutines, SolveLUMatchesAKnownSolutionWithPivoting) {
  const int n = 6;
  OneBased m(std::vector<std::vector<double> >(n, std::vector<double>(n, 0.0)));
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 8) % 2001) / 1000.0 - 1.0;
  };
  std::vector<double> x(n + 1);
  for (int j = 1; j <= n; ++j) x[j] = next() * 5;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m.a[i][j] = next() + (j == n + 1 - i ? 4.0 : 0.0);  // anti-diagonal dominant
  std::vector<std::vector<double> > a0(n + 1, std::vector<double>(n + 1));
  for (int i = 1; i <= n; ++i) {
    double s = 0;
    for (int j = 1; j <= n; ++j) {
      a0[i][j] = m.a[i][j];
      s += m.a[i][j] * x[j];
    }
    m.b[i] = s;
  }
  Orv_Maths::SolveLU(m.a, n, m.b);
  for (int j = 1; j <= n; ++j) EXPECT_NEAR(m.b[j], x[j], 1e-12) << "x" << j;
}

// The second-order fit reproduces a polynomial through six points in general position.
TEST(DenseRoutines, PolynomialFitRecoversTheCoefficients) {
  const double c[6] = {0.5, -1.25, 2.0, 0.75, -0.5, 1.5};
  const double pts[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1.5, 1.25}, {-0.75, 0.5}, {0.25, -1.5}};
  double values[6], fit[6];
  for (int i = 0; i < 6; ++i) {
    const double x = pts[i][0], y = pts[i][1];
    values[i] = c[0] + c[1] * x + c[2] * y + c[3] * x * y + c[4] * x * x + c[5] * y * y;
  }
  Orv_Maths::Fit2ndOrderPolynomial2D(pts, values, fit);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(fit[i], c[i], 1e-12) << "c" << i;
}

// Symmetric case: eigenvalues ascending, A V = V D, orthonormal vectors, no imaginary parts.
TEST(DenseMatrix, SymmetricEigenDecompositionIsAscendingAndReconstructs) {
  const double a[3][3] = {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}};  // eigenvalues 2 - sqrt2, 2, 2 + sqrt2
  Orv_MatrixNxP A(3, 3);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) A.SetData(i, j, a[i][j]);
  Orv_MatrixNxP V, D;
  Orv_VectorND re, im;
  A.Eigenvalue(V, &D, &re, &im);
  ASSERT_EQ(re.GetDim(), 3u);
  ASSERT_EQ(im.GetDim(), 3u);
  const double expected[3] = {2 - std::sqrt(2.0), 2.0, 2 + std::sqrt(2.0)};
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_NEAR(re.GetData(k), expected[k], 1e-12);
    EXPECT_EQ(im.GetData(k), 0.0);
    EXPECT_NEAR(D.GetData(k, k), expected[k], 1e-12);
  }
  Orv_MatrixNxP AV = A * V, VD = V * D;
  Orv_MatrixNxP VtV(3, 3);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) {
      EXPECT_NEAR(AV.GetData(i, j), VD.GetData(i, j), 1e-12);
      double dot = 0;
      for (unsigned k = 0; k < 3; ++k) dot += V.GetData(k, i) * V.GetData(k, j);
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
    }
  // Null outputs are skipped.
  Orv_MatrixNxP V2;
  A.Eigenvalue(V2, nullptr, nullptr, nullptr);
  EXPECT_EQ(V2.GetNbrRows(), 3u);
}

// A rotation by 90 degrees has eigenvalues +-i: real parts 0, imaginary parts +-1, and a 2 x 2
// block in D.
TEST(DenseMatrix, RotationHasImaginaryEigenvaluePair) {
  Orv_MatrixNxP A(2, 2, 0.0);
  A.SetData(0, 1, -1.0);
  A.SetData(1, 0, 1.0);
  Orv_MatrixNxP V, D;
  Orv_VectorND re, im;
  A.Eigenvalue(V, &D, &re, &im);
  ASSERT_EQ(im.GetDim(), 2u);
  EXPECT_NEAR(re.GetData(0), 0.0, 1e-15);
  EXPECT_NEAR(re.GetData(1), 0.0, 1e-15);
  EXPECT_NEAR(std::fabs(im.GetData(0)), 1.0, 1e-15);
  EXPECT_NEAR(im.GetData(0) + im.GetData(1), 0.0, 1e-15);
  EXPECT_NEAR(std::fabs(D.GetData(0, 1)), 1.0, 1e-15);
}

// JAMA reads a dim2 x dim2 block; a matrix with fewer rows than columns must not be read past
// its end: the outputs become empty.
TEST(DenseMatrix, NonSquareMatrixHasNoDecomposition) {
  Orv_MatrixNxP A(2, 3, 1.0);
  Orv_MatrixNxP V(4, 4, 1.0), D(4, 4, 1.0);
  Orv_VectorND re(4), im(4);
  A.Eigenvalue(V, &D, &re, &im);
  EXPECT_EQ(V.GetNbrRows(), 0u);
  EXPECT_EQ(D.GetNbrRows(), 0u);
  EXPECT_EQ(re.GetDim(), 0u);
  EXPECT_EQ(im.GetDim(), 0u);
}
